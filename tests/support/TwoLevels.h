#pragma once
// The whole program with the log on while the converter's inputs go from
// one level to another: 1.01, 2.01, 3.01, 4.01 V, then 4.01, 0.51, 2.51,
// 5.11 V. Checks that the log holds one line per level.

#include <QAbstractButton>
#include <QTimer>
#include <functional>
#include <mutex>

#include "WindowFixture.h"
#include "app/Program.h"
#include "tmex/Driver.h"
#include "tmex/net/Ds2450.h"
#include "tmex/net/Net.h"

inline constexpr std::array<double, 4> kFirstLevel{1.01, 2.01, 3.01, 4.01};

// Driven by the program's own events: the inputs change once the first
// level's line is in the log and two more readings of it have logged
// nothing; the program is closed once the second level's line is in.
inline void ExpectTwoLevelsLogged(tmex::Driver& driver, tmex::net::Net& net, tmex::net::Ds2450& device) {
  std::vector<std::string> lines;
  BoxCloser closer;
  int winksSinceFirst = -1;
  bool changed = false, watchdog = false;
  QTimer::singleShot(200, [&] {
    TQM471f1* w = MainWindow();
    w->buLog()->click();
    QObject::connect(w->RadioButton1(), &QAbstractButton::toggled, w, [&, w] {
      lines = MemoLines(w->Memo1());
      if (!changed && winksSinceFirst < 0 && lines.size() == 1) winksSinceFirst = 0;
      if (!changed && winksSinceFirst >= 0 && ++winksSinceFirst > 2) {
        ASSERT_EQ(lines.size(), 1u);  // the same level twice more: no line
        std::lock_guard lock(net.Mutex());
        const double next[4] = {4.01, 0.51, 2.51, 5.11};
        for (int ch = 0; ch < 4; ++ch) device.SetInput(ch, next[ch]);
        changed = true;
      }
      if (changed && lines.size() >= 2 && Readings(lines.back()) == "200\t25\t125\t255\t") w->close();
    });
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    watchdog = true;
    if (MainWindow() != nullptr) MainWindow()->close();
  });
  guard.start(20000);
  EXPECT_EQ(RunProgram(driver), 0);

  EXPECT_FALSE(watchdog) << "the second level never reached the log";
  EXPECT_TRUE(closer.boxes.isEmpty()) << closer.boxes.join("|").toStdString();
  // One line per level; a reading taken while the inputs changed may add
  // one between them.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_LE(lines.size(), 3u);
  EXPECT_EQ(Readings(lines.front()), "50\t100\t150\t200\t");
  EXPECT_EQ(Readings(lines.back()), "200\t25\t125\t255\t");
}

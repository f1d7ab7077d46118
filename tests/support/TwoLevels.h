#pragma once
// The whole program with the log on while the converter's inputs go from
// one level to another: 1.01, 2.01, 3.01, 4.01 V, then at `changeAt`
// 4.01, 0.51, 2.51, 5.11 V. Checks that the log holds one line per level.

#include <QTimer>
#include <functional>
#include <mutex>

#include "WindowFixture.h"
#include "app/Program.h"
#include "tmex/Driver.h"
#include "tmex/net/Ds2450.h"
#include "tmex/net/Net.h"

inline constexpr std::array<double, 4> kFirstLevel{1.01, 2.01, 3.01, 4.01};

inline void ExpectTwoLevelsLogged(tmex::Driver& driver, tmex::net::Net& net, tmex::net::Ds2450& device,
                                  int changeAt, int endAt) {
  std::vector<std::string> lines;
  BoxCloser closer;
  QTimer::singleShot(200, [] { MainWindow()->buLog->click(); });
  QTimer::singleShot(changeAt, [&] {
    std::lock_guard lock(net.Mutex());
    const double next[4] = {4.01, 0.51, 2.51, 5.11};
    for (int ch = 0; ch < 4; ++ch) device.SetInput(ch, next[ch]);
  });
  QTimer::singleShot(endAt, [&] {
    lines = MemoLines(MainWindow()->Memo1);
    MainWindow()->close();
  });
  EXPECT_EQ(RunProgram(driver), 0);

  EXPECT_TRUE(closer.boxes.isEmpty()) << closer.boxes.join("|").toStdString();
  // One line per level; a reading taken while the inputs changed may add
  // one between them.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_LE(lines.size(), 3u);
  EXPECT_EQ(Readings(lines.front()), "50\t100\t150\t200\t");
  EXPECT_EQ(Readings(lines.back()), "200\t25\t125\t255\t");
}

// What assistive technology is told about the window, through Qt's own
// accessibility interfaces (what the AT-SPI bridge hands a screen reader).

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QWheelEvent>

#include "../support/WindowFixture.h"
#include "ui/Accessibility.h"

namespace {

// One row of the table below: a widget found by its object name, and what its accessible interface
// has to report.
struct Control {
  const char* object;
  QAccessible::Role role;
  const char* name;
  const char* valueOrDescription;  // the bar's value, the label's description; nullptr: not judged
};
void PrintTo(const Control& c, std::ostream* os) { *os << c.object; }

class AccessibleWindow : public WindowFixture {
 protected:
  void SetUp() override {
    QAccessible::setActive(true);
    Create();
    // With the timer stopped, the explicit tick below is the one that fills the labels, so they
    // stay at 10, 130, 240 and 99 during the test.
    window->Timer1()->stop();
    converter.SetReadings({10, 130, 240, 99});
    window->Timer1Timer();
  }
  void TearDown() override {
    // The receiver of the events is not tied to the window, so it is reset after every test, also
    // after those that never set one.
    accessibility::PassEventsTo(nullptr);
    QAccessible::setActive(false);
  }
  // Null when the window has no widget of that name. The parameterised test checks for it; the
  // other tests dereference the result directly, so their names must exist.
  QAccessibleInterface* Of(const char* name) const {
    auto* w = window->findChild<QWidget*>(name);
    return w ? QAccessible::queryAccessibleInterface(w) : nullptr;
  }
  // The objects offered as the window's and the help panel's children.
  QStringList Offered() const {
    QStringList names;
    // The names of both parents go into one list, because the help text sits inside the panel and
    // not directly in the window.
    for (QWidget* parent : {static_cast<QWidget*>(window.get()), static_cast<QWidget*>(window->paHelp())}) {
      QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(parent);
      for (int i = 0; i < iface->childCount(); ++i) names << iface->child(i)->object()->objectName();
    }
    return names;
  }
};

class AccessibleControl : public AccessibleWindow, public ::testing::WithParamInterface<Control> {};

TEST_P(AccessibleControl, HasItsRoleNameAndValue) {
  const Control& c = GetParam();
  QAccessibleInterface* iface = Of(c.object);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), c.role);
  EXPECT_EQ(iface->text(QAccessible::Name), c.name);
  // Rows with nullptr are judged by role and name alone.
  if (c.valueOrDescription == nullptr) return;
  // The same column serves two kinds of control: one with a value interface is compared by its
  // current value as text, such as "5", and one without by its description.
  if (QAccessibleValueInterface* value = iface->valueInterface()) {
    EXPECT_EQ(value->currentValue().toString(), c.valueOrDescription);
  } else {
    EXPECT_EQ(iface->text(QAccessible::Description), c.valueOrDescription);
  }
}

// The volts are the counts times 0.02, so 130 counts read 2.60 V. The object name becomes the end
// of each test's name, so it must be unique and hold only characters gtest allows there.
INSTANTIATE_TEST_SUITE_P(
    Controls, AccessibleControl,
    ::testing::Values(Control{"ScrollBar1", QAccessible::ScrollBar, "Sensitivity", "5"},
                      Control{"sbSM", QAccessible::ScrollBar, "S/M boundary", "100"},
                      Control{"sbML", QAccessible::ScrollBar, "M/L boundary", "220"},
                      Control{"laADCa", QAccessible::StaticText, "Channel A", "10 counts, 0.20 V"},
                      Control{"laADCb", QAccessible::StaticText, "Channel B", "130 counts, 2.60 V"},
                      Control{"laADCc", QAccessible::StaticText, "Channel C", "240 counts, 4.80 V"},
                      Control{"laADCd", QAccessible::StaticText, "Channel D", "99 counts, 1.98 V"},
                      Control{"laSens", QAccessible::StaticText, "Sensitivity value", ""},
                      Control{"Memo1", QAccessible::EditableText, "Log", nullptr},
                      Control{"meHelp", QAccessible::EditableText, "Help", nullptr},
                      Control{"RadioButton1", QAccessible::Animation, "Winks to show program is running", nullptr}),
    [](const auto& info) { return std::string(info.param.object); });

TEST_F(AccessibleWindow, ValueLabelsAreTheirBarsLabelsAndReadingsSayTheirVolts) {
  const auto labelled = Of("laSens")->relations(QAccessible::Labelled);
  ASSERT_EQ(labelled.size(), 1);
  EXPECT_EQ(labelled.front().first->object(), window->ScrollBar1());
  EXPECT_EQ(window->laADCb()->toolTip(), "Channel B: 130 counts, 2.60 V");
  EXPECT_FALSE(window->sbSM()->toolTip().isEmpty());
  EXPECT_TRUE(Of("Memo1")->state().readOnly);
}

TEST_F(AccessibleWindow, HiddenControlsAreNotOfferedUntilShown) {
  QStringList offered = Offered();
  EXPECT_FALSE(offered.contains("meFile"));
  EXPECT_FALSE(offered.contains("paHelp"));
  EXPECT_TRUE(offered.contains("RadioButton1"));
  EXPECT_TRUE(offered.contains("Memo1"));
  // Opening the help swaps what is offered: the panel and its text come in and the wink drops out,
  // while meFile stays out both times.
  window->buHelp()->click();
  offered = Offered();
  EXPECT_TRUE(offered.contains("paHelp"));
  EXPECT_TRUE(offered.contains("meHelp"));
  EXPECT_FALSE(offered.contains("RadioButton1"));
  EXPECT_FALSE(offered.contains("meFile"));
}

// At file level because the handler is a plain function pointer and can capture nothing. It is
// cleared before use, as it would otherwise carry events over from an earlier test.
std::vector<std::pair<QObject*, QAccessible::Event>> seen;
void Watch(QAccessibleEvent* event) { seen.emplace_back(event->object(), event->type()); }

// The events go through the program's filter on their way to the platform's
// assistive technology (which the offscreen platform has not: the filter is
// fed the events the controls send).
TEST_F(AccessibleWindow, TheWinkIsNotAChoiceAndItsWinksAreNotAnnounced) {
  EXPECT_FALSE(Of("RadioButton1")->state().checkable);
  // Installing a handler returns the one it replaces, so the program's filter is fetched by
  // putting null in its place and is put back at once.
  const QAccessible::UpdateHandler filter = QAccessible::installUpdateHandler(nullptr);
  QAccessible::installUpdateHandler(filter);
  ASSERT_NE(filter, nullptr);
  seen.clear();
  accessibility::PassEventsTo(Watch);
  QAccessible::State checked;
  checked.checked = true;
  // The wink and the memo send the same type of event with the same state. Only the object tells
  // them apart, so a filter that dropped every state change would fail here.
  QAccessibleStateChangeEvent wink(window->RadioButton1(), checked);
  QAccessibleValueChangeEvent bar(window->ScrollBar1(), 7);
  QAccessibleStateChangeEvent memo(window->Memo1(), checked);
  for (QAccessibleEvent* event : std::initializer_list<QAccessibleEvent*>{&wink, &bar, &memo}) filter(event);
  using Seen = std::pair<QObject*, QAccessible::Event>;
  EXPECT_EQ(seen, (std::vector<Seen>{{window->ScrollBar1(), QAccessible::ValueChanged},
                                     {window->Memo1(), QAccessible::StateChanged}}));
}

// One wheel notch is one step, in the direction the desktop's other
// horizontal scroll bars take.
TEST_F(AccessibleWindow, AWheelNotchMovesABarOneStepTheDesktopsWay) {
  // A stock bar serves as the reference for the direction. It starts in the middle of its range so
  // that it can move both ways.
  QScrollBar plain(Qt::Horizontal);
  plain.setRange(0, 100);
  plain.setValue(50);
  auto notch = [](QWidget* w, int delta) {
    // An angle delta of 120 is one notch of an ordinary wheel; the sign gives the direction.
    QWheelEvent wheel(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), {}, QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &wheel);
  };
  for (const int delta : {120, -120}) {
    SCOPED_TRACE(delta);
    const int plainBefore = plain.value(), barBefore = window->ScrollBar1()->value();
    notch(&plain, delta);
    notch(window->ScrollBar1(), delta);
    const int plainMoved = plain.value() - plainBefore, barMoved = window->ScrollBar1()->value() - barBefore;
    // A reference that did not move would count as a move of -1 in the next line, so that case is
    // ruled out first.
    ASSERT_NE(plainMoved, 0);
    // Only the sign is taken from the reference, since a stock bar may move several steps for one
    // notch.
    EXPECT_EQ(barMoved, plainMoved > 0 ? 1 : -1);
  }
}

}  // namespace

#include "ui/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>

#include "monitor/LogFile.h"

namespace accessibility {
namespace {

constexpr const char* kVisibleOnly = "qm471VisibleChildrenOnly";
constexpr const char* kActivity = "qm471ActivityIndicator";

// A container whose hidden children (the file memo, the help panel while
// closed) are not offered: Qt lists every child widget, shown or not.
class VisibleChildren final : public QAccessibleWidget {
 public:
  using QAccessibleWidget::QAccessibleWidget;
  int childCount() const override { return static_cast<int>(Shown().size()); }
  QAccessibleInterface* child(int index) const override {
    const QList<QWidget*> shown = Shown();
    if (index < 0 || index >= shown.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(shown.at(index));
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child == nullptr) return -1;
    return static_cast<int>(Shown().indexOf(qobject_cast<QWidget*>(child->object())));
  }

 private:
  QList<QWidget*> Shown() const {
    QList<QWidget*> shown;
    for (QObject* o : widget()->children()) {
      auto* w = qobject_cast<QWidget*>(o);
      if (w != nullptr && !w->isWindow() && w->isVisibleTo(widget())) shown << w;
    }
    return shown;
  }
};

// The wink: it shows that the program runs, and is neither a choice nor
// anything to press.
class ActivityIndicator final : public QAccessibleWidget {
 public:
  explicit ActivityIndicator(QWidget* w) : QAccessibleWidget(w, QAccessible::Animation) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return static_cast<QRadioButton*>(widget())->text();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = s.checked = false;
    s.focusable = false;
    return s;
  }
};

QAccessibleInterface* Factory(const QString&, QObject* object) {
  auto* w = qobject_cast<QWidget*>(object);
  if (w == nullptr) return nullptr;
  if (w->property(kActivity).toBool()) return new ActivityIndicator(w);
  if (w->property(kVisibleOnly).toBool()) {
    return new VisibleChildren(w, w->isWindow() ? QAccessible::Window : QAccessible::Pane);
  }
  return nullptr;
}

// The wink's state changes are not passed on: a screen reader would speak
// each one. Everything else goes where it went before (the handler is taken
// out while it passes an event on, as Qt has no public way to call the
// platform's).
EventSink sink = nullptr;

void UpdateFilter(QAccessibleEvent* event) {
  QObject* object = event->object();
  if (object != nullptr && object->property(kActivity).toBool() &&
      event->type() == QAccessible::StateChanged) {
    return;
  }
  if (sink != nullptr) {
    sink(event);
    return;
  }
  QAccessible::installUpdateHandler(nullptr);
  QAccessible::updateAccessibility(event);
  QAccessible::installUpdateHandler(UpdateFilter);
}

void InstallOnce() {
  static const bool installed = [] {
    QAccessible::installFactory(Factory);
    QAccessible::installUpdateHandler(UpdateFilter);
    return true;
  }();
  (void)installed;
}

void NameBar(QScrollBar* bar, QLabel* value, const char* name, const char* tip) {
  bar->setAccessibleName(QString::fromLatin1(name));
  bar->setToolTip(QString::fromLatin1(tip));
  value->setBuddy(bar);  // the value label is the bar's label
  value->setAccessibleName(QStringLiteral("%1 value").arg(QString::fromLatin1(name)));
}

// An interface made before its widget was marked is made again, by the
// factory, at its next use.
void Mark(QWidget* widget, const char* property) {
  widget->setProperty(property, true);
  if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget)) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
  }
}

}  // namespace

void Describe(const Controls& w) {
  InstallOnce();
  Mark(w.window, kVisibleOnly);
  Mark(w.help, kVisibleOnly);
  Mark(w.wink, kActivity);
  for (std::size_t ch = 0; ch < w.readings.size(); ++ch) {
    w.readings[ch]->setAccessibleName(QStringLiteral("Channel %1").arg(QChar('A' + static_cast<int>(ch))));
  }
  NameBar(w.sensitivity, w.sensitivityValue, "Sensitivity",
          "Sensitivity: the change in counts on any channel that makes a new log line");
  NameBar(w.boundarySM, w.boundarySMValue, "S/M boundary", "S/M boundary: readings below it are class S");
  NameBar(w.boundaryML, w.boundaryMLValue, "M/L boundary", "M/L boundary: readings above it are class L");
  w.log->setAccessibleName(QStringLiteral("Log"));
  w.helpText->setAccessibleName(QStringLiteral("Help"));
}

void PassEventsTo(EventSink to) { sink = to; }

void DescribeReading(QLabel* label, const std::string& text) {
  QString description = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  bool number = false;
  const int count = description.toInt(&number);
  if (number) description = QStringLiteral("%1 counts, %2 V").arg(count).arg(QString::fromStdString(Volts(count)));
  label->setAccessibleDescription(description);
  label->setToolTip(label->accessibleName() + QStringLiteral(": ") + description);
}

}  // namespace accessibility

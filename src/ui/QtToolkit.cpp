#include "ui/QtToolkit.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QThread>
#include <QTimer>

QtToolkit::QtToolkit() {
  // The platform's default title until start-up sets its own.
  title_ = QCoreApplication::applicationName().toStdString();
}

QString QtToolkit::DisplayText(const std::string& text) {
  QString shown = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QChar('\r'), QChar('\n'));
  return shown;
}

namespace {

// Keeps a box centred on the screen with the size it finally takes: a
// message box re-wraps its text when it is shown, and a window manager adds
// its frame a moment later, so the box is placed again as each arrives,
// during its first moments on the screen.
class CentreOnScreen final : public QObject {
 public:
  explicit CentreOnScreen(QWidget* box) : QObject(box), box_(box) {
    box->installEventFilter(this);
    QObject::connect(&again_, &QTimer::timeout, this, [this] {
      Centre();
      // A busy manager may frame the box late; keep watching until it has
      // (or for at most kMaxTicks, for a manager that draws no frame).
      if (box_->frameGeometry().size() != box_->size()) ++framedTicks_;
      if (++ticks_ >= kMaxTicks || framedTicks_ >= kFramedTicks) again_.stop();
    });
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) again_.start(kInterval);
    if (event->type() == QEvent::Show || event->type() == QEvent::Resize) Centre();
    return false;
  }

 private:
  static constexpr int kInterval = 20;
  static constexpr int kFramedTicks = 15;  // 0.3 s once framed
  static constexpr int kMaxTicks = 150;    // 3 s

  void Centre() {
    const QScreen* screen = box_->screen() ? box_->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QSize outer = box_->frameGeometry().size();
    const QPoint place =
        screen->availableGeometry().center() - QPoint(outer.width() / 2, outer.height() / 2);
    if (box_->pos() != place) box_->move(place);
  }

  QWidget* box_;
  QTimer again_;
  int ticks_ = 0;
  int framedTicks_ = 0;
};

}  // namespace

QtToolkit::~QtToolkit() {
  for (QMessageBox* box : OpenBoxes()) delete box;
}

std::vector<QMessageBox*> QtToolkit::OpenBoxes() const {
  std::vector<QMessageBox*> boxes;
  for (const QPointer<QMessageBox>& box : open_) {
    if (box) boxes.push_back(box.data());
  }
  return boxes;
}

void QtToolkit::ShowBox(const std::string& text, Icon icon) {
  if (ending_) return;
  const QString shown = DisplayText(text);
  const QMessageBox::Icon kind = icon == Icon::Error ? QMessageBox::Critical : QMessageBox::NoIcon;
  auto fill = [&](QMessageBox& box) {
    box.setWindowTitle(QString::fromStdString(title_));
    box.setTextFormat(Qt::PlainText);  // the texts hold '<' and '>'
    box.setText(shown);
    box.setIcon(kind);
    box.setStandardButtons(QMessageBox::Ok);
    new CentreOnScreen(&box);
  };
  if (!leaveOpen_) {
    QMessageBox box;
    fill(box);
    ++nested_;
    waited_.emplace_back(&box);
    box.exec();
    waited_.pop_back();
    --nested_;
    return;
  }
  std::erase_if(open_, [](const QPointer<QMessageBox>& box) { return box.isNull(); });
  for (QMessageBox* box : OpenBoxes()) {
    if (box->text() == shown && box->icon() == kind) return;
  }
  // Not modal: the readings and the window go on behind it.
  auto* box = new QMessageBox;
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  fill(*box);
  open_.emplace_back(box);
  box->show();
}

bool QtToolkit::BoxOpen(const std::string& text, bool error) const {
  const QString shown = DisplayText(error ? text + "." : text);
  for (QMessageBox* box : OpenBoxes()) {
    if (box->isVisible() && box->text() == shown && (box->icon() == QMessageBox::Critical) == error) return true;
  }
  for (const QPointer<QMessageBox>& box : waited_) {
    if (box && box->text() == shown) return true;
  }
  return false;
}

void QtToolkit::ShowMessage(const std::string& text) { ShowBox(text, Icon::None); }

void QtToolkit::ShowError(const std::string& text) { ShowBox(text + ".", Icon::Error); }

void QtToolkit::ProcessMessages() {
  ++nested_;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  --nested_;
}

void QtToolkit::EndNow() {
  ending_ = true;
  for (const QPointer<QMessageBox>& box : waited_) {
    if (box) box->done(QMessageBox::Ok);
  }
  for (QMessageBox* box : OpenBoxes()) box->close();
  Terminate();
}

void QtToolkit::Terminate() {
  if (terminated_) return;
  terminated_ = true;
  QTimer::singleShot(0, this, [this] { QuitWhenBackInMainLoop(); });
}

// QCoreApplication::quit() would also end every nested loop at once, closing
// an open box and cutting a pumping handler short; so wait until nothing of
// ours is nested and the main loop itself is running.
void QtToolkit::QuitWhenBackInMainLoop() {
  if (nested_ == 0 && QThread::currentThread()->loopLevel() <= 1) {
    QCoreApplication::quit();
    return;
  }
  QTimer::singleShot(20, this, [this] { QuitWhenBackInMainLoop(); });
}

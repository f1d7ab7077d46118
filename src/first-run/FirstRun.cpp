/*
 * Shows a window that searches the ports for DS2450 converters and writes the ini file for the
 * chosen one. Look fills the list and found_ in the same order, so a list row is also the index
 * Use takes into found_. The search may handle window events before it returns, so looking_ keeps
 * a second search or a choice from starting in the middle of it. The caller learns the outcome
 * from written_.
 */
#include "FirstRun.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ConverterId.h"

// The header's extern declaration gives this constant external linkage; a const at namespace scope
// would otherwise be private to this file. The bullets are not ASCII, so the text has to be
// decoded as UTF-8.
const char* const kNothingFound =
    "No DS2450 converter was found on any adapter. Check that:\n"
    "\u2022 the adapter is plugged in and the converter is wired to it (data, ground, power);\n"
    "\u2022 for a serial adapter (DS9097U, DS9097E): you are in the group dialout "
    "(sudo adduser $USER dialout) and have logged out and in since;\n"
    "\u2022 for a DS9490 on USB: the udev rule 60-qm471-ds9490.rules is in /usr/lib/udev/rules.d "
    "or /etc/udev/rules.d and the adapter was plugged in after it came, and the kernel's ds2490 "
    "module does not hold it (sudo modprobe -r ds2490);\n"
    "\u2022 for a DS2482 on I2C (a Raspberry Pi's 1-Wire board): I2C is enabled and the i2c-dev "
    "module loaded (/dev/i2c-1 is there), you are in the group i2c, and the kernel's ds2482 "
    "driver does not hold the bridge.\n"
    "Then click Look again. From a terminal, qm471-scan PORT TYPE --write does the same.";

FirstRunWindow::FirstRunWindow(tmex::Driver& driver, scan::Ports ports)
    : driver_(driver), ports_(std::move(ports)) {
  setObjectName("FirstRun");
  setWindowTitle("QM471 - first start");
  status = new QLabel(this);
  status->setObjectName("status");
  status->setWordWrap(true);
  converters = new QListWidget(this);
  converters->setObjectName("converters");
  converters->setAccessibleName("Converters found");
  lookAgain = new QPushButton("&Look again", this);
  lookAgain->setObjectName("lookAgain");
  use = new QPushButton("&Use this converter", this);
  use->setObjectName("use");
  use->setEnabled(false);
  closeButton = new QPushButton("&Close", this);
  closeButton->setObjectName("closeButton");

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(lookAgain);
  buttons->addStretch();
  buttons->addWidget(use);
  buttons->addWidget(closeButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(status);
  layout->addWidget(converters, 1);
  layout->addLayout(buttons);
  resize(560, 320);

  connect(lookAgain, &QPushButton::clicked, this, [this] { Look(); });
  connect(use, &QPushButton::clicked, this, [this] { Use(); });
  connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
  // Clearing and filling the list can change the current row too, so a row enables the button only
  // while no search runs.
  connect(converters, &QListWidget::currentRowChanged, this,
          [this](int row) { use->setEnabled(!looking_ && row >= 0); });
  connect(converters, &QListWidget::itemActivated, this, [this] { Use(); });
}

void FirstRunWindow::Look() {
  if (looking_) return;
  looking_ = true;
  lookAgain->setEnabled(false);
  use->setEnabled(false);
  converters->clear();
  status->setText("Looking for 1-Wire adapters and the DS2450 converters on them...");
  std::vector<std::string> problems;
  // Clicks can arrive during this call: the list is already empty while found_ still has the
  // previous results.
  found_ = scan::LookForConverters(driver_, problems, ports_);
  for (const scan::Found& f : found_) {
    converters->addItem(QString::fromStdString(IdaText(tmex::RomToText(f.rom)) + "   on " + f.device));
  }
  QString text;
  if (found_.empty()) {
    text = QString::fromUtf8(kNothingFound);
  } else {
    text = found_.size() == 1 ? "One DS2450 converter was found. Click Use this converter to write QM471ini.txt "
                                "for it and start the monitor."
                              : QString("%1 DS2450 converters were found. Choose the one to monitor, then click "
                                        "Use this converter.").arg(found_.size());
  }
  for (const std::string& p : problems) text += "\n" + QString::fromStdString(p) + ".";
  status->setText(text);
  looking_ = false;
  lookAgain->setEnabled(true);
  // A single find is selected at once, so one click is enough; with several the user picks the
  // row.
  if (found_.size() == 1) converters->setCurrentRow(0);
  use->setEnabled(converters->currentRow() >= 0);
}

void FirstRunWindow::Use() {
  const int row = converters->currentRow();
  if (looking_ || row < 0 || row >= static_cast<int>(found_.size())) return;
  const scan::Found& f = found_[static_cast<std::size_t>(row)];
  std::string error;
  // On failure the window stays open with the reason shown, and the choice can be tried again.
  if (!scan::WriteIni(f.port, f.type, f.rom, error)) {
    status->setText(QString::fromStdString(error) + ".");
    return;
  }
  // Set before closing, because closing the last window ends the event loop and main then asks
  // Written().
  written_ = true;
  close();
}

// qm471-scan: lists a 1-Wire net and writes the monitor's configuration file.

#include <QCoreApplication>
#include <iostream>

#include "Scan.h"
#include "core/Utf8Locale.h"

int main(int argc, char** argv) {
  UseUtf8Locale();
  // The serial port's notifiers need the application's thread.
  QCoreApplication app(argc, argv);
  tmex::Driver driver;
  return scan::Run({argv + 1, argv + argc}, driver, std::cout, std::cerr);
}

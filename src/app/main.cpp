// QM471: monitor for one DS2450 quad A/D converter on a 1-Wire net.

#include <QApplication>

#include "app/Program.h"
#include "tmex/Driver.h"

int main(int, char** argv) {
  // The program takes no arguments; Qt gets only the program name.
  int argc = 1;
  char* args[] = {argv[0], nullptr};
  QApplication app(argc, args);
  tmex::Driver driver;
  return RunProgram(driver);
}

// qm471d: the QM471 monitor as a service, without a window.

#include <QCoreApplication>
#include <cstdio>

#include "daemon/Daemon.h"
#include "tmex/Driver.h"
#include "core/Utf8Locale.h"

int main(int argc, char** argv) {
  UseUtf8Locale();
  const std::vector<std::string> args(argv + 1, argv + argc);
  DaemonOptions options;
  std::string out;
  std::string err;
  int status = 0;
  // Parsing precedes the application and the driver, so --help or a bad argument ends without
  // constructing either.
  if (!ParseDaemonArguments(args, options, out, err, status)) {
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    return status;
  }
  // QCoreApplication keeps references to both, so they must outlive it; it sees only the program
  // name.
  int qtArgc = 1;
  char* qtArgs[] = {argv[0], nullptr};
  QCoreApplication app(qtArgc, qtArgs);
  tmex::Driver driver;
  return RunDaemon(driver, options);
}

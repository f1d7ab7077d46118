#pragma once
// Every program's first step: a locale whose character set is UTF-8. Where
// none is set (a service, a cron job, env -i), Qt 6.8 switches to C.UTF-8
// by itself and says so in four lines at every start; choosing it first
// keeps a journal and a tool's output to what the program says.

#include <langinfo.h>
#include <strings.h>

#include <clocale>
#include <cstdlib>

inline void UseUtf8Locale() {
  const char* chosen = std::setlocale(LC_CTYPE, "");
  const char* set = chosen != nullptr ? nl_langinfo(CODESET) : "";
  const bool utf8 = ::strcasecmp(set, "UTF-8") == 0 || ::strcasecmp(set, "utf8") == 0;
  std::setlocale(LC_CTYPE, "C");  // as a program starts, until Qt sets it
  if (utf8) return;
  // LC_ALL outranks LC_CTYPE: a C there is replaced; else only the
  // character set changes, messages and numbers keep what was chosen.
  const char* all = std::getenv("LC_ALL");
  ::setenv(all != nullptr && *all != '\0' ? "LC_ALL" : "LC_CTYPE", "C.UTF-8", 1);
}

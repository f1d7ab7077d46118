// A record file as any bytes, read whole and as it grows: never a crash,
// the rows in columns of one length, every value finite.
#include <cmath>
#include <cstdlib>

#include "FuzzFile.h"
#include "Record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const FuzzFile file(data, size);
  plot::Series s;
  plot::RecordReader reader(file.Path());
  reader.ReadMore(s);
  reader.Finish(s);
  for (const auto& column : s.volts) {
    if (column.size() != s.t.size()) std::abort();
    for (double v : column) {
      if (!std::isfinite(v)) std::abort();
    }
  }
  if (s.problems.size() > 1) std::abort();  // one message, for the first fault
  return 0;
}

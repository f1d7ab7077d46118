// Loaded into owserver for the serial emulators (LD_PRELOAD). OWFS drains
// each write (tcdrain) and flushes both queues before the next exchange. On
// a real port the drain waits until the bytes are on the line, so the
// flush finds nothing of them; on a pseudo-terminal the drain returns at
// once, and the flush discards whatever the emulator has not yet read —
// under load, the DS2480B's command-mode switch that ends a search. The
// adapter then takes the next reset as data, and OWFS loses the net. Here
// the output half of the flush is dropped, which is what it does on a real
// port after a drain; the input half is kept.
#include <dlfcn.h>
#include <termios.h>

extern "C" int tcflush(int fd, int queue) {
  using Flush = int (*)(int, int);
  static const auto real = reinterpret_cast<Flush>(dlsym(RTLD_NEXT, "tcflush"));
  if (queue == TCOFLUSH) return 0;
  return real(fd, queue == TCIOFLUSH ? TCIFLUSH : queue);
}

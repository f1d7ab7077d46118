#pragma once
// What the two serial adapter types share in the table of adapters: the
// port digit's device, which ports a look tries, and the serial port's own
// failure words.

#include <cstdint>
#include <string>

namespace tmex {

// 0 is /dev/ttyUSB0, 1..9 are /dev/ttyS0../dev/ttyS8.
std::string SerialDevice(int16_t port);
// A serial adapter is named by its port's device.
std::string SerialPlace(int16_t port, const std::string& device);
// A serial port worth a detection: a USB serial adapter, or a port with a
// UART behind it (the kernel lists /dev/ttyS ports that have none, and a
// pseudo-terminal is some program's), and none that another program holds.
bool SerialPortToProbe(const std::string& device);
// Another program has the device open, or holds its lock file.
bool HeldByAnotherProgram(const std::string& device);
// The words for a port that is missing, not ours, held or unwilling.
std::string SerialHint(int16_t code, const std::string& device);

}  // namespace tmex

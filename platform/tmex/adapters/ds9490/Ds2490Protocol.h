#pragma once
// The DS2490's USB requests as the chip defines them: one home for the
// master (Ds2490Master) and the emulator that stands in for the chip.

#include <cstddef>
#include <cstdint>

namespace tmex::ds2490 {

inline constexpr uint16_t kVendor = 0x04FA, kProduct = 0x2490;
inline constexpr uint8_t kVendorOut = 0x40;  // vendor request to the device, no data stage
inline constexpr uint8_t kStatusEndpoint = 0x81, kDataOut = 0x02, kDataIn = 0x83;
// bRequest of the vendor requests.
inline constexpr uint8_t kControlCmd = 0x00, kCommCmd = 0x01, kModeCmd = 0x02;
// Control commands (wValue).
inline constexpr uint16_t kCtlResetDevice = 0x0000, kCtlStartExe = 0x0001, kCtlResumeExe = 0x0002,
                          kCtlHaltIdle = 0x0003, kCtlHaltDone = 0x0004, kCtlFlushComm = 0x0007,
                          kCtlFlushRcv = 0x0008, kCtlFlushXmt = 0x0009, kCtlGetComm = 0x000A;
// Mode commands (wValue; the value in wIndex).
inline constexpr uint16_t kModPulseEnable = 0x0000, kModSpeedChangeEnable = 0x0001, kModSpeed = 0x0002,
                          kModStrongPullUp = 0x0003, kModSlewRate = 0x0004, kModProgPulse = 0x0005,
                          kModWrite1Low = 0x0006, kModSampleOffset = 0x0007;
// Communication commands (wValue, with the flags below).
inline constexpr uint16_t kCommReset = 0x0042, kCommBitIo = 0x0020, kCommByteIo = 0x0052,
                          kCommBlockIo = 0x0074, kCommMatchAccess = 0x0064, kCommSearchAccess = 0x00F4,
                          kCommPulse = 0x0030, kCommSetDuration = 0x0012, kCommReadStraight = 0x0080;
// The flags that are not part of a command's code.
inline constexpr uint16_t kFlagIm = 0x0001, kFlagSpecific = 0x0008, kFlagRst = 0x0100, kFlagIcp = 0x0200,
                          kFlagNtf = 0x0400, kFlagF = 0x0800, kFlagSpecific2 = 0x4000;
inline constexpr uint16_t kCommandMask = 0x00F6;
// Result bits.
inline constexpr uint8_t kResNoPresence = 0x01, kResShort = 0x02, kResAlarmingPresence = 0x04,
                         kResVpp = 0x08, kResCompare = 0x10, kResCrc = 0x20, kResEndOfSearch = 0x80;
// Status flags (status packet byte 8).
inline constexpr uint8_t kStIdle = 0x20, kStExternalPower = 0x08;
inline constexpr std::size_t kStatusSize = 16;
// What the command-specific flags mean for the commands that use them.
inline constexpr uint16_t kFlagBitOne = kFlagSpecific;           // bit I/O: the bit to write
inline constexpr uint16_t kFlagDiscrepancies = kFlagSpecific2;   // search access: where devices differed
inline constexpr uint8_t kDeviceDetect = 0xA5;  // in the result bytes: a device appeared, not a result

}  // namespace tmex::ds2490

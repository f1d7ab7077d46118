#pragma once
// The converter behind the scripted driver: the simulated net's DS2450,
// selected afresh at each TMStrongAccess and touched a byte at a time, with
// what a test scripts laid over it: page 0's results and channel A's
// control bytes as a read shows them, the completion polls' answers, and
// bytes lost or changed on their way in or out. The memory functions, their
// CRC16s and the memory map are the model's alone.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "FakeTmex.h"
#include "tmex/Ds2450Codes.h"
#include "tmex/RomCommands.h"
#include "tmex/Search.h"
#include "tmex/net/Ds2450.h"
#include "tmex/net/Net.h"

class FakeConverter {
 public:
  // High bytes at the odd places: readings 0x11, 0x13, 0x15, 0x17.
  std::array<uint8_t, 8> page{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
  // Channel A's control bytes as a read from 00h shows them after page 0's
  // CRC16: 8 bits; 5.12 V range, power-on flag clear.
  std::array<uint8_t, 2> control{0x08, 0x01};
  // What the completion polls read before the conversion ends (255).
  std::deque<int16_t> busy;
  // Touch results that replace the Nth byte sent in a read (0: the first
  // page byte), for corrupted or failed bytes.
  std::vector<std::pair<int, int16_t>> readFaults;
  // Noise on written bits: the Nth data byte of the writes (0: the first
  // since attaching) reaches the converter ANDed with the mask.
  std::vector<std::pair<int, uint8_t>> writeNoise;
  // The Nth convert command's input select byte (0: the first) reaches the
  // converter ANDed with the mask.
  std::vector<std::pair<int, uint8_t>> convertNoise;

  FakeConverter() { net_.Attach(model_); }

  // What the converter holds at an address after the writes.
  uint8_t Memory(std::size_t address) { return model_->Memory(address, clock_->Now()); }

  void SetReadings(std::array<int16_t, 4> readings) {
    for (std::size_t ch = 0; ch < 4; ++ch) {
      page[2 * ch] = 0;
      page[2 * ch + 1] = static_cast<uint8_t>(readings[ch]);
    }
  }

  void Attach(FakeTmex& tmex) {
    auto previous = tmex.onCall;
    tmex.onCall = [this, previous](std::size_t index, const std::string& call) {
      if (call.rfind("Access(", 0) == 0) Select();
      if (previous) previous(index, call);
    };
    tmex.touch = [this](int16_t byte) { return Touch(byte); };
  }

  int16_t Touch(int16_t byte) {
    const auto sent = static_cast<uint8_t>(byte);
    const int at = touched_++;
    if (at == 0) command_ = sent;
    uint8_t heard = sent;
    const int data = at - 3;  // the place past the command and its address
    switch (command_) {
      case tmex::ds2450::kWriteMemory:  // each data byte, then its CRC16 and read-back
        if (data >= 0 && data % 4 == 0) heard = Masked(writeNoise, written_++, sent);
        break;
      case tmex::ds2450::kConvert:
        if (at == 1) heard = Masked(convertNoise, converts_++, sent);
        if (at >= 5) return Poll(sent);  // past the command's CRC16
        break;
      case tmex::ds2450::kReadMemory:
        if (at == 0) model_->SetResults(page, clock_->Now());
        if (const auto shown = ShownInRead(data)) {
          Wire(sent);
          return *shown;
        }
        break;
      default:
        break;
    }
    const uint8_t line = Wire(heard);
    return heard == sent ? line : byte;  // the master hears its own byte
  }

 private:
  uint8_t Wire(uint8_t byte) {
    return static_cast<uint8_t>(tmex::TouchByteBySlots([this](bool bit) { return net_.Slot(bit); }, byte));
  }
  // A new transaction: whatever conversion runs ends first, as it would in
  // the time a reset and a selection take.
  void Select() {
    FinishConversion();
    net_.Reset();
    Wire(tmex::kSkipRom);
    touched_ = 0;
  }
  void FinishConversion() {
    while (model_->Converting(clock_->Now())) clock_->Spend(std::chrono::microseconds(100));
  }
  // A scripted fault at this place of a read, or channel A's control bytes.
  std::optional<int16_t> ShownInRead(int read) const {
    for (const auto& [place, value] : readFaults) {
      if (place == read) return value;
    }
    if (read == 10 || read == 11) return control.at(static_cast<std::size_t>(read - 10));
    return std::nullopt;
  }
  int16_t Poll(uint8_t sent) {
    if (busy.empty()) {
      FinishConversion();  // its end, at once: the polls the test scripted are over
      return Wire(sent);
    }
    const int16_t answer = busy.front();
    busy.pop_front();
    Wire(sent);
    return answer;
  }
  static uint8_t Masked(const std::vector<std::pair<int, uint8_t>>& noise, int nth, uint8_t byte) {
    for (const auto& [place, mask] : noise) {
      if (place == nth) byte &= mask;
    }
    return byte;
  }

  std::shared_ptr<tmex::net::VirtualClock> clock_ = std::make_shared<tmex::net::VirtualClock>();
  tmex::net::Net net_{clock_};
  std::shared_ptr<tmex::net::Ds2450> model_ =
      std::make_shared<tmex::net::Ds2450>(tmex::Rom{tmex::ds2450::kFamily}, [](int, tmex::net::Nanos) { return 0.0; });
  int touched_ = 0;  // bytes since the selection
  uint8_t command_ = 0;
  int written_ = 0;
  int converts_ = 0;
};

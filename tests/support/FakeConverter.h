#pragma once
// A DS2450 at the level of the scripted driver's byte touches: Write Memory
// with its CRC16 and read-back per byte, the convert command's CRC16 and
// busy polls, and a Read Memory from 00h that sends page 0 with its true
// CRC16 and goes on into page 1. Each selection (TMStrongAccess) starts a
// new transaction.

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "FakeTmex.h"
#include "tmex/Crc.h"
#include "tmex/Ds2450Codes.h"

class FakeConverter {
 public:
  // High bytes at the odd places: readings 0x11, 0x13, 0x15, 0x17.
  std::array<uint8_t, 8> page{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
  // Channel A's control bytes: 8 bits; 5.12 V range, power-on flag clear.
  std::array<uint8_t, 2> control{0x08, 0x01};
  // What the completion polls read before 255.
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
  // What the converter holds at 08h-0Fh and 1Ch after the writes.
  std::array<uint8_t, 0x20> memory{};

  void SetReadings(std::array<int16_t, 4> readings) {
    for (std::size_t ch = 0; ch < 4; ++ch) {
      page[2 * ch] = 0;
      page[2 * ch + 1] = static_cast<uint8_t>(readings[ch]);
    }
  }

  void Attach(FakeTmex& tmex) {
    auto previous = tmex.onCall;
    tmex.onCall = [this, previous](std::size_t index, const std::string& call) {
      if (call.rfind("Access(", 0) == 0) {
        state_ = State::kIdle;
        out_.clear();
      }
      if (previous) previous(index, call);
    };
    tmex.touch = [this](int16_t byte) { return Touch(byte); };
  }

  int16_t Touch(int16_t byte) {
    const auto b = static_cast<uint8_t>(byte);
    switch (state_) {
      case State::kIdle:
        crc_ = tmex::Crc16(0, b);
        if (b == tmex::ds2450::kReadMemory) {
          state_ = State::kReadAddress;
          toSkip_ = 2;
        } else if (b == tmex::ds2450::kConvert) {
          state_ = State::kConvertArgs;
          toSkip_ = 2;
        } else if (b == tmex::ds2450::kWriteMemory) {
          state_ = State::kWriteAddress;
          toSkip_ = 2;
        } else {
          state_ = State::kOther;
        }
        return byte;
      case State::kReadAddress:
        if (--toSkip_ == 0) StartRead();
        return byte;
      case State::kWriteAddress:
        crc_ = tmex::Crc16(crc_, b);
        if (toSkip_ == 2) address_ = b;
        if (--toSkip_ == 0) state_ = State::kWriteData;
        return byte;
      case State::kWriteData: {
        uint8_t taken = b;
        for (const auto& [place, mask] : writeNoise) {
          if (place == written_) taken &= mask;
        }
        ++written_;
        crc_ = tmex::Crc16(crc_, taken);
        memory.at(address_ & 0x1F) = taken;
        Queue(static_cast<uint16_t>(~crc_));
        out_.push_back(taken);
        state_ = State::kWriteReply;
        return byte;
      }
      case State::kWriteReply: {
        const uint8_t next = Next();
        if (out_.empty()) {
          crc_ = ++address_;  // the next byte's CRC starts from its address
          state_ = State::kWriteData;
        }
        return next;
      }
      case State::kConvertArgs: {
        uint8_t taken = b;
        if (toSkip_ == 2) {
          for (const auto& [place, mask] : convertNoise) {
            if (place == converts_) taken &= mask;
          }
          ++converts_;
        }
        crc_ = tmex::Crc16(crc_, taken);
        if (--toSkip_ == 0) {
          state_ = State::kConvertCrc;
          Queue(static_cast<uint16_t>(~crc_));
        }
        return byte;
      }
      case State::kConvertCrc: {
        const uint8_t next = Next();
        if (out_.empty()) state_ = State::kConverting;
        return next;
      }
      case State::kConverting: {
        if (busy.empty()) return 255;
        const int16_t answer = busy.front();
        busy.pop_front();
        return answer;
      }
      case State::kReading: {
        const int at = sent_++;
        for (const auto& [place, value] : readFaults) {
          if (place == at) return value;
        }
        return Next();
      }
      case State::kOther:
        return byte;
    }
    return byte;
  }

 private:
  enum class State {
    kIdle, kReadAddress, kReading, kWriteAddress, kWriteData, kWriteReply,
    kConvertArgs, kConvertCrc, kConverting, kOther
  };

  uint8_t Next() {
    if (out_.empty()) return 0xFF;
    const uint8_t next = out_.front();
    out_.pop_front();
    return next;
  }
  // A CRC16 as the converter sends it: low byte first.
  void Queue(uint16_t crc) {
    out_.push_back(static_cast<uint8_t>(crc & 0xFF));
    out_.push_back(static_cast<uint8_t>(crc >> 8));
  }

  void StartRead() {
    state_ = State::kReading;
    sent_ = 0;
    out_.clear();
    uint16_t crc = tmex::Crc16(0, std::array<uint8_t, 3>{tmex::ds2450::kReadMemory, 0x00, 0x00});
    for (uint8_t b : page) {
      out_.push_back(b);
      crc = tmex::Crc16(crc, b);
    }
    out_.push_back(static_cast<uint8_t>(~crc & 0xFF));
    out_.push_back(static_cast<uint8_t>((~crc >> 8) & 0xFF));
    out_.push_back(control[0]);
    out_.push_back(control[1]);
  }

  State state_ = State::kIdle;
  uint16_t crc_ = 0;
  uint8_t address_ = 0;
  int written_ = 0;
  int converts_ = 0;
  int toSkip_ = 0;
  int sent_ = 0;
  std::deque<uint8_t> out_;
};

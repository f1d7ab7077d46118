#pragma once
// A scripted stand-in for the driver: records every call in order, returns
// scripted results, and can run a callback at a chosen call.

#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include "Journal.h"
#include "onewire/Tmex.h"

class FakeTmex : public TmexApi {
 public:
  explicit FakeTmex(Journal& journal) : journal_(journal) {}

  // Results for the next calls of an operation (by name), then the default.
  std::map<std::string, std::deque<int32_t>> script;
  std::map<std::string, int32_t> defaults{
      {"Start", 7}, {"Setup", 1}, {"Valid", 1}, {"End", 1},
      {"Rom", 1},   {"Access", 1}, {"Reset", 1}};
  // Touch results: scripted first, else this; the default reads 255 for FFh
  // and echoes anything else.
  std::function<int16_t(int16_t byte)> touch = [](int16_t byte) { return byte; };
  // Runs before the call's result is returned; the argument is the call's
  // index in this fake's own count (0-based).
  std::function<void(std::size_t index, const std::string& call)> onCall;

  std::size_t CallCount() const { return count_; }
  int16_t lastRomWords[8]{};

  int32_t TMExtendedStartSession(int16_t port, int16_t type, int32_t reserved) override {
    return Record("Start(" + N(port) + "," + N(type) + "," + N(reserved) + ")", "Start");
  }
  int16_t TMSetup(int32_t h) override { return R16("Setup(" + N(h) + ")", "Setup"); }
  int16_t TMValidSession(int32_t h) override { return R16("Valid(" + N(h) + ")", "Valid"); }
  int16_t TMEndSession(int32_t h) override { return R16("End(" + N(h) + ")", "End"); }
  int16_t TMRom(int32_t h, void*, int16_t* words) override {
    std::string text = "Rom(" + N(h) + ",";
    for (int i = 0; i < 8; ++i) {
      lastRomWords[i] = words[i];
      text += Hex(words[i]);
    }
    return R16(text + ")", "Rom");
  }
  int16_t TMStrongAccess(int32_t h, void*) override { return R16("Access(" + N(h) + ")", "Access"); }
  int16_t TMTouchByte(int32_t h, int16_t byte) override {
    const std::string call = "Touch(" + N(h) + "," + Hex(byte) + ")";
    journal_.push_back(call);
    const std::size_t index = count_++;
    if (onCall) onCall(index, call);
    auto& queue = script["Touch"];
    if (!queue.empty()) {
      const auto value = static_cast<int16_t>(queue.front());
      queue.pop_front();
      return value;
    }
    return touch(byte);
  }
  int16_t TMTouchReset(int32_t h) override { return R16("Reset(" + N(h) + ")", "Reset"); }

  static std::string N(int64_t v) { return std::to_string(v); }
  static std::string Hex(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFFFF);
    return buf;
  }

 private:
  int32_t Record(const std::string& call, const std::string& op) {
    journal_.push_back(call);
    const std::size_t index = count_++;
    if (onCall) onCall(index, call);
    auto& queue = script[op];
    if (!queue.empty()) {
      const int32_t value = queue.front();
      queue.pop_front();
      return value;
    }
    return defaults.at(op);
  }
  int16_t R16(const std::string& call, const std::string& op) {
    return static_cast<int16_t>(Record(call, op));
  }

  Journal& journal_;
  std::size_t count_ = 0;
};

#pragma once
// A DS9097U emulator behind a fixed port name, which a test pulls and plugs
// in again while the whole program runs (the port name comes and goes with
// it, as a USB serial converter's does).

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ds9097u-emulator/Ds2480Emulator.h"
#include "tmex/Driver.h"

class PluggedAdapter {
 public:
  explicit PluggedAdapter(const std::string& tag)
      : link_(std::filesystem::temp_directory_path() /
              ("qm471-ttyUSB-" + tag + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove(link_);
  }
  ~PluggedAdapter() {
    if (emu_) emu_->Stop();
    std::filesystem::remove(link_);
  }

  // Binds the driver's port `port` to the adapter.
  void Bind(tmex::Driver& driver, int port) { driver.SetPortDevice(port, link_.string()); }
  void Plug() {
    emu_ = std::make_unique<emulator::Ds2480Emulator>(options);
    std::string error;
    ASSERT_TRUE(emu_->Start(error)) << error;
    std::filesystem::create_symlink(emu_->Path(), link_);
  }
  void Pull() {
    emu_->Stop();
    std::filesystem::remove(link_);
  }
  bool Plugged() const { return std::filesystem::exists(link_); }
  // The converter behind the adapter while it is plugged in.
  tmex::net::Ds2450& Device() { return emu_->Device(); }
  // Its net, whose mutex guards the converter's inputs.
  tmex::net::Net& Net() { return emu_->Net(); }
  // The converter off the net (or back), the adapter plugged in.
  void SetDeviceGone(bool gone) { emu_->SetDeviceGone(gone); }
  const std::filesystem::path& Port() const { return link_; }

  // What the next Plug starts with.
  emulator::Options options;

 private:
  std::filesystem::path link_;
  std::unique_ptr<emulator::Ds2480Emulator> emu_;
};

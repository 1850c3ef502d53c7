// SPDX-License-Identifier: Apache-2.0
// A throw-away machine root for tests: a fresh folder that the native platform maps drive letters
// into, put in place for the test's duration and removed afterwards.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace travix::testing {

class TempRoot {
 public:
  // `executable_name` stands for the running program's name (it names the INI and log files).
  explicit TempRoot(const std::string& executable_name = "TRAVIX.exe");
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& root() const { return root_; }
  platform::Platform& platform() { return *platform_; }
  // The native path of a program path (c:\...).
  std::string Native(const std::string& path) const;
  // Whole-file helpers on program paths, for arranging and checking fixtures.
  void Write(const std::string& path, const std::string& data) const;
  std::string Read(const std::string& path) const;
  bool Exists(const std::string& path) const;
  // Sets or clears a file's read-only mark (on Linux the owner's write permission).
  void SetReadOnly(const std::string& path, bool read_only) const;
  bool IsReadOnly(const std::string& path) const;
  // Sets a file's modification time to a local date and time, as a file written then has it.
  void SetWriteTime(const std::string& path, int year, int month, int day, int hour = 12) const;

 private:
  std::string root_;
  std::unique_ptr<platform::Platform> platform_;
};

// A platform over another one whose clock and regional settings the test sets. It is put in place
// while it lives.
class ControlledPlatform : public platform::PlatformWrapper {
 public:
  explicit ControlledPlatform(platform::Platform& target);
  ~ControlledPlatform() override;
  ControlledPlatform(const ControlledPlatform&) = delete;
  ControlledPlatform& operator=(const ControlledPlatform&) = delete;

  // The local time that Now() answers from here on (its date and time of day).
  void SetNow(int year, int month, int day, int hour = 12, int minute = 0, int second = 0);
  platform::LocalTime Now() override { return now_ ? *now_ : target_.Now(); }
  platform::RegionalSettings Regional() override { return regional; }

  platform::RegionalSettings regional;  // Brazilian unless a test changes it

 private:
  std::optional<platform::LocalTime> now_;
};

}  // namespace travix::testing

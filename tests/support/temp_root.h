// A throw-away machine root for tests: a fresh folder that the native platform maps drive letters
// into, put in place for the test's duration and removed afterwards.
#pragma once

#include <memory>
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

 private:
  std::string root_;
  std::unique_ptr<platform::Platform> platform_;
};

}  // namespace travix::testing

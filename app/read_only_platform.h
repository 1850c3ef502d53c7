// SPDX-License-Identifier: Apache-2.0
// A platform that reads like the native one but changes nothing: settings are not written back,
// folders not created, files neither written, renamed nor deleted. The doctor and travix-pos put
// it in place to read the configuration exactly as travix does (LoadConfiguration, the network
// clients' host settings) without touching the machine they inspect.
#pragma once

#include <string>

#include "platform/platform.h"

namespace travix {

class ReadOnlyPlatform : public platform::PlatformWrapper {
 public:
  // `executable_name`, when not empty, stands for the running program's name (it names the
  // settings file): travix-pos reads travix's settings, not its own.
  explicit ReadOnlyPlatform(platform::Platform& target, std::string executable_name = {})
      : PlatformWrapper(target), executable_name_(std::move(executable_name)) {}

  std::string ExecutableName() override {
    return executable_name_.empty() ? target_.ExecutableName() : executable_name_;
  }
  // A write-back reports success so that reading goes on as in travix; nothing is written.
  bool IniWrite(const std::string&, const std::string&, const std::string&, const std::string&) override {
    return true;
  }
  bool CreateFolder(const std::string&) override { return false; }
  bool RemoveFile(const std::string&) override { return false; }
  bool RenameFile(const std::string&, const std::string&) override { return false; }
  bool WriteFile(const std::string&, const std::string&) override { return false; }
  bool ResetAttributes(const std::string&) override { return false; }
  platform::OpenResult CreateExclusive(const std::string&, std::unique_ptr<platform::File>&) override {
    return platform::OpenResult::kError;
  }
  platform::OpenResult OpenExclusive(const std::string&, std::unique_ptr<platform::File>&) override {
    return platform::OpenResult::kError;
  }
  platform::OpenResult OpenLog(const std::string&, std::unique_ptr<platform::LogFile>&) override {
    return platform::OpenResult::kError;
  }
  bool CreateNewFile(const std::string&, const std::string&) override { return false; }
  bool PublishFile(const std::string&, const std::string&) override { return false; }
  platform::ClaimResult ClaimFile(const std::string&, const std::string&) override { return platform::ClaimResult::kFailed; }

 private:
  std::string executable_name_;
};

}  // namespace travix

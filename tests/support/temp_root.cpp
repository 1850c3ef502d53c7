// Throw-away machine roots for tests.
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/posix/posix_platform.h"

namespace travix::testing {

namespace fs = std::filesystem;

TempRoot::TempRoot(const std::string& executable_name) {
  std::string pattern = (fs::temp_directory_path() / "travix-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary root");
  root_ = pattern;
  platform_ = platform::MakePosixPlatform({root_, executable_name});
  platform::SetCurrent(platform_.get());
}

TempRoot::~TempRoot() {
  platform::SetCurrent(nullptr);
  std::error_code ec;
  // Read-only files left by a test must not keep the folder.
  for (auto it = fs::recursive_directory_iterator(root_, ec); it != fs::recursive_directory_iterator(); ++it) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root_, ec);
}

std::string TempRoot::Native(const std::string& path) const { return platform::MapPath(root_, path); }

void TempRoot::Write(const std::string& path, const std::string& data) const {
  const fs::path native = Native(path);
  fs::create_directories(native.parent_path());
  std::ofstream(native, std::ios::binary) << data;
}

std::string TempRoot::Read(const std::string& path) const {
  std::ifstream in(Native(path), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TempRoot::Exists(const std::string& path) const { return fs::exists(Native(path)); }

ControlledPlatform::ControlledPlatform(platform::Platform& target) : PlatformWrapper(target) {
  platform::SetCurrent(this);
}

ControlledPlatform::~ControlledPlatform() { platform::SetCurrent(&target_); }

void ControlledPlatform::SetNow(int year, int month, int day, int hour, int minute, int second) {
  platform::LocalTime t;
  t.year = year, t.month = month, t.day = day, t.hour = hour, t.minute = minute, t.second = second;
  now_ = t;
}

}  // namespace travix::testing

// SPDX-License-Identifier: Apache-2.0
// Throw-away machine roots for tests.
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#ifdef _WIN32
#include "platform/win32/win32_platform.h"
#else
#include "platform/posix/posix_platform.h"
#endif

namespace travix::testing {

namespace fs = std::filesystem;

namespace {

// A new folder of its own under the system's temporary folder.
std::string MakeTempFolder() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path folder = fs::temp_directory_path() / ("travix-test-" + std::to_string(random()));
    std::error_code ec;
    // create_directory answers false both on an error and when the folder is already there, so a
    // folder is returned only if this call made it. Otherwise another random name is tried.
    if (fs::create_directory(folder, ec)) return folder.string();
  }
  throw std::runtime_error("cannot create a temporary root");
}

}  // namespace

TempRoot::TempRoot(const std::string& executable_name) : root_(MakeTempFolder()) {
#ifdef _WIN32
  platform_ = platform::MakeWin32Platform({root_, executable_name});
#else
  platform_ = platform::MakePosixPlatform({root_, executable_name});
#endif
  platform::SetCurrent(platform_.get());
}

TempRoot::~TempRoot() {
  // Cleared before platform_ is destroyed, which happens after this body, so that the current
  // platform never points at a freed object.
  platform::SetCurrent(nullptr);
  std::error_code ec;
  // Read-only files left by a test must not keep the folder.
  for (auto it = fs::recursive_directory_iterator(root_, ec); it != fs::recursive_directory_iterator(); ++it) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root_, ec);
}

std::string TempRoot::Native(const std::string& path) const {
#ifdef _WIN32
  return platform::MapWin32Path(root_, path);
#else
  return platform::MapPath(root_, path);
#endif
}

void TempRoot::Write(const std::string& path, const std::string& data) const {
  const fs::path native = Native(path);
  fs::create_directories(native.parent_path());
  std::ofstream(native, std::ios::binary) << data;
}

std::string TempRoot::Read(const std::string& path) const {
  // A missing file reads as an empty string, just like an empty one; Exists tells the two apart.
  std::ifstream in(Native(path), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TempRoot::Exists(const std::string& path) const { return fs::exists(Native(path)); }

void TempRoot::SetReadOnly(const std::string& path, bool read_only) const {
  // Removing every write permission is what marks a file read-only on Windows.
  const auto write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  // Clearing the mark gives back the owner's write permission only, not those of group and others.
  // That is enough for IsReadOnly, which looks at the owner's bit alone.
  fs::permissions(Native(path), read_only ? write : fs::perms::owner_write,
                  read_only ? fs::perm_options::remove : fs::perm_options::add);
}

bool TempRoot::IsReadOnly(const std::string& path) const {
  return (fs::status(Native(path)).permissions() & fs::perms::owner_write) == fs::perms::none;
}

void TempRoot::SetWriteTime(const std::string& path, int year, int month, int day, int hour) const {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so December 2026 is stored as 126 and 11.
  // With tm_isdst at -1, mktime works out daylight saving time for that date.
  tm.tm_year = year - 1900, tm.tm_mon = month - 1, tm.tm_mday = day, tm.tm_hour = hour, tm.tm_isdst = -1;
  const auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  // The two clocks differ by a fixed offset: carried over through their "now".
  const auto file_now = fs::file_time_type::clock::now();
  // Negative for a past date: a time two days ago gives about -48 hours, which is then added to
  // the file clock's own now.
  const auto offset = std::chrono::duration_cast<fs::file_time_type::duration>(when - std::chrono::system_clock::now());
  fs::last_write_time(Native(path), file_now + offset);
}

ControlledPlatform::ControlledPlatform(platform::Platform& target) : PlatformWrapper(target) {
  platform::SetCurrent(this);
}

// Makes the wrapped platform current again, so this object must go before the TempRoot that owns
// that platform. Declaring it after the root gives that order.
ControlledPlatform::~ControlledPlatform() { platform::SetCurrent(&target_); }

void ControlledPlatform::SetNow(int year, int month, int day, int hour, int minute, int second) {
  platform::LocalTime t;
  t.year = year, t.month = month, t.day = day, t.hour = hour, t.minute = minute, t.second = second;
  // Until this is first set, Now() passes through to the wrapped platform; afterwards the time
  // stands still between calls.
  now_ = t;
}

}  // namespace travix::testing

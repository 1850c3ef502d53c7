// SPDX-License-Identifier: Apache-2.0
// The Windows platform: the Win32 ANSI functions, in the machine's ANSI code page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace travix::platform {

struct Win32Options {
  // Empty for the real machine. Tests set a sandbox folder: drive X: then maps to root\x and the
  // Windows folder is C:\windows inside it, as the Linux build maps its machine root.
  std::string root;
  std::string executable_name;  // empty: the running executable's name
};

// Maps a program path into a sandbox root: "c:\a\b" -> root\c\a\b, "\a" -> root\c\a,
// "\\srv\share\a" -> root\unc\srv\share\a; forward slashes become backslashes. With an empty root
// the path is only given backslashes.
std::string MapWin32Path(const std::string& root, const std::string& path);

std::unique_ptr<Platform> MakeWin32Platform(Win32Options options);

// The application's own window handle, for WindowHandle() (the tray shell sets it once its
// hidden top-level window exists).
void SetMainWindowHandle(std::uint64_t handle);

}  // namespace travix::platform

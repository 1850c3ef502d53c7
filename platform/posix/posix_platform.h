// SPDX-License-Identifier: Apache-2.0
// The Linux platform: Windows paths mapped onto a machine root, the way Wine maps its prefix.
#pragma once

#include <string>

#include "platform/platform.h"

namespace travix::platform {

struct PosixOptions {
  std::string root;             // the machine root; drive X: is root/x
  std::string executable_name;  // empty: the running executable's name
  // Whether asking for the Windows or the system folder creates it on a fresh root. Off for a
  // program that only inspects the machine (travix doctor), which must leave it as it finds it.
  bool make_windows_folders = true;
};

// Maps a program path onto the machine root: "c:\a\b" -> root/c/a/b (drive letter in lower case),
// "\a" -> root/c/a, "\\srv\share\a" -> root/unc/srv/share/a; a POSIX absolute path stays as it
// is; a relative path only has its backslashes turned into slashes.
std::string MapPath(const std::string& root, const std::string& path);

// The machine root from the environment: $TRAVIX_ROOT, else ~/.travix.
std::string DefaultRoot();

std::unique_ptr<Platform> MakePosixPlatform(PosixOptions options);

// Whether this process, with its effective user and groups, may create files in the folder at the
// native path `folder` (a folder that exists, writable and searchable). Nothing is created or
// opened: a name planted in the folder (a link, a pipe) is never touched.
bool MayCreateFilesIn(const std::string& folder);

}  // namespace travix::platform

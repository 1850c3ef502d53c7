// SPDX-License-Identifier: Apache-2.0
// Settings file access over the platform's private-profile functions.
#include "util/tsinifiles.h"

#include "platform/platform.h"

namespace travix {

void TSIniFiles::IniValue(const std::string& section, const std::string& key, std::string& value,
                          const std::string& file_name, const std::string& mode) const {
  auto& sys = platform::Current();
  if (mode.find('R') != std::string::npos) {
    // Read into a separate text so that an empty result cannot overwrite the caller's default.
    std::string read = sys.IniRead(file_name, section, key);
    if (!read.empty()) value = std::move(read);
  }
  // Runs after the read, so with "RW" a missing key is written to the file with the caller's
  // default.
  if (mode.find('W') != std::string::npos && !sys.IniWrite(file_name, section, key, value)) {
    throw IniWriteError("Unable to write to " + file_name);
  }
}

}  // namespace travix

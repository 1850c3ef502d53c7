// SPDX-License-Identifier: Apache-2.0
// Access to the settings file: one call shape for reading with a default, writing, and reading
// while writing the value in effect back.
#pragma once

#include <stdexcept>
#include <string>

namespace travix {

// Raised when a setting cannot be written; the message is "Unable to write to <file>".
class IniWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TSIniFiles {
 public:
  // `mode` holding "R" reads the key: a non-empty value replaces `value` (an empty or missing one
  // keeps the caller's default). Then, holding "W", it writes `value` as it stands. Only upper
  // case letters count. Each call sees the file as it is now: an edit made since the last call
  // counts.
  // Throws IniWriteError when the write fails; `value` then holds the result of the read.
  void IniValue(const std::string& section, const std::string& key, std::string& value,
                const std::string& file_name, const std::string& mode) const;
};

}  // namespace travix

// SPDX-License-Identifier: Apache-2.0
// File operations with a bounded wait (for the trace log, which another program may hold for a
// moment) and the deletion of files older than a number of days.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace travix {

class TSFiles {
 public:
  using Handle = std::unique_ptr<platform::File>;

  // Each of the three retries one attempt every 10 ms until `timeout_ms` have passed (a time-out
  // of 0 makes no attempt) and gives false when time ran out; the handle is then empty. Files are
  // held without sharing; the caller closes them by releasing the handle.

  // Opens an existing file for reading and writing.
  bool OpenFileWait(Handle& handle, const std::string& file_name, std::uint16_t timeout_ms) const;
  // Creates the file, or empties an existing one, for reading and writing.
  bool CreateFileWait(Handle& handle, const std::string& file_name, std::uint16_t timeout_ms) const;
  // Writes the whole text at the current position (an attempt that writes less is repeated).
  bool WriteFileWait(platform::File& handle, const std::string& text, std::uint16_t timeout_ms) const;

  // Deletes the files matching `mask` (folder and wildcard name) whose date key comes before today
  // minus `days`, as YYYYMMDD. The key by `mode`: '1' the name's last 6 characters (against the
  // cut-off's YYMMDD), '2' its last 8, '3' its first 8, '9' the creation date, any other the whole
  // name (the name being the file name without extension). Every matching file has its attributes
  // reset first, kept or not; folders are skipped; failures are ignored.
  void DeleteOldFiles(const std::string& mask, char mode, int days) const;
};

}  // namespace travix

// SPDX-License-Identifier: Apache-2.0
// Bounded-wait file operations and old file deletion.
#include "util/tsfiles.h"

#include <cmath>

#include "util/tsauxiliar.h"
#include "util/tsdatas.h"

namespace travix {
namespace {

// Runs `attempt` until it succeeds or `timeout_ms` have passed, pausing 10 ms between attempts.
template <typename Attempt>
bool BoundedWait(std::uint16_t timeout_ms, Attempt attempt) {
  auto& sys = platform::Current();
  const std::uint32_t start = sys.TickCount();
  // The time is checked only before an attempt, so a slow attempt can run past the limit. Unsigned
  // subtraction stays right when the tick counter wraps: from 4294967290 to 10 is 16 ms.
  while (sys.TickCount() - start < timeout_ms) {
    if (attempt()) return true;
    sys.Sleep(10);
  }
  return false;
}

// A shorter text is returned whole, as the subtraction would otherwise wrap below zero.
std::string Tail(const std::string& s, std::size_t n) { return s.size() > n ? s.substr(s.size() - n) : s; }

}  // namespace

bool TSFiles::OpenFileWait(Handle& handle, const std::string& file_name, std::uint16_t timeout_ms) const {
  // Releases a file still held by this handle, which could otherwise block the exclusive open
  // below.
  handle.reset();
  return BoundedWait(timeout_ms, [&] {
    // Every result but kOk is retried, whatever the cause.
    return platform::Current().OpenExclusive(file_name, handle) == platform::OpenResult::kOk;
  });
}

bool TSFiles::CreateFileWait(Handle& handle, const std::string& file_name, std::uint16_t timeout_ms) const {
  handle.reset();
  return BoundedWait(timeout_ms, [&] {
    return platform::Current().CreateExclusive(file_name, handle) == platform::OpenResult::kOk;
  });
}

bool TSFiles::WriteFileWait(platform::File& handle, const std::string& text, std::uint16_t timeout_ms) const {
  if (text.empty()) return true;
  return BoundedWait(timeout_ms, [&] { return handle.Write(text) == text.size(); });
}

void TSFiles::DeleteOldFiles(const std::string& mask, char mode, int days) const {
  const TSDatas datas;
  const TSAuxiliar aux;
  auto& sys = platform::Current();
  // YYYYMMDD texts sort like their dates, so plain string comparison works below. On 10 March 2024
  // with 7 days the cut-off is "20240303", and a file of that very day is kept.
  const std::string cutoff = datas.DateToYmd(std::trunc(datas.Now()) - days);
  const auto slash = mask.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? "" : mask.substr(0, slash + 1);
  for (const auto& entry : sys.List(mask)) {
    if (entry.is_folder || !platform::IsPlainName(entry.name)) continue;  // never a path of its own
    const std::string path = folder + entry.name;
    // Must come before RemoveFile, since Windows refuses to delete a read-only file.
    sys.ResetAttributes(path);
    const std::string name = aux.FileNameOnly(entry.name);
    bool old = false;
    switch (mode) {
      case '1': old = Tail(name, 6) < cutoff.substr(2, 6); break;
      case '2': old = Tail(name, 8) < cutoff; break;
      case '3': old = name.substr(0, 8) < cutoff; break;
      case '9': {
        TDateTime created = 0;
        // A file whose creation time cannot be converted is kept.
        old = datas.FileTimeToDate(sys.CreationTime(path), created) && datas.DateToYmd(created) < cutoff;
        break;
      }
      // A name starting with a letter sorts after the digits of the cut-off and is kept.
      default: old = name < cutoff; break;
    }
    if (old) sys.RemoveFile(path);
  }
}

}  // namespace travix

// SPDX-License-Identifier: Apache-2.0
// Keeping the exchange files found at start-up.
#include "exchange/leftover.h"

#include <set>

#include "exchange/config.h"
#include "exchange/exchange_file.h"
#include "exchange/trace.h"
#include "exchange/trace_format.h"
#include "platform/codepage.h"
#include "platform/platform.h"
#include "util/utilities.h"

namespace travix {
namespace {

// The longest name a copy gets: far below the 255 bytes a file name may have, and short enough for
// the Windows path limit in the usual system folder.
constexpr std::size_t kCopyNameLimit = 200;

std::set<std::string>& CopiesOfThisRun() {
  static std::set<std::string> copies;
  return copies;
}

// The copy's name: the stamp and the file's name, its end cut off with a "~" when too long.
std::string CopyName(const std::string& stamp, const std::string& name) {
  const std::string whole = stamp + name;
  if (whole.size() <= kCopyNameLimit) return whole;
  return whole.substr(0, kCopyNameLimit - 1) + "~";
}

// Two start-ups in the same second may find files of the same name: the later copy gets a number.
std::string FreeName(const std::string& base) {
  auto& sys = platform::Current();
  std::string name = base;
  for (int n = 2; sys.KindOf(name) != platform::EntryKind::kMissing && n < 1000; ++n) {
    name = base + "-" + std::to_string(n);
  }
  return name;
}

// The leftover folder, created when missing; false when it is not a folder of its own (a link put
// in its place must never lead the copies elsewhere).
bool LeftoverFolderReady(const std::string& folder) {
  auto& sys = platform::Current();
  if (sys.KindOf(folder) == platform::EntryKind::kMissing) SAuxiliar().ForceFolders(folder);
  return sys.KindOf(folder) == platform::EntryKind::kFolder;
}

}  // namespace

std::string LeftoverFolder() {
  const std::string& log = Config().log_file;
  const auto slash = log.find_last_of('\\');
  return log.substr(0, slash + 1) + "leftover\\";
}

bool KeptThisRun(const std::string& path) {
  for (const auto& copy : CopiesOfThisRun()) {
    if (platform::AnsiSameText(copy, path)) return true;
  }
  return false;
}

void KeepLeftovers(const std::string& folder, const std::string& mask, const std::string& tag) {
  auto& sys = platform::Current();
  const bool keep = Config().TraceOn();
  const std::string target_folder = LeftoverFolder();
  std::string time = SDatas().TimeText();
  std::erase(time, ':');
  const std::string stamp = SDatas().DateToYmd(SDatas().Now()) + "-" + time + "-" + tag + "-";
  // Only the files listed now: a request the point-of-sale program drops meanwhile is a new one.
  for (const auto& entry : sys.List(folder + mask)) {
    if (entry.is_folder) continue;
    if (!platform::IsPlainName(entry.name)) {
      TraceOnce("Nome ignorado na limpeza das pastas (contem \\ ou /): " + TraceName(folder + entry.name));
      continue;
    }
    const std::string source = folder + entry.name;
    // With tracing off nothing is kept and nothing written: the files are simply deleted.
    if (!keep) {
      sys.RemoveFile(source);
      continue;
    }
    const std::string head = std::string(trace_format::kLeftoverEntry) + std::string(trace_format::kTimeOpen) +
                             SDatas().LongTimeText() + std::string(trace_format::kTimeClose) + TraceName(source);
    // Only a regular file's own content, bounded like a request: a link planted in the folder
    // never brings its target's content into the log folder.
    std::string content;
    const auto read = sys.ReadPlainFile(source, kMaxRequestBytes, content);
    if (read == platform::ReadResult::kNotPlain) {
      const bool removed = sys.RemoveFile(source);
      TraceLine(head + std::string(removed ? trace_format::kLeftoverNotPlainRemoved : trace_format::kLeftoverNotPlainStays));
      continue;
    }
    if (read != platform::ReadResult::kOk) {
      if (read != platform::ReadResult::kNotFound) {
        TraceLine(head + std::string(trace_format::kLeftoverUnreadable) + std::string(trace_format::kLeftoverStays));
      }
      continue;
    }
    if (!LeftoverFolderReady(target_folder)) {
      TraceLine(head + std::string(trace_format::kLeftoverNotKept) + " (" + TraceName(target_folder) + " nao e uma pasta)" +
                std::string(trace_format::kLeftoverStays));
      continue;
    }
    // The copy never holds the password that a request file carries in clear.
    const std::string target = FreeName(target_folder + CopyName(stamp, entry.name));
    if (!sys.CreateNewFile(target, MaskExchangePassword(content))) {
      TraceLine(head + std::string(trace_format::kLeftoverNotKept) + std::string(trace_format::kLeftoverStays));
      continue;
    }
    CopiesOfThisRun().insert(target);
    if (sys.RemoveFile(source)) {
      TraceLine(head + std::string(trace_format::kLeftoverKept) + TraceName(target));
    } else {
      sys.RemoveFile(target);  // the original stays where it is: no second copy of it
      CopiesOfThisRun().erase(target);
      TraceLine(head + std::string(trace_format::kLeftoverNotRemoved));
    }
  }
}

}  // namespace travix

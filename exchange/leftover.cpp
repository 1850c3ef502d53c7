// SPDX-License-Identifier: Apache-2.0
// Keeping the exchange files found at start-up.
#include "exchange/leftover.h"

#include <set>

#include "exchange/config.h"
#include "exchange/exchange_file.h"
#include "exchange/status.h"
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

// Requests set aside at start-up that could not be renamed (upper-cased paths).
std::set<std::string>& SetAsideThisRun() {
  static std::set<std::string> paths;
  return paths;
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

namespace {

// "YYYYMMDD-HHMMSS-<tag>-", the start of a copy's name.
std::string CopyStamp(const std::string& tag) {
  std::string time = SDatas().TimeText();
  std::erase(time, ':');
  return SDatas().DateToYmd(SDatas().Now()) + "-" + time + "-" + tag + "-";
}

// "SOBRA-AP: (<time>) <path>", the head of a leftover's entries.
std::string LeftoverHead(const std::string& path) {
  return std::string(trace_format::kLeftoverEntry) + std::string(trace_format::kTimeOpen) + SDatas().LongTimeText() +
         std::string(trace_format::kTimeClose) + TraceName(path);
}

// Keeps one file. A file that stays is not traced here: `why` tells why it stays, for the caller
// to trace (start-up at once, a claim once for as long as it waits).
KeepResult KeepOne(const std::string& folder, const std::string& name, const std::string& stamp, std::string& why) {
  auto& sys = platform::Current();
  const std::string source = folder + name;
  why.clear();
  // With tracing off nothing is kept and nothing written: the files are simply deleted.
  if (!Config().TraceOn()) {
    return sys.RemoveFile(source) || sys.KindOf(source) == platform::EntryKind::kMissing ? KeepResult::kGone
                                                                                          : KeepResult::kStays;
  }
  const std::string head = LeftoverHead(source);
  // Only a regular file's own content, bounded like a request: a link planted in the folder
  // never brings its target's content into the log folder.
  std::string content;
  const auto read = sys.ReadPlainFile(source, kMaxRequestBytes, content);
  if (read == platform::ReadResult::kNotPlain) {
    if (!sys.RemoveFile(source)) {
      why = trace_format::kLeftoverNotPlainStays;
      return KeepResult::kStays;
    }
    TraceLine(head + std::string(trace_format::kLeftoverNotPlainRemoved));
    return KeepResult::kGone;
  }
  if (read == platform::ReadResult::kNotFound) return KeepResult::kGone;
  if (read != platform::ReadResult::kOk) {
    why = std::string(trace_format::kLeftoverUnreadable) + std::string(trace_format::kLeftoverStays);
    return KeepResult::kStays;
  }
  const std::string target_folder = LeftoverFolder();
  if (!LeftoverFolderReady(target_folder)) {
    why = std::string(trace_format::kLeftoverNotKept) + " (" + TraceName(target_folder) + " nao e uma pasta)" +
          std::string(trace_format::kLeftoverStays);
    return KeepResult::kStays;
  }
  // The copy never holds the password that a request file carries in clear.
  const std::string target = FreeName(target_folder + CopyName(stamp, name));
  if (!sys.CreateNewFile(target, MaskExchangePassword(content))) {
    why = std::string(trace_format::kLeftoverNotKept) + std::string(trace_format::kLeftoverStays);
    return KeepResult::kStays;
  }
  CopiesOfThisRun().insert(target);
  if (sys.RemoveFile(source)) {
    TraceLine(head + std::string(trace_format::kLeftoverKept) + TraceName(target));
    return KeepResult::kGone;
  }
  sys.RemoveFile(target);  // the original stays where it is: no second copy of it
  CopiesOfThisRun().erase(target);
  why = trace_format::kLeftoverNotRemoved;
  return KeepResult::kStays;
}

// Whether a request file of this name could still be taken or destroyed by a cycle: its name
// matches the request mask, or it is a claimed request (".tmp"), which the next claim replaces.
bool AtRisk(const std::string& name, const std::string& request_mask) {
  return platform::MatchesMask(name, request_mask) || platform::AnsiSameText(ChangeFileExt(name, ".tmp"), name);
}

// A name in the same folder for a request set aside that no cycle takes or replaces; empty when
// the mask leaves none.
std::string SetAsideName(const std::string& folder, const std::string& name, const std::string& request_mask) {
  auto& sys = platform::Current();
  for (const std::string& base : {name + std::string(trace_format::kSetAsideSuffix),
                                  std::string(trace_format::kSetAsidePrefix) + name}) {
    if (AtRisk(base, request_mask)) continue;
    std::string candidate = base;
    for (int n = 2; sys.KindOf(folder + candidate) != platform::EntryKind::kMissing && n < 1000; ++n) {
      candidate = base + "-" + std::to_string(n);
    }
    if (!AtRisk(candidate, request_mask) && sys.KindOf(folder + candidate) == platform::EntryKind::kMissing) {
      return candidate;
    }
  }
  return {};
}

// A request found at start-up that could not be kept: renamed in place so that no cycle sends it
// or replaces it. One that cannot be renamed is remembered for the run and never taken.
void SetAside(const std::string& folder, const std::string& name, const std::string& request_mask) {
  const std::string source = folder + name;
  const std::string target = SetAsideName(folder, name, request_mask);
  if (!target.empty() && platform::Current().RenameFile(source, folder + target)) {
    TraceLine(LeftoverHead(source) + std::string(trace_format::kLeftoverSetAside) + TraceName(folder + target));
    AddStatus("Solicitacao anterior nao enviada: " + TraceName(source) + " renomeado para " + TraceName(target));
    return;
  }
  SetAsideThisRun().insert(platform::AnsiUpperCase(source));
  TraceLine(LeftoverHead(source) + std::string(trace_format::kLeftoverSetAsideHere));
  AddStatus("Solicitacao anterior nao enviada: " + TraceName(source) + " nao pode ser renomeado; ignorado ate o reinicio");
}

}  // namespace

bool SetAsideAtStartUp(const std::string& path) {
  return SetAsideThisRun().count(platform::AnsiUpperCase(path)) > 0;
}

KeepResult KeepLeftover(const std::string& path, const std::string& tag, std::string& why) {
  const auto slash = path.find_last_of('\\');
  const KeepResult kept = KeepOne(path.substr(0, slash + 1), path.substr(slash + 1), CopyStamp(tag), why);
  if (!why.empty()) why = LeftoverHead(path) + why;
  return kept;
}

void KeepLeftovers(const std::string& folder, const std::string& mask, const std::string& tag,
                   const std::string& request_mask) {
  auto& sys = platform::Current();
  const std::string stamp = CopyStamp(tag);
  // Only the files listed now: a request the point-of-sale program drops meanwhile is a new one.
  for (const auto& entry : sys.List(folder + mask)) {
    if (entry.is_folder) continue;
    if (!platform::IsPlainName(entry.name)) {
      TraceOnce("Nome ignorado na limpeza das pastas (contem \\ ou /): " + TraceName(folder + entry.name));
      continue;
    }
    std::string why;
    if (KeepOne(folder, entry.name, stamp, why) == KeepResult::kGone) continue;
    if (!why.empty()) TraceLine(LeftoverHead(folder + entry.name) + why);
    if (!request_mask.empty() && AtRisk(entry.name, request_mask)) SetAside(folder, entry.name, request_mask);
  }
}

}  // namespace travix

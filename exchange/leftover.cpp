// Keeping and ageing the exchange files found at start-up.
#include "exchange/leftover.h"

#include "exchange/config.h"
#include "exchange/exchange_file.h"
#include "exchange/trace.h"
#include "exchange/trace_format.h"
#include "platform/platform.h"
#include "util/utilities.h"

namespace travix {
namespace {

// Two start-ups in the same second may find files of the same name: the later copy gets a number.
std::string FreeName(const std::string& base) {
  auto& sys = platform::Current();
  std::string name = base;
  for (int n = 2; sys.FileExists(name) && n < 1000; ++n) name = base + "-" + std::to_string(n);
  return name;
}

}  // namespace

std::string LeftoverFolder() {
  const std::string& log = Config().log_file;
  const auto slash = log.find_last_of('\\');
  return log.substr(0, slash + 1) + "leftover\\";
}

void KeepLeftovers(const std::string& folder, const std::string& mask, const std::string& tag) {
  auto& sys = platform::Current();
  const std::string target_folder = LeftoverFolder();
  std::string time = SDatas().TimeText();
  std::erase(time, ':');
  const std::string stamp = SDatas().DateToYmd(SDatas().Now()) + "-" + time + "-" + tag + "-";
  // Only the files listed now: a request the point-of-sale program drops meanwhile is a new one.
  for (const auto& entry : sys.List(folder + mask)) {
    if (entry.is_folder) continue;
    if (!platform::IsPlainName(entry.name)) {
      TraceOnce("Nome ignorado na limpeza das pastas (contem \\ ou /): " + folder + entry.name);
      continue;
    }
    const std::string source = folder + entry.name;
    const std::string head = std::string(trace_format::kLeftoverEntry) + std::string(trace_format::kTimeOpen) +
                             SDatas().LongTimeText() + std::string(trace_format::kTimeClose) + source;
    // Only a regular file's own content, bounded like a request: a link planted in the folder
    // never brings its target's content into the log folder.
    std::string content;
    const auto read = sys.ReadPlainFile(source, kMaxRequestBytes, content);
    const bool readable = read == platform::ReadResult::kOk || read == platform::ReadResult::kTooLarge;
    // The copy never holds the password that a request file carries in clear.
    const std::string kept = readable ? MaskExchangePassword(content) : std::string();
    if (readable && SAuxiliar().ForceFolders(target_folder)) {
      const std::string target = FreeName(target_folder + stamp + entry.name);
      if (sys.CreateNewFile(target, kept)) {
        if (sys.RemoveFile(source)) {
          TraceLine(head + std::string(trace_format::kLeftoverKept) + target);
        } else {
          sys.RemoveFile(target);  // the original stays where it is: no second copy of it
          TraceLine(head + std::string(trace_format::kLeftoverNotRemoved));
        }
        continue;
      }
    }
    // Not kept: removed all the same, as the point-of-sale program needs; the log keeps its text.
    sys.RemoveFile(source);
    TraceLine(head + std::string(trace_format::kLeftoverNotKept) + "\r\n" + TraceExchangeText(kept));
  }
}

void CleanOldLeftovers(int days) { SFiles().DeleteOldFiles(LeftoverFolder() + "*.*", '3', days); }

}  // namespace travix

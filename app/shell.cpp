// The start-up order and the window logic that is the same on every platform.
#include "app/shell.h"

#include "exchange/config.h"
#include "exchange/result.h"
#include "exchange/trace.h"
#include "farmaciapopular/farmacia_popular.h"
#include "util/utilities.h"

namespace travix {

void Shell::StartUp() {
  RegisterFarmaciaPopularClients();
  CreateUtilities();
  ResponseWritten() = false;
  Cycle().idle = true;
  Config().title = kDefaultTitle;
  LoadConfiguration();
}

std::unique_ptr<platform::InstanceLock> Shell::AcquireInstance() {
  return platform::Current().AcquireInstanceLock(Config().title);
}

void Shell::FirstActivation() {
  if (activated_) return;
  activated_ = true;
  const Settings& s = Config();
  const std::string mask = ChangeFileExt(s.request_name, "*.*");
  DeleteMatching(s.request_folder + mask);
  DeleteMatching(s.response_folder + mask);
  // Only now, as the one running instance: a second copy starting must not remove the temporary
  // of a settings write under way.
  platform::Current().RemoveStaleIniTemporaries(s.ini_file);
  CleanOldLogs();
}

bool Shell::CloseAllowed() {
  const bool allowed = exit_requested_ && Cycle().idle;
  exit_requested_ = false;
  return allowed;
}

void Shell::DeleteMatching(const std::string& pattern) {
  auto& sys = platform::Current();
  const auto slash = pattern.find_last_of('\\');
  const std::string folder = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
  for (const auto& entry : sys.List(pattern)) {
    if (entry.is_folder) continue;
    if (!platform::IsPlainName(entry.name)) {
      TraceOnce("Nome ignorado na limpeza das pastas (contem \\ ou /): " + folder + entry.name);
      continue;
    }
    sys.RemoveFile(folder + entry.name);
  }
}

}  // namespace travix

// SPDX-License-Identifier: Apache-2.0
// The start-up order and the window logic that is the same on every platform.
#include "app/shell.h"

#include "exchange/config.h"
#include "exchange/leftover.h"
#include "exchange/result.h"
#include "exchange/trace.h"
#include "farmaciapopular/farmacia_popular.h"
#include "metrics/fleet_view.h"
#include "pharmalink/pharmalink.h"
#include "util/utilities.h"

namespace travix {

void Shell::StartUp() {
  RegisterFarmaciaPopularClients();
  RegisterPharmaLinkClients();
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
  // Kept, not only deleted: a claimed request may have reached the service, an uncollected
  // response may be the only record of an authorisation.
  // A request that cannot be kept is set aside in place, never sent.
  KeepLeftovers(s.request_folder, mask, "Envio", s.request_name.substr(s.request_name.find_last_of('\\') + 1));
  KeepLeftovers(s.response_folder, mask, "Resposta");
  // Only now, as the one running instance: a second copy starting must not remove the temporary
  // of a settings write under way.
  platform::Current().RemoveStaleIniTemporaries(s.ini_file);
  CleanOldLogs();
  // Metrics are written by the one running instance only.
  metrics::StartFleetView();
}

void Shell::ShutDown() {
  if (activated_) metrics::StopFleetView();
}

bool Shell::CloseAllowed() {
  const bool allowed = exit_requested_ && Cycle().idle;
  exit_requested_ = false;
  return allowed;
}

}  // namespace travix

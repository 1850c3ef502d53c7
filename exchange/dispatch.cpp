// SPDX-License-Identifier: Apache-2.0
// The dispatch table of network clients.
#include "exchange/dispatch.h"

#include <map>
#include <utility>

#include "exchange/result.h"
#include "exchange/trace.h"

namespace travix {
namespace {

using Key = std::pair<TCodigodaRede, std::optional<TVersao>>;

std::map<Key, NetworkClient*>& Table() {
  static std::map<Key, NetworkClient*> table;
  return table;
}

bool Served(TCodigodaRede network) { return network == TCodigodaRede::cdr00 || network == TCodigodaRede::cdr05; }

// The client of the current request: network 05 whatever the version, network 00 by its version.
NetworkClient* CurrentClient() {
  const auto network = NetworkOf(LayOutRec()[TLayOut::lay000_000]);
  if (!network || !Served(*network)) return nullptr;
  auto& table = Table();
  if (auto any = table.find({*network, std::nullopt}); any != table.end()) return any->second;
  const auto version = VersionOf(LayOutRec()[TLayOut::lay001_010]);
  if (!version) return nullptr;
  const auto it = table.find({*network, version});
  return it == table.end() ? nullptr : it->second;
}

// A network code that names neither network 00 nor 05 (98, 99 and non-codes alike) is refused.
bool RefuseOtherNetworks() {
  const auto network = NetworkOf(LayOutRec()[TLayOut::lay000_000]);
  if (network && Served(*network)) return false;
  ReportRequestError(dsv::kInvalidNetwork, "Rede Invalida", "Rede Invalida");
  return true;
}

}  // namespace

void RegisterClient(TCodigodaRede network, std::optional<TVersao> version, NetworkClient* client) {
  if (client) {
    Table()[{network, version}] = client;
  } else {
    Table().erase({network, version});
  }
}

void ResetAllClients() {
  for (auto& [key, client] : Table()) client->ResetRequestState();
}

bool DispatchParse(const std::vector<std::string>& lines) {
  if (RefuseOtherNetworks()) return false;
  NetworkClient* client = CurrentClient();
  return client && client->ParseRequest(lines);
}

void DispatchSend() {
  if (RefuseOtherNetworks()) return;
  if (NetworkClient* client = CurrentClient()) client->SendRequest();
}

void DispatchResponse(const std::string& response_path) {
  if (NetworkClient* client = CurrentClient()) client->WriteResponse(response_path);
}

void DoBeforeExecute(const std::string& /*method_name*/, const std::string& soap_request) {
  // The envelope's trace text (code page, masking) is made only for a log that takes it.
  if (!TraceEnabled()) return;
  if (NetworkClient* client = CurrentClient()) client->TraceRequestEnvelope(soap_request);
  LookAtTraceLogAgain();
}

void DoAfterExecute(const std::string& /*method_name*/, const std::string& /*response*/) {}

}  // namespace travix

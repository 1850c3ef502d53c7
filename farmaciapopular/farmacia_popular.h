// SPDX-License-Identifier: Apache-2.0
// The network-00 client ("Farmacia Popular", service ServicoSolicitacaoWS): one implementation
// serving layout versions 001 and 002, registered in the dispatch table at start-up.
#pragma once

#include <string>
#include <vector>

#include "exchange/dispatch.h"
#include "exchange/layout.h"

namespace travix {

// Registers the version 001 and version 002 clients of network 00 in the dispatch table. Called
// once at start-up, before the first cycle.
void RegisterFarmaciaPopularClients();

namespace fp {

// The client of one layout version. Both versions share the request's lists (its medicines and
// its item result lines), so a request read under one version can be sent and answered under the
// other.
class TFarmaciaPopularClient final : public NetworkClient {
 public:
  explicit TFarmaciaPopularClient(TVersao version) : version_(version) {}

  // Reads the request's lines into the exchange record and the medicine list. A medicine line
  // (904 to 912) before any 902 line has no medicine to go to and is ignored.
  bool ParseRequest(const std::vector<std::string>& lines) override;
  // Makes the function's call and maps its answer; every failure becomes -999901 with its text
  // (password masked), and the response is still written.
  void SendRequest() override;
  // Traces the envelope about to be sent, its line breaks removed and `senha` masked.
  void TraceRequestEnvelope(const std::string& soap_request) override;
  void WriteResponse(const std::string& response_path) override;
  // Empties the medicine list and the item result lines, shared by both versions.
  void ResetRequestState() override;

  TVersao version() const { return version_; }

 private:
  TVersao version_;
};

}  // namespace fp
}  // namespace travix

// SPDX-License-Identifier: Apache-2.0
// The dispatch table: which network client reads, sends, traces and answers a request, chosen by
// the network code (000-000) and, for network 00, the layout version (001-010), looked up afresh at
// every step.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "exchange/layout.h"

namespace travix {

// One network client (for network 00, one per layout version).
class NetworkClient {
 public:
  virtual ~NetworkClient() = default;
  // Reads the request's lines into the exchange record and the client's own state. False when it
  // failed; it has then set the result code and message itself.
  virtual bool ParseRequest(const std::vector<std::string>& lines) = 0;
  // Calls the service and leaves the outcome in the exchange record.
  virtual void SendRequest() = 0;
  // Traces the SOAP request about to be sent (passwords masked).
  virtual void TraceRequestEnvelope(const std::string& soap_request) = 0;
  // Writes the response file (full path) through PublishResponse.
  virtual void WriteResponse(const std::string& response_path) = 0;
  // Forgets everything the client kept of the previous request (its values, lists and answer
  // lines). Called for every registered client when a request is claimed, whatever its network,
  // so that no response ever carries another request's data.
  virtual void ResetRequestState() {}
};

// Registers the client of a network; `version` nothing serves every version (network 05). The
// client must outlive its registration; registering nullptr removes it.
void RegisterClient(TCodigodaRede network, std::optional<TVersao> version, NetworkClient* client);

// Resets the per-request state of every registered client.
void ResetAllClients();

// The columns of the dispatch table.
bool DispatchParse(const std::vector<std::string>& lines);
void DispatchSend();
void DispatchResponse(const std::string& response_path);
// The SOAP clients' before- and after-execute events.
void DoBeforeExecute(const std::string& method_name, const std::string& soap_request);
void DoAfterExecute(const std::string& method_name, const std::string& response);

}  // namespace travix

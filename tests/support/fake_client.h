// SPDX-License-Identifier: Apache-2.0
// A network client that answers at once, for driving the request cycle without a service.
#pragma once

#include <string>
#include <vector>

#include "exchange/dispatch.h"

namespace travix::testing {

class FakeClient : public NetworkClient {
 public:
  explicit FakeClient(std::string name) : name_(std::move(name)) {}

  // Reads every known field of the request into the exchange record.
  bool ParseRequest(const std::vector<std::string>& lines) override;
  // Answers "00" / "APROVADO" unless `answer_message` says otherwise.
  void SendRequest() override;
  void TraceRequestEnvelope(const std::string& soap_request) override { envelopes.push_back(soap_request); }
  // Writes 000-000, 000-001, 001-001, 001-010, 009-000 and 030-000 through the shared writer.
  void WriteResponse(const std::string& response_path) override;

  std::vector<std::string> calls;  // "<name>:parse", "<name>:send", "<name>:write"
  std::vector<std::string> envelopes;
  bool parse_result = true;
  std::string answer_code = "00";
  std::string answer_message = "APROVADO";

 private:
  std::string name_;
};

}  // namespace travix::testing

// SPDX-License-Identifier: Apache-2.0
// A network client that answers at once.
#include "support/fake_client.h"

#include "exchange/exchange_file.h"
#include "exchange/result.h"
#include "platform/platform.h"

namespace travix::testing {

// Stands in for a network client whose steps share the exchange record: parsing copies the
// request's recognised fields into it, and writing builds the response lines from it. Sending only
// sets the answer code and message held by the test. Each step first appends its name to `calls`,
// so a test can check which client ran and in what order.
bool FakeClient::ParseRequest(const std::vector<std::string>& lines) {
  calls.push_back(name_ + ":parse");
  for (const auto& line : lines) {
    const auto field = ParseExchangeLine(line);
    if (!field) continue;
    // Lines that name the same field overwrite one another, so the last one wins.
    if (const auto member = FieldOf(field->key)) LayOutRec()[*member] = field->value;
  }
  if (!parse_result) {
    SetDsvErrorCode(dsv::kUnexpected);
    SetDsvErrorMessage("leitura recusada");
  }
  return parse_result;
}

void FakeClient::SendRequest() {
  calls.push_back(name_ + ":send");
  SetDsvErrorCode(answer_code);
  SetDsvErrorMessage(answer_message);
}

void FakeClient::WriteResponse(const std::string& response_path) {
  calls.push_back(name_ + ":write");
  PublishResponse(
      response_path,
      [] {
        const TLayOutRec& rec = LayOutRec();
        std::vector<std::string> lines;
        for (TLayOut f : {TLayOut::lay000_000, TLayOut::lay000_001}) AddField(lines, f, rec[f]);
        AddField(lines, TLayOut::lay001_001, std::to_string(platform::Current().WindowHandle()));
        for (TLayOut f : {TLayOut::lay001_010, TLayOut::lay009_000}) AddField(lines, f, rec[f]);
        AddField(lines, TLayOut::lay030_000, ResponseMessage(rec[TLayOut::lay030_000], true));
        return lines;
      },
      ResponseStyle{.blank_line_after_trace = true});
}

}  // namespace travix::testing

// SPDX-License-Identifier: Apache-2.0
// "travix log" over network-00 requests served through the real cycle and client against a fake
// service: every outcome read back as a table row, a JSON object and a whole exchange.

#include <gtest/gtest.h>

#include <algorithm>

#include "exchange/config.h"
#include "fp_support.h"
#include "support/log_run.h"

namespace travix::testing {
namespace {

// A complete request whose password, in 090-003, differs from the configured one, so a test can
// tell which of the two leaked. The authorisation in 013-000 also differs from the numbers the
// service answers with, which shows where a logged number came from.
std::vector<std::string> Sale(const std::string& function, std::vector<std::string> extra = {}) {
  std::vector<std::string> lines = {"000-000=00", "000-001=" + function, "012-000=PDV-77", "013-000=AUTH-0001",
                                    "002-000=CUPOM77", "090-000=12345678000199", "090-003=pw-from-request",
                                    "090-004=11122233344", "902-001=7891000000011", "905-001=2000",
                                    "910-001=10500", "914-000=UFCRM:SP;CRM:12345;DTREC:20240315"};
  lines.insert(lines.end(), extra.begin(), extra.end());
  return lines;
}

// Builds the inline answer with one medicine, whose bar code is the one Sale sends in 902-001.
// `message` is Windows-1252, as the fake service expects, while the expected log texts are UTF-8.
std::string Authorisation(const std::string& code, const std::string& message, const std::string& number) {
  return AnswerEnvelope("executarSolicitacao",
                        {"AutorizacaoDTO",
                         {{"descMensagemErro", message}, {"inAutorizacaoSolicitacao", code}, {"nuAutorizacao", number}},
                         {{"arrMedicamentoDTO", {Obj{"MedicamentoDTO", {{"coCodigoBarra", "7891000000011"}}, {}}}}}},
                        Form::kInline);
}

// One served request: the first members drive the fake service, the rest are what the log must
// show. A null `operation` means that no call is expected; it leaves the service's answers alone
// and makes the test look for a null duration.
struct Outcome {
  const char* what;
  std::vector<std::string> request;
  const char* operation;  // the answer set for it before the request, when any
  int status;
  std::string body;
  // What the row and the JSON object say.
  const char* network;
  const char* function;
  const char* code;
  const char* klass;
  const char* message;  // a part of the row's message column (UTF-8)
  const char* response;
  const char* authorization;
};

class LogViewNetwork00 : public FarmaciaPopularTest {
 protected:
  // The order is part of the contract. Position i becomes request i + 1 of the day, and the other
  // tests name requests 1 to 6 by number, so a new outcome belongs at the end. In the failed call
  // the expected authorisation is AUTH-0001, the one from the request, as the fault carries none.
  std::vector<Outcome> Outcomes() {
    return {
        {"approved", Sale("AUT"), "executarSolicitacao", 200,
         Authorisation("00", "Autoriza\xE7\xE3o concedida", "AUT-000123"), "00", "AUT", "00", "approved",
         "Autoriza\xC3\xA7\xC3\xA3o concedida", "published", "AUT-000123"},
        {"refused by the service", Sale("AUT"), "executarSolicitacao", 200, Authorisation("02", "Sem saldo", ""), "00",
         "AUT", "02", "refused", "Sem saldo", "published", ""},
        {"call failed", Sale("AUT"), "executarSolicitacao", 500, FaultEnvelope("Servico indisponivel"), "00", "AUT",
         "-999901", "error", "Servico indisponivel", "published", "AUTH-0001"},
        {"network without a client", {"000-000=98", "000-001=AUT"}, nullptr, 0, "", "98", "AUT", "", "error", "",
         "not-written", ""},
        {"no function", {"000-000=00", "090-003=segredo"}, nullptr, 0, "", "00", "", "-999505", "error",
         "Arquivo de Solicitacao Invalido", "published", ""},
        {"confirmation", Sale("CNF"), "confirmarAutorizacao", 200,
         AnswerEnvelope("confirmarAutorizacao",
                        {"ConfirmacaoAutorizacaoDTO",
                         {{"descMensagemErro", "Confirmado"}, {"inAutorizacaoSolicitacao", "00"},
                          {"nuAutorizacao", "AUT-000123"}},
                         {}},
                        Form::kInline),
         "00", "CNF", "00", "approved", "Confirmado", "published", "AUT-000123"},
    };
  }

  // Serves every outcome in order on one log.
  void ServeAll(FakeService& service) {
    // The service address has to be in the INI file before the first request is served.
    Configure(service.BaseUrl());
    for (const Outcome& o : Outcomes()) {
      // The answer is set just before its own request because three outcomes share
      // executarSolicitacao, and each Set replaces the last. Serving all the requests first would
      // give them the same answer.
      if (o.operation) service.Set(o.operation, o.body, o.status);
      Serve(o.request);
    }
  }

  // Turns a zero-based index into a log id: 0 gives "20240314-1". The date is the fixed clock's,
  // so changing that clock means changing this too.
  static std::string Id(std::size_t index) { return "20240314-" + std::to_string(index + 1); }
};

// Checks the same requests in two renderings, the table and the JSON lines, against one list of
// expectations. `Outcomes()` is built afresh here, so it must give the same list as it did while
// serving.
TEST_F(LogViewNetwork00, EveryOutcomeIsOneRowAndOneJsonObject) {
  FakeService service;
  ServeAll(service);
  const LogRun table = RunLog({"--wide"});  // every column, messages whole
  ASSERT_EQ(table.status, 0) << table.err;
  const LogRun json = RunLog({"--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto outcomes = Outcomes();
  // Fatal, because the loop below indexes the JSON lines by outcome. It also relies on the lines
  // coming in the order of serving.
  ASSERT_EQ(json.Lines().size(), outcomes.size()) << json.out;
  EXPECT_NE(table.out.find(std::to_string(outcomes.size()) + " request(s)"), std::string::npos) << table.out;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const Outcome& o = outcomes[i];
    const std::string row = RowOf(table, Id(i));
    ASSERT_FALSE(row.empty()) << o.what << "\n" << table.out;
    // The spaces on both sides pin the network to its own column right after the time, so "00"
    // cannot match inside a bar code or an id.
    EXPECT_NE(row.find(" 10:15:02 " + std::string(o.network) + " "), std::string::npos) << o.what << ": " << row;
    EXPECT_NE(row.find(o.message), std::string::npos) << o.what << ": " << row;
    EXPECT_NE(row.find(o.response), std::string::npos) << o.what << ": " << row;
    const std::string obj = json.Lines()[i];
    // Builds the exact text of a JSON member. Codes are expected as strings, so "00" keeps its
    // zeros as "code":"00", and an absent value must be null, not an empty string.
    const auto field = [&](const std::string& name, const std::string& value) {
      return "\"" + name + "\":" + (value.empty() ? std::string("null") : "\"" + value + "\"");
    };
    EXPECT_NE(obj.find(field("id", Id(i))), std::string::npos) << o.what << ": " << obj;
    EXPECT_NE(obj.find(field("date", "2024-03-14")), std::string::npos) << o.what << ": " << obj;
    EXPECT_NE(obj.find(field("network", o.network)), std::string::npos) << o.what << ": " << obj;
    EXPECT_NE(obj.find(field("function", o.function)), std::string::npos) << o.what << ": " << obj;
    EXPECT_NE(obj.find(field("code", o.code)), std::string::npos) << o.what << ": " << obj;
    EXPECT_NE(obj.find(field("class", o.klass)), std::string::npos) << o.what << ": " << obj;
    EXPECT_NE(obj.find(field("response", o.response)), std::string::npos) << o.what << ": " << obj;
    EXPECT_NE(obj.find(field("authorization", o.authorization)), std::string::npos) << o.what << ": " << obj;
    // A call was made for the served requests only; its duration is a whole number of seconds.
    const bool called = o.operation != nullptr;
    // The comparison is true when the null text is absent, that is, when a duration was logged.
    // Requests 4 and 5 have no operation, so for them the null must be there.
    EXPECT_EQ(obj.find("\"call_seconds\":null") == std::string::npos, called) << o.what << ": " << obj;
    // Passwords only as the log holds them.
    EXPECT_EQ(obj.find(kPasswordMark), std::string::npos) << o.what;
  }
  EXPECT_EQ(table.out.find(kPasswordMark), std::string::npos);
}

TEST_F(LogViewNetwork00, FiltersChooseTheRows) {
  FakeService service;
  ServeAll(service);
  // The rows are request numbers from Outcomes(), counted from 1. All requests carry the time
  // 10:15:02, so the time cases test the edges: "--until 10:15:02" includes that second, and
  // "--since 10:15:03" leaves nothing. "--code" takes a class as well as a code, and the "cnf" and
  // "INDISPONIVEL" cases show that letter case is ignored.
  const struct {
    std::vector<std::string> args;
    std::vector<int> rows;  // numbers of the requests listed
  } cases[] = {
      {{"--code", "approved"}, {1, 6}},
      {{"--code", "refused"}, {2}},
      {{"--code", "error"}, {3, 4, 5}},
      {{"--code", "-999901"}, {3}},
      {{"--function", "cnf"}, {6}},
      {{"--network", "98"}, {4}},
      {{"--grep", "INDISPONIVEL"}, {3}},
      {{"--grep", "AUT-000123"}, {1, 6}},
      {{"--grep", "Autoriza\xC3\xA7\xC3\xA3o"}, {1}},
      {{"--last", "2"}, {5, 6}},
      {{"--code", "approved", "--last", "1"}, {6}},
      {{"--since", "10:15", "--until", "10:15:02"}, {1, 2, 3, 4, 5, 6}},
      {{"--since", "10:15:03"}, {}},
      {{"--date", "14/03/2024", "--until", "10:15:01"}, {}},
      {{"--date", "2024-03-13"}, {}},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const auto& a : c.args) what += a + " ";
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    const LogRun run = RunLog(args);
    // Also holds for the cases that list nothing: an empty result is a success, not an error.
    ASSERT_EQ(run.status, 0) << what << run.err;
    std::vector<int> listed;
    for (const auto& line : run.Lines()) {
      const auto at = line.find("\"id\":\"20240314-");
      ASSERT_NE(at, std::string::npos) << what << line;
      // The searched text is 15 characters long, so the number starts at `at + 15`, and stoi stops
      // at the closing quote. The line with id 20240314-6 gives 6.
      listed.push_back(std::stoi(line.substr(at + 15)));
    }
    // Compares whole vectors, so the order of the rows counts as well as their choice.
    EXPECT_EQ(listed, c.rows) << what;
  }
  // Bad arguments are a usage error, with the usage.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--last", "0"}, {"--date", "2024-02-30"}, {"--since", "25:00"}, {"--bogus"}, {"--grep"}, {"show"},
           {"show", "x"}, {"show", "20240314-1", "--grep", "a"}, {"--last", "2", "show", "20240314-1"}}) {
    const LogRun run = RunLog(bad);
    // Covers impossible dates and times, an unknown option, an option without its value, a bad or
    // missing id, and "show" mixed with filters. All must end with 64, which keeps them apart from
    // the 1 of a request that is not found.
    EXPECT_EQ(run.status, 64) << bad.front();
    EXPECT_NE(run.err.find("Usage: travix log"), std::string::npos) << run.err;
  }
}

TEST_F(LogViewNetwork00, ShowPrintsTheWholeExchangeInOrder) {
  FakeService service;
  ServeAll(service);
  const LogRun approved = RunLog({"show", "20240314-1"});
  ASSERT_EQ(approved.status, 0) << approved.err;
  const std::string& text = approved.out;
  // In order: the request lines, the envelope pretty-printed, the response lines.
  const std::vector<std::string> in_order = {
      "Request 20240314-1  14/03/2024 10:15:02  network 00  function AUT",
      "Result  00 Autoriza\xC3\xA7\xC3\xA3o concedida",
      "10:15:02 +0s  SOLICITA-AP: (10:15:02) c:\\plandor\\travix\\Req\\intpos.001",
      "    090-003=********",
      "10:15:02 +0s  SOLICITA-WS: ",
      "      <SOAP-ENV:Body",
      "            <senha xsi:type=\"xsd:string\">********</senha>",
      "    (a network-00 answer is traced only when the call fails",
      "10:15:02 +0s  RESPOSTA-AP: (10:15:02) c:\\plandor\\travix\\Resp\\intpos.001",
      "    009-000=00",
      "    013-000=AUT-000123",
  };
  std::size_t at = 0;
  for (const auto& part : in_order) {
    // Each search starts where the previous match ended, so the parts must appear in this order
    // and cannot overlap. A repeated text, such as the time prefix, has to be found again further
    // on.
    const auto found = text.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << "\n---\n" << text;
    at = found + part.size();
  }
  EXPECT_EQ(text.find(kPasswordMark), std::string::npos);
  // The password sent in the request's 090-003 line must be masked too, not only the configured
  // one checked above.
  EXPECT_EQ(text.find("pw-from-request"), std::string::npos);

  // A failed call: its failure text in the log, in the exchange.
  const LogRun failed = RunLog({"show", "20240314-3"});
  ASSERT_EQ(failed.status, 0) << failed.err;
  // Request 3 is the one answered with status 500, and the text is the fault string set for it.
  EXPECT_NE(failed.out.find("RESPOSTA-WS: \n    Servico indisponivel"), std::string::npos) << failed.out;

  // The same as one JSON object with its entries.
  const LogRun json = RunLog({"--json", "show", "20240314-1"});
  ASSERT_EQ(json.status, 0) << json.err;
  // The whole exchange is one JSON line, with its entries inside it.
  ASSERT_EQ(json.Lines().size(), 1u);
  for (const char* kind : {"\"kind\":\"request\"", "\"kind\":\"envelope\"", "\"kind\":\"response\""}) {
    EXPECT_NE(json.out.find(kind), std::string::npos) << kind << json.out;
  }

  // A request that is not in the log.
  EXPECT_EQ(RunLog({"show", "20240314-99"}).status, 1);
  // The two ids fail for different reasons: 99 is beyond the six requests of the day, while
  // 20240313-1 has a number that exists but on another date.
  EXPECT_EQ(RunLog({"show", "20240313-1"}).status, 1);
}

}  // namespace
}  // namespace travix::testing

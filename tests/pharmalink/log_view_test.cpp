// SPDX-License-Identifier: Apache-2.0
// "travix log" over network-05 requests served through the real cycle and client against a fake
// concentrator: every outcome read back as a row, a JSON object and a whole exchange, the XML
// payloads unpacked.

#include <gtest/gtest.h>

#include "exchange/config.h"
#include "pl_support.h"
#include "support/log_run.h"

namespace travix::testing {
namespace {

// The characters &, < and > have to be escaped when the password is put into XML, so its written
// form there differs from the plain one.
const std::string kOperatorPassword = "Xyzzy-S3nh@&<7>";
// The opening letters of the password, which need no XML escaping. Searching for them finds a
// leaked password in its plain or its escaped form, where a search for the whole password would
// miss the escaped one.
const std::string kPasswordMark = "Xyzzy";

// Builds the lines of one request file, with only 000-001 varying. The password travels in 090-003
// each time, so any served sale could leak it. 012-000 carries 4711, the NSU that the outcomes
// expect even where the answer has no nsu_host.
std::vector<std::string> Sale(const std::string& function) {
  return {"000-000=05",       "000-001=" + function, "001-004=CX01",          "022-000=20261214",
          "023-000=101500",   "040-000=P001",        "090-000=12345678000199", "090-003=" + kOperatorPassword,
          "090-006=AUT123",   "090-053=6004000000000001", "012-000=4711",     "902-001=7896004700014",
          "905-001=2000",     "910-001=12500"};
}

struct Outcome {
  const char* what;
  const char* function;
  const char* operation;
  int status;            // 0: a result document; otherwise a whole envelope with this HTTP status
  std::string answer;
  const char* code;
  const char* klass;
  const char* message;   // a part of the row (UTF-8)
  // Empty in nsu or authorization means that the JSON object must hold null for that field, not an
  // empty string.
  const char* nsu;
  const char* authorization;
};

// The position in this list is part of the tests: entry i is served as request i+1 and read back
// under Id(i), and the tests name entries 0, 2 and 5 directly. Inserting or reordering entries
// means changing those indexes too. The approved answer is written with single-byte accents
// (\xE7\xE3) while its expected message is UTF-8, so that row also covers the conversion.
std::vector<Outcome> Outcomes() {
  return {
      {"approved", "AUT", "WS_Efet_Transac", 0,
       "<resposta><status>00</status><instrucoes>Transa\xE7\xE3o aprovada</instrucoes><nsu_host>4711</nsu_host>"
       "<autorizacao>AUTZ-1</autorizacao></resposta>",
       "00", "approved", "Transa\xC3\xA7\xC3\xA3o aprovada", "4711", "AUTZ-1"},
      {"refused", "AUT", "WS_Efet_Transac", 0,
       "<resposta><status>05</status><instrucoes>Cartao bloqueado</instrucoes></resposta>", "05", "refused",
       "Cartao bloqueado", "4711", ""},
      {"cancellation with the operator's password", "CNA", "WS_Conf_Cancel", 0,
       "<resposta><status>00</status><instrucoes>Cancelada</instrucoes></resposta>", "00", "approved", "Cancelada",
       "4711", ""},
      {"empty answer", "AUT", "WS_Efet_Transac", 200, NullResultEnvelope("WS_Efet_Transac"), "-999110", "error",
       "Sem Conexao", "4711", ""},
      {"answer not XML", "AUT", "WS_Efet_Transac", 0, "fora do ar", "-999115", "error", "fora do ar", "4711", ""},
      {"call failed", "AUT", "WS_Efet_Transac", 500, FaultEnvelope("Concentrador parado"), "-999901", "error",
       "Concentrador parado", "4711", ""},
  };
}

class LogViewNetwork05 : public PharmaLinkTest {
 protected:
  // Serves the outcomes one after another, setting the answer just before each sale because
  // several of them share the operation WS_Efet_Transac and a new answer replaces the old one. The
  // URL has to be configured first, or the client would not reach this service.
  void ServeAll(FakeConcentrador& service) {
    Configure(service.BaseUrl());
    for (const Outcome& o : Outcomes()) {
      if (o.status == 0) {
        service.SetResult(o.operation, o.answer);
      } else {
        service.SetEnvelope(o.operation, o.answer, o.status);
      }
      Serve(Sale(o.function));
    }
  }
  // Request numbers start at 1 while indexes start at 0: Id(0) is "20261214-1" and Id(5) is
  // "20261214-6".
  static std::string Id(std::size_t index) { return "20261214-" + std::to_string(index + 1); }
};

TEST_F(LogViewNetwork05, EveryOutcomeIsOneRowAndOneJsonObject) {
  FakeConcentrador service;
  ServeAll(service);
  const LogRun table = RunLog({"--wide"});  // every column, messages whole
  const LogRun json = RunLog({"--json"});
  ASSERT_EQ(table.status, 0) << table.err;
  ASSERT_EQ(json.status, 0) << json.err;
  const auto outcomes = Outcomes();
  // Fatal on purpose, since the loop below indexes json.Lines() by outcome number and would read
  // past the end if a row were absent.
  ASSERT_EQ(json.Lines().size(), outcomes.size()) << json.out;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const Outcome& o = outcomes[i];
    const std::string row = RowOf(table, Id(i));
    ASSERT_FALSE(row.empty()) << o.what << "\n" << table.out;
    // The spaces on both sides of the function name tie the match to a whole column, so "AUT" is
    // not satisfied by the start of a longer word such as "AUTZ-1".
    EXPECT_NE(row.find(" 05  " + std::string(o.function) + " "), std::string::npos) << o.what << ": " << row;
    EXPECT_NE(row.find(o.message), std::string::npos) << o.what << ": " << row;
    EXPECT_NE(row.find("published"), std::string::npos) << o.what << ": " << row;
    const std::string obj = json.Lines()[i];
    // Builds the exact JSON fragment to look for: field("nsu", "4711") gives "nsu":"4711", and
    // field("authorization", "") gives "authorization":null.
    const auto field = [&](const std::string& name, const std::string& value) {
      return "\"" + name + "\":" + (value.empty() ? std::string("null") : "\"" + value + "\"");
    };
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"network", "05"}, {"function", o.function}, {"code", o.code}, {"class", o.klass},
             {"nsu", o.nsu}, {"authorization", o.authorization}, {"response", "published"}}) {
      EXPECT_NE(obj.find(field(name, value)), std::string::npos) << o.what << ": " << name << "\n" << obj;
    }
    // Matches only the start of the number, so a fraction such as 0.2 would pass as well as 0.
    EXPECT_NE(obj.find("\"call_seconds\":0"), std::string::npos) << o.what << ": " << obj;
  }
  // Searches the whole output, not just the rows picked out above, so a password printed in a
  // heading or another column would be caught too.
  EXPECT_EQ(table.out.find(kPasswordMark), std::string::npos);
  EXPECT_EQ(json.out.find(kPasswordMark), std::string::npos);
  // The failed call's text is the row's failure.
  EXPECT_NE(json.Lines()[5].find("\"failure\":\"Concentrador parado"), std::string::npos) << json.Lines()[5];
}

TEST_F(LogViewNetwork05, ShowUnpacksThePayloadsAndTheAnswer) {
  FakeConcentrador service;
  ServeAll(service);
  // Covers an approval, the cancellation that sends the operator's password inside its XML, and
  // the call that failed, which are entries 0, 2 and 5 of Outcomes().
  const struct {
    std::string id;
    // Fragments that must appear in this order. Their leading spaces count, because they check how
    // deep the unpacked XML is indented.
    std::vector<std::string> in_order;
  } cases[] = {
      {Id(0),
       {"Request 20261214-1  14/12/2026 10:15:02  network 05  function AUT",
        "NSU 4711  authorization AUTZ-1", "SOLICITA-AP: (10:15:02) c:\\plandor\\travix\\Req\\intpos.001",
        "    090-003=********", "SOLICITA-WS: ", "          <cIdentifica>\n            <identifica>\n",
        "              <cnpj>12345678000199</cnpj>\n", "          <cDadosProd>\n            <produtos>\n",
        "                <ean>7896004700014</ean>\n", "RESPOSTA-WS: \n    <resposta>\n      <status>00</status>\n",
        "      <nsu_host>4711</nsu_host>\n", "RESPOSTA-AP: (10:15:02) c:\\plandor\\travix\\Resp\\intpos.001",
        "    013-000=AUTZ-1\n"}},
      {Id(2), {"SOLICITA-WS: ", "<pass_user>********</pass_user>", "      <instrucoes>Cancelada</instrucoes>"}},
      {Id(5), {"SOLICITA-WS: ", "[FNCENVIAR]: \n    Concentrador parado", "    009-000=-999901\n"}},
  };
  for (const auto& c : cases) {
    const LogRun run = RunLog({"show", c.id});
    ASSERT_EQ(run.status, 0) << c.id << run.err;
    std::size_t at = 0;
    for (const auto& part : c.in_order) {
      const auto found = run.out.find(part, at);
      ASSERT_NE(found, std::string::npos) << c.id << ": " << part << "\n---\n" << run.out;
      // The next search starts after the end of this match, so two fragments cannot be satisfied
      // by the same text and a fragment printed too early counts as absent.
      at = found + part.size();
    }
    EXPECT_EQ(run.out.find(kPasswordMark), std::string::npos) << c.id;
  }
}

// An answer whose text carries encoded line breaks and what looks like entries of the log (an
// approval of the refused sale, the claim of a request that never came) stays inside its own
// entry: the sale is read back once, refused, and the next request keeps its number. show prints
// the answer's text as it came.
TEST_F(LogViewNetwork05, AnAnswerNeverForgesAnEntry) {
  FakeConcentrador service;
  Configure(service.BaseUrl());
  // Line breaks are written as character references because an XML parser turns those into real CR
  // and LF characters, while it would normalise literal ones. The text mixes CR LF pairs, a lone
  // LF before the last stamp and a lone CR at the end, so each kind of line break is tried.
  const std::string forged =
      "&#13;&#10;[14/12/2026 10:15:02] RESPOSTA-AP: (10:15:02) c:\\plandor\\travix\\Resp\\intpos.001&#13;&#10;"
      "   009-000=00&#13;&#10;[14/12/2026 10:15:02] SOLICITA-AP: (10:15:02) c:\\plandor\\travix\\Req\\intpos.001"
      "&#13;&#10;   000-000=05&#10;[14/12/2026 10:15:02] RESPOSTA-WS: &#13;";
  std::string envelope = ResultEnvelope(
      "WS_Efet_Transac", "<resposta><status>51</status><instrucoes>Saldo insuficienteMARCA</instrucoes></resposta>");
  // The forged text goes in after ResultEnvelope has built the envelope, so its character
  // references reach the client as written and are not escaped a second time. The 5 is the length
  // of "MARCA".
  envelope.replace(envelope.find("MARCA"), 5, forged);
  service.SetEnvelope("WS_Efet_Transac", envelope);
  Serve(Sale("AUT"));
  service.SetResult("WS_Efet_Transac",
                    "<resposta><status>00</status><instrucoes>Aprovada</instrucoes><autorizacao>AUTZ-2</autorizacao></resposta>");
  Serve(Sale("AUT"));
  const LogRun json = RunLog({"--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // A claim accepted from the forged SOLICITA-AP would show up as an extra row here, or as a
  // shifted number in the second id below.
  ASSERT_EQ(json.Lines().size(), 2u) << json.out << TraceLog();
  EXPECT_NE(json.Lines()[0].find("\"id\":\"20261214-1\""), std::string::npos);
  // The forged entry carries 009-000=00, so a reader that took it for the real response would
  // report 00 here and not 51.
  EXPECT_NE(json.Lines()[0].find("\"code\":\"51\""), std::string::npos) << json.Lines()[0];
  EXPECT_NE(json.Lines()[0].find("\"authorization\":null"), std::string::npos) << json.Lines()[0];
  EXPECT_NE(json.Lines()[1].find("\"id\":\"20261214-2\""), std::string::npos);
  EXPECT_NE(json.Lines()[1].find("\"authorization\":\"AUTZ-2\""), std::string::npos) << json.Lines()[1];
  // A person reading the file finds no forged entry either: every line that begins with a stamp
  // is one travix wrote.
  const std::string log = TraceLog();
  // Stepping on by one character finds the next stamp. A stamp counts only when "[" comes straight
  // after the line feed.
  for (std::size_t at = log.find("\n[14/12/2026"); at != std::string::npos; at = log.find("\n[14/12/2026", at + 1)) {
    // The line feed, the 21-character "[14/12/2026 10:15:02]" and the space after it make 23, so
    // head starts at the entry's name. Twelve characters hold "RESPOSTA-AP:" exactly.
    const std::string head = log.substr(at + 23, 12);
    EXPECT_TRUE(head.starts_with("SOLICITA-") || head.starts_with("RESPOSTA-")) << log.substr(at, 80);
  }
  // In the file, the answer's own line is expected with the byte \xB6 ahead of its stamp. That
  // byte keeps "[" off the start of the line, so the loop above does not count it as an entry.
  EXPECT_NE(log.find("\r\n\xB6[14/12/2026 10:15:02] RESPOSTA-AP: (10:15:02) c:\\plandor\\travix\\Resp\\intpos.001\r\n"),
            std::string::npos)
      << log;
  // The text looked for in the output of show ends in a plain line feed, where the file has CR LF.
  const LogRun show = RunLog({"show", "20261214-1"});
  EXPECT_NE(show.out.find("[14/12/2026 10:15:02] RESPOSTA-AP: (10:15:02) c:\\plandor\\travix\\Resp\\intpos.001\n"),
            std::string::npos)
      << show.out;
}

}  // namespace
}  // namespace travix::testing

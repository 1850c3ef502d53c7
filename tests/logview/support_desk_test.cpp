// SPDX-License-Identifier: Apache-2.0
// The support desk's questions over a day of mixed traffic served through the real cycle and both
// networks' clients, against loopback services that approve, refuse whole sales or single items,
// authorise in part, and are not there at all. Cards and CPFs share their last digits with the
// pharmacy's CNPJ, with authorisation numbers and with NSUs: finding a sale by its card must
// still find exactly that customer's sales, and the card and CPF stay masked wherever they show.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>

#include "exchange/config.h"
#include "exchange/cycle.h"
#include "exchange/dispatch.h"
#include "exchange/exchange_file.h"
#include "farmaciapopular/farmacia_popular.h"
#include "pharmalink/pharmalink.h"
#include "soap/loopback_peer.h"
#include "support/cycle_fixture.h"
#include "support/log_run.h"
#include "support/temp_root.h"

namespace travix::testing {
namespace {

const std::string kCnpj = "12345678000199";  // shares "0001" and "0199" with cards and numbers below
const std::string kPassword = "Xyzzy-S3nh@";

// ---- the loopback services ---------------------------------------------------------------------

std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
  return out;
}

// A network-00 medicine of an answer.
struct Medicine {
  std::string ean, authorised, prescribed, text;
};

std::string FpAuthorisation(const std::string& code, const std::string& message, const std::string& number,
                            const std::vector<Medicine>& medicines) {
  std::string items;
  for (const Medicine& m : medicines) {
    items += "<item xsi:type=\"ns:MedicamentoDTO\"><coCodigoBarra>" + m.ean + "</coCodigoBarra>" +
             "<inAutorizacaoMedicamento>" + XmlEscaped(m.text) + "</inAutorizacaoMedicamento><qtAutorizada>" +
             m.authorised + "</qtAutorizada><qtPrescrita>" + m.prescribed + "</qtPrescrita></item>";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:ns=\"http://service.datasus.org/\">"
         "<soapenv:Body><ns1:executarSolicitacaoResponse "
         "soapenv:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
         "xmlns:ns1=\"http://service.datasus.org/\"><executarSolicitacaoReturn xsi:type=\"ns:AutorizacaoDTO\">"
         "<arrMedicamentoDTO xsi:type=\"soapenc:Array\" soapenc:arrayType=\"ns:MedicamentoDTO[" +
         std::to_string(medicines.size()) + "]\">" + items + "</arrMedicamentoDTO><descMensagemErro>" + message +
         "</descMensagemErro><inAutorizacaoSolicitacao>" + code + "</inAutorizacaoSolicitacao><nuAutorizacao>" +
         number + "</nuAutorizacao></executarSolicitacaoReturn></ns1:executarSolicitacaoResponse>"
         "</soapenv:Body></soapenv:Envelope>";
}

// A network-05 product of an answer.
struct Product {
  std::string ean, quantity, status, message;
};

std::string PlAnswer(const std::string& operation, const std::string& status, const std::string& message,
                     const std::string& nsu, const std::string& authorisation, const std::vector<Product>& products) {
  std::string doc = "<resposta><status>" + status + "</status><instrucoes>" + message + "</instrucoes>";
  if (!nsu.empty()) doc += "<nsu_host>" + nsu + "</nsu_host>";
  if (!authorisation.empty()) doc += "<autorizacao>" + authorisation + "</autorizacao>";
  if (!products.empty()) {
    doc += "<produtos>";
    for (const Product& p : products) {
      doc += "<produto><ean>" + p.ean + "</ean><qtdade>" + p.quantity + "</qtdade><status_prod>" + p.status +
             "</status_prod><mens_prod>" + p.message + "</mens_prod></produto>";
    }
    doc += "</produtos>";
  }
  doc += "</resposta>";
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
         "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><" +
         operation + "Response xmlns=\"http://tempuri.org/\"><" + operation + "Result>" + XmlEscaped(doc) + "</" +
         operation + "Result></" + operation + "Response></soap:Body></soap:Envelope>";
}

// Both services on one loopback peer, answering each call with the next scripted answer.
class Services {
 public:
  Services()
      : peer_([this](const httplib::Request&, httplib::Response& res) {
          const std::lock_guard<std::mutex> lock(mutex_);
          if (answers_.empty()) {
            res.status = 500;
            return;
          }
          res.set_content(answers_.front(), "text/xml; charset=utf-8");
          answers_.pop_front();
        }) {}
  void Next(std::string answer) {
    const std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  std::string BaseUrl() const { return peer_.Url("/"); }

 private:
  std::mutex mutex_;
  std::deque<std::string> answers_;
  LoopbackPeer peer_;
};

// ---- the day -----------------------------------------------------------------------------------

std::vector<std::string> Network00Sale(const std::string& cpf, const std::vector<std::string>& items) {
  std::vector<std::string> lines = {"000-000=00",       "000-001=AUT",     "012-000=PDV-10001",
                                    "090-000=" + kCnpj, "090-003=" + kPassword, "090-004=" + cpf,
                                    "914-000=UFCRM:SP;CRM:12345;DTREC:20261201"};
  lines.insert(lines.end(), items.begin(), items.end());
  return lines;
}

std::vector<std::string> Network05(const std::string& function, const std::string& holder,
                                   const std::vector<std::string>& items = {}) {
  std::vector<std::string> lines = {"000-000=05",       "000-001=" + function, "001-004=CX01",
                                    "022-000=20261214", "023-000=104200",      "040-000=P001",
                                    "090-000=" + kCnpj, "090-003=" + kPassword, "090-006=AUT123",
                                    "090-053=" + holder};
  lines.insert(lines.end(), items.begin(), items.end());
  return lines;
}

struct Sale {
  const char* clock;                // HH:MM:SS of the claim
  std::vector<std::string> request;
  std::string answer;               // the service's answer; empty: no call, or no service there
  bool unreachable = false;
  const char* holder;               // the card or CPF, as the request holds it
  const char* masked;               // how the customer column shows it
};

class SupportDesk : public ::testing::Test {
 protected:
  void SetUp() override {
    sys_.SetNow(2026, 12, 14, 8, 0, 0);
    ResetCycleState();
    LoadConfiguration();
    Config().settle_ms = 0;
    RegisterFarmaciaPopularClients();
    RegisterPharmaLinkClients();
  }
  void TearDown() override {
    RegisterClient(TCodigodaRede::cdr00, TVersao::ver001, nullptr);
    RegisterClient(TCodigodaRede::cdr00, TVersao::ver002, nullptr);
    RegisterClient(TCodigodaRede::cdr05, std::nullopt, nullptr);
  }
  void PointAt(const std::string& base_url) {
    ASSERT_TRUE(sys_.IniWrite(Config().ini_file, "Farmacia Popular", "URL", base_url));
    ASSERT_TRUE(sys_.IniWrite(Config().ini_file, "PharmaLink", "URL", base_url));
  }

  static std::vector<Sale> Day() {
    return {
        // 1: approved; its authorisation number ends in the digits of card 5.
        {"09:01:10",
         Network00Sale("12345678909", {"902-001=7891000000011", "905-001=2000", "910-001=10500"}),
         FpAuthorisation("00", "Autorizacao concedida", "000000000199",
                         {{"7891000000011", "2.0", "2.0", "AUTORIZADO"}}),
         false, "12345678909", "***.456.789-**"},
        // 2: eligibility of card A.
        {"09:30:00", Network05("ELE", "6004000000000001"),
         PlAnswer("WS_Eleg_Portador", "00", "Portador elegivel", "", "", {}), false, "6004000000000001",
         "\xE2\x80\xA6" "0001"},
        // 3: the sale at 10:42 with card ending 0001, refused: its one product is unknown.
        {"10:42:07",
         Network05("AUT", "6004000000000001", {"902-001=7891000000099", "905-001=1000", "910-001=5000"}),
         PlAnswer("WS_Efet_Transac", "02", "Nenhum produto autorizado", "", "",
                  {{"7891000000099", "0", "02", "NEGADO: PRODUTO NAO CADASTRADO"}}),
         false, "6004000000000001", "\xE2\x80\xA6" "0001"},
        // 4: partly authorised: one medicine in full, one in part, one refused. The CPF ends in 0001.
        {"11:05:00",
         Network00Sale("98765430001", {"902-001=7891000000011", "905-001=2000", "902-002=7896004700014",
                                       "905-002=6000", "902-003=7891000000099", "905-003=1000",
                                       "500-000=Ana & Bia"}),
         FpAuthorisation("00", "Autorizacao concedida", "000000000002",
                         {{"7891000000011", "2.0", "2.0", "AUTORIZADO"},
                          {"7896004700014", "4.0", "6.0", "AUTORIZADO PARCIALMENTE: LIMITE DE 4 UNIDADES"},
                          {"7891000000099", "0.0", "1.0", "NEGADO: PRODUTO NAO CADASTRADO"}}),
         false, "98765430001", "***.654.300-**"},
        // 5: approved for card C, which ends like the CNPJ; its numbers end in 0001.
        {"11:30:00", Network05("AUT", "6004000000000199", {"902-001=7896004700014", "905-001=2000"}),
         PlAnswer("WS_Efet_Transac", "00", "Transacao aprovada", "10001", "000000010001",
                  {{"7896004700014", "2", "00", "AUTORIZADO"}}),
         false, "6004000000000199", "\xE2\x80\xA6" "0199"},
        // 6: card B (also ending 0001): the concentrator is not there.
        {"12:00:00", Network05("AUT", "6004000000010001", {"902-001=7896004700014", "905-001=2000"}), "", true,
         "6004000000010001", "\xE2\x80\xA6" "0001"},
        // 7: network 00 not there.
        {"12:10:00", Network00Sale("55566677788", {"902-001=7891000000011", "905-001=1000"}), "", true,
         "55566677788", "***.666.777-**"},
        // 8: a network without a client, for a CPF ending 0001: no response.
        {"13:00:00", {"000-000=98", "000-001=AUT", "090-000=" + kCnpj, "090-004=12312300001"}, "", false,
         "12312300001", "***.123.000-**"},
        // 9: network 05 by CPF (sent as a number, without its leading zero): authorised in part.
        {"14:00:00", Network05("AUT", "01234567890", {"902-001=7896004700014", "905-001=5000"}),
         PlAnswer("WS_Efet_Transac", "00", "Transacao aprovada", "4711", "000000000003",
                  {{"7896004700014", "3", "00", "AUTORIZADO PARCIALMENTE: LIMITE DE 3 UNIDADES"}}),
         false, "01234567890", "***.345.678-**"},
        // 10: refused as a whole by network 00.
        {"15:00:00", Network00Sale("12345678909", {"902-001=7891000000099", "905-001=1000"}),
         FpAuthorisation("02", "Nenhum medicamento autorizado", "",
                         {{"7891000000099", "0.0", "1.0", "NEGADO: PRODUTO NAO CADASTRADO"}}),
         false, "12345678909", "***.456.789-**"},
    };
  }

  // Serves the day, each request at its time, and collects each response as the point of sale does.
  void ServeDay() {
    Services services;
    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    for (const Sale& sale : Day()) {
      const std::string clock = sale.clock;
      sys_.SetNow(2026, 12, 14, std::stoi(clock.substr(0, 2)), std::stoi(clock.substr(3, 2)),
                  std::stoi(clock.substr(6, 2)));
      PointAt(sale.unreachable ? closed : services.BaseUrl());
      if (!sale.answer.empty()) services.Next(sale.answer);
      root_.Write(Config().request_folder + "intpos.001", JoinExchangeLines(sale.request));
      RunCycle(host_);
      root_.platform().RemoveFile(Config().response_folder + "intpos.001");
    }
  }

  static std::string Id(std::size_t number) { return "20261214-" + std::to_string(number); }

  // The request numbers a JSON listing names, in order.
  static std::vector<int> Numbers(const LogRun& run) {
    std::vector<int> numbers;
    for (const auto& line : run.Lines()) {
      const auto at = line.find("\"id\":\"20261214-");
      if (at != std::string::npos) numbers.push_back(std::stoi(line.substr(at + 15)));
    }
    return numbers;
  }

  // Characters (not bytes) of a UTF-8 line.
  static std::size_t Width(const std::string& line) {
    return static_cast<std::size_t>(
        std::count_if(line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  }

  TempRoot root_;
  ControlledPlatform sys_{root_.platform()};
  CycleHost host_;
};

TEST_F(SupportDesk, CardFindsExactlyTheCustomersSales) {
  ServeDay();
  const struct {
    const char* digits;
    std::vector<int> sales;
  } cases[] = {
      // Not sale 1 (the CNPJ holds 0001, its authorisation number ends in it) nor 5 (its NSU and
      // authorisation number end in it); sale 8 got no response and is found all the same.
      {"0001", {2, 3, 4, 6, 8}},
      {"000000000001", {2, 3}},                // card A only, not card B
      {"0199", {5}},                           // not the CNPJ, not sale 1's authorisation number
      {"8909", {1, 10}},
      {"67890", {9}},                          // a CPF in network 05's card field
      {"6004000000000199", {5}},               // the whole card
      {"2345", {}},                            // the digits are inside CPFs, at no end
  };
  for (const auto& c : cases) {
    const LogRun run = RunLog({"--card", c.digits, "--json"});
    ASSERT_EQ(run.status, 0) << c.digits << run.err;
    EXPECT_EQ(Numbers(run), c.sales) << "--card " << c.digits;
  }
  // The same rows in the table, with the other filters.
  const LogRun table = RunLog({"--card", "0001", "--code", "refused", "--network", "05"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_FALSE(RowOf(table, Id(3)).empty()) << table.out;
  EXPECT_EQ(table.Lines().size(), 4u) << table.out;  // heading, one row, the footer

  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--card", "001"}, {"--card", "12a4"}, {"--card", ""}, {"--card"}, {"--code", "aprovado"},
           {"--code", "0x1"}, {"--code", ""}, {"show", Id(1), "--card", "0001"}, {"show", Id(1), "--wide"}}) {
    const LogRun run = RunLog(bad);
    EXPECT_EQ(run.status, 64) << bad.front() << " " << bad.back();
    EXPECT_NE(run.err.find("Usage: travix log"), std::string::npos) << run.err;
  }
  for (const char* code : {"00", "-999901", "Refused", "error"}) {
    EXPECT_EQ(RunLog({"--code", code}).status, 0) << code;
  }
}

TEST_F(SupportDesk, CardsAndCpfsStayMaskedInTableShowAndJson) {
  ServeDay();
  const auto day = Day();
  const LogRun table = RunLog({});
  const LogRun wide = RunLog({"--wide"});
  const LogRun json = RunLog({"--json"});
  ASSERT_EQ(table.status, 0) << table.err;
  ASSERT_EQ(json.Lines().size(), day.size()) << json.out;
  std::vector<std::pair<std::string, LogRun>> outputs = {{"table", table}, {"wide", wide}, {"json", json}};
  for (std::size_t i = 0; i < day.size(); ++i) {
    const Sale& s = day[i];
    const std::string row = RowOf(table, Id(i + 1));
    EXPECT_NE(row.find(std::string(" ") + s.masked + " "), std::string::npos) << row;
    EXPECT_NE(json.Lines()[i].find(std::string("\"customer\":\"") + s.masked + "\""), std::string::npos)
        << json.Lines()[i];
    outputs.push_back({"show " + Id(i + 1), RunLog({"show", Id(i + 1)})});
    outputs.push_back({"show --json " + Id(i + 1), RunLog({"show", Id(i + 1), "--json"})});
    EXPECT_NE(outputs.back().second.out.find(std::string("\"customer\":\"") + s.masked + "\""), std::string::npos);
  }
  std::set<std::string> holders;
  for (const Sale& s : day) holders.insert(s.holder);
  holders.insert("1234567890");  // sale 9's CPF as network 05 sends it
  for (const auto& [what, run] : outputs) {
    ASSERT_EQ(run.status, 0) << what << run.err;
    for (const auto& holder : holders) EXPECT_EQ(run.out.find(holder), std::string::npos) << what << ": " << holder;
    EXPECT_EQ(run.out.find("Xyzzy"), std::string::npos) << what;
  }
  // Only the customer is hidden: the CNPJ and the numbers that share its digits show.
  const LogRun show = RunLog({"show", Id(5)});
  for (const char* shown : {"090-000=12345678000199", "013-000=000000010001", "012-000=10001"}) {
    EXPECT_NE(show.out.find(shown), std::string::npos) << shown << "\n" << show.out;
  }
  // Unmasked on request, passwords still not.
  const LogRun unmasked = RunLog({"show", Id(9), "--unmasked"});
  EXPECT_NE(unmasked.out.find("090-053=01234567890"), std::string::npos) << unmasked.out;
  EXPECT_NE(unmasked.out.find("<nCPF>1234567890</nCPF>"), std::string::npos) << unmasked.out;
  EXPECT_EQ(unmasked.out.find("Xyzzy"), std::string::npos);
  EXPECT_NE(RowOf(RunLog({"--unmasked"}), Id(3)).find(" 6004000000000001 "), std::string::npos);
  EXPECT_NE(RunLog({"--unmasked", "--json"}).Lines()[3].find("\"customer\":\"98765430001\""), std::string::npos);
}

TEST_F(SupportDesk, ShowSaysWhyFirst) {
  ServeDay();
  const struct {
    int sale;
    std::vector<std::string> why;  // each within the first lines, in this order
  } cases[] = {
      {3, {"Why     item 001 EAN 7891000000099: 02 NEGADO: PRODUTO NAO CADASTRADO"}},
      {4,
       {"Why     item 001 EAN 7896004700014: 4 of 6 authorised: AUTORIZADO PARCIALMENTE: LIMITE DE 4 UNIDADES",
        "        item 002 EAN 7891000000099: 0 of 1 authorised: NEGADO: PRODUTO NAO CADASTRADO"}},
      {6, {"Why     the call failed: "}},
      {7, {"Why     the call failed: "}},
      {8, {"Why     network 98 is not served: no response is written"}},
      {9, {"Why     item 001 EAN 7896004700014: 00 AUTORIZADO PARCIALMENTE: LIMITE DE 3 UNIDADES (3 of 5 authorised)"}},
      {10, {"Why     item 000 EAN 7891000000099: 0 of 1 authorised: NEGADO: PRODUTO NAO CADASTRADO"}},
  };
  for (const auto& c : cases) {
    const LogRun run = RunLog({"show", Id(c.sale)});
    ASSERT_EQ(run.status, 0) << c.sale << run.err;
    const auto lines = run.Lines();
    ASSERT_GE(lines.size(), 2 + c.why.size()) << run.out;
    for (std::size_t k = 0; k < c.why.size(); ++k) {
      EXPECT_EQ(lines[2 + k].substr(0, c.why[k].size()), c.why[k]) << "sale " << c.sale << "\n" << run.out;
    }
  }
  // An approved sale has nothing to explain.
  for (int sale : {1, 2, 5}) {
    EXPECT_EQ(RunLog({"show", Id(sale)}).out.find("Why "), std::string::npos) << sale;
  }
  // The same reasons for scripts.
  const std::string obj = RunLog({"--json"}).Lines()[2];
  EXPECT_NE(obj.find("\"why\":[\"item 001 EAN 7891000000099: 02 NEGADO: PRODUTO NAO CADASTRADO\"]"), std::string::npos)
      << obj;
}

TEST_F(SupportDesk, ARequestWithoutAResponseSaysWhyInShowAndTheTable) {
  const struct {
    const char* what;
    std::vector<std::string> request;  // empty: a link in place of the request file
    const char* why;
  } cases[] = {
      {"no network code", {"000-001=AUT", "090-004=12345678909"},
       "no network code (000-000): the request is invalid and no response is written"},
      {"a layout version no client serves", {"000-000=00", "000-001=AUT", "001-010=003"},
       "network 00 layout version 003 is not served: no response is written"},
      {"a network without a client", {"000-000=99", "000-001=AUT"}, "network 99 is not served: no response is written"},
#ifndef _WIN32
      {"not a request file", {}, "not a request file (a link, folder, pipe or device): refused, no response is written"},
#endif
  };
  for (const auto& c : cases) {
    const std::string request = Config().request_folder + "intpos.001";
    if (c.request.empty()) {
      root_.Write(Config().request_folder + "elsewhere.txt", "000-000=05\r\n000-001=ELE\r\n");
      std::filesystem::create_symlink(root_.Native(Config().request_folder + "elsewhere.txt"), root_.Native(request));
    } else {
      root_.Write(request, JoinExchangeLines(c.request));
    }
    RunCycle(host_);
    EXPECT_FALSE(root_.Exists(Config().response_folder + "intpos.001")) << c.what;
    root_.platform().RemoveFile(request);
    root_.platform().RemoveFile(Config().request_folder + "intpos.tmp");
  }
  const LogRun table = RunLog({"--wide"});
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const LogRun show = RunLog({"show", Id(i + 1)});
    ASSERT_GE(show.Lines().size(), 3u) << show.out;
    EXPECT_EQ(show.Lines()[2], std::string("Why     ") + cases[i].why) << cases[i].what << "\n" << show.out;
    EXPECT_NE(RowOf(table, Id(i + 1)).find(cases[i].why), std::string::npos) << cases[i].what << "\n" << table.out;
  }
}

TEST_F(SupportDesk, TheTableFitsARemoteSessionAndJsonCarriesTheLines) {
  ServeDay();
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--unmasked"}}) {
    const LogRun table = RunLog(args);
    ASSERT_EQ(table.status, 0) << table.err;
    for (const auto& line : table.Lines()) {
      if (line.rfind("20261214-", 0) == 0 || line.rfind("ID ", 0) == 0) {
        EXPECT_LE(Width(line), 100u) << line;
      }
    }
    EXPECT_EQ(table.Lines().size(), Day().size() + 3) << table.out;
  }
  // A message longer than its room (sale 7's transport failure) is cut with a marker; --wide shows
  // it whole, with every column.
  const std::string row = RowOf(RunLog({}), Id(7));
  ASSERT_FALSE(row.empty());
  EXPECT_EQ(row.back(), '~') << row;
  const LogRun wide = RunLog({"--wide"});
  const std::string wide_row = RowOf(wide, Id(7));
  const std::string cut = row.substr(row.find("-999901") + 7);
  const std::string kept = cut.substr(cut.find_first_not_of(' ', cut.find("published") + 9));
  EXPECT_NE(wide_row.find(kept.substr(0, kept.size() - 1)), std::string::npos) << row << "\n" << wide_row;
  EXPECT_GT(Width(wide_row), Width(row)) << wide_row;
  EXPECT_NE(wide.Lines().front().find("AUTHORIZATION"), std::string::npos);
  EXPECT_NE(RowOf(wide, Id(5)).find("000000010001"), std::string::npos);

  // Each request's lines as the log's own "&" joining undone; "&" inside a value kept.
  const std::string obj = RunLog({"--json"}).Lines()[3];
  EXPECT_EQ(obj.rfind("{\"schema\":1,", 0), 0u) << obj;
  for (const char* part : {"\"request_lines\":[\"000-000=00\",\"000-001=AUT\",\"012-000=PDV-10001\"",
                           "\"090-003=********\"", "\"090-004=***.654.300-**\"", "\"500-000=Ana & Bia\"",
                           "\"response_lines\":[\"000-000=00\"", "\"919-001=AUTORIZADO PARCIALMENTE"}) {
    EXPECT_NE(obj.find(part), std::string::npos) << part << "\n" << obj;
  }
}

}  // namespace
}  // namespace travix::testing

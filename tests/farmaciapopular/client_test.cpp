// SPDX-License-Identifier: Apache-2.0
// Network 00 end to end: request files through the real cycle, the real SOAP runtime and a fake
// ServicoSolicitacaoWS on a loopback peer, for every function of both layout versions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "exchange/config.h"
#include "exchange/exchange_file.h"
#include "farmaciapopular/password_mask.h"
#include "fp_support.h"
#include "platform/codepage.h"
#include "support/wine.h"
#include "util/text.h"

namespace travix::testing {
namespace {

const std::string kText450 = std::string(200, 'a') + std::string(200, 'b') + std::string(50, 'c');
const std::string kNoConnection = "Erro na Solicitacao. Sem Conexao ou Servidor Fora do Ar";

// ---- the request and the answers --------------------------------------------------------------

std::vector<std::string> Request(const std::string& function, std::vector<std::string> extra = {}) {
  std::vector<std::string> lines = {
      "000-000=00",           "000-001=" + function,   "001-000=1",
      "001-001=999",          "002-000=CUPOM77",      "012-000=SOL-1",
      "013-000=AUT-9",        "090-000=12345678000199", "090-002=user-from-request",
      "090-003=pw-from-request", "090-004=11122233344", "500-000=20240301",
      "500-001=20240331",     "902-001=7891000000011", "904-001=2000",
      "905-001=2500",         "906-001=CX",            "910-001=10500",
      "911-001=1000",         "912-001=9500",          "902-002=7891000000028",
      "905-002=1000",         "914-000=UFCRM:SP;CRM:12345;DTREC:20240315"};
  lines.insert(lines.end(), extra.begin(), extra.end());
  return lines;
}

// A medicine of the answers, with both the sale and the reversal values filled so the mapping
// has to pick the right ones.
Obj MedicineA() {
  return {"MedicamentoDTO",
          {{"coCodigoBarra", "7891000000011"},
           {"dsUnidApresentacao", "CX"},
           {"inAutorizacaoEstorno", kText450},
           {"inAutorizacaoMedicamento", kText450},
           {"qtAutorizada", "2.5"},
           {"qtEstornada", "1.25"},
           {"qtPrescrita", "2"},
           {"vlPrecoSubsidiadoMS", "9.5"},
           {"vlPrecoSubsidiadoPaciente", "1"},
           {"vlPrecoSubsidiadoPacientePosEstorno", "0.5"},
           {"vlPrecoVenda", "10.5"},
           {"vlrSubsidiadoMSPosEstorno", "4.75"},
           {"vlrTotalVendaPosEstorno", "5.25"}},
          {}};
}
Obj MedicineB() {
  return {"MedicamentoDTO",
          {{"coCodigoBarra", "7891000000028"},
           {"inAutorizacaoMedicamento", "Negado"},
           {"inAutorizacaoEstorno", "Estorno negado"}},
          {}};
}
std::vector<Obj> Medicines() { return {MedicineA(), MedicineB()}; }

struct FunctionCase {
  const char* function;
  const char* operation;  // nullptr: no operation
  Obj answer;
};

std::vector<FunctionCase> FunctionCases() {
  const Obj item{"ItemPesquisaDTO", {{"nuAutorizacao", "A7"}, {"statusConfirmacao", "S"}}, {{"arrMedicamentoDTO", {MedicineA()}}}};
  return {
      {"AUT", "executarSolicitacao",
       {"AutorizacaoDTO",
        {{"coSolicitacaoFarmacia", "SOL-1"}, {"descMensagemErro", "Autorizado"},
         {"inAutorizacaoSolicitacao", "00"}, {"noPessoa", "Maria Jos\xE9"}, {"nuAutorizacao", "A1"}},
        {{"arrMedicamentoDTO", Medicines()}}}},
      {"CNF", "confirmarAutorizacao",
       {"ConfirmacaoAutorizacaoDTO",
        {{"descMensagemErro", "Confirmado"}, {"inAutorizacaoSolicitacao", "01"}, {"noPessoa", "Jo\xE3o"},
         {"nuAutorizacao", "A2"}, {"nuCupomFiscal", "CUPOM77"}, {"statusConfirmacao", "C"}},
        {{"arrMedicamentoDTO", Medicines()}}}},
      {"CFR", "confirmarRecebimento",
       {"ConfirmacaoRecebimentoDTO",
        {{"codigoRetorno", "10"}, {"mensagemRetorno", "Recebido"}, {"nuAutorizacao", "A3"},
         {"statusRecebimento", "R"}},
        {{"arrMedicamentoDTO", Medicines()}}}},
      {"PAT", "pesquisarAutorizacoes",
       {"RetornoPesquisaDTO",
        {{"codigoRetorno", "20"}, {"mensagemRetorno", "3 encontradas"}, {"nuCnpj", "12345678000199"},
         {"dataInicio", "2024-03-01T00:00:00.000-03:00"}, {"dataFim", "2024-03-31T23:59:00.000-03:00"}},
        {{"arrItemPesquisaDTO", {item, item, item}}}}},
      {"CNC", "executarEstorno",
       {"ConfirmacaoEstornoDTO",
        {{"descMensagemErro", "Estornado"}, {"inSituacaoEstorno", "30"}, {"nuEstorno", "E5"}},
        {{"arrMedicamentoDTO", Medicines()}}}},
  };
}

void SetAllAnswers(FakeService& service, Form form) {
  for (const FunctionCase& c : FunctionCases()) service.Set(c.operation, AnswerEnvelope(c.operation, c.answer, form));
}

// ---- what is expected -----------------------------------------------------------------------------

std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The in0 the request above makes for each function.
std::vector<std::string> ExpectedIn0(const std::string& function, const std::string& medicine_quantity) {
  const auto medicines = [&] {
    return Concat({{"in0/arrMedicamentoDTO|fp:ArrayOfMedicamentoDTO|fp:MedicamentoDTO[2]"},
                   MedicineLines("in0/arrMedicamentoDTO/item",
                                 {{"coCodigoBarra", "7891000000011"}, {"dsUnidApresentacao", "CX"},
                                  {"qtPrescrita", "2"}, {medicine_quantity, "2.5"}, {"vlPrecoSubsidiadoMS", "9.5"},
                                  {"vlPrecoSubsidiadoPaciente", "1"}, {"vlPrecoVenda", "10.5"}}),
                   MedicineLines("in0/arrMedicamentoDTO/item",
                                 {{"coCodigoBarra", "7891000000028"}, {medicine_quantity, "1"}})});
  };
  if (function == "AUT") {
    return Concat({{"in0|fp:SolicitacaoDTO"}, medicines(),
                   {"in0/coSolicitacaoFarmacia|xsd:string|SOL-1",
                    "in0/dtEmissaoReceita|xsd:dateTime|2024-03-15T00:00:00.000-03:00",
                    "in0/nuCnpj|xsd:string|12345678000199", "in0/nuCpf|xsd:string|11122233344",
                    "in0/nuCrm|xsd:string|12345", "in0/sgUfCrm|xsd:string|SP"}});
  }
  if (function == "CNF") {
    return {"in0|fp:ConfirmacaoDTO", "in0/coSolicitacaoFarmacia|xsd:string|SOL-1", "in0/descMensagem|xsd:string|",
            "in0/nuAutorizacao|xsd:string|AUT-9", "in0/nuCupomFiscal|xsd:string|CUPOM77"};
  }
  if (function == "CFR") {
    return Concat({{"in0|fp:RecebimentoDTO"}, medicines(),
                   {"in0/nuAutorizacao|xsd:string|AUT-9", "in0/nuCupomFiscal|xsd:string|CUPOM77"}});
  }
  if (function == "PAT") {
    return {"in0|fp:PesquisaDTO", "in0/dataFim|xsd:dateTime|2024-03-31T23:59:00.000-03:00",
            "in0/dataInicio|xsd:dateTime|2024-03-01T00:00:00.000-03:00", "in0/nuCnpj|xsd:string|12345678000199"};
  }
  return Concat({{"in0|fp:EstornoDTO"}, medicines(),
                 {"in0/nuAutorizacao|xsd:string|AUT-9", "in0/nuCnpj|xsd:string|12345678000199"}});
}

const std::vector<std::string> kExpectedIn1 = {"in1|fp:UsuarioFarmaciaDTO",
                                               "in1/senha|xsd:string|Xyzzy-S3nh@&<7>",
                                               "in1/usuario|xsd:string|farmacia-0001"};

// The item text lines of one answer item.
std::vector<std::string> ItemText(const std::string& version, const std::string& n, const std::string& text) {
  if (version == "001") return {"919-" + n + "=" + text};
  return {"919-" + n + "=" + text.substr(0, std::min<std::size_t>(200, text.size())),
          "920-" + n + "=" + (text.size() > 200 ? text.substr(200, 200) : "")};
}

std::string Handle() { return std::to_string(platform::Current().WindowHandle()); }

std::vector<std::string> ExpectedResponse(const std::string& function, const std::string& version) {
  struct Outcome {
    std::string code, message, authorisation, count, name;
  };
  const Outcome o = function == "AUT"   ? Outcome{"00", "Autorizado", "A1", "2", "Maria Jos\xE9"}
                    : function == "CNF" ? Outcome{"01", "Confirmado", "A2", "2", "Jo\xE3o"}
                    : function == "CFR" ? Outcome{"10", "Recebido", "A3", "2", ""}
                    : function == "PAT" ? Outcome{"20", "3 encontradas", "AUT-9", "3", ""}
                                        : Outcome{"30", "Estornado", "E5", "2", ""};
  std::vector<std::string> items;
  if (function == "CNC") {
    items = Concat({{"902-000=7891000000011", "907-000=1250", "911-000=0500", "912-000=4750", "910-000=5250"},
                    ItemText(version, "000", kText450),
                    {"902-001=7891000000028", "907-001=0000", "911-001=0000", "912-001=0000", "910-001=0000"},
                    ItemText(version, "001", "Estorno negado")});
  } else if (function != "PAT") {
    items = Concat({{"902-000=7891000000011", "904-000=2000", "905-000=2500", "906-000=CX", "911-000=1000",
                     "912-000=9500", "910-000=10500"},
                    ItemText(version, "000", kText450),
                    {"902-001=7891000000028", "904-001=0000", "905-001=0000", "906-001=", "911-001=0000",
                     "912-001=0000", "910-001=0000"},
                    ItemText(version, "001", "Negado")});
  }
  std::vector<std::string> tail = {"090-000=12345678000199", "090-002=farmacia-0001", "090-004=11122233344"};
  if (!o.name.empty()) tail.push_back("090-005=" + o.name);
  return Concat({{"000-000=00", "000-001=" + function, "001-000=1", "001-001=" + Handle(), "001-010=" + version,
                  "002-000=CUPOM77", "009-000=" + o.code, "010-000=Farmacia Popular", "012-000=SOL-1",
                  "013-000=" + o.authorisation, "030-000=" + o.message, "500-000=20240301", "500-001=20240331",
                  "901-000=" + o.count},
                 items, tail});
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- every function, both versions, both answer forms ---------------------------------------------

TEST_F(FarmaciaPopularTest, EveryFunctionOfBothVersionsCallsAndAnswers) {
  FakeService service;
  for (const std::string version : {"001", "002"}) {
    for (const Form form : {Form::kInline, Form::kMultiRef}) {
      SetAllAnswers(service, form);
      Configure(service.BaseUrl(), version);
      for (const FunctionCase& c : FunctionCases()) {
        const std::string what = version + " " + c.function + (form == Form::kInline ? " inline" : " multi-ref");
        const bool served = version == "002" || (std::string(c.function) != "CFR" && std::string(c.function) != "PAT");
        const std::size_t calls_before = service.Requests().size();
        const std::vector<std::string> response = ResponseLines(Request(c.function));
        const auto received = service.Requests();
        if (!served) {
          // Version 001 has no operation for it: nothing is called and the preset stands.
          EXPECT_EQ(received.size(), calls_before) << what;
          EXPECT_NE(std::find(response.begin(), response.end(), "009-000=-999100"), response.end()) << what;
          EXPECT_NE(std::find(response.begin(), response.end(), "030-000=" + kNoConnection), response.end()) << what;
          continue;
        }
        ASSERT_EQ(received.size(), calls_before + 1) << what;
        const ReceivedRequest& sent = received.back();
        EXPECT_EQ(sent.path, kServicePath) << what;
        EXPECT_EQ(sent.Header("SOAPAction"), "\"\"") << what;
        const ReceivedCall call = ReadCall(sent.body);
        EXPECT_EQ(call.operation, std::string("{") + kServiceNs + "}" + c.operation) << what;
        const std::string quantity = std::string(c.function) == "CNC"   ? "qtDevolvida"
                                     : std::string(c.function) == "CFR" ? "qtAutorizada"
                                                                        : "qtSolicitada";
        EXPECT_EQ(call.in0, ExpectedIn0(c.function, quantity)) << what;
        EXPECT_EQ(call.in1, kExpectedIn1) << what;
        EXPECT_EQ(response, ExpectedResponse(c.function, version)) << what;
      }
    }
  }
}

TEST_F(FarmaciaPopularTest, FirstAuthorisationShowsItsProgressAndFillsTheSection) {
  FakeService service;
  SetAllAnswers(service, Form::kInline);
  SetSetting(kSection, "URL", service.BaseUrl());
  SetSetting(kSection, "Acesso", kPassword);
  ASSERT_FALSE(Serve(Request("AUT")).empty());
  EXPECT_EQ(SectionKeys(kSection),
            (std::vector<std::string>{"URL", "Acesso", "Versao", "Usuario", "Tipo de Conexao", "Servico 00_AUT"}));
  EXPECT_EQ(StatusText(),
            "Verificando Arquivo de Solicita\xE7\xE3o...\nVerificando PBM...\nFarmacia Popular\n"
            "Verificando Informa\xE7\xF5" "es...\n> Solicitando Informa\xE7\xF5" "es (Aguarde)...\n< Retorno\n");
  // The envelope is traced before the call, on one line, its password masked.
  const std::string log = TraceLog();
  const auto ws = log.find("SOLICITA-WS: \r\n   <?xml");
  ASSERT_NE(ws, std::string::npos) << log;
  const std::string entry = log.substr(ws, log.find("\r\n", ws + 18) - ws);
  EXPECT_TRUE(Contains(entry, "<senha xsi:type=\"xsd:string\">********</senha>")) << entry;
  EXPECT_TRUE(Contains(entry, "NS1:executarSolicitacao")) << entry;
  EXPECT_FALSE(Contains(log, "RESPOSTA-WS")) << log;
}

TEST_F(FarmaciaPopularTest, TracedEnvelopeIsTheSentOneInTheCodePageOnOneLineWithoutThePassword) {
  FakeService service;
  SetAllAnswers(service, Form::kInline);
  Configure(service.BaseUrl(), "002");
  // Accents, markup characters and a password shorter than the mask that replaces it.
  SetSetting(kSection, "Acesso", "pw");
  ASSERT_FALSE(Serve(Request("AUT", {"906-002=C\xE1psula & <gotas> \x80",
                                     "012-000=SOL \xE7\xE3o\x01"}))
                   .empty());
  ASSERT_EQ(service.Requests().size(), 1u);
  const std::string sent = service.Requests().front().body;
  ASSERT_TRUE(Contains(sent, "<senha xsi:type=\"xsd:string\">pw</senha>")) << sent;
  const std::string log = TraceLog();
  const auto ws = log.find("SOLICITA-WS: \r\n   ");
  ASSERT_NE(ws, std::string::npos) << log;
  const std::string entry = log.substr(ws, log.find("\r\n", ws + 18) - ws);
  EXPECT_EQ(entry, "SOLICITA-WS: \r\n   " + fp::MaskPasswordElements(ReplaceLineBreaks(platform::Utf8ToCp1252(sent), "")));
  EXPECT_TRUE(Contains(entry, "C\xE1psula &amp; &lt;gotas&gt; \x80")) << entry;
  EXPECT_FALSE(Contains(entry, ">pw<")) << entry;
}

// ---- functions without a call -----------------------------------------------------------------

TEST_F(FarmaciaPopularTest, FunctionsWithoutAnOperationAnswerWithThePreset) {
  FakeService service;
  SetAllAnswers(service, Form::kInline);
  for (const std::string version : {"001", "002"}) {
    for (const std::string function : {"ELE", "XYZ"}) {
      Configure(service.BaseUrl(), version);
      const std::vector<std::string> response = ResponseLines(Request(function, {"901-000=7"}));
      EXPECT_EQ(service.Requests().size(), 0u);
      for (const std::string& line : std::vector<std::string>{"009-000=-999100", "030-000=" + kNoConnection, "901-000=7"}) {
        EXPECT_NE(std::find(response.begin(), response.end(), line), response.end()) << version << function << line;
      }
      EXPECT_FALSE(Contains(TraceLog(), "SOLICITA-WS"));
    }
  }
}

TEST_F(FarmaciaPopularTest, Version001WritesNoConnectionKeyForCfrAndPat) {
  SetSetting(kSection, "Versao", "001");
  for (const char* function : {"CFR", "PAT"}) {
    const std::vector<std::string> response = ResponseLines(Request(function));
    EXPECT_NE(std::find(response.begin(), response.end(), "009-000=-999100"), response.end()) << function;
    EXPECT_EQ(SectionKeys(kSection), std::vector<std::string>{"Versao"}) << function;
  }
}

// ---- the version named by the request -----------------------------------------------------------

TEST_F(FarmaciaPopularTest, RequestLine001010SwitchesTheVersion) {
  FakeService service;
  SetAllAnswers(service, Form::kMultiRef);

  // Configured 002, the request names 001 before its medicines: they are skipped, and the call
  // and the response follow version 001.
  Configure(service.BaseUrl(), "002");
  std::vector<std::string> request = Request("AUT");
  request.insert(request.begin() + 2, "001-010=001");
  std::vector<std::string> response = ResponseLines(request);
  ASSERT_EQ(service.Requests().size(), 1u);
  ReceivedCall call = ReadCall(service.Requests()[0].body);
  EXPECT_NE(std::find(call.in0.begin(), call.in0.end(), "in0/arrMedicamentoDTO|fp:ArrayOfMedicamentoDTO|fp:MedicamentoDTO[0]"),
            call.in0.end());
  EXPECT_EQ(response, ExpectedResponse("AUT", "001"));

  // Configured 001, the request names 002: read under 001 (medicines kept), sent and answered
  // under 002, with both text lines per item.
  Configure(service.BaseUrl(), "001");
  response = ResponseLines(Request("AUT", {"001-010=002"}));
  ASSERT_EQ(service.Requests().size(), 2u);
  call = ReadCall(service.Requests()[1].body);
  EXPECT_EQ(call.in0, ExpectedIn0("AUT", "qtSolicitada"));
  EXPECT_EQ(response, ExpectedResponse("AUT", "002"));
}

// ---- reading the request --------------------------------------------------------------------------

TEST_F(FarmaciaPopularTest, RequestLinesMapOntoTheMessage) {
  FakeService service;
  SetAllAnswers(service, Form::kInline);
  Configure(service.BaseUrl());
  const struct {
    const char* what;
    const char* function;
    std::vector<std::string> lines;  // after 000-000 and 000-001
    std::vector<std::string> expected;  // lines that in0 must hold
  } cases[] = {
      {"an empty barcode then a barcode fill one medicine", "AUT",
       {"902-001=", "904-001=1500", "902-002=789"},
       {"in0/arrMedicamentoDTO|fp:ArrayOfMedicamentoDTO|fp:MedicamentoDTO[1]",
        "in0/arrMedicamentoDTO/item/coCodigoBarra|xsd:string|789", "in0/arrMedicamentoDTO/item/qtPrescrita|xsd:double|1.5"}},
      {"a medicine line before any 902 line is ignored", "AUT",
       {"905-001=3000", "902-001=789"},
       {"in0/arrMedicamentoDTO|fp:ArrayOfMedicamentoDTO|fp:MedicamentoDTO[1]",
        "in0/arrMedicamentoDTO/item/qtSolicitada|xsd:double|0"}},
      {"numbers are thousandths, tolerant", "AUT",
       {"902-001=1", "904-001=1,5", "910-001=abc", "911-7=250"},
       {"in0/arrMedicamentoDTO/item/qtPrescrita|xsd:double|0.0015", "in0/arrMedicamentoDTO/item/vlPrecoVenda|xsd:double|0",
        "in0/arrMedicamentoDTO/item/vlPrecoSubsidiadoPaciente|xsd:double|0.25"}},
      {"blanks around the equals sign", "AUT",
       {"012-000 = 5", "902-001 = 789"},
       {"in0/coSolicitacaoFarmacia|xsd:string|?", "in0/arrMedicamentoDTO/item/coCodigoBarra|xsd:string| 789"}},
      {"complements: later items win, blank items and extra parts are dropped", "AUT",
       {"914-000=UFCRM:RJ", "914-001=UFCRM:SP;;CRM:123:456;DTREC:20240315;OUTRO:x"},
       {"in0/sgUfCrm|xsd:string|SP", "in0/nuCrm|xsd:string|123",
        "in0/dtEmissaoReceita|xsd:dateTime|2024-03-15T00:00:00.000-03:00"}},
      {"no 914 line: the prescription date is the zero date", "AUT",
       {},
       {"in0/dtEmissaoReceita|xsd:dateTime|1899-12-30T00:00:00.000-03:00", "in0/nuCrm|xsd:string|?"}},
      {"an empty DTREC: the date goes without a value", "AUT",
       {"914-000=DTREC:"},
       {"in0/dtEmissaoReceita||"}},
      {"a search without dates sends the zero date twice", "PAT",
       {},
       {"in0/dataFim|xsd:dateTime|1899-12-30T00:00:00.000-03:00",
        "in0/dataInicio|xsd:dateTime|1899-12-30T00:00:00.000-03:00"}},
      {"907 is the returned quantity; 919 lines of the request are ignored", "CNC",
       {"902-001=789", "907-001=4000", "919-001=x"},
       {"in0/arrMedicamentoDTO/item/qtDevolvida|xsd:double|4", "in0/arrMedicamentoDTO/item/inAutorizacaoEstorno|xsd:string|"}},
  };
  std::size_t calls = 0;
  for (const auto& c : cases) {
    std::vector<std::string> request = {"000-000=00", std::string("000-001=") + c.function};
    request.insert(request.end(), c.lines.begin(), c.lines.end());
    Serve(request);
    ASSERT_EQ(service.Requests().size(), ++calls) << c.what;
    const ReceivedCall call = ReadCall(service.Requests().back().body);
    for (const std::string& line : c.expected) {
      EXPECT_NE(std::find(call.in0.begin(), call.in0.end(), line), call.in0.end()) << c.what << ": " << line;
    }
  }
}

TEST_F(FarmaciaPopularTest, MedicineLinesBeforeTheNetworkLineAreDiscarded) {
  FakeService service;
  SetAllAnswers(service, Form::kInline);
  Configure(service.BaseUrl());
  Serve({"902-001=111", "905-001=1000", "000-000=00", "000-001=AUT", "902-001=222"});
  ASSERT_EQ(service.Requests().size(), 1u);
  const ReceivedCall call = ReadCall(service.Requests()[0].body);
  const std::vector<std::string> expected =
      Concat({{"in0|fp:SolicitacaoDTO", "in0/arrMedicamentoDTO|fp:ArrayOfMedicamentoDTO|fp:MedicamentoDTO[1]"},
              MedicineLines("in0/arrMedicamentoDTO/item", {{"coCodigoBarra", "222"}})});
  ASSERT_GE(call.in0.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(call.in0.begin(), call.in0.begin() + static_cast<long>(expected.size())), expected);
}

TEST_F(FarmaciaPopularTest, AtMost999MedicinesGoToTheService) {
  FakeService service;
  SetAllAnswers(service, Form::kInline);
  Configure(service.BaseUrl());
  for (const std::size_t count : {std::size_t{999}, std::size_t{1000}}) {
    SCOPED_TRACE(count);
    std::vector<std::string> request = {"000-000=00", "000-001=AUT"};
    for (std::size_t i = 0; i < count; ++i) request.push_back("902-001=" + std::to_string(7891000000000 + i));
    const std::size_t calls = service.Requests().size();
    const std::string response = Serve(request);
    if (count == 999) {
      EXPECT_EQ(service.Requests().size(), calls + 1);
      EXPECT_EQ(response.find("009-000=-999901"), std::string::npos);
    } else {
      EXPECT_EQ(service.Requests().size(), calls);  // refused before any call
      EXPECT_NE(response.find("009-000=-999901\r\n"), std::string::npos);
      EXPECT_NE(response.find("030-000=Arquivo de Solicitacao com mais de 999 medicamentos\r\n"), std::string::npos);
    }
  }
}

// ---- the answer -------------------------------------------------------------------------------------

// Every line of an exchange text is KEY=VALUE with a three-digit key and a three-digit index.
void ExpectKeyedLines(const std::string& text, const std::string& what) {
  const std::vector<std::string> lines = SplitExchangeLines(text);
  EXPECT_FALSE(lines.empty()) << what;
  for (const std::string& line : lines) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const bool keyed = line.size() >= 8 && line[3] == '-' && line[7] == '=' &&
                       std::all_of(line.begin(), line.begin() + 3, digit) &&
                       std::all_of(line.begin() + 4, line.begin() + 7, digit);
    EXPECT_TRUE(keyed) << what << ": " << line;
  }
  EXPECT_EQ(text.find_first_of("\r\n"), text.find("\r\n")) << what;  // only CR LF ends a line
}

// Every line of the trace log begins an entry, continues one (three blanks) or is empty.
void ExpectTraceEntriesWhole(const std::string& log) {
  std::size_t start = 0;
  while (start < log.size()) {
    const auto end = log.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << log.substr(start);
    const std::string line = log.substr(start, end - start);
    EXPECT_TRUE(line.empty() || line.starts_with("[") || line.starts_with("   ")) << line;
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    start = end + 2;
  }
}

// The response lines that only a served answer writes: the item lines, the count, the
// authorisation number and the patient's name.
std::vector<std::string> AnswerLines(const std::vector<std::string>& response) {
  std::vector<std::string> found;
  for (const std::string& line : response) {
    if (line.starts_with("9") || line.starts_with("013-000=") || line.starts_with("090-005=")) found.push_back(line);
  }
  return found;
}

TEST_F(FarmaciaPopularTest, AnswerMappingEdges) {
  FakeService service;
  Configure(service.BaseUrl());
  // Eleven medicines, one whose barcode is the unset marker; no name, so 090-005 stays empty.
  std::vector<Obj> eleven(11, Obj{"MedicamentoDTO", {{"coCodigoBarra", "7"}, {"qtAutorizada", "-1.5"}}, {}});
  eleven[3].values[0].second = "?";
  service.Set("executarSolicitacao",
              AnswerEnvelope("executarSolicitacao", {"AutorizacaoDTO", {{"inAutorizacaoSolicitacao", "00"}}, {{"arrMedicamentoDTO", eleven}}},
                             Form::kMultiRef));
  std::vector<std::string> response = ResponseLines({"000-000=00", "000-001=AUT"});
  const auto has = [&](const std::string& line) { return std::find(response.begin(), response.end(), line) != response.end(); };
  EXPECT_TRUE(has("901-000=11"));
  EXPECT_TRUE(has("902-010=7"));
  EXPECT_TRUE(has("905-010=-1500"));
  EXPECT_FALSE(has("902-003=?"));
  EXPECT_TRUE(has("905-003=-1500"));
  EXPECT_TRUE(has("013-000="));
  EXPECT_TRUE(has("090-005="));
  EXPECT_TRUE(has("030-000="));

  // An empty medicine array: the count is 0 and no item line is written.
  service.Set("executarSolicitacao",
              AnswerEnvelope("executarSolicitacao", {"AutorizacaoDTO", {{"inAutorizacaoSolicitacao", "05"}}, {{"arrMedicamentoDTO", {}}}},
                             Form::kInline));
  response = ResponseLines({"000-000=00", "000-001=AUT", "902-001=1"});
  EXPECT_TRUE(has("901-000=0"));
  EXPECT_EQ(std::count_if(response.begin(), response.end(), [](const std::string& l) { return l.starts_with("9"); }), 1);
}

TEST_F(FarmaciaPopularTest, AnAnswerWithoutItsResultCodeIsAFailedCall) {
  FakeService service;
  Configure(service.BaseUrl());
  const struct {
    const char* function;
    const char* operation;
    const char* type;
    const char* code_field;
    bool items;
  } functions[] = {{"AUT", "executarSolicitacao", "AutorizacaoDTO", "inAutorizacaoSolicitacao", true},
                   {"CNF", "confirmarAutorizacao", "ConfirmacaoAutorizacaoDTO", "inAutorizacaoSolicitacao", true},
                   {"CFR", "confirmarRecebimento", "ConfirmacaoRecebimentoDTO", "codigoRetorno", true},
                   {"PAT", "pesquisarAutorizacoes", "RetornoPesquisaDTO", "codigoRetorno", false},
                   {"CNC", "executarEstorno", "ConfirmacaoEstornoDTO", "inSituacaoEstorno", true}};
  // The code left out, blank, or nil: in each the answer says nothing of the sale's outcome.
  enum class Code { kMissing, kBlank, kNil };
  for (const auto& f : functions) {
    for (const Code form : {Code::kMissing, Code::kBlank, Code::kNil}) {
      const std::string what = std::string(f.function) + " " + std::to_string(static_cast<int>(form));
      Obj answer{f.type, {{"nuAutorizacao", "A7"}, {"descMensagemErro", "ok"}, {"mensagemRetorno", "ok"}}, {}};
      if (form != Code::kMissing) answer.values.push_back({f.code_field, form == Code::kBlank ? "  " : "NIL"});
      if (f.items) answer.arrays.push_back({"arrMedicamentoDTO", {MedicineA()}});
      std::string envelope = AnswerEnvelope(f.operation, answer, Form::kInline);
      if (form == Code::kNil) {
        const std::string nil = std::string("<") + f.code_field + ">NIL</" + f.code_field + ">";
        ASSERT_NE(envelope.find(nil), std::string::npos) << envelope;
        envelope.replace(envelope.find(nil), nil.size(), std::string("<") + f.code_field + " xsi:nil=\"true\"/>");
      }
      service.Set(f.operation, envelope);
      clock.sleeps.clear();
      const std::vector<std::string> response = ResponseLines(Request(f.function));
      const auto value = [&](const std::string& key) {
        const auto it = std::find_if(response.begin(), response.end(),
                                     [&](const std::string& l) { return l.starts_with(key + "="); });
        return it == response.end() ? std::string("(none)") : it->substr(key.size() + 1);
      };
      EXPECT_EQ(value("009-000"), "-999901") << what;
      EXPECT_EQ(value("030-000"),
                std::string("Resposta do servidor sem resultado: o campo ") + f.code_field + " nao veio preenchido")
          << what;
      // Nothing of the answer: the request's own authorisation number, no item lines, no count.
      EXPECT_EQ(AnswerLines(response), std::vector<std::string>{"013-000=AUT-9"}) << what;
      EXPECT_TRUE(Contains(StatusText(), "*** Erro na Solicita\xE7\xE3o ***\n")) << what;
      EXPECT_TRUE(Contains(TraceLog(), std::string("RESPOSTA-WS: \r\n   Resposta do servidor sem resultado"))) << what;
    }
  }
}

TEST_F(FarmaciaPopularTest, AnswersWithMoreItemsThanTheKeysHoldAreRefused) {
  FakeService service;
  Configure(service.BaseUrl());
  const struct {
    const char* function;
    const char* operation;
    const char* type;
    const char* code_field;
  } functions[] = {{"AUT", "executarSolicitacao", "AutorizacaoDTO", "inAutorizacaoSolicitacao"},
                   {"CNC", "executarEstorno", "ConfirmacaoEstornoDTO", "inSituacaoEstorno"}};
  for (const auto& f : functions) {
    for (const std::size_t count : {std::size_t{999}, std::size_t{1000}}) {
      const std::string what = std::string(f.function) + " " + std::to_string(count);
      const std::vector<Obj> items(count, Obj{"MedicamentoDTO", {{"coCodigoBarra", "7"}}, {}});
      service.Set(f.operation, AnswerEnvelope(f.operation, {f.type, {{f.code_field, "00"}}, {{"arrMedicamentoDTO", items}}},
                                              Form::kMultiRef));
      const std::vector<std::string> response = ResponseLines(Request(f.function));
      const auto has = [&](const std::string& line) { return std::find(response.begin(), response.end(), line) != response.end(); };
      ExpectKeyedLines(JoinExchangeLines(response), what);
      if (count == 999) {
        EXPECT_TRUE(has("009-000=00")) << what;
        EXPECT_TRUE(has("901-000=999")) << what;
        EXPECT_TRUE(has("902-000=7") && has("902-998=7")) << what;
      } else {
        EXPECT_TRUE(has("009-000=-999901")) << what;
        EXPECT_TRUE(has("030-000=Resposta com mais de 999 itens: o layout comporta no maximo 999")) << what;
        EXPECT_EQ(AnswerLines(response), std::vector<std::string>{"013-000=AUT-9"}) << what;  // the request's own
      }
    }
  }
}

TEST_F(FarmaciaPopularTest, AnswersBeyondTheConfiguredSizeAreRefused) {
  FakeService service;
  Configure(service.BaseUrl());
  SetSetting("Geral", "Resposta Maxima KB", "64");
  LoadConfiguration();
  for (const std::size_t kb : {60, 70}) {
    const std::string message(kb * 1024, 'm');
    service.Set("executarSolicitacao",
                AnswerEnvelope("executarSolicitacao",
                               {"AutorizacaoDTO", {{"inAutorizacaoSolicitacao", "00"}, {"descMensagemErro", message}}, {}},
                               Form::kInline));
    const std::string response = Serve(Request("AUT"));
    if (kb == 60) {
      EXPECT_TRUE(Contains(response, "\r\n009-000=00\r\n")) << response.substr(0, 400);
      EXPECT_TRUE(Contains(response, "\r\n030-000=mmm"));
    } else {
      EXPECT_TRUE(Contains(response, "\r\n009-000=-999901\r\n")) << response.substr(0, 400);
      EXPECT_TRUE(Contains(response, "\r\n030-000=Resposta do servidor maior que o limite de 64 KB: recusada\r\n"));
      EXPECT_FALSE(Contains(TraceLog(), std::string(1024, 'm') + "\r\n"));
    }
  }
  // The setting is read, never written, and anything but a whole number above 0 is the default.
  EXPECT_FALSE(Contains(Ini(), "Resposta Maxima KB=8192"));
  SetSetting("Geral", "Resposta Maxima KB", "-5");
  LoadConfiguration();
  EXPECT_EQ(Config().max_answer_kb, 8192);
}

TEST_F(FarmaciaPopularTest, LongServiceMessagesAreMadeSafeForTheResponse) {
  FakeService service;
  Configure(service.BaseUrl());
  std::string message = "Erro=1\r\nTente";
  message += std::string(300 - message.size(), 'x');
  service.Set("executarSolicitacao",
              AnswerEnvelope("executarSolicitacao",
                             {"AutorizacaoDTO", {{"inAutorizacaoSolicitacao", "99"}, {"descMensagemErro", message}}, {}},
                             Form::kInline));
  const std::vector<std::string> response = ResponseLines(Request("AUT"));
  const std::string expected = ("030-000=Erro->1|Tente" + std::string(300, 'x')).substr(0, 8 + 255);
  EXPECT_NE(std::find(response.begin(), response.end(), expected), response.end());
}

TEST_F(FarmaciaPopularTest, LineBreaksInAnswerTextsNeverSplitALine) {
  FakeService service;
  Configure(service.BaseUrl());
  // CR LF, a lone LF and a lone CR; the XML keeps the CR only as a character reference.
  Obj medicine = MedicineB();
  medicine.values = {{"coCodigoBarra", "789"}, {"dsUnidApresentacao", "CX\r\n10"}, {"inAutorizacaoMedicamento", "ok\rfim"}};
  service.Set("executarSolicitacao",
              AnswerEnvelope("executarSolicitacao",
                             {"AutorizacaoDTO",
                              {{"descMensagemErro", "Linha 1\r\nLinha 2\nLinha 3\rfim"},
                               {"inAutorizacaoSolicitacao", "0\n0"},
                               {"noPessoa", "Maria\nJose"},
                               {"nuAutorizacao", "A\r\n1"}},
                              {{"arrMedicamentoDTO", {medicine}}}},
                             Form::kMultiRef));
  const std::string text = Serve(Request("AUT"));
  ExpectKeyedLines(text, "answer");
  const std::vector<std::string> response = SplitExchangeLines(text);
  for (const char* line : {"009-000=0|0", "030-000=Linha 1|Linha 2|Linha 3|fim", "013-000=A|1",
                                  "090-005=Maria|Jose", "906-000=CX|10", "919-000=ok|fim"}) {
    EXPECT_NE(std::find(response.begin(), response.end(), line), response.end()) << line;
  }

  // A fault text over two lines: one 030-000 line, one continuation line in the trace.
  service.Set("executarSolicitacao", FaultEnvelope("Servico\nindisponivel\r\nTente mais tarde"), 500);
  const std::string failed = Serve(Request("AUT"));
  ExpectKeyedLines(failed, "fault");
  EXPECT_TRUE(Contains(failed, "\r\n030-000=Servico|indisponivel|Tente mais tarde\r\n")) << failed;
  // The trace removes a failure text's line breaks, of every kind, as it removes CR LF pairs.
  EXPECT_TRUE(Contains(TraceLog(), "ServicoindisponivelTente mais tarde\r\n")) << TraceLog();
  ExpectTraceEntriesWhole(TraceLog());
}

TEST_F(FarmaciaPopularTest, ConfiguredOverridesWinOverTheServiceResult) {
  FakeService service;
  SetAllAnswers(service, Form::kInline);
  Configure(service.BaseUrl());
  SetSetting("Geral", "DSV ERRO CD", "77");
  SetSetting("Geral", "DSV ERRO MSG", "Fora");
  for (const char* function : {"AUT", "ELE"}) {
    const std::vector<std::string> response = ResponseLines(Request(function));
    EXPECT_NE(std::find(response.begin(), response.end(), "009-000=77"), response.end()) << function;
    EXPECT_NE(std::find(response.begin(), response.end(), "030-000=Fora"), response.end()) << function;
  }
}

// ---- one request's data never reaches another's response ------------------------------------------

TEST_F(FarmaciaPopularTest, RefusedRequestsCarryNothingOfThePreviousSale) {
  FakeService service;
  SetAllAnswers(service, Form::kInline);
  Configure(service.BaseUrl());
  // A settings file that refuses the version key: reading the request's network fails (-999901).
  struct RefuseVersionKey : platform::PlatformWrapper {
    using PlatformWrapper::PlatformWrapper;
    bool IniWrite(const std::string& f, const std::string& s, const std::string& k, const std::string& v) override {
      return k == "Versao" ? false : target_.IniWrite(f, s, k, v);
    }
  } refusing(clock);
  const struct {
    const char* what;
    std::vector<std::string> request;
    const char* code;
    bool refuse_settings;
  } cases[] = {
      {"the network line alone", {"000-000=00"}, "-999505", false},
      {"no function code", {"000-000=00", "000-001= ", "013-000=X"}, "-999505", false},
      {"settings unwritable while the request is read", {"000-000=00", "000-001=AUT"}, "-999901", true},
  };
  for (const auto& c : cases) {
    // A sale with two medicines, answered in full...
    const std::vector<std::string> sale = ResponseLines(Request("AUT"));
    ASSERT_EQ(sale, ExpectedResponse("AUT", "002")) << c.what;
    // ...then a request that never reaches the service: its response holds only its own refusal.
    if (c.refuse_settings) platform::SetCurrent(&refusing);
    const std::vector<std::string> response = ResponseLines(c.request);
    platform::SetCurrent(&clock);
    ASSERT_FALSE(response.empty()) << c.what;
    EXPECT_NE(std::find(response.begin(), response.end(), std::string("009-000=") + c.code), response.end()) << c.what;
    EXPECT_EQ(AnswerLines(response), std::vector<std::string>{}) << c.what;
    for (const std::string& line : response) {
      EXPECT_FALSE(Contains(line, "7891000000011") || Contains(line, "Maria")) << c.what << ": " << line;
    }
  }
}

// ---- failures -------------------------------------------------------------------------------------

// An authorisation answer whose return element is nil.
std::string NilAnswer() {
  std::string envelope = AnswerEnvelope("executarSolicitacao", {"AutorizacaoDTO", {}, {}}, Form::kInline);
  const std::string ret = "<executarSolicitacaoReturn xsi:type=\"ns:AutorizacaoDTO\"></executarSolicitacaoReturn>";
  return envelope.replace(envelope.find(ret), ret.size(), "<executarSolicitacaoReturn xsi:nil=\"true\"/>");
}

TEST_F(FarmaciaPopularTest, FailedCallsAnswerWith999901AndTheFailureText) {
  FakeService service;
  Configure(service.BaseUrl());
  const struct {
    const char* what;
    int status;
    std::string body;
    const char* message;  // a part of 030-000
    const char* detail;   // the technical text that only the trace holds
  } cases[] = {
      {"SOAP fault", 500, FaultEnvelope("Servico indisponivel"), "Servico indisponivel", ""},
      {"HTTP error", 503, "down", "Servidor respondeu com erro HTTP 503", "HTTP error 503"},
      {"no answer object", 200, NilAnswer(), "Resposta do servidor ilegivel: nao e a resposta esperada do servico",
       "no answer object"},
      {"unreadable number", 200,
       AnswerEnvelope("executarSolicitacao", {"AutorizacaoDTO", {}, {{"arrMedicamentoDTO", {Obj{"MedicamentoDTO", {{"qtAutorizada", "muito"}}, {}}}}}},
                      Form::kInline),
       "Resposta do servidor ilegivel: nao e a resposta esperada do servico", "as a double"},
  };
  for (const auto& c : cases) {
    service.Set("executarSolicitacao", c.body, c.status);
    clock.sleeps.clear();
    const std::vector<std::string> response = ResponseLines(Request("AUT"));
    ASSERT_FALSE(response.empty()) << c.what;
    EXPECT_NE(std::find(response.begin(), response.end(), "009-000=-999901"), response.end()) << c.what;
    const auto message = std::find_if(response.begin(), response.end(), [](const std::string& l) { return l.starts_with("030-000="); });
    ASSERT_NE(message, response.end()) << c.what;
    EXPECT_TRUE(Contains(*message, c.message)) << c.what << ": " << *message;
    EXPECT_TRUE(Contains(StatusText(), "*** Erro na Solicita\xE7\xE3o ***\n")) << c.what;
    EXPECT_TRUE(Contains(TraceLog(), "RESPOSTA-WS: \r\n   " + message->substr(8))) << c.what;
    if (*c.detail) {
      EXPECT_TRUE(Contains(StatusText(), "*** Erro na Solicita\xE7\xE3o ***\n   " + message->substr(8))) << c.what;
      EXPECT_TRUE(Contains(TraceLog(), message->substr(8) + " [")) << c.what;
      EXPECT_TRUE(Contains(TraceLog(), c.detail)) << c.what;
      EXPECT_FALSE(Contains(*message, c.detail)) << c.what;
    }
    EXPECT_EQ(clock.sleeps, std::vector<std::uint32_t>{50}) << c.what;
  }
}

TEST_F(FarmaciaPopularTest, UnreachableServiceIsAFailedCallNotThePreset) {
  Configure("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/");
  const std::vector<std::string> response = ResponseLines(Request("CNC"));
  EXPECT_NE(std::find(response.begin(), response.end(), "009-000=-999901"), response.end());
  EXPECT_EQ(std::find(response.begin(), response.end(), "030-000=" + kNoConnection), response.end());
  EXPECT_TRUE(Contains(TraceLog(), "RESPOSTA-WS: "));
}

// HTTPS peers need OpenSSL, which the Windows build of the tests does not have; there the
// certificate check is tested against a peer outside Wine (tests/wine/).
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
TEST_F(FarmaciaPopularTest, HttpsNeedsACertificateThatVerifies) {
  TestCa ca;
  std::string key;
  const std::string cert = ca.IssueServer("fp", "IP:127.0.0.1", key);
  FakeService service(cert, key);
  SetAllAnswers(service, Form::kInline);
  Configure(service.BaseUrl());
  ASSERT_TRUE(service.BaseUrl().starts_with("https://"));
  {
    ScopedEnv trust("SSL_CERT_FILE", ca.ca_file().c_str());
    ScopedEnv dir("SSL_CERT_DIR", nullptr);
    EXPECT_EQ(ResponseLines(Request("AUT")), ExpectedResponse("AUT", "002"));
  }
  {
    ScopedEnv trust("SSL_CERT_FILE", nullptr);
    ScopedEnv dir("SSL_CERT_DIR", nullptr);
    const std::vector<std::string> response = ResponseLines(Request("AUT"));
    EXPECT_NE(std::find(response.begin(), response.end(), "009-000=-999901"), response.end());
  }
  EXPECT_EQ(service.Requests().size(), 1u);  // the untrusted peer never got the request
}
#endif

TEST_F(FarmaciaPopularTest, UnwritableSettingsFailTheCall) {
  FakeService service;
  SetAllAnswers(service, Form::kInline);
  Configure(service.BaseUrl());
  // A settings file that accepts every key but a new service key.
  struct RefuseServiceKey : platform::PlatformWrapper {
    using PlatformWrapper::PlatformWrapper;
    bool IniWrite(const std::string& f, const std::string& s, const std::string& k, const std::string& v) override {
      return k.starts_with("Servico") ? false : target_.IniWrite(f, s, k, v);
    }
  } refusing(clock);
  platform::SetCurrent(&refusing);
  const std::vector<std::string> response = ResponseLines(Request("CNF"));
  platform::SetCurrent(&clock);
  EXPECT_NE(std::find(response.begin(), response.end(), "009-000=-999901"), response.end());
  EXPECT_NE(std::find(response.begin(), response.end(), "030-000=Unable to write to " + Config().ini_file), response.end());
  EXPECT_EQ(service.Requests().size(), 0u);
}

// A read-only settings file that already holds every value a call writes back serves as usual;
// only a value that must still be written (a new function's service key) fails, as ever.
TEST_F(FarmaciaPopularTest, AReadOnlySettingsFileThatHoldsEveryValueServes) {
  FakeService service;
  SetAllAnswers(service, Form::kInline);
  Configure(service.BaseUrl());
  const auto approved = [](const std::vector<std::string>& response) {
    return std::find(response.begin(), response.end(), "009-000=00") != response.end();
  };
  ASSERT_TRUE(approved(ResponseLines(Request("AUT"))));  // writes the section's defaults
  const std::string before = Ini();
  root.SetReadOnly(Config().ini_file, true);
  for (int i = 0; i < 2; ++i) {
    std::remove(root.Native(Config().response_folder + "intpos.001").c_str());
    const std::vector<std::string> response = ResponseLines(Request("AUT"));
    EXPECT_TRUE(approved(response)) << JoinExchangeLines(response);
  }
  EXPECT_EQ(service.Requests().size(), 3u);
  std::remove(root.Native(Config().response_folder + "intpos.001").c_str());
  const std::vector<std::string> response = ResponseLines(Request("CNF"));
  EXPECT_NE(std::find(response.begin(), response.end(), "030-000=Unable to write to " + Config().ini_file), response.end());
  EXPECT_EQ(service.Requests().size(), 3u);
  EXPECT_EQ(Ini(), before);
  root.SetReadOnly(Config().ini_file, false);
}

// ---- defaults, proxy ----------------------------------------------------------------------------

TEST_F(FarmaciaPopularTest, FirstVersion001RequestFixesTheDefaultUrlForBoth) {
  RefusingProxy proxy;
  SetSetting(kSection, "Proxy", "127.0.0.1");
  SetSetting(kSection, "Proxy Porta", std::to_string(proxy.port()));
  SetSetting(kSection, "Versao", "001");
  Serve(Request("AUT"));
  EXPECT_TRUE(Contains(Ini(), "URL=https://ws-versao001.farmaciapopular.invalid:9443/\r\n")) << Ini();
  SetSetting(kSection, "Versao", "002");
  const std::vector<std::string> response = ResponseLines(Request("CNF"));
  EXPECT_NE(std::find(response.begin(), response.end(), "009-000=-999901"), response.end());
  const auto heads = proxy.Heads();
  ASSERT_EQ(heads.size(), 2u);
  for (const std::string& head : heads) {
    EXPECT_TRUE(head.starts_with("CONNECT ws-versao001.farmaciapopular.invalid:9443 ")) << head;
  }
}

TEST_F(FarmaciaPopularTest, ProxyCredentialsGoToAProxyThatAsksForThem) {
  FakeService service;
  service.Set("confirmarAutorizacao",
              AnswerEnvelope("confirmarAutorizacao",
                             {"ConfirmacaoAutorizacaoDTO", {{"inAutorizacaoSolicitacao", "00"}}, {}}, Form::kInline));
  std::string backend = service.BaseUrl();
  backend.pop_back();  // the trailing "/"
  const std::string secret = kProxySecret;
  const std::vector<ProxyCredentialCase> cases = ProxyCredentialCases();
  for (const auto& c : cases) {
    ForwardProxy proxy(backend, c.proxy_credentials);
    // A host that cannot resolve: only the proxy can reach the service.
    Configure("http://servico.travix.invalid/");
    SetSetting(kSection, "Proxy", "127.0.0.1");
    SetSetting(kSection, "Proxy Porta", std::to_string(proxy.port()));
    SetSetting(kSection, "Proxy Usuario", c.user);
    SetSetting(kSection, "Proxy Acesso", c.password);
    const std::vector<std::string> response = ResponseLines(Request("CNF"));
    EXPECT_NE(std::find(response.begin(), response.end(), std::string("009-000=") + c.code), response.end()) << c.what;
    const auto received = proxy.Requests();
    ASSERT_EQ(received.size(), 1u) << c.what;  // sent once, never again after a 407
    EXPECT_EQ(received[0].Header("Proxy-Authorization"), c.authorization) << c.what;
    for (const std::string& text : {JoinExchangeLines(response), TraceLog(), StatusText()}) {
      EXPECT_FALSE(Contains(text, "Segr3do")) << c.what;
      EXPECT_FALSE(Contains(text, "bG9qYTAxOlByMHh5LVNlZ3IzZG")) << c.what;
    }
  }

  // Over https curl offers the credentials with the tunnel's CONNECT; WinHTTP offers them when the
  // proxy asks (a 407), which this refusing proxy never does.
  if (UnderWine()) return;
  RefusingProxy tunnel;
  Configure("https://servico.travix.invalid:9443/");
  SetSetting(kSection, "Proxy", "127.0.0.1");
  SetSetting(kSection, "Proxy Porta", std::to_string(tunnel.port()));
  SetSetting(kSection, "Proxy Usuario", "loja01");
  SetSetting(kSection, "Proxy Acesso", secret);
  Serve(Request("CNF"));
  const auto heads = tunnel.Heads();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_TRUE(heads[0].starts_with("CONNECT servico.travix.invalid:9443 ")) << heads[0];
  EXPECT_TRUE(Contains(heads[0], "Proxy-Authorization: Basic bG9qYTAxOlByMHh5LVNlZ3IzZG8=\r\n")) << heads[0];
}

// ---- the password --------------------------------------------------------------------------------

TEST_F(FarmaciaPopularTest, PasswordReachesOnlyTheSenhaElement) {
  FakeService service;
  // The fault quotes the envelope it received, password and all.
  const auto quoting_fault = [](const std::string& operation) {
    return FaultEnvelope("Falha em " + operation + ": <senha xsi:type=\"xsd:string\">Xyzzy-S3nh@&amp;&lt;7&gt;</senha> "
                         "senha Xyzzy-S3nh@&<7> recusada");
  };
  std::vector<std::string> outputs;
  for (const std::string version : {"001", "002"}) {
    for (const int round : {0, 1, 2}) {
      if (round == 0) SetAllAnswers(service, Form::kInline);
      if (round == 1) {
        for (const FunctionCase& c : FunctionCases()) service.Set(c.operation, quoting_fault(c.operation), 500);
      }
      Configure(round == 2 ? "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/" : service.BaseUrl(), version);
      for (const FunctionCase& c : FunctionCases()) {
        const std::string response = Serve(Request(c.function));
        EXPECT_FALSE(response.empty());
        outputs.push_back(response);
        outputs.push_back(StatusText());
      }
    }
  }
  outputs.push_back(TraceLog());
  for (const std::string& text : outputs) {
    EXPECT_FALSE(Contains(text, kPasswordMark)) << text;
    EXPECT_FALSE(Contains(text, "pw-from-request")) << text;
  }
  EXPECT_TRUE(Contains(TraceLog(), "Falha em executarSolicitacao: <senha xsi:type=\"xsd:string\">********</senha> senha ******** recusada"));
  // What the service received: the password once, as the senha of in1, every call.
  const auto received = service.Requests();
  // The settings file keeps it where the administrator put it, and nowhere else.
  EXPECT_EQ(Ini().find(kPasswordMark), Ini().rfind(kPasswordMark));
  EXPECT_TRUE(Contains(Ini(), std::string("Acesso=") + kPassword));
  // Two rounds reached the service: 3 calls under version 001, 5 under 002, each time.
  ASSERT_EQ(received.size(), 16u);
  for (const ReceivedRequest& r : received) {
    const std::string escaped = "Xyzzy-S3nh@&amp;&lt;7&gt;";
    EXPECT_EQ(r.body.find(escaped), r.body.rfind(escaped));
    EXPECT_TRUE(Contains(r.body, "<senha xsi:type=\"xsd:string\">" + escaped + "</senha>")) << r.body;
  }
}

}  // namespace
}  // namespace travix::testing

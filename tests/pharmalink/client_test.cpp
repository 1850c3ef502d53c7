// SPDX-License-Identifier: Apache-2.0
// Network 05 end to end: request files through the real cycle, the real SOAP runtime and a fake
// concentrator on a loopback peer, for every function: the arguments and payloads sent, the
// answers translated into responses, the failures, the WSDL mode, HTTPS and the password.
#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>

#include "exchange/config.h"
#include "exchange/exchange_file.h"
#include "pl_support.h"
#include "platform/codepage.h"
#include "support/wine.h"

namespace travix::testing {
namespace {

using Lines = std::vector<std::string>;
using Args = std::vector<std::pair<std::string, std::string>>;

// Expected in 030-000 together with code -999110: for an answer that is missing, empty or blank,
// and for a function code that network 05 does not have. Both cases must show the same text.
const std::string kNoConnection = "Erro na Solicitacao. Sem Conexao ou Servidor Fora do Ar";
// The operator's password for CNA: easy to find wherever it might leak, and full of characters
// that are escaped on the way.
const std::string kPassword = "Xyzzy-S3nh@&<7>\"'";
// The start of the password that XML escaping leaves unchanged. One search for it finds the
// password raw, escaped once or escaped twice, which a search for the whole of kPassword would
// not.
const std::string kPasswordMark = "Xyzzy";

// The value expected in 001-001 of a response. It replaces what the request sent there: the sample
// request sends 999, and a request without the line still gets one.
std::string Handle() { return std::to_string(platform::Current().WindowHandle()); }

// ---- the request ------------------------------------------------------------------------------

Lines Request(const std::string& function, Lines extra = {}) {
  // The values differ from those in kHeader, so a response shows where each value came from:
  // 012-000 goes out as 777 and comes back as 555. A 902 line opens a product and the lines after
  // it fill it, so the second product has a quantity but no prices, code or description. 901-000=9
  // deliberately disagrees with the two products, and 700-001 and 001-010 must not reach the
  // response.
  Lines lines = {"000-000=05",
                 "000-001=" + function,
                 "001-000=1",
                 "001-001=999",
                 "001-002=X2",
                 "001-003=X3",
                 "001-004=TERM01",
                 "001-010=002",
                 "002-000=4321",
                 "009-000=77",
                 "012-000=777",
                 "013-000=AUT-0",
                 "022-000=20241214",
                 "023-000=101502",
                 "040-000=PRJ1",
                 "040-001=P-1",
                 "090-000=12345678000199",
                 "090-001=Loja 1",
                 "090-002=operador",
                 "090-003=" + kPassword,
                 "090-004=11122233344",
                 "090-005=Maria",
                 "090-006=AUTH-KEY",
                 "090-053=12345678901",
                 "090-500=SP",
                 "090-501=12345",
                 "090-502=20240301",
                 "090-503=CRM",
                 "700-001=not read",
                 "901-000=9",
                 "902-001=7891000000011",
                 "905-001=2000",
                 "910-001=12500",
                 "911-001=10000",
                 "920-001=COD1",
                 "922-001=Dipirona & <cia>",
                 "902-002=7891000000028",
                 "905-002=1500"};
  // Extra lines go after the sample's, so a key given again stands later than the sample's own
  // line, and each further 902 line with a value adds a product to the two already there.
  lines.insert(lines.end(), extra.begin(), extra.end());
  return lines;
}

// Built from 090-000, 001-004 and 090-006. The sample request also carries a user and a password,
// so comparing with this text proves that they are left out for functions other than CNA.
const std::string kIdentifica =
    "<identifica><cnpj>12345678000199</cnpj><terminal>TERM01</terminal><autentica>AUTH-KEY</autentica></identifica>";
// The password is escaped here once, as content of pass_user. The whole text then travels as the
// content of cIdentifica and is escaped again on the wire; the fake service's arguments are
// compared after that outer layer has been removed.
const std::string kIdentificaCna =
    "<identifica><cnpj>12345678000199</cnpj><terminal>TERM01</terminal><autentica>AUTH-KEY</autentica>"
    "<usuario>operador</usuario><pass_user>Xyzzy-S3nh@&amp;&lt;7&gt;&quot;&apos;</pass_user></identifica>";
// Quantities arrive in thousandths and are sent in units with a decimal comma: 2000 becomes 2 and
// 1500 becomes 1,5. Prices lose their last digit: 12500 becomes 1250. The second product has no
// price, code or description lines, and its elements are sent empty, not left out.
const std::string kProdutos =
    "<produtos><produto><ean>7891000000011</ean><qtdade>2</qtdade><prc_bruto>1250</prc_bruto>"
    "<prc_liquido>1000</prc_liquido><codigo>COD1</codigo><descricao>Dipirona &amp; &lt;cia&gt;</descricao></produto>"
    "<produto><ean>7891000000028</ean><qtdade>1,5</qtdade><prc_bruto></prc_bruto><prc_liquido></prc_liquido>"
    "<codigo></codigo><descricao></descricao></produto></produtos>";
// Taken from 090-503, 090-500 and 090-501, in that order. The date in 090-502 is in the request
// too but has no place in this block.
const std::string kDados =
    "<dados><tipo_prescritor>CRM</tipo_prescritor><uf_prescritor>SP</uf_prescritor><num_prescritor>12345</num_prescritor></dados>";

// The arguments shared by most functions, in the order they must be sent, since the comparison is
// of whole vectors. The timestamp puts the day first: 022-000=20241214 and 023-000=101502 give
// 14122024101502. cCartao is empty because the 11 digits of 090-053 count as a CPF; nNSU_host is
// the request's 012-000.
Args Common(const std::string& identifica = kIdentifica) {
  return {{"cIdentifica", identifica}, {"cProjeto", "PRJ1"}, {"cTimestamp", "14122024101502"},
          {"cCartao", ""},             {"nCPF", "12345678901"}, {"nNSU_host", "777"}};
}
// Takes its first argument by value, so the caller's list stays as it was. The additions go last,
// which is where the operations expect their payload arguments.
Args With(Args args, const Args& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// ---- the answers ------------------------------------------------------------------------------

const std::string kHeader =
    "<header><operadora>OP</operadora><status>00</status><instrucoes>Transacao aprovada</instrucoes>"
    "<nsu_host>555</nsu_host><autorizacao>A1</autorizacao><empresa>EMP</empresa><modalidade>MOD</modalidade>"
    "<timestamp>x</timestamp></header>";

// Every leaf has a value that can be told apart in the response, and n goes into the EAN, code and
// description so that two products cannot be confused. The elements stand in a different order
// from the response keys, which makes the sorting in ProductLines a real check.
std::string Produto(int n) {
  const std::string s = std::to_string(n);
  return "<produto><ean>789" + s + "</ean><prc_bruto>1250</prc_bruto><qtdade>2</qtdade><codigo>C" + s +
         "</codigo><descricao>Item " + s + "</descricao><prc_liquido>1000</prc_liquido><prc_receber>5</prc_receber>"
         "<desconto>0</desconto><status_prod>00</status_prod><mens_prod>ok</mens_prod></produto>";
}

// The product lines of Produto(n) in the response, in their sorted order.
Lines ProductLines(int n) {
  // The product number is padded to three digits, so 1 gives the key 902-001. The buffer holds up
  // to seven digits and the terminating zero.
  char number[8];
  std::snprintf(number, sizeof number, "%03d", n);
  const std::string k = number, s = std::to_string(n);
  // The scaling of the request runs backwards here: quantity 2 becomes 2000 and price 1250 becomes
  // 12500. Small amounts are filled up to four digits, so prc_receber 5 gives 0050 and desconto 0
  // gives 0000. The status and message of the product land in 999 and 921.
  return {"902-" + k + "=789" + s, "905-" + k + "=2000",  "909-" + k + "=0000", "910-" + k + "=12500",
          "911-" + k + "=10000",   "912-" + k + "=0050",  "920-" + k + "=C" + s,  "921-" + k + "=ok",
          "922-" + k + "=Item " + s, "999-" + k + "=00"};
}

// One row of the table behind the end-to-end run: what is called, the arguments in their exact
// order, the answer given, and the parts of the response that depend on the function.
// ExpectedResponse supplies the rest.
struct FunctionCase {
  const char* function;
  const char* operation;
  Args args;
  std::string answer;
  // The answer's lines of the response: those after 013-000 up to 030-000 (receipt lines),
  // those after 090-503 (extra lines, 901-000 and product lines), and 090-005.
  Lines receipt, tail;
  // The default is the request's own 090-005, which stays unless the function takes the name from
  // the answer. Of the rows below only ELE does; AUT gets a nome element too, but keeps Maria and
  // passes the element on as a raw line.
  std::string name = "Maria";
};

// EPR and INC call the same operation, and the run over all functions registers every answer
// before its first request, so the later row's answer serves both. Their answers must stay
// identical; a change to one alone would make EPR be checked against INC's answer.
std::vector<FunctionCase> FunctionCases() {
  const std::string produtos = "<produtos>" + Produto(1) + Produto(2) + "</produtos>";
  // Elements without a key of their own become raw lines: the element's name, a bar, then the text
  // after the equals sign. In the answer these two follow the products, yet in the response they
  // come before 901-000 and the product lines.
  Lines aut_tail = {"700-005=EMP", "700-006=MOD", "outro|=x", "nome|=ignored", "901-000=2"};
  // The products follow the count in number order, each one's lines together: all of 001 and then
  // all of 002, not every 902 line first.
  for (int n : {1, 2}) {
    const Lines p = ProductLines(n);
    aut_tail.insert(aut_tail.end(), p.begin(), p.end());
  }
  // Every answer opens with kHeader, so each tail starts with 700-005 and 700-006. The rows then
  // differ in what they show: in a raw line, an enclosing element adds a blank and an attribute
  // adds its value, as in "portador|plano| 7=Ouro"; a blank receipt line is dropped; a receipt
  // line may itself contain an equals sign; and descricao gives 922-000 for CNC but nothing for
  // CNF.
  return {
      {"ELE", "WS_Eleg_Portador",
       {{"cIdentifica", kIdentifica}, {"cProjeto", "PRJ1"}, {"cTimestamp", "14122024101502"}, {"cCartao", ""},
        {"nCPF", "12345678901"}, {"cCanal", ""}},
       "<eleg>" + kHeader + "<portador><nome>Jose da Silva</nome><exige_crm>S</exige_crm><plano id=\"7\">Ouro</plano></portador></eleg>",
       {}, {"700-005=EMP", "700-006=MOD", "700-007=S", "portador|plano| 7=Ouro"}, "Jose da Silva"},
      {"AUT", "WS_Efet_Transac", With(Common(), {{"cDadosProd", kProdutos}}),
       "<resposta>" + kHeader + produtos + "<outro>x</outro><nome>ignored</nome></resposta>", {},
       aut_tail},
      {"EPR", "WS_Efet_Cancel", With(Common(), {{"cDadosProd", kProdutos}}),
       "<resposta>" + kHeader + "<produtos>" + Produto(1) + "</produtos></resposta>", {},
       [] {
         // The same answer as for INC, but here the product elements are translated into keyed
         // lines. The lambda is called on the spot, because the list needs the result of
         // ProductLines.
         Lines t = {"700-005=EMP", "700-006=MOD", "901-000=1"};
         const Lines p = ProductLines(1);
         t.insert(t.end(), p.begin(), p.end());
         return t;
       }()},
      {"CNF", "WS_Fech_Transac", With(Common(), {{"nDocFiscal", "4321"}, {"cDadosComplemen", kDados}}),
       "<resposta>" + kHeader + "<cupom><linha>LINHA 1</linha><linha>  </linha><linha>LINHA=2</linha></cupom>"
       "<descricao>d</descricao><outro>x</outro></resposta>",
       {"029-000=LINHA 1", "029-000=LINHA=2"}, {"700-005=EMP", "700-006=MOD"}},
      {"CFR", "WS_Conf_Transac", Common(),
       "<resposta>" + kHeader + "<total><prc_bruto>1250</prc_bruto><prc_receber>1000</prc_receber>"
       "<desconto>250</desconto><outro>x</outro></total></resposta>",
       {}, {"700-005=EMP", "700-006=MOD", "700-001=1250", "700-002=1000", "700-003=250"}},
      {"NCN", "WS_Anul_Transac", Common(), "<resposta>" + kHeader + "<motivo>cancelada</motivo></resposta>", {},
       {"700-005=EMP", "700-006=MOD", "motivo|=cancelada"}},
      {"INC", "WS_Efet_Cancel", With(Common(), {{"cDadosProd", kProdutos}}),
       "<resposta>" + kHeader + "<produtos>" + Produto(1) + "</produtos></resposta>", {},
       [] {
         // For INC product elements are raw lines (the two enclosing elements, without attributes,
         // give two blanks), codigo and descricao nothing; the product count still grows.
         Lines t = {"700-005=EMP", "700-006=MOD"};
         // These keep the order of the elements in the answer, unlike the keyed lines, which are
         // sorted. The values are also passed on as they came: 1250 stays 1250 and is not scaled
         // to 12500.
         for (const char* leaf : {"ean|  =7891", "prc_bruto|  =1250", "qtdade|  =2", "prc_liquido|  =1000",
                                  "prc_receber|  =5", "desconto|  =0", "status_prod|  =00", "mens_prod|  =ok"}) {
           t.push_back(std::string("produtos|produto|") + leaf);
         }
         t.push_back("901-000=1");
         return t;
       }()},
      {"CNC", "WS_Fech_Cancel", Common(),
       "<resposta>" + kHeader + "<linha>ESTORNO</linha><descricao>Item 1</descricao></resposta>",
       {"029-000=ESTORNO"}, {"700-005=EMP", "700-006=MOD", "922-000=Item 1"}},
      {"CNA", "WS_Conf_Cancel", Common(kIdentificaCna), "<resposta>" + kHeader + "<fim>1</fim></resposta>", {},
       {"700-005=EMP", "700-006=MOD", "fim|=1"}},
      {"NCA", "WS_Anul_Cancel", Common(), "<resposta>" + kHeader + "</resposta>", {}, {"700-005=EMP", "700-006=MOD"}},
      {"PJT", "WS_Busc_Projetos", {{"cIdentifica", kIdentifica}},
       "<projetos>" + kHeader + "<projeto><idcadastro>10</idcadastro><idProjeto>20</idProjeto><codigo>P1</codigo>"
       "<descricao>Projeto 1</descricao><extra>e</extra></projeto></projetos>",
       {},
       {"700-005=EMP", "700-006=MOD", "700-001=10", "700-002=20", "700-003=P1", "700-004=Projeto 1",
        "projeto|extra| =e"}},
  };
}

// The response: the request's values with the answer's code, message, NSU and authorisation.
Lines ExpectedResponse(const FunctionCase& c) {
  // Replaced by the answer: 009-000 from 77 to 00, 012-000 from 777 to 555 and 013-000 from AUT-0
  // to A1. The request's 001-010 has no line here, so its appearance in a response would fail the
  // comparison.
  Lines lines = {"000-000=05",  "000-001=" + std::string(c.function), "001-000=1", "001-001=" + Handle(),
                 "001-002=X2",  "001-003=X3", "001-004=TERM01", "002-000=4321", "009-000=00", "012-000=555",
                 "013-000=A1",  "022-000=20241214", "023-000=101502"};
  // Receipt lines carry the key 029-000 and therefore belong between 023-000 and 030-000. For
  // functions without a receipt the list is empty and nothing is inserted.
  lines.insert(lines.end(), c.receipt.begin(), c.receipt.end());
  // 030-000 is the answer's instrucoes. Of the request's 090 lines, 090-003 is missing on purpose:
  // the password must not be echoed, not even to the point of sale that sent it.
  const Lines middle = {"030-000=Transacao aprovada", "040-000=PRJ1", "040-001=P-1", "090-000=12345678000199",
                        "090-001=Loja 1", "090-002=operador", "090-004=11122233344", "090-005=" + c.name,
                        "090-006=AUTH-KEY", "090-053=12345678901", "090-500=SP", "090-501=12345",
                        "090-502=20240301", "090-503=CRM"};
  lines.insert(lines.end(), middle.begin(), middle.end());
  lines.insert(lines.end(), c.tail.begin(), c.tail.end());
  return lines;
}

// ---- every function -----------------------------------------------------------------------------

TEST_F(PharmaLinkTest, EveryFunctionCallsItsOperationAndAnswers) {
  FakeConcentrador service;
  // All answers are in place before the first request, so a function that called the wrong
  // operation would still get an answer and be caught by the comparison of names below, not by a
  // failure of the service.
  for (const FunctionCase& c : FunctionCases()) service.SetResult(c.operation, c.answer);
  Configure(service.BaseUrl());
  std::size_t calls = 0;
  for (const FunctionCase& c : FunctionCases()) {
    const Lines response = ResponseLines(Request(c.function));
    const auto received = service.Calls();
    // The service keeps its calls across the loop, so the count must grow by exactly one for each
    // function. The check is fatal because the lines below read the last call, which would
    // otherwise belong to another function.
    ASSERT_EQ(received.size(), ++calls) << c.function;
    const LiteralCall& call = received.back();
    EXPECT_EQ(call.path, kServicePath) << c.function;
    EXPECT_EQ(call.operation, c.operation) << c.function;
    EXPECT_EQ(call.ns, kNs) << c.function;
    // The action is the namespace followed directly by the operation, in quotes. The namespace has
    // to end with its own slash, as none is added between them.
    EXPECT_EQ(call.soap_action, "\"" + std::string(kNs) + c.operation + "\"") << c.function;
    EXPECT_EQ(call.args, c.args) << c.function;
    // Whole responses are compared, so a line too many or in the wrong place fails as surely as a
    // wrong value.
    EXPECT_EQ(response, ExpectedResponse(c)) << c.function;
    // Status lines may report a problem even where the response looks right, so they are checked
    // for the word as well.
    EXPECT_FALSE(Contains(StatusText(), "Erro")) << c.function << "\n" << StatusText();
  }
}

TEST_F(PharmaLinkTest, AnAuthorisationShowsItsProgressTracesAndFillsTheSection) {
  FakeConcentrador service;
  service.SetResult("WS_Efet_Transac", "<r><status>00</status></r>");
  Configure(service.BaseUrl());
  ASSERT_FALSE(Serve(Request("AUT")).empty());
  // The texts are single-byte, with E7 for the c with cedilla. The literals are broken before "es"
  // because a hexadecimal escape takes every hex digit that follows: without the break, the e
  // would become part of \xF5.
  EXPECT_EQ(StatusText(),
            "Verificando Arquivo de Solicita\xE7\xE3o...\nVerificando PBM...\nPharmaLink\n"
            "Verificando Informa\xE7\xF5" "es...\n> Solicitando Informa\xE7\xF5" "es (Aguarde)...\n< Retorno\n");
  // The keys one call leaves in the section, in file order. Optional settings such as the proxy
  // and the namespace are not written as defaults.
  EXPECT_EQ(SectionKeys(kSection), (Lines{"URL", "Versao", "Porta", "Servico", "Tipo de Conexao"}));
  const std::string log = TraceLog();
  const auto ws = log.find("SOLICITA-WS: \r\n   <?xml");
  ASSERT_NE(ws, std::string::npos) << log;
  // Cuts out the one line of XML. The label takes 13 characters, its line end 2 and the indent 3,
  // so the search starts 18 further on, at the XML itself; started at the label, it would stop at
  // the label's own line end.
  const std::string entry = log.substr(ws, log.find("\r\n", ws + 18) - ws);
  // The payload inside the argument is escaped, which shows that it travels as text and not as
  // child elements of cIdentifica.
  EXPECT_TRUE(Contains(entry, "<WS_Efet_Transac xmlns=\"http://tempuri.org/\"><cIdentifica>&lt;identifica&gt;"))
      << entry;
  EXPECT_TRUE(Contains(log, "] RESPOSTA-WS: \r\n<r><status>00</status></r>\r\n")) << log;
  EXPECT_TRUE(Contains(log, "RESPOSTA-AP: (")) << log;
}

// A read-only settings file that already holds every value a call writes back serves as usual.
TEST_F(PharmaLinkTest, AReadOnlySettingsFileThatHoldsEveryValueServes) {
  FakeConcentrador service;
  service.SetResult("WS_Efet_Transac", "<r><status>00</status></r>");
  Configure(service.BaseUrl());
  ASSERT_EQ(ValueOf(ResponseLines(Request("AUT")), "009-000"), "00");  // writes the section's defaults
  // Taken after the first request, when the defaults are already in the file. From here on the
  // bytes must not change.
  const std::string before = Ini();
  root.SetReadOnly(Config().ini_file, true);
  for (int i = 0; i < 2; ++i) {
    // With the earlier response gone, whatever is read next was written in this round and cannot
    // be the success of the one before.
    std::remove(root.Native(Config().response_folder + "intpos.001").c_str());
    const Lines response = ResponseLines(Request("AUT"));
    EXPECT_EQ(ValueOf(response, "009-000"), "00") << StatusText();
  }
  // One call that filled the section and two with the file read-only.
  EXPECT_EQ(service.Calls().size(), 3u);
  EXPECT_EQ(Ini(), before);
  // A value that must change (written back without its blanks) still fails the request, before any call.
  root.SetReadOnly(Config().ini_file, false);
  // The surrounding blanks are the point: the setting is written back trimmed, so the stored value
  // differs and the file has to be written, which the read-only mark prevents.
  SetSetting("PharmaLink", "Servico", " concentrador/concentrador.asmx ");
  root.SetReadOnly(Config().ini_file, true);
  std::remove(root.Native(Config().response_folder + "intpos.001").c_str());
  const Lines response = ResponseLines(Request("AUT"));
  EXPECT_EQ(ValueOf(response, "030-000"), "Unable to write to " + Config().ini_file);
  // Still three: the failure to write comes before the request goes out, so the service has not
  // authorised anything the point of sale does not know of.
  EXPECT_EQ(service.Calls().size(), 3u);
  root.SetReadOnly(Config().ini_file, false);
}

// ---- the request's arguments and payloads -------------------------------------------------------

TEST_F(PharmaLinkTest, RequestLinesMapOntoTheArguments) {
  FakeConcentrador service;
  // The answers carry no status because only what was sent matters here; the responses are not
  // looked at.
  for (const FunctionCase& c : FunctionCases()) service.SetResult(c.operation, "<r/>");
  Configure(service.BaseUrl());
  // Each row sends only its own lines, not the sample request, since several rows depend on a key
  // being absent. An absent key and an empty one differ: without 001-004 there is no terminal
  // element, while "001-004=" sends an empty one.
  const struct {
    const char* what;
    const char* function;
    // Keys are trimmed, but values depend on their use: " k " keeps its blanks inside autentica,
    // while 002-000= 55 is sent as 55. A value ends at a second equals sign, so 090-006=a=b sends
    // a. In prices, 4590 becomes 459, and 1,5 becomes 000.
    Lines lines;  // after 000-000 and 000-001
    // Arguments not named here are left unchecked. The marker for an absent value is a question
    // mark: with neither date nor time, cTimestamp is two of them, while 2024 with an empty time
    // gives just 2024. Numeric arguments fall back to 0, so 12a gives 0, and a CPF loses its
    // leading zero: 01122233344 goes out as 1122233344.
    Args expected;  // arguments that must be sent so
  } cases[] = {
      {"a function code in lower case", "aut", {"902-001=1"},
       {{"cDadosProd", "<produtos><produto><ean>1</ean><qtdade></qtdade><prc_bruto></prc_bruto><prc_liquido></prc_liquido>"
                       "<codigo></codigo><descricao></descricao></produto></produtos>"}}},
      {"quantity in units, prices in hundredths", "AUT", {"902-001=1", "905-001=3000", "910-001=4590", "911-001=1,5"},
       {{"cDadosProd", "<produtos><produto><ean>1</ean><qtdade>3</qtdade><prc_bruto>459</prc_bruto><prc_liquido>000</prc_liquido>"
                       "<codigo></codigo><descricao></descricao></produto></produtos>"}}},
      {"two 902 lines, the first empty: one product, the second value wins", "EPR", {"902-001=", "902-002=22"},
       {{"cDadosProd", "<produtos><produto><ean>22</ean><qtdade></qtdade><prc_bruto></prc_bruto><prc_liquido></prc_liquido>"
                       "<codigo></codigo><descricao></descricao></produto></produtos>"}}},
      {"product lines before any 902 line are ignored", "INC", {"905-001=1000", "922-001=x", "902-001=5"},
       {{"cDadosProd", "<produtos><produto><ean>5</ean><qtdade></qtdade><prc_bruto></prc_bruto><prc_liquido></prc_liquido>"
                       "<codigo></codigo><descricao></descricao></produto></produtos>"}}},
      {"no product lines: an empty list", "AUT", {}, {{"cDadosProd", "<produtos></produtos>"}}},
      {"a CPF with dots and dash travels as the card", "CFR", {"090-053= 111.222.333-44 "},
       {{"cCartao", "111.222.333-44"}, {"nCPF", "0"}}},
      {"a CPF of 11 digits", "CFR", {"090-053=01122233344"}, {{"cCartao", ""}, {"nCPF", "1122233344"}}},
      {"no 090-053: CPF 0; no 040-000: the project is the marker", "NCN", {},
       {{"cProjeto", "?"}, {"cCartao", ""}, {"nCPF", "0"}, {"nNSU_host", "0"}, {"cTimestamp", "??"}}},
      {"a short date and NSU that is no number", "CNC", {"022-000=2024", "023-000=", "012-000=12a"},
       {{"cTimestamp", "2024"}, {"nNSU_host", "0"}}},
      {"a CNF without 090-503 sends no prescriber block", "CNF", {"090-500=SP", "090-501=1", "002-000= 55 "},
       {{"nDocFiscal", "55"}, {"cDadosComplemen", ""}}},
      {"the prescriber block needs present values", "CNF", {"090-500=SP", "090-501=1", "090-503= "},
       {{"cDadosComplemen", ""}}},
      {"cnpj exactly the marker is left out; an empty value is written empty", "PJT",
       {"090-000=?", "001-004=", "090-006=a=b"},
       {{"cIdentifica", "<identifica><terminal></terminal><autentica>a</autentica></identifica>"}}},
      {"blanks around keys; comment lines and unknown keys ignored", "ELE",
       {" 090-000 =1", ";090-006=no", "090-999=x", "090-006= k "},
       {{"cIdentifica", "<identifica><cnpj>1</cnpj><autentica> k </autentica></identifica>"}}},
      {"credentials only for CNA, even when the request carries them", "NCA", {"090-002=u", "090-003=p"},
       {{"cIdentifica", "<identifica></identifica>"}}},
      {"CNA with an empty password and no user", "CNA", {"090-003="},
       {{"cIdentifica", "<identifica><pass_user></pass_user></identifica>"}}},
  };
  std::size_t calls = 0;
  for (const auto& c : cases) {
    Lines request = {"000-000=05", std::string("000-001=") + c.function};
    request.insert(request.end(), c.lines.begin(), c.lines.end());
    Serve(request);
    const auto received = service.Calls();
    // Every row must reach the service exactly once, even those with hardly any data: missing
    // values alter the arguments but do not hold back the call.
    ASSERT_EQ(received.size(), ++calls) << c.what;
    for (const auto& [name, value] : c.expected) EXPECT_EQ(received.back().Arg(name), value) << c.what << ": " << name;
  }
}

// ---- failures of the call -------------------------------------------------------------------------

// The envelope of `operation` whose Result holds an answer document as elements, not as text.
std::string ElementsResultEnvelope(const std::string& operation) {
  // The answer goes in after the envelope is built, because text handed to ResultEnvelope arrives
  // as text and would not become elements. The placeholder must be the first @ in the envelope, as
  // that is the one replaced.
  std::string envelope = ResultEnvelope(operation, "@");
  envelope.replace(envelope.find('@'), 1, "<r><status>00</status><instrucoes>ok</instrucoes></r>");
  return envelope;
}

TEST_F(PharmaLinkTest, AnswersThatAreNoTranslationEndWithTheirCodes) {
  FakeConcentrador service;
  Configure(service.BaseUrl());
  // Three outcomes are kept apart: -999110 when there is no text to translate, -999115 when the
  // text is not XML, and -999901 when the call fails or the translation breaks off. Only the
  // failed calls have a trace entry.
  const struct {
    const char* what;
    std::string envelope;
    int status;
    const char* code;
    // The position in the message for the surplus end tag counts from 1: the well-formed part,
    // from <r> to </r>, is 26 characters long, so the extra tag starts at 27. In the fault's text
    // the line break becomes a bar and the equals sign an arrow, which keeps the value on one line
    // of the form key=value.
    std::string message;  // 030-000
    const char* status_line;  // the last status line
    // Also tells the loop which kind of row it has: left empty, the call itself must have
    // succeeded; filled in, it must have failed.
    const char* trace = "";   // after the failure's "[FNCENVIAR]: " entry and the message
  } cases[] = {
      {"empty answer", ResultEnvelope("WS_Conf_Transac", ""), 200, "-999110", kNoConnection, "Sem Resposta"},
      {"no Result element", NullResultEnvelope("WS_Conf_Transac"), 200, "-999110", kNoConnection, "Sem Resposta"},
      {"blank answer", ResultEnvelope("WS_Conf_Transac", " \r\n\t "), 200, "-999110", kNoConnection, "Sem Resposta"},
      {"not XML", ResultEnvelope("WS_Conf_Transac", "Servico fora do ar"), 200, "-999115",
       "[PRCTRADUZMSG-XML]: Servico fora do ar", "< Retorno"},
      {"no closing bracket", ResultEnvelope("WS_Conf_Transac", "<status"), 200, "-999115",
       "[PRCTRADUZMSG-XML]: <status", "< Retorno"},
      {"an end tag too many", ResultEnvelope("WS_Conf_Transac", "<r><status>00</status></r></r>"), 200, "-999901",
       "[PRCTRADUZMSG]: XML inv\xE1lido: tag de fechamento sem elemento aberto na posi\xE7\xE3o 27",
       "Erro Desconhecido"},
      {"a result of elements, not text", ElementsResultEnvelope("WS_Conf_Transac"), 200, "-999901",
       "Resposta do servidor ilegivel: nao e a resposta esperada do servico",
       "   Resposta do servidor ilegivel: nao e a resposta esperada do servico",
       " [The service's answer holds elements in WS_Conf_TransacResult, where a text was expected]"},
      // The service's own fault text is its word to the point of sale: passed on, no detail added.
      {"SOAP fault", FaultEnvelope("Servidor indispon\xEDvel\r\nTente=depois"), 500, "-999901",
       "Servidor indispon\xEDvel|Tente->depois", "*** Erro na Solicita\xE7\xE3o ***", "Servidor indispon\xEDvel"},
      {"HTTP error", "<html>down</html>", 503, "-999901", "Servidor respondeu com erro HTTP 503",
       "   Servidor respondeu com erro HTTP 503", "Servidor respondeu com erro HTTP 503 [HTTP error 503 (Service Unavailable)]"},
  };
  for (const auto& c : cases) {
    service.SetEnvelope("WS_Conf_Transac", c.envelope, c.status);
    // The fake clock gathers pauses across rows, so it is emptied to make the check below concern
    // this row alone.
    clock.sleeps.clear();
    const Lines response = ResponseLines(Request("CFR"));
    EXPECT_EQ(ValueOf(response, "009-000"), c.code) << c.what;
    EXPECT_EQ(ValueOf(response, "030-000"), c.message) << c.what;
    EXPECT_TRUE(StatusText().ends_with(std::string(c.status_line) + "\n")) << c.what << "\n" << StatusText();
    EXPECT_EQ(ValueOf(response, "013-000"), "AUT-0") << c.what;  // the request's, not the answer's
    const bool failed_call = Contains(StatusText(), "*** Erro na Solicita\xE7\xE3o ***\n");
    EXPECT_EQ(failed_call, *c.trace != '\0') << c.what;
    // A failed call pauses once, for 50 on the fake clock. An answer that arrived but could not be
    // translated causes no pause.
    EXPECT_EQ(clock.sleeps, failed_call ? std::vector<std::uint32_t>{50} : std::vector<std::uint32_t>{}) << c.what;
    if (failed_call) {
      // A trace that starts with a blank and a bracket is a detail added to the message shown to
      // the staff, so the two are joined. Otherwise it is the whole text to look for, as with the
      // fault, where only the first line is given.
      const std::string entry = std::string(c.trace).starts_with(" [") ? c.message + c.trace : std::string(c.trace);
      EXPECT_TRUE(Contains(TraceLog(), "[FNCENVIAR]: \r\n   " + entry)) << c.what << "\n" << TraceLog();
    }
  }
}

TEST_F(PharmaLinkTest, AnUnknownFunctionCallsNothing) {
  FakeConcentrador service;
  Configure(service.BaseUrl());
  // Three letters or not: network 05 never puts the code into a settings key, so any code outside
  // its functions is looked up, found wanting, and answered with the preset.
  for (const char* code : {"XYZ", "AUTO", "A1", "AU T", "000-001", "A"}) {
    // A short request makes the echo easy to see: besides the code, 090-053 is the only value
    // sent, and it must come back although no call was made.
    const Lines response = ResponseLines({"000-000=05", std::string("000-001=") + code, "090-053=1"});
    EXPECT_TRUE(service.Requests().empty()) << code;
    EXPECT_EQ(response, (Lines{"000-000=05", std::string("000-001=") + code, "001-001=" + Handle(),
                               "009-000=-999110", "030-000=" + kNoConnection, "090-053=1"}))
        << code;
    // The progress ends as it does after an empty answer, so the staff see the same lines whether
    // the service was silent or was never asked.
    EXPECT_TRUE(StatusText().ends_with("< Retorno\nSem Resposta\n")) << code << "\n" << StatusText();
    EXPECT_FALSE(Contains(TraceLog(), "SOLICITA-WS")) << code;
  }
}

TEST_F(PharmaLinkTest, AnUnreachableServiceIsAFailedCall) {
  // Nothing listens on this port, so the connection is refused at once and no time limit comes
  // into play.
  Configure("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/");
  const Lines response = ResponseLines(Request("NCA"));
  // The staff read what happened in Portuguese; the trace keeps the transport's own words.
  const std::string message = "Conexao recusada pelo servidor (servico fora do ar ou porta errada)";
  EXPECT_EQ(ValueOf(response, "009-000"), "-999901");
  EXPECT_EQ(ValueOf(response, "030-000"), message);
  EXPECT_TRUE(StatusText().ends_with("*** Erro na Solicita\xE7\xE3o ***\n   " + message + "\n")) << StatusText();
  // The trace adds the address in brackets after the message. The port is left out of the
  // comparison because it changes from run to run.
  EXPECT_TRUE(Contains(TraceLog(), "[FNCENVIAR]: \r\n   " + message + " [HTTP request to http://127.0.0.1:")) << TraceLog();
  EXPECT_TRUE(Contains(TraceLog(), "/concentrador/concentrador.asmx failed: ")) << TraceLog();
}

TEST_F(PharmaLinkTest, DefaultSettingsGoStraightToTheServicePathThroughTheProxy) {
  // A fresh section: the default host through a configured proxy, no WSDL fetched.
  FakeConcentrador proxy;
  // The fake service plays the proxy and answers by itself. Configure is not called, so the
  // section holds nothing but the two proxy settings.
  proxy.SetResult("WS_Busc_Projetos", "<r><status>00</status></r>");
  SetSetting(kSection, "Proxy", "127.0.0.1");
  SetSetting(kSection, "Proxy Porta", std::to_string(proxy.port()));
  const Lines response = ResponseLines({"000-000=05", "000-001=PJT"});
  EXPECT_EQ(ValueOf(response, "009-000"), "00");
  const auto received = proxy.Requests();
  // A single request, and a POST, proves that no WSDL was fetched first. The check is fatal
  // because the lines below read the first element.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  // Wine's WinHTTP writes the default port into the address it asks the proxy for: the same
  // address, the same host and path.
  const std::string expected = "http://concentrador.pharmalink.invalid/concentrador/concentrador.asmx";
  if (UnderWine() && received[0].target != expected) {
    EXPECT_EQ(received[0].target, "http://concentrador.pharmalink.invalid:80/concentrador/concentrador.asmx");
  } else {
    // The target is a complete address, as a client sends it to a proxy; sent straight to a
    // service, it would be the path alone. The name ends in .invalid, which is reserved and never
    // resolves.
    EXPECT_EQ(received[0].target, expected);
  }
}

TEST_F(PharmaLinkTest, ProxyCredentialsGoToAProxyThatAsksForThem) {
  FakeConcentrador service;
  service.SetResult("WS_Conf_Transac", "<r><status>00</status><instrucoes>ok</instrucoes></r>");
  const std::string backend = "http://127.0.0.1:" + std::to_string(service.port());
  const std::string secret = kProxySecret;
  const std::vector<ProxyCredentialCase> cases = ProxyCredentialCases();
  for (const auto& c : cases) {
    // A new proxy for every case, so its list of requests starts empty and the count below
    // concerns this case only.
    ForwardProxy proxy(backend, c.proxy_credentials);
    // A host that cannot resolve: only the proxy can reach the service.
    Configure("http://concentrador.travix.invalid/");
    SetSetting(kSection, "Proxy", "127.0.0.1");
    SetSetting(kSection, "Proxy Porta", std::to_string(proxy.port()));
    SetSetting(kSection, "Proxy Usuario", c.user);
    SetSetting(kSection, "Proxy Acesso", c.password);
    const Lines response = ResponseLines(Request("CFR"));
    EXPECT_EQ(ValueOf(response, "009-000"), c.code) << c.what;
    const auto received = proxy.Requests();
    ASSERT_EQ(received.size(), 1u) << c.what;  // sent once, never again after a 407
    EXPECT_EQ(received[0].Header("Proxy-Authorization"), c.authorization) << c.what;
    // Where the proxy refuses, its status number must appear in the message, so that the staff can
    // tell a proxy problem from one of the service.
    if (std::string(c.code) != "00") {
      EXPECT_TRUE(Contains(ValueOf(response, "030-000"), "407")) << c.what << ": " << ValueOf(response, "030-000");
    }
    // The proxy's password is in the settings file only: never in the response, trace or status.
    for (const std::string& text : {JoinExchangeLines(response), TraceLog(), StatusText()}) {
      EXPECT_FALSE(Contains(text, "Segr3do")) << c.what;
      EXPECT_FALSE(Contains(text, "bG9qYTAxOlByMHh5LVNlZ3IzZG")) << c.what;
    }
  }
  // The service outlives the loop, so this counts over all cases: two got past the proxy, and the
  // refused ones never reached the service.
  EXPECT_EQ(service.Calls().size(), 2u);
}

TEST_F(PharmaLinkTest, TheConfiguredNamespaceNamesTheOperationAndItsAction) {
  FakeConcentrador service;
  service.SetResult("WS_Busc_Projetos", "<r><status>00</status></r>");
  Configure(service.BaseUrl());
  SetSetting(kSection, "Namespace", "http://outro.exemplo/ws/");
  EXPECT_EQ(ValueOf(ResponseLines({"000-000=05", "000-001=PJT"}), "009-000"), "00");
  const auto calls = service.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].ns, "http://outro.exemplo/ws/");
  // The configured namespace must appear both in the body's element and in the action. If only one
  // of them followed the setting, the two would name different operations.
  EXPECT_EQ(calls[0].soap_action, "\"http://outro.exemplo/ws/WS_Busc_Projetos\"");
  EXPECT_TRUE(Contains(Ini(), "Namespace=http://outro.exemplo/ws/\r\n"));  // as set, not rewritten
}

// ---- WSDL mode and HTTPS --------------------------------------------------------------------------

TEST_F(PharmaLinkTest, WsdlModeCallsThePortTheWsdlNames) {
  FakeConcentrador service;
  service.serve_wsdl = true;
  service.SetResult("WS_Eleg_Portador", "<r><status>00</status><nome>Ana</nome></r>");
  // The address ends in ?WSDL, and this is what makes the client read the description first
  // instead of posting directly to the path.
  SetSetting(kSection, "URL", service.Url("/concentrador/concentrador.asmx?WSDL"));
  SetSetting(kSection, "Servico", "Concentrador");
  SetSetting(kSection, "Porta", "ConcentradorSoap");
  const Lines response = ResponseLines(Request("ELE"));
  EXPECT_EQ(ValueOf(response, "009-000"), "00");
  EXPECT_EQ(ValueOf(response, "090-005"), "Ana");
  const auto received = service.Requests();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].method, "GET");
  EXPECT_EQ(received[0].target, "/concentrador/concentrador.asmx?WSDL");
  EXPECT_EQ(received[1].method, "POST");
  // The path comes from the WSDL and differs from the one configured, so a client that merely
  // dropped the ?WSDL from its URL would fail here.
  EXPECT_EQ(received[1].path, "/wsdl/endpoint.asmx");

  // A port the WSDL does not have is a failed call, and nothing is posted.
  SetSetting(kSection, "Porta", "ConcentradorSoap12");
  const Lines failed = ResponseLines(Request("ELE"));
  EXPECT_EQ(ValueOf(failed, "009-000"), "-999901");
  EXPECT_EQ(ValueOf(failed, "030-000"),
            "WSDL do servico sem o servico, a porta ou o endereco configurados (verifique URL, Servico e Porta)");
  EXPECT_TRUE(Contains(TraceLog(), "has no port ConcentradorSoap12]")) << TraceLog();
  // Two requests from the first call and one more GET: the WSDL is fetched anew for the second
  // call, and the missing port is noticed before anything is posted.
  EXPECT_EQ(service.Requests().size(), 3u);
}

TEST_F(PharmaLinkTest, HttpsNeedsACertificateThatVerifies) {
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
  GTEST_SKIP() << "the loopback HTTPS peer needs OpenSSL, which the Windows test build has not";
#else
  TestCa ca;
  std::string key;
  const std::string cert = ca.IssueServer("pl", "IP:127.0.0.1", key);
  FakeConcentrador service(cert, key);
  service.SetResult("WS_Anul_Cancel", "<r><status>00</status><instrucoes>ok</instrucoes></r>");
  Configure(service.BaseUrl());
  ASSERT_TRUE(service.BaseUrl().starts_with("https://"));
  {
    ScopedEnv trust("SSL_CERT_FILE", ca.ca_file().c_str());
    // OpenSSL also looks for trusted certificates in this directory. It is cleared so that the
    // file of the test's own authority is the only source that matters.
    ScopedEnv dir("SSL_CERT_DIR", nullptr);
    const Lines response = ResponseLines(Request("NCA"));
    EXPECT_EQ(ValueOf(response, "009-000"), "00");
    EXPECT_EQ(ValueOf(response, "030-000"), "ok");
  }
  {
    // The same service and the same certificate as before; only the trust in its issuer is gone,
    // so the failure can only come from verification.
    ScopedEnv trust("SSL_CERT_FILE", nullptr);
    ScopedEnv dir("SSL_CERT_DIR", nullptr);
    const Lines response = ResponseLines(Request("NCA"));
    EXPECT_EQ(ValueOf(response, "009-000"), "-999901");
  }
  EXPECT_EQ(service.Requests().size(), 1u);  // the untrusted peer never got the request
#endif
}

// ---- the password ---------------------------------------------------------------------------------

TEST_F(PharmaLinkTest, TheCnaPasswordReachesOnlyThePassUserElement) {
  FakeConcentrador service;
  const std::string escaped_once = "Xyzzy-S3nh@&amp;&lt;7&gt;&quot;&apos;";
  Lines outputs;
  // Four ways for the password to come back: 0 echoes it in a translated answer, 1 quotes it in a
  // fault, 2 is an answer whose translation breaks off, and 3 has no service at all, so the
  // failure arises while the request is being sent.
  for (const int round : {0, 1, 2, 3}) {
    if (round == 0) service.SetResult("WS_Conf_Cancel", "<r><status>00</status><pass_user>" + escaped_once + "</pass_user></r>");
    // The fault quotes what it received, in each form, and the password itself.
    if (round == 1) {
      service.SetEnvelope("WS_Conf_Cancel",
                          FaultEnvelope("Falha: <cIdentifica>&lt;pass_user&gt;" + escaped_once +
                                        "&lt;/pass_user&gt;</cIdentifica> senha " + kPassword + " recusada"),
                          500);
    }
    if (round == 2) service.SetResult("WS_Conf_Cancel", "<r></r></r>");
    Configure(round == 3 ? "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/" : service.BaseUrl());
    const std::string response = Serve(Request("CNA"));
    EXPECT_FALSE(response.empty()) << round;
    outputs.push_back(response);
    outputs.push_back(StatusText());
  }
  outputs.push_back(TraceLog());
  // The trace is collected once, after the last round, as it holds the entries of all four. The
  // failing text is printed to show which output held the password.
  for (const std::string& text : outputs) EXPECT_FALSE(Contains(text, kPasswordMark)) << text;
  const std::string log = TraceLog();
  // These two keep the check above from passing merely because nothing was traced: the element and
  // the quoted text are there, with eight asterisks in place of the password.
  EXPECT_TRUE(Contains(log, "&lt;pass_user&gt;********&lt;/pass_user&gt;")) << log;
  EXPECT_TRUE(Contains(log, "senha ******** recusada")) << log;
  // What the service received, three times: the password once, in pass_user of cIdentifica.
  const auto calls = service.Calls();
  // Rounds 0 to 2; in round 3 the request goes to a closed port. The service must receive the real
  // password, since the masking is for outputs only.
  ASSERT_EQ(calls.size(), 3u);
  for (const LiteralCall& call : calls) EXPECT_EQ(call.Arg("cIdentifica"), kIdentificaCna);
  for (const ReceivedRequest& r : service.Requests()) {
    // The first and last occurrence coincide only if there is no more than one. That there is one
    // at all follows from the comparison of cIdentifica above.
    EXPECT_EQ(r.body.find("Xyzzy"), r.body.rfind("Xyzzy"));
  }
}

// ---- one request's data never reaches another's response ---------------------------------------------

TEST_F(PharmaLinkTest, AtMost999ProductsGoToTheService) {
  FakeConcentrador service;
  service.SetResult("WS_Efet_Transac", "<r>" + kHeader + "<nome>x</nome></r>");
  Configure(service.BaseUrl());
  for (const std::size_t count : {std::size_t{999}, std::size_t{1000}}) {
    SCOPED_TRACE(count);
    Lines products;  // beside the two products of every sample request
    // Starting at 2 accounts for the sample's own products: for 999 the loop adds 997. All the
    // lines use the key 902-001, which shows that products are counted by their lines and not by
    // the number in the key.
    for (std::size_t i = 2; i < count; ++i) products.push_back("902-001=" + std::to_string(7891000000000 + i));
    const std::size_t calls = service.Requests().size();
    const Lines response = ResponseLines(Request("AUT", products));
    if (count == 999) {
      EXPECT_EQ(service.Requests().size(), calls + 1);
      EXPECT_EQ(ValueOf(response, "009-000"), "00") << ValueOf(response, "030-000");
    } else {
      // Compared with the count taken before this request, since the accepted request of the first
      // round is still in the service's list.
      EXPECT_EQ(service.Requests().size(), calls);  // refused before any call
      EXPECT_EQ(ValueOf(response, "009-000"), "-999901");
      EXPECT_EQ(ValueOf(response, "030-000"), "Arquivo de Solicitacao com mais de 999 produtos");
    }
  }
}

TEST_F(PharmaLinkTest, ARefusedRequestCarriesNothingOfThePreviousOne) {
  FakeConcentrador service;
  service.SetResult("WS_Efet_Transac", "<r>" + kHeader + "<nome>x</nome><produtos>" + Produto(1) + "</produtos></r>");
  Configure(service.BaseUrl());
  // The previous customer's data covers all that could linger: a card number, an authorisation, a
  // name and a product.
  const Lines served = ResponseLines(Request("AUT", {"090-053=6000123412341234"}));
  ASSERT_EQ(ValueOf(served, "009-000"), "00");
  ASSERT_EQ(ValueOf(served, "013-000"), "A1");

  // The next customer's request lacks its function code: refused by intake, answered by network 05.
  const Lines refused = ResponseLines({"000-000=05", "090-004=99988877766"});
  // The complete response is compared, so anything left from the request before, such as A1, 555
  // or a 902 line, would show. The current request's 090-004 is not echoed either: a refusal at
  // this stage has only the network, the handle, the code and the message.
  EXPECT_EQ(refused, (Lines{"000-000=05", "001-001=" + Handle(), "009-000=-999505",
                            "030-000=Arquivo de Solicitacao Invalido"}));
  // An answer that is no XML after a served one: only this request's values.
  service.SetResult("WS_Conf_Transac", "fora");
  const Lines second = ResponseLines({"000-000=05", "000-001=CFR", "090-004=1"});
  // Unlike the refusal above, this request was accepted and sent, so its function code and its
  // 090-004 do come back. Neither 012-000 nor 013-000 may appear, as neither this request nor its
  // answer supplied one.
  EXPECT_EQ(second, (Lines{"000-000=05", "000-001=CFR", "001-001=" + Handle(), "009-000=-999115",
                           "030-000=[PRCTRADUZMSG-XML]: fora", "090-004=1"}));
}

}  // namespace
}  // namespace travix::testing

// SPDX-License-Identifier: Apache-2.0
// The network-05 client ("PharmaLink", service ConcentradorSoap): the request reader, the send
// step with its XML payloads, the answer's translation and the response writer, registered in the
// dispatch table for every layout version.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/dispatch.h"
#include "exchange/enum_names.h"
#include "exchange/layout.h"
#include "exchange/result.h"

namespace travix {

// Registers the network-05 client in the dispatch table. Called once at start-up, before the
// first cycle.
void RegisterPharmaLinkClients();

// The functions of network 05; a request names one in 000-001 without the prefix.
#define TRAVIX_TFUNCOES(X) \
  X(fncELE) X(fncAUT) X(fncEPR) X(fncCNF) X(fncCFR) X(fncNCN) X(fncINC) X(fncCNC) X(fncCNA) X(fncNCA) X(fncPJT)
TRAVIX_NAMED_ENUM(TFuncoes, TRAVIX_TFUNCOES)

// The answer elements the translation knows: for every function, for AUT and EPR, for CFR, for
// CNF and CNC, for ELE and for PJT. An element's name is the member's name without its prefix
// ("xml", and "xmlcfr" for TXMLCFR).
#define TRAVIX_TXML000(X)                                                                         \
  X(xmlheader) X(xmlautorizacao) X(xmlmodalidade) X(xmloperadora) X(xmlprojeto) X(xmltimestamp)  \
  X(xmlcnpj) X(xmlterminal) X(xmlempresa) X(xmlcodigo) X(xmldescricao) X(xmlnsu_host)          \
  X(xmlstatus) X(xmlinstrucoes)
TRAVIX_NAMED_ENUM(TXML000, TRAVIX_TXML000)
#define TRAVIX_TXMLAUT(X) \
  X(xmlean) X(xmlprc_bruto) X(xmlprc_liquido) X(xmlprc_receber) X(xmldesconto) X(xmlqtdade) X(xmlstatus_prod) X(xmlmens_prod)
TRAVIX_NAMED_ENUM(TXMLAUT, TRAVIX_TXMLAUT)
#define TRAVIX_TXMLCFR(X) X(xmlcfrprc_bruto) X(xmlcfrprc_receber) X(xmlcfrdesconto)
TRAVIX_NAMED_ENUM(TXMLCFR, TRAVIX_TXMLCFR)
#define TRAVIX_TXMLCNF(X) X(xmllinha)
TRAVIX_NAMED_ENUM(TXMLCNF, TRAVIX_TXMLCNF)
#define TRAVIX_TXMLELE(X) X(xmlnome) X(xmlexige_crm)
TRAVIX_NAMED_ENUM(TXMLELE, TRAVIX_TXMLELE)
#define TRAVIX_TXMLPJT(X) X(xmlidcadastro) X(xmlidProjeto)
TRAVIX_NAMED_ENUM(TXMLPJT, TRAVIX_TXMLPJT)

namespace pl {

// The most products the response layout can number: product lines carry the number in three
// digits. An answer with more is refused whole rather than written with cut, colliding keys (the
// same bound and text as network 00's items).
inline constexpr int kMaxProducts = static_cast<int>(kMaxResponseItems);
inline constexpr const char* kTooManyProducts = kTooManyItemsMessage;
// The most text (in bytes) the lines taken from one answer may add up to. The raw line of an
// unknown element repeats the names of all its ancestors, so a deeply nested answer could
// otherwise ask for many times its own size; no answer the service sends comes near this.
inline constexpr std::size_t kAnswerLinesBudget = 16u * 1024 * 1024;
// The most receipt and extra lines one answer may give (product lines are
// bounded apart, below). A receipt or a list of projects is a few dozen lines; an answer
// beyond this is refused whole, as one of too many products is.
inline constexpr std::size_t kMaxAnswerLines = 9999;
// The most product lines one answer may give. Every leaf of a product is a line, a repeated one
// too; an answer of 999 products carrying all ten product leaves has 9,990. An answer beyond this
// is refused whole.
inline constexpr std::size_t kMaxProductLines = 100000;

// The memory of XML elements kept from one request for the next (see TZkXML::ReleaseNodePool):
// enough for the payloads and answer of a few hundred products.
inline constexpr std::size_t kKeptXmlNodeBytes = 1024 * 1024;

// One product of the request, fed to the payload's `produto` element.
struct TProdutos {
  std::string EAN, Quantidade, PrecoBruto, PrecoLiquido, Codigo, Descricao;
};

// Everything network 05 keeps of one request: its own value per TCampos field ("?" when absent),
// the products, and the lines the answer adds. Emptied when a request is claimed and again when
// the reader starts.
struct TPharmaLinkState {
  std::array<std::string, MemberCount<TCampos>()> values;
  std::vector<TProdutos> products;
  std::vector<std::string> receipt_lines;  // 029-000=..., in answer order
  std::vector<std::string> extra_lines;    // 700-... and raw lines, in answer order
  std::vector<std::string> product_lines;  // NNNGGG-=value, in answer order
  bool read = false;                       // the reader ran for this request

  TPharmaLinkState() { Reset(); }
  void Reset();
  std::string& operator[](TCampos f) { return values[static_cast<std::size_t>(f)]; }
  const std::string& operator[](TCampos f) const { return values[static_cast<std::size_t>(f)]; }
};

TPharmaLinkState& State();

// A value counts when, trimmed, it is neither empty nor the unset marker.
bool Present(std::string_view value);
// The function a request names in 000-001: the code trimmed, any letter case.
std::optional<TFuncoes> FunctionOf(std::string_view code);
// The text with every CR LF pair taken out.
std::string WithoutCrLf(std::string text);

// Reads the request's lines into the state (values and products). False when an error stopped it
// (-999901 set).
bool fncLerSolicitacao(const std::vector<std::string>& lines);
// Calls the request's operation and translates its answer; the outcome is the DSV code and
// message. Always true.
bool fncEnviar();
// The answer with every empty-element tag written as a start tag and an end tag.
std::string fncVerifiqueXML(std::string_view answer);
// Traces, checks, parses and walks the answer: sets the DSV code and message and fills the state.
void prcTraduzMsg(const std::string& answer);
// The response lines in the network's order, product lines sorted and rewritten.
std::vector<std::string> ResponseLines();
// Publishes the response file (full path) once per request. Always true.
bool fncGravarResposta(const std::string& response_path);

// The client in the dispatch table.
class TPharmaLinkClient final : public NetworkClient {
 public:
  bool ParseRequest(const std::vector<std::string>& lines) override { return fncLerSolicitacao(lines); }
  void SendRequest() override { fncEnviar(); }
  // Traces the envelope about to be sent: CR LF removed, `pass_user` masked.
  void TraceRequestEnvelope(const std::string& soap_request) override;
  void WriteResponse(const std::string& response_path) override { fncGravarResposta(response_path); }
  void ResetRequestState() override;
};

}  // namespace pl
}  // namespace travix

// SPDX-License-Identifier: Apache-2.0
// The network-05 send step: the XML payloads and scalar arguments of each function, the call of
// its ConcentradorSoap operation, and the hand-over of the answer to the translation.
#include <optional>

#include "exchange/config.h"
#include "exchange/dispatch.h"
#include "exchange/result.h"
#include "exchange/status.h"
#include "exchange/trace.h"
#include "pharmalink/concentrador.h"
#include "pharmalink/host_settings.h"
#include "pharmalink/password_mask.h"
#include "pharmalink/pharmalink.h"
#include "pharmalink/request_map.h"
#include "platform/platform.h"
#include "soap/soap_error.h"
#include "util/text.h"
#include "util/utilities.h"
#include "xml/zkxml.h"

namespace travix::pl {
namespace {

constexpr const char* kNoConnectionMessage = "Erro na Solicitacao. Sem Conexao ou Servidor Fora do Ar";
constexpr std::uint32_t kPauseAfterFailureMs = 50;

// ---- payloads -----------------------------------------------------------------------------------

// A payload written straight as text: what the XML document class gives for the same elements
// on one line (no declaration, no indentation, every CR LF pair taken out), without a tree of
// elements in between: a thousand products would be six thousand of them.
class Payload {
 public:
  explicit Payload(std::string_view root, std::size_t size = 0) : root_(root) {
    text_.reserve(size);
    Open(root_);
  }

  void Open(std::string_view name) {
    text_ += '<';
    text_ += name;
    text_ += '>';
  }
  void Close(std::string_view name) {
    text_ += "</";
    text_ += name;
    text_ += '>';
  }
  // A leaf, its value escaped as element text; a value that is exactly the unset marker leaves
  // it out.
  void Leaf(std::string_view name, const std::string& value) {
    if (value == kUnset) return;
    Open(name);
    AppendXmlEscaped(text_, value);
    Close(name);
  }

  std::string Text() && {
    Close(root_);
    return WithoutCrLf(std::move(text_));
  }

 private:
  std::string_view root_;
  std::string text_;
};

std::string Identification(bool with_credentials) {
  const TPharmaLinkState& st = State();
  Payload doc("identifica");
  for (const PayloadLeaf& leaf : IdentificationLeaves()) doc.Leaf(leaf.element, st[leaf.field]);
  if (with_credentials) {
    for (const PayloadLeaf& leaf : CredentialLeaves()) doc.Leaf(leaf.element, st[leaf.field]);
  }
  return std::move(doc).Text();
}

std::string ProductList() {
  const auto& products = State().products;
  // The text's size but for escapes, so that a thousand products' list is written once into
  // memory of its size rather than grown through copies of itself.
  constexpr std::size_t kTagsPerProduct = sizeof("<produto><ean></ean><qtdade></qtdade><prc_bruto></prc_bruto>"
                                                 "<prc_liquido></prc_liquido><codigo></codigo>"
                                                 "<descricao></descricao></produto>") - 1;
  std::size_t size = 2 * sizeof("<produtos>");
  for (const TProdutos& p : products) {
    size += kTagsPerProduct + p.EAN.size() + p.Quantidade.size() + p.PrecoBruto.size() + p.PrecoLiquido.size() +
            p.Codigo.size() + p.Descricao.size();
  }
  Payload doc("produtos", size);
  for (const TProdutos& p : products) {
    doc.Open("produto");
    doc.Leaf("ean", p.EAN);
    doc.Leaf("qtdade", p.Quantidade);
    doc.Leaf("prc_bruto", p.PrecoBruto);
    doc.Leaf("prc_liquido", p.PrecoLiquido);
    doc.Leaf("codigo", p.Codigo);
    doc.Leaf("descricao", p.Descricao);
    doc.Close("produto");
  }
  return std::move(doc).Text();
}

// The prescriber's data, only when all three values are present; otherwise the empty string.
std::string PrescriberBlock() {
  const TPharmaLinkState& st = State();
  for (const PayloadLeaf& leaf : PrescriberLeaves()) {
    if (!Present(st[leaf.field])) return {};
  }
  Payload doc("dados");
  for (const PayloadLeaf& leaf : PrescriberLeaves()) doc.Leaf(leaf.element, st[leaf.field]);
  return std::move(doc).Text();
}

// ---- scalar arguments ---------------------------------------------------------------------------

// Characters `from` (from 1) to `from + count - 1`, as far as the text goes.
std::string Copy(const std::string& text, std::size_t from, std::size_t count) {
  return from - 1 < text.size() ? text.substr(from - 1, count) : std::string();
}

struct CommonArgs {
  std::string cIdentifica, cProjeto, cTimestamp, cCartao;
  std::int64_t nCPF = 0;
  std::int32_t nNSU_host = 0;
};

CommonArgs Common(bool with_credentials) {
  const TPharmaLinkState& st = State();
  CommonArgs a;
  a.cIdentifica = Identification(with_credentials);
  a.cProjeto = st[kProjectField];
  // YYYYMMDD becomes DDMMYYYY, the time follows as the request wrote it.
  const std::string& date = st[kDateField];
  a.cTimestamp = Copy(date, 7, 2) + Copy(date, 5, 2) + Copy(date, 1, 4) + st[kTimeField];
  const std::string holder(TrimBlanks(st[kHolderField]));
  if (holder.size() > kCpfLength) {
    a.cCartao = holder;
  } else {
    a.nCPF = SAuxiliar().TextToInt64(holder);
  }
  a.nNSU_host = SAuxiliar().TextToInt(st[kNsuField]);
  return a;
}

// The operation each function calls.
std::optional<ConcentradorOp> OperationOf(std::optional<TFuncoes> function) {
  if (!function) return std::nullopt;
  return MappingOf(*function).operation;
}

// Builds the function's arguments and calls its operation.
std::string CallFunction(ConcentradorSoap& service, TFuncoes function) {
  const TPharmaLinkState& st = State();
  switch (function) {
    case TFuncoes::fncELE: {
      const CommonArgs a = Common(MappingOf(function).credentials);
      return service.WS_Eleg_Portador(a.cIdentifica, a.cProjeto, a.cTimestamp, a.cCartao, a.nCPF, "");
    }
    case TFuncoes::fncAUT: {
      const CommonArgs a = Common(MappingOf(function).credentials);
      return service.WS_Efet_Transac(a.cIdentifica, a.cProjeto, a.cTimestamp, a.cCartao, a.nCPF, a.nNSU_host,
                                     ProductList());
    }
    case TFuncoes::fncEPR:
    case TFuncoes::fncINC: {
      const CommonArgs a = Common(MappingOf(function).credentials);
      return service.WS_Efet_Cancel(a.cIdentifica, a.cProjeto, a.cTimestamp, a.cCartao, a.nCPF, a.nNSU_host,
                                    ProductList());
    }
    case TFuncoes::fncCNF: {
      const CommonArgs a = Common(MappingOf(function).credentials);
      return service.WS_Fech_Transac(a.cIdentifica, a.cProjeto, a.cTimestamp, a.cCartao, a.nCPF, a.nNSU_host,
                                     SAuxiliar().TextToInt(st[kFiscalDocumentField]), PrescriberBlock());
    }
    case TFuncoes::fncCFR: {
      const CommonArgs a = Common(MappingOf(function).credentials);
      return service.WS_Conf_Transac(a.cIdentifica, a.cProjeto, a.cTimestamp, a.cCartao, a.nCPF, a.nNSU_host);
    }
    case TFuncoes::fncNCN: {
      const CommonArgs a = Common(MappingOf(function).credentials);
      return service.WS_Anul_Transac(a.cIdentifica, a.cProjeto, a.cTimestamp, a.cCartao, a.nCPF, a.nNSU_host);
    }
    case TFuncoes::fncCNC: {
      const CommonArgs a = Common(MappingOf(function).credentials);
      return service.WS_Fech_Cancel(a.cIdentifica, a.cProjeto, a.cTimestamp, a.cCartao, a.nCPF, a.nNSU_host);
    }
    case TFuncoes::fncCNA: {
      const CommonArgs a = Common(MappingOf(function).credentials);
      return service.WS_Conf_Cancel(a.cIdentifica, a.cProjeto, a.cTimestamp, a.cCartao, a.nCPF, a.nNSU_host);
    }
    case TFuncoes::fncNCA: {
      const CommonArgs a = Common(MappingOf(function).credentials);
      return service.WS_Anul_Cancel(a.cIdentifica, a.cProjeto, a.cTimestamp, a.cCartao, a.nCPF, a.nNSU_host);
    }
    case TFuncoes::fncPJT:
      return service.WS_Busc_Projetos(Identification(false));
  }
  return {};
}

}  // namespace

std::optional<TFuncoes> FunctionOf(std::string_view code) {
  return MemberOf<TFuncoes>("fnc" + std::string(TrimBlanks(code)));
}

bool fncEnviar() {
  AddStatus("> Solicitando Informa\xE7\xF5" "es (Aguarde)...");
  // Kept only to take the password out of failure texts, which may quote what was sent.
  const std::string password = Present(State()[TCampos::lay090_003]) ? State()[TCampos::lay090_003] : "";
  std::string proxy_password;
  try {
    TDadosHost host;
    prcCarregarHost(host);
    proxy_password = host.ProxyAcesso;
    soap::SoapClient client(ConcentradorBinding(ServiceNamespace()));
    const Endpoint endpoint = EndpointOf(host);
    if (endpoint.wsdl_location.empty()) {
      client.SetUrl(endpoint.url);
    } else {
      client.SetWsdl(endpoint.wsdl_location, endpoint.wsdl_service, endpoint.wsdl_port);
    }
    client.options().proxy = endpoint.proxy;
    // Sent to a proxy that asks for them; one that needs none ignores them.
    client.options().proxy_user = host.ProxyUsuario;
    client.options().proxy_password = host.ProxyAcesso;
    client.options().max_answer_bytes = static_cast<std::size_t>(Config().max_answer_kb) * 1024;
    const auto function = FunctionOf(State()[TCampos::lay000_001]);
    const auto operation = OperationOf(function);
    const std::string method = operation ? Describe(*operation).name : "";
    client.before_execute = [&method](const std::string& envelope) { DoBeforeExecute(method, envelope); };
    ConcentradorSoap service(client);

    // These stand in the response when nothing later replaces them.
    SetDsvErrorCode(dsv::kNoConnection);
    SetDsvErrorMessage(kNoConnectionMessage);

    std::string answer = function ? CallFunction(service, *function) : std::string();
    AddStatus("< Retorno");
    if (TrimBlanks(answer).empty()) {
      SetDsvErrorCode(dsv::kEmptyAnswer);
      AddStatus("Sem Resposta");
    } else {
      SetDsvErrorCode(dsv::kAnswerNotXml);
      const std::string checked = fncVerifiqueXML(answer);
      // Only the checked text is read from here on: the answer's memory (a third of a megabyte
      // for a thousand products) goes before the payload's tree is made.
      std::string().swap(answer);
      prcTraduzMsg(checked);
    }
  } catch (const std::exception& e) {
    // The staff read the failure's class in Portuguese; the technical text goes to the trace.
    const soap::FailureReport report = soap::ReportOf(e);
    const auto masked = [&](const std::string& text) { return MaskPassword(MaskPassword(text, password), proxy_password); };
    const std::string text = masked(report.message);
    SetDsvErrorCode(dsv::kUnexpected);
    SetDsvErrorMessage(text);
    AddStatus("*** Erro na Solicita\xE7\xE3o ***");
    if (!report.detail.empty()) AddStatus("   " + text);
    const std::string detail = report.detail.empty() ? std::string() : " [" + masked(report.detail) + "]";
    TraceLine(std::string(trace_format::kSendFailureEntry) + "\r\n" + std::string(trace_format::kContinuation) +
              WithoutCrLf(text + detail));
    platform::Current().Sleep(kPauseAfterFailureMs);
  }
  return true;
}

}  // namespace travix::pl

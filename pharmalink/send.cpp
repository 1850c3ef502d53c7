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

// A leaf of the payload; a value that is exactly the unset marker leaves it out.
void Leaf(TZkXML& doc, const char* name, const std::string& value) {
  if (value != kUnset) doc.Nodes().AddNode(name).SetText(value);
}

// The document as one line: no declaration, no indentation, every CR LF pair taken out. Its
// elements are let go at once: a thousand products' would otherwise stay beside the answer's.
std::string PayloadText(TZkXML& doc) {
  std::string text = WithoutCrLf(doc.GetXmlText());
  doc.Nodes().Clear();
  return text;
}

std::string Identification(TZkXML& doc, bool with_credentials) {
  const TPharmaLinkState& st = State();
  doc.Nodes().Clear();
  doc.Nodes().OpenNode("identifica");
  for (const PayloadLeaf& leaf : IdentificationLeaves()) Leaf(doc, leaf.element, st[leaf.field]);
  if (with_credentials) {
    for (const PayloadLeaf& leaf : CredentialLeaves()) Leaf(doc, leaf.element, st[leaf.field]);
  }
  doc.Nodes().CloseNode();
  return PayloadText(doc);
}

std::string ProductList(TZkXML& doc) {
  doc.Nodes().Clear();
  doc.Nodes().OpenNode("produtos");
  for (const TProdutos& p : State().products) {
    doc.Nodes().OpenNode("produto");
    Leaf(doc, "ean", p.EAN);
    Leaf(doc, "qtdade", p.Quantidade);
    Leaf(doc, "prc_bruto", p.PrecoBruto);
    Leaf(doc, "prc_liquido", p.PrecoLiquido);
    Leaf(doc, "codigo", p.Codigo);
    Leaf(doc, "descricao", p.Descricao);
    doc.Nodes().CloseNode();
  }
  doc.Nodes().CloseNode();
  return PayloadText(doc);
}

// The prescriber's data, only when all three values are present; otherwise the empty string.
std::string PrescriberBlock(TZkXML& doc) {
  const TPharmaLinkState& st = State();
  for (const PayloadLeaf& leaf : PrescriberLeaves()) {
    if (!Present(st[leaf.field])) return {};
  }
  doc.Nodes().Clear();
  doc.Nodes().OpenNode("dados");
  for (const PayloadLeaf& leaf : PrescriberLeaves()) Leaf(doc, leaf.element, st[leaf.field]);
  doc.Nodes().CloseNode();
  return PayloadText(doc);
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

CommonArgs Common(TZkXML& doc, bool with_credentials) {
  const TPharmaLinkState& st = State();
  CommonArgs a;
  a.cIdentifica = Identification(doc, with_credentials);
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
std::string CallFunction(ConcentradorSoap& service, TZkXML& doc, TFuncoes function) {
  const TPharmaLinkState& st = State();
  switch (function) {
    case TFuncoes::fncELE: {
      const CommonArgs a = Common(doc, MappingOf(function).credentials);
      return service.WS_Eleg_Portador(a.cIdentifica, a.cProjeto, a.cTimestamp, a.cCartao, a.nCPF, "");
    }
    case TFuncoes::fncAUT: {
      const CommonArgs a = Common(doc, MappingOf(function).credentials);
      return service.WS_Efet_Transac(a.cIdentifica, a.cProjeto, a.cTimestamp, a.cCartao, a.nCPF, a.nNSU_host,
                                     ProductList(doc));
    }
    case TFuncoes::fncEPR:
    case TFuncoes::fncINC: {
      const CommonArgs a = Common(doc, MappingOf(function).credentials);
      return service.WS_Efet_Cancel(a.cIdentifica, a.cProjeto, a.cTimestamp, a.cCartao, a.nCPF, a.nNSU_host,
                                    ProductList(doc));
    }
    case TFuncoes::fncCNF: {
      const CommonArgs a = Common(doc, MappingOf(function).credentials);
      return service.WS_Fech_Transac(a.cIdentifica, a.cProjeto, a.cTimestamp, a.cCartao, a.nCPF, a.nNSU_host,
                                     SAuxiliar().TextToInt(st[kFiscalDocumentField]), PrescriberBlock(doc));
    }
    case TFuncoes::fncCFR: {
      const CommonArgs a = Common(doc, MappingOf(function).credentials);
      return service.WS_Conf_Transac(a.cIdentifica, a.cProjeto, a.cTimestamp, a.cCartao, a.nCPF, a.nNSU_host);
    }
    case TFuncoes::fncNCN: {
      const CommonArgs a = Common(doc, MappingOf(function).credentials);
      return service.WS_Anul_Transac(a.cIdentifica, a.cProjeto, a.cTimestamp, a.cCartao, a.nCPF, a.nNSU_host);
    }
    case TFuncoes::fncCNC: {
      const CommonArgs a = Common(doc, MappingOf(function).credentials);
      return service.WS_Fech_Cancel(a.cIdentifica, a.cProjeto, a.cTimestamp, a.cCartao, a.nCPF, a.nNSU_host);
    }
    case TFuncoes::fncCNA: {
      const CommonArgs a = Common(doc, MappingOf(function).credentials);
      return service.WS_Conf_Cancel(a.cIdentifica, a.cProjeto, a.cTimestamp, a.cCartao, a.nCPF, a.nNSU_host);
    }
    case TFuncoes::fncNCA: {
      const CommonArgs a = Common(doc, MappingOf(function).credentials);
      return service.WS_Anul_Cancel(a.cIdentifica, a.cProjeto, a.cTimestamp, a.cCartao, a.nCPF, a.nNSU_host);
    }
    case TFuncoes::fncPJT:
      return service.WS_Busc_Projetos(Identification(doc, false));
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

    TZkXML doc;
    doc.Encoding.clear();
    doc.AutoIndent = false;
    doc.IncludeHeader = false;
    const std::string answer = function ? CallFunction(service, doc, *function) : std::string();
    AddStatus("< Retorno");
    if (TrimBlanks(answer).empty()) {
      SetDsvErrorCode(dsv::kEmptyAnswer);
      AddStatus("Sem Resposta");
    } else {
      SetDsvErrorCode(dsv::kAnswerNotXml);
      prcTraduzMsg(fncVerifiqueXML(answer));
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

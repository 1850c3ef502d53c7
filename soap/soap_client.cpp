// SPDX-License-Identifier: Apache-2.0
// The per-call SOAP client and the WSDL address look-up.
#include "soap/soap_client.h"

#include <pugixml.hpp>

#include <stdexcept>

#include "soap/envelope.h"
#include "util/kept_buffers.h"

namespace travix::soap {
namespace {

// The first child element with this local name and, when `name` is not empty, this name attribute.
pugi::xml_node Named(pugi::xml_node parent, std::string_view local, std::string_view name) {
  for (pugi::xml_node child : parent.children()) {
    // Only the part of the element name that LocalName leaves is compared, so the prefix a WSDL
    // chose for its namespace does not matter. Text and comment nodes between the elements are
    // passed over.
    if (child.type() != pugi::node_element || LocalName(child.name()) != local) continue;
    // pugixml gives "" for a missing attribute, so an element without a name attribute cannot
    // match a name that was asked for.
    if (name.empty() || name == child.attribute("name").value()) return child;
  }
  // The null node tests false; callers check for it before going further down.
  return {};
}

// Fills in the SOAPAction pattern and puts the quotes around it: "urn:x#%operationName%" with
// operation Consulta goes out as "urn:x#Consulta", quotes included. A pattern without the
// placeholder is only quoted.
std::string ActionFor(const std::string& pattern, std::string_view operation) {
  static constexpr std::string_view kOperation = "%operationName%";
  std::string action = pattern;
  for (auto at = action.find(kOperation); at != std::string::npos; at = action.find(kOperation, at)) {
    action.replace(at, kOperation.size(), operation);
    // The search goes on behind the inserted name. Were it to start at the name again, an
    // operation whose name held the placeholder would be replaced without end.
    at += operation.size();
  }
  return "\"" + action + "\"";
}

// Holds the one observer of the process. The reference lets SetCallObserver assign through it;
// nothing locks it, which is why it has to be set before calls begin.
CallObserver& Observer() {
  static CallObserver observer = nullptr;
  return observer;
}

// Runs one call and tells the observer how it ended. Any other error than a SoapError (the
// answer's reading ran out of memory, say) counts as an unreadable answer. `expiry` is where the
// call leaves the certificate's end of validity.
template <typename Call>
auto Observed(const std::optional<double>& expiry, Call&& call) -> decltype(call()) {
  const CallObserver observer = Observer();
  if (observer == nullptr) return call();
  const auto start = std::chrono::steady_clock::now();
  // `expiry` is a reference to the client's member and is read only here, after the call has run,
  // so the summary carries the date Post stored meanwhile. A copy taken at the start would miss
  // it.
  const auto tell = [&](const SoapError* failure) {
    CallSummary summary;
    summary.failure = failure;
    summary.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    summary.certificate_expiry = expiry;
    observer(summary);
  };
  try {
    auto result = call();
    tell(nullptr);
    return result;
  } catch (const SoapError& e) {
    tell(&e);
    // Rethrows the caught exception itself, so the caller sees the same type and text as without
    // an observer.
    throw;
  } catch (...) {
    // This error exists for the observer alone and lives only until it returns; the caller still
    // gets the original exception.
    const SoapError unreadable(SoapError::Kind::kAnswer, "unreadable answer");
    tell(&unreadable);
    throw;
  }
}

}  // namespace

// Decides in two steps: faults, HTTP errors and unreadable answers are settled by their kind, and
// only transport failures go on to the second switch, which looks at the failure class. The texts
// written here are plain ASCII, without accents, so they read the same in Windows-1252 and UTF-8.
std::string StaffMessage(const SoapError& error) {
  using Failure = SoapError::Failure;
  switch (error.kind()) {
    case SoapError::Kind::kFault:
      return error.what();
    case SoapError::Kind::kHttp:
      // 407 is the proxy's own demand for credentials, so the text points to the proxy settings
      // and not to the service.
      if (error.http_status() == 407) {
        return "Proxy recusou o acesso (erro HTTP 407): verifique Proxy Usuario e Proxy Acesso";
      }
      return "Servidor respondeu com erro HTTP " + std::to_string(error.http_status());
    case SoapError::Kind::kAnswer:
      // WsdlPortAddress sets this class when the service, port or address is missing. A WSDL that
      // is not XML carries no class and gets the general text below.
      if (error.failure() == Failure::kWsdl) {
        return "WSDL do servico sem o servico, a porta ou o endereco configurados (verifique URL, Servico e Porta)";
      }
      return "Resposta do servidor ilegivel: nao e a resposta esperada do servico";
    case SoapError::Kind::kTransport:
      break;
  }
  switch (error.failure()) {
    case Failure::kNameNotResolved:
      return "Servidor nao encontrado: o nome do servidor nao foi resolvido (verifique a URL e a rede)";
    case Failure::kConnectionRefused:
      return "Conexao recusada pelo servidor (servico fora do ar ou porta errada)";
    case Failure::kTimeout:
      return "Tempo esgotado: o servidor nao respondeu a tempo";
    case Failure::kConnectionLost:
      return "Conexao interrompida pelo servidor antes da resposta";
    case Failure::kBadUrl:
      return "URL do servico invalida (verifique a configuracao)";
    case Failure::kCertificateUntrusted:
      return "Certificado do servidor nao confiavel (autoridade certificadora desconhecida)";
    case Failure::kCertificateExpired:
      return "Certificado do servidor vencido ou ainda nao valido";
    case Failure::kCertificateWrongName:
      return "Certificado do servidor emitido para outro nome";
    case Failure::kCertificateRevoked:
      return "Certificado do servidor revogado";
    case Failure::kCertificateInvalid:
      return "Certificado do servidor invalido";
    case Failure::kSecureChannel:
      return "Falha na conexao segura (TLS) com o servidor";
    case Failure::kAnswerTooLarge:
      return error.what();  // already the staff's text, with the limit
    case Failure::kWsdl:
    case Failure::kUnspecified:
      break;
  }
  return "Falha de comunicacao com o servidor";
}

FailureReport ReportOf(const std::exception& error) {
  const auto* soap = dynamic_cast<const SoapError*>(&error);
  if (!soap) return {error.what(), {}};
  FailureReport report{StaffMessage(*soap), {}};
  // For a SOAP fault or an answer over the limit both texts are the same, and the detail stays
  // empty so that the trace log does not repeat the message.
  if (report.message != error.what()) report.detail = error.what();
  return report;
}

void SetCallObserver(CallObserver observer) { Observer() = observer; }

// Whole kilobytes, rounded down: the default limit of 8388608 bytes is shown as 8192 KB.
std::string AnswerTooLargeText(std::size_t max_answer_bytes) {
  return "Resposta do servidor maior que o limite de " + std::to_string(max_answer_bytes / 1024) +
         " KB: recusada";
}

std::string ShownUrl(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  // The search starts behind "://", whose own slashes would otherwise end the host part at once.
  const auto host_end = url.find_first_of("/?#", scheme + 3);
  const auto at = url.rfind('@', host_end == std::string::npos ? url.size() : host_end);
  if (at == std::string::npos || at < scheme) return url;
  return url.substr(0, scheme + 3) + url.substr(at + 1);
}

SoapClient::SoapClient(ServiceBinding binding, std::unique_ptr<Transport> transport)
    : binding_(std::move(binding)), transport_(std::move(transport)) {}

// The URL and the WSDL location exclude each other: each setter clears the other's, so the last
// one called decides.
void SoapClient::SetUrl(std::string url) {
  url_ = std::move(url);
  wsdl_location_.clear();
}

void SoapClient::SetWsdl(std::string location, std::string service, std::string port) {
  wsdl_location_ = std::move(location);
  wsdl_service_ = std::move(service);
  wsdl_port_ = std::move(port);
  // Endpoint looks up the WSDL only while url_ is empty; an address left from before would keep
  // being used.
  url_.clear();
}

const std::string& SoapClient::Endpoint() {
  if (url_.empty() && !wsdl_location_.empty()) {
    HttpRequest get;
    get.method = HttpRequest::Method::kGet;
    get.url = wsdl_location_;
    const HttpResponse answer = transport_->Send(get, options_);
    // A redirection counts as a failure too, because the transport does not follow it.
    if (answer.status < 200 || answer.status > 299) {
      throw SoapError(SoapError::Kind::kHttp,
                      HttpStatusText(answer) + " fetching the WSDL at " + wsdl_location_,
                      answer.status);
    }
    // The address found is kept in url_, which spares later calls the fetch. When the look-up
    // throws, url_ stays empty and the next call tries again.
    url_ = WsdlPortAddress(answer.body, wsdl_service_, wsdl_port_);
  }
  if (url_.empty()) throw SoapError::Transport(SoapError::Failure::kBadUrl, "No service address is set");
  return url_;
}

// The envelope is moved into the request, not copied: for a large request it is the biggest thing
// in memory.
HttpResponse SoapClient::Post(std::string_view operation, std::string envelope) {
  HttpRequest post;
  // Comes first because it may fetch the WSDL: if that fails, the call ends before the hook has
  // seen an envelope.
  post.url = Endpoint();
  post.content_type = kEnvelopeContentType;
  post.soap_action = ActionFor(binding_.soap_action, operation);
  post.body = std::move(envelope);
  if (before_execute) before_execute(post.body);
  // Cleared before sending, so that a Send that throws does not leave the date of an earlier
  // answer to be reported.
  certificate_expiry_.reset();
  HttpResponse answer = transport_->Send(post, options_);
  // The request text is done with once Send has returned; post.body must not be read after this.
  GiveBackBuffer(std::move(post.body));
  certificate_expiry_ = answer.certificate_expiry;
  return answer;
}

SoapObject SoapClient::Invoke(std::string_view operation, const std::vector<RpcArg>& args,
                              const TypeDesc& answer_type) {
  return InvokeEnvelope(operation, RpcEnvelope(operation, args), answer_type);
}

std::string SoapClient::RpcEnvelope(std::string_view operation, const std::vector<RpcArg>& args) const {
  // A wrong style is a programming error, hence std::logic_error and not SoapError. InvokeEnvelope
  // checks again because it can be called with an envelope from elsewhere.
  if (binding_.style != SoapStyle::kRpcEncoded) {
    throw std::logic_error("rpc/encoded call on a document/literal service");
  }
  return BuildRpcRequest(binding_.namespace_uri, operation, args);
}

SoapObject SoapClient::InvokeEnvelope(std::string_view operation, std::string envelope,
                                      const TypeDesc& answer_type) {
  if (binding_.style != SoapStyle::kRpcEncoded) {
    throw std::logic_error("rpc/encoded call on a document/literal service");
  }
  return Observed(certificate_expiry_, [&] {
    // The envelope is moved out of the parameter, so this lambda can run only once.
    HttpResponse answer = Post(operation, std::move(envelope));
    SoapObject object = ReadRpcResponseInPlace(answer, answer_type);
    // Only after the object has been read from the body may its buffer go.
    GiveBackBuffer(std::move(answer.body));
    return object;
  });
}

std::string SoapClient::InvokeLiteral(std::string_view operation, const std::vector<LiteralArg>& args) {
  if (binding_.style != SoapStyle::kDocumentLiteral) {
    throw std::logic_error("document/literal call on an rpc/encoded service");
  }
  return Observed(certificate_expiry_, [&] {
    // The envelope is built inside the observed call, so a failure to build it is reported to the
    // observer; in Invoke it is built before observation starts.
    HttpResponse answer = Post(operation, BuildLiteralRequest(binding_.namespace_uri, operation, args));
    std::string payload = ReadLiteralResponseInPlace(answer, operation);
    GiveBackBuffer(std::move(answer.body));
    return payload;
  });
}

std::string WsdlPortAddress(const std::string& wsdl, std::string_view service,
                            std::string_view port) {
  pugi::xml_document doc;
  if (!doc.load_buffer(wsdl.data(), wsdl.size(), pugi::parse_default)) {
    throw SoapError(SoapError::Kind::kAnswer, "The WSDL is not XML");
  }
  const pugi::xml_node service_node = Named(doc.document_element(), "service", service);
  if (!service_node) {
    throw SoapError(SoapError::Kind::kAnswer, "The WSDL has no service " + std::string(service), 0, {},
                    SoapError::Failure::kWsdl);
  }
  // Searched inside the chosen service only, so a port of the same name under another service is
  // not taken.
  const pugi::xml_node port_node = Named(service_node, "port", port);
  if (!port_node) {
    throw SoapError(SoapError::Kind::kAnswer,
                    "The WSDL's service " + std::string(service) + " has no port " + std::string(port), 0, {},
                    SoapError::Failure::kWsdl);
  }
  // pugixml answers "" for an attribute of a null node as well as for a missing one, so the one
  // test below covers both. The copy into a std::string outlives the document.
  const std::string location = ChildByLocalName(port_node, "address").attribute("location").value();
  if (location.empty()) {
    throw SoapError(SoapError::Kind::kAnswer, "The WSDL's port " + std::string(port) + " has no address", 0, {},
                    SoapError::Failure::kWsdl);
  }
  return location;
}

}  // namespace travix::soap

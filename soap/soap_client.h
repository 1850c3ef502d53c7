// SPDX-License-Identifier: Apache-2.0
// The SOAP client that the network clients create for each call: a service binding, where to
// send (an endpoint URL, or a WSDL with service and port names), the transport's options, and
// the before-execute hook that sees every envelope as it goes out.
//
// Every failure of a call throws SoapError, whose what() is a readable Windows-1252 text; the
// network clients catch it and turn it into their result code and message.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "soap/encoded.h"
#include "soap/literal.h"
#include "soap/message.h"
#include "soap/soap_error.h"
#include "soap/transport.h"

namespace travix::soap {

enum class SoapStyle { kRpcEncoded, kDocumentLiteral };

// How a service is called, fixed once for the service.
struct ServiceBinding {
  std::string namespace_uri;
  SoapStyle style = SoapStyle::kRpcEncoded;
  // The SOAPAction of every operation; "%operationName%" in it stands for the operation's name.
  // Sent in quotes, so an empty action goes as "".
  std::string soap_action;
};

class SoapClient {
 public:
  explicit SoapClient(ServiceBinding binding,
                      std::unique_ptr<Transport> transport = MakeDefaultTransport());

  // Calls go straight to this endpoint.
  void SetUrl(std::string url);
  // Calls go to the address of the named port of the named service in the WSDL at `location`,
  // fetched (once per client) before the first call. An empty service or port name takes the
  // first one the WSDL lists.
  void SetWsdl(std::string location, std::string service, std::string port);

  TransportOptions& options() { return options_; }

  // Receives the exact envelope (UTF-8) just before it is sent. An exception from it ends the
  // call before anything is sent.
  std::function<void(const std::string& envelope)> before_execute;

  // An rpc/encoded call; the answer is an object of `answer_type`.
  SoapObject Invoke(std::string_view operation, const std::vector<RpcArg>& args,
                    const TypeDesc& answer_type);
  // The same call in two steps, the envelope and then the call with it, so that the caller can
  // release its message objects first: for a large request they take more room than the text.
  std::string RpcEnvelope(std::string_view operation, const std::vector<RpcArg>& args) const;
  SoapObject InvokeEnvelope(std::string_view operation, std::string envelope,
                            const TypeDesc& answer_type);
  // A document/literal call; the answer is the text of the operation's result.
  std::string InvokeLiteral(std::string_view operation, const std::vector<LiteralArg>& args);

  // The endpoint that calls go to (fetching the WSDL in WSDL mode).
  const std::string& Endpoint();

 private:
  HttpResponse Post(std::string_view operation, std::string envelope);

  ServiceBinding binding_;
  std::unique_ptr<Transport> transport_;
  TransportOptions options_;
  std::string url_;
  std::optional<double> certificate_expiry_;  // of the last call's answer
  std::string wsdl_location_, wsdl_service_, wsdl_port_;
};

// How a call made through a SoapClient ended, for the fleet view.
struct CallSummary {
  const SoapError* failure = nullptr;  // nullptr when an answer was read
  std::chrono::milliseconds took{0};   // the WSDL look-up included
  // When the service's certificate ends (Unix seconds), as the call's TLS connection showed it;
  // absent over http or when no TLS connection was made.
  std::optional<double> certificate_expiry;
};
// Told of the end of every call. Set once at start-up, before any call; none by default.
using CallObserver = void (*)(const CallSummary& call);
void SetCallObserver(CallObserver observer);

// The address (soap:address location) of a port of a service in a WSDL document. Throws
// SoapError (kAnswer) when the document is not XML or has no such service, port or address.
std::string WsdlPortAddress(const std::string& wsdl, std::string_view service,
                            std::string_view port);

}  // namespace travix::soap

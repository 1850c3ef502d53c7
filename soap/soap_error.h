// SPDX-License-Identifier: Apache-2.0
// The one error type of the SOAP runtime: every failure of a call (transport, HTTP status, SOAP
// fault, unreadable answer) reaches the network clients as a SoapError. Its what() is the technical
// text (for the trace log); StaffMessage gives the Portuguese text that the point of sale and the
// status lines show.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace travix::soap {

class SoapError : public std::runtime_error {
 public:
  enum class Kind {
    kTransport,  // no HTTP answer: name resolution, connection, TLS, time-out, bad URL
    kHttp,       // an HTTP error status whose body holds no SOAP fault
    kFault,      // a SOAP fault, whatever the HTTP status
    kAnswer,     // an answer that is not XML, not a SOAP envelope, or lacks what the call expects
  };
  // What went wrong, as far as the pharmacy's staff need to tell the cases apart.
  enum class Failure {
    kUnspecified,  // nothing more to tell than the kind
    kNameNotResolved,
    kConnectionRefused,
    kTimeout,
    kConnectionLost,  // the connection broke before a whole answer arrived
    kBadUrl,
    kCertificateUntrusted,
    kCertificateExpired,
    kCertificateWrongName,
    kCertificateRevoked,
    kCertificateInvalid,  // refused for another reason
    kSecureChannel,       // the TLS handshake failed without naming the certificate
    kAnswerTooLarge,
    kWsdl,  // the WSDL lacks the configured service, port or address
  };

  // `text` is in Windows-1252, like every text of the program.
  SoapError(Kind kind, const std::string& text, int http_status = 0, std::string fault_code = {},
            Failure failure = Failure::kUnspecified)
      : std::runtime_error(text), kind_(kind), http_status_(http_status),
        fault_code_(std::move(fault_code)), failure_(failure) {}

  // A transport failure of this class.
  static SoapError Transport(Failure failure, const std::string& text) {
    return SoapError(Kind::kTransport, text, 0, {}, failure);
  }

  Kind kind() const { return kind_; }
  // The HTTP status of the answer; 0 when none arrived.
  int http_status() const { return http_status_; }
  // The faultcode of a SOAP fault (Windows-1252); empty for other kinds.
  const std::string& fault_code() const { return fault_code_; }
  Failure failure() const { return failure_; }

 private:
  Kind kind_;
  int http_status_;
  std::string fault_code_;
  Failure failure_;
};

// The text for the pharmacy's staff (Portuguese, Windows-1252): one per kind of failure, with
// the HTTP status where there is one. A SOAP fault's own text is the service's word to the point
// of sale and is passed on as it is.
std::string StaffMessage(const SoapError& error);

// How a failed call is reported: `message` for the response's 030-000 and a status line,
// `detail` (the technical text, empty when it says nothing more) for the trace log only.
struct FailureReport {
  std::string message;
  std::string detail;
};
FailureReport ReportOf(const std::exception& error);

}  // namespace travix::soap

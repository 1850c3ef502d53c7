// The one error type of the SOAP runtime: every failure of a call (transport, HTTP status, SOAP
// fault, unreadable answer) reaches the network clients as a SoapError whose text they report.
#pragma once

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

  // `text` is in Windows-1252, like every text of the program, ready for a message field.
  SoapError(Kind kind, const std::string& text, int http_status = 0, std::string fault_code = {})
      : std::runtime_error(text), kind_(kind), http_status_(http_status),
        fault_code_(std::move(fault_code)) {}

  Kind kind() const { return kind_; }
  // The HTTP status of the answer; 0 when none arrived.
  int http_status() const { return http_status_; }
  // The faultcode of a SOAP fault (Windows-1252); empty for other kinds.
  const std::string& fault_code() const { return fault_code_; }

 private:
  Kind kind_;
  int http_status_;
  std::string fault_code_;
};

}  // namespace travix::soap

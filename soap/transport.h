// SPDX-License-Identifier: Apache-2.0
// The HTTP(S) transport under the SOAP runtime: one request, one answer. Linux uses libcurl
// (curl_transport.cpp); the Windows build puts WinHTTP behind the same interface.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace travix::soap {

// Bounds that keep a dead or silent service from blocking the request cycle for ever. The
// configured "Host Timeout" is deliberately not applied, so these are the only ones.
inline constexpr std::chrono::milliseconds kDefaultConnectTimeout{15000};
inline constexpr std::chrono::milliseconds kDefaultCallTimeout{60000};
// The largest answer body taken: far above any real answer, it keeps a runaway or hostile one
// from filling the memory, the response file and the trace log.
inline constexpr std::size_t kDefaultMaxAnswerBytes = std::size_t{8} << 20;

struct TransportOptions {
  // Proxy server as "host" or "host:port" (port 80 when none is given); empty for a direct
  // connection. Proxy settings of the environment are never used: only what is set here.
  std::string proxy;
  // Basic credentials for the proxy; none when the user is empty.
  std::string proxy_user;
  std::string proxy_password;
  // Time allowed to set up the connection (TCP and TLS), and for the whole call from the start
  // of the connection to the last byte of the answer.
  std::chrono::milliseconds connect_timeout = kDefaultConnectTimeout;
  std::chrono::milliseconds call_timeout = kDefaultCallTimeout;
  // An answer whose body would exceed this many bytes ends the call (kTransport, a Portuguese
  // text naming the limit); what arrived of it is dropped.
  std::size_t max_answer_bytes = kDefaultMaxAnswerBytes;
};

// The failure text of an answer beyond `max_answer_bytes`.
std::string AnswerTooLargeText(std::size_t max_answer_bytes);

// The URL as messages and reports show it: without any user:password@ part.
std::string ShownUrl(const std::string& url);

struct HttpRequest {
  enum class Method { kGet, kPost };
  Method method = Method::kPost;
  std::string url;           // http:// or https://
  std::string content_type;  // POST only
  // The SOAPAction header's value as it goes on the wire (quotes included); no header when empty.
  std::string soap_action;
  std::string body;  // POST only
};

struct HttpResponse {
  int status = 0;
  std::string reason;  // the status line's reason phrase, when the server sent one
  std::string content_type;
  std::string body;
  // Over https: when the server's certificate ends (its "not after" time, Unix seconds), read
  // from the connection the answer came on. Absent over http.
  std::optional<double> certificate_expiry;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Sends one request and returns the answer with whatever status it has. Throws SoapError of
  // kind kTransport, with a readable text, when no answer arrives: the name does not resolve, the
  // connection is refused, the server's certificate fails verification (chain to a trusted root,
  // host name, dates), a bound is exceeded. Never sends the request a second time on its own: an
  // authorisation sent twice may be billed twice. Redirections are not followed.
  //
  // Over https the trusted roots are the system's. On Linux, when the environment sets
  // SSL_CERT_FILE or SSL_CERT_DIR, the bundle or folder they name is trusted instead; on Windows
  // the trusted roots are those of the Windows certificate store, and nothing else.
  virtual HttpResponse Send(const HttpRequest& request, const TransportOptions& options) = 0;
};

// The transport of this build.
std::unique_ptr<Transport> MakeDefaultTransport();

}  // namespace travix::soap

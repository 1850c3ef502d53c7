// SPDX-License-Identifier: Apache-2.0
// The Linux transport: libcurl with OpenSSL. Nothing of one call is carried into the next: each
// call starts from default options on a new connection that is closed after it, with no TLS
// session, name lookup, cookie or credential kept from before.
#include <curl/curl.h>
#include <openssl/asn1.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>

#include "soap/soap_error.h"
#include "soap/transport.h"
#include "util/kept_buffers.h"

namespace travix::soap {
namespace {

// One handle per thread, reset to default options before every call and after it: libcurl sets a
// handle up with a socket pair of its own (eight system calls), made once this way instead of at
// every call. What a handle could otherwise carry from one call to the next is turned off in Send
// (connections, TLS sessions, name lookups); the cookie engine is never turned on.
struct ThreadHandle {
  CURL* curl = curl_easy_init();
  ~ThreadHandle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

struct Handle {
  CURL* curl;
  curl_slist* headers = nullptr;
  Handle() : curl(Reset()) {}
  ~Handle() {
    curl_slist_free_all(headers);
    Reset();  // no option left pointing at this call's buffers
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

 private:
  static CURL* Reset() {
    thread_local ThreadHandle handle;
    if (handle.curl) curl_easy_reset(handle.curl);
    return handle.curl;
  }
};

struct BodySink {
  std::string* body;
  std::size_t limit;
  bool exceeded = false;
};

// Stops the transfer (a short count ends it) as soon as the body would pass the limit, so a
// runaway answer without a Content-Length is never held whole.
std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* target) {
  auto& sink = *static_cast<BodySink*>(target);
  const std::size_t bytes = size * count;
  if (bytes > sink.limit - std::min(sink.limit, sink.body->size())) {
    sink.exceeded = true;
    sink.body->clear();
    return 0;
  }
  // An answer without a Content-Length: its first part takes a kept buffer.
  if (sink.body->empty() && sink.body->capacity() == std::string().capacity()) *sink.body = TakeBuffer(bytes);
  sink.body->append(data, bytes);
  return bytes;
}

// When the certificate of the server on this handle's TLS connection ends (Unix seconds); absent
// when the connection has no TLS (yet: a proxy's CONNECT answer comes before the tunnel's TLS).
std::optional<double> PeerCertificateExpiry(CURL* c) {
  curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr ||
      info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr) {
    return std::nullopt;
  }
  X509* cert = SSL_get1_peer_certificate(static_cast<SSL*>(info->internals));
  if (cert == nullptr) return std::nullopt;
  std::optional<double> expiry;
  std::tm end{};
  if (ASN1_TIME_to_tm(X509_get0_notAfter(cert), &end) == 1) expiry = static_cast<double>(::timegm(&end));
  X509_free(cert);
  return expiry;
}

struct HeaderSink {
  CURL* curl;
  HttpResponse* response;
  std::size_t limit;  // the largest answer taken
};

// The value of a "Content-Length:" header line (any case), or nothing.
std::optional<std::size_t> ContentLength(std::string_view line) {
  constexpr std::string_view kName = "content-length:";
  if (line.size() < kName.size()) return std::nullopt;
  for (std::size_t i = 0; i < kName.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != kName[i]) return std::nullopt;
  }
  std::size_t at = kName.size();
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(line.data() + at, line.data() + line.size(), value);
  if (ec != std::errc() || end == line.data() + at) return std::nullopt;
  return value;
}

// Keeps the reason phrase of the last status line (a proxy's CONNECT answer comes first) and, for a
// TLS connection, the certificate of the connection that answer came on: the connection is only sure to be
// there while the transfer runs.
std::size_t ReadHeader(char* data, std::size_t size, std::size_t count, void* target) {
  auto& sink = *static_cast<HeaderSink*>(target);
  // The body's room is made once from its announced size (within the limit) instead of growing
  // as it comes, in a kept buffer of that size when there is one.
  if (const auto length = ContentLength(std::string_view(data, size * count))) {
    std::string& body = sink.response->body;
    const std::size_t room = std::min(*length, sink.limit);
    if (body.capacity() < room) {
      std::string kept = TakeBuffer(room);
      kept.append(body);
      body.swap(kept);
    }
  }
  const std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    std::string& reason = sink.response->reason;
    reason.clear();
    const auto code = line.find(' ');
    const auto text = code == std::string::npos ? code : line.find(' ', code + 1);
    if (text != std::string::npos) {
      reason = line.substr(text + 1);
      while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) reason.pop_back();
    }
    if (const auto expiry = PeerCertificateExpiry(sink.curl)) sink.response->certificate_expiry = expiry;
  }
  return size * count;
}

// The class of a failed transfer. A refused certificate is told apart by what OpenSSL's chain
// check reported; libcurl's own host-name check comes after a chain that verified, and says so
// only in its text ("... target host name ...").
SoapError::Failure FailureOf(CURLcode rc, CURL* c, const std::string& detail) {
  using Failure = SoapError::Failure;
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Failure::kNameNotResolved;
    case CURLE_COULDNT_CONNECT:
      return Failure::kConnectionRefused;
    case CURLE_OPERATION_TIMEDOUT:
      return Failure::kTimeout;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return Failure::kConnectionLost;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return Failure::kBadUrl;
    case CURLE_SSL_CONNECT_ERROR:
      return Failure::kSecureChannel;
    case CURLE_PEER_FAILED_VERIFICATION: {
      long result = X509_V_OK;
      curl_easy_getinfo(c, CURLINFO_SSL_VERIFYRESULT, &result);
      if (detail.find("host name") != std::string::npos) return Failure::kCertificateWrongName;
      switch (result) {
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
          return Failure::kCertificateWrongName;
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
          return Failure::kCertificateExpired;
        case X509_V_ERR_CERT_REVOKED:
          return Failure::kCertificateRevoked;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
          return Failure::kCertificateUntrusted;
        default:
          return Failure::kCertificateInvalid;
      }
    }
    default:
      return Failure::kUnspecified;
  }
}

const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

class CurlTransport : public Transport {
 public:
  HttpResponse Send(const HttpRequest& request, const TransportOptions& options) override {
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    Handle h;
    if (!h.curl) throw SoapError::Transport(SoapError::Failure::kUnspecified, "Cannot start an HTTP request");
    CURL* c = h.curl;
    char error[CURL_ERROR_SIZE] = "";
    HttpResponse response;

    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // A new connection for every call, closed after it; no TLS session and no name lookup kept.
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(c, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "travix/" TRAVIX_VERSION);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.call_timeout.count()));

    // An empty proxy text also keeps curl from taking one from http_proxy and its kin.
    curl_easy_setopt(c, CURLOPT_PROXY, options.proxy.c_str());
    curl_easy_setopt(c, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    curl_easy_setopt(c, CURLOPT_PROXYPORT, 80L);  // for a proxy given as "host" alone
    if (!options.proxy_user.empty()) {
      curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, options.proxy_user.c_str());
      curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, options.proxy_password.c_str());
    }

    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    const char* cert_file = Env("SSL_CERT_FILE");
    const char* cert_dir = Env("SSL_CERT_DIR");
    if (cert_file || cert_dir) {  // these replace the system's roots, as in OpenSSL's own tools
      curl_easy_setopt(c, CURLOPT_CAINFO, cert_file);
      curl_easy_setopt(c, CURLOPT_CAPATH, cert_dir);
    }

    if (request.method == HttpRequest::Method::kPost) {
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      h.headers = curl_slist_append(h.headers, ("Content-Type: " + request.content_type).c_str());
      // No "Expect: 100-continue": some servers never answer it and the body would wait a second.
      h.headers = curl_slist_append(h.headers, "Expect:");
    } else {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    if (!request.soap_action.empty()) {
      h.headers = curl_slist_append(h.headers, ("SOAPAction: " + request.soap_action).c_str());
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, h.headers);
    // The body's memory is taken when its size is known (see ReadHeader and WriteBody).
    BodySink sink{&response.body, options.max_answer_bytes};
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    // An answer that announces its size beyond the limit is refused before its body is read.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_answer_bytes));
    HeaderSink header_sink{c, &response, options.max_answer_bytes};
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, ReadHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &header_sink);

    const CURLcode rc = curl_easy_perform(c);
    if (sink.exceeded || rc == CURLE_FILESIZE_EXCEEDED) {
      throw SoapError::Transport(SoapError::Failure::kAnswerTooLarge, AnswerTooLargeText(options.max_answer_bytes));
    }
    if (rc != CURLE_OK) {
      std::string detail = *error ? error : curl_easy_strerror(rc);
      // A proxy that refused the https tunnel answered with a status of its own.
      long connect_status = 0;
      curl_easy_getinfo(c, CURLINFO_HTTP_CONNECTCODE, &connect_status);
      if (connect_status >= 400) {
        throw SoapError(SoapError::Kind::kHttp,
                        "HTTP error " + std::to_string(connect_status) + " from the proxy for the tunnel to " +
                            ShownUrl(request.url) + ": " + detail,
                        static_cast<int>(connect_status));
      }
      throw SoapError::Transport(FailureOf(rc, c, detail), "HTTP request to " + ShownUrl(request.url) + " failed: " + detail);
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    char* content_type = nullptr;
    curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &content_type);
    if (content_type) response.content_type = content_type;
    return response;
  }
};

}  // namespace

std::unique_ptr<Transport> MakeDefaultTransport() { return std::make_unique<CurlTransport>(); }

}  // namespace travix::soap

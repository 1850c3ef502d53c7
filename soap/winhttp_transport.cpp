// SPDX-License-Identifier: Apache-2.0
// The Windows transport: WinHTTP. One fresh session per call, so that no connection, cookie or
// credential of one request is carried into the next; the server's certificate is verified by
// Windows against the machine's trusted roots.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "soap/soap_error.h"
#include "soap/transport.h"

namespace travix::soap {
namespace {

using Clock = std::chrono::steady_clock;

struct InternetHandle {
  HINTERNET h = nullptr;
  InternetHandle() = default;
  explicit InternetHandle(HINTERNET handle) : h(handle) {}
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  ~InternetHandle() {
    if (h) ::WinHttpCloseHandle(h);
  }
};

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
  return out;
}

// What the certificate check found wrong, from the secure-failure flags.
std::string CertificateReasons(DWORD flags) {
  std::string reasons;
  auto add = [&](DWORD flag, const char* text) {
    if (!(flags & flag)) return;
    if (!reasons.empty()) reasons += "; ";
    reasons += text;
  };
  add(WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, "issued by a certificate authority that is not trusted");
  add(WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, "the certificate does not match the host name");
  add(WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, "the certificate has expired or is not yet valid");
  add(WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, "the certificate has been revoked");
  add(WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, "the certificate's revocation could not be checked");
  add(WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, "the certificate is not valid");
  add(WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, "the secure channel failed");
  return reasons;
}

// A readable text for a WinHTTP failure. `secure_flags` holds what the certificate check reported.
std::string FailureText(DWORD error, DWORD secure_flags) {
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT: return "the operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "could not resolve the host name";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "could not connect to the server (connection refused or unreachable)";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "the connection was reset or closed by the server";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "the server's answer is not valid HTTP";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_INVALID_URL: return "the URL is not a valid http or https URL";
    case ERROR_WINHTTP_SECURE_FAILURE: {
      const std::string reasons = CertificateReasons(secure_flags);
      return "the server certificate failed verification" +
             (reasons.empty() ? std::string() : ": " + reasons);
    }
    case ERROR_WINHTTP_SECURE_INVALID_CA:
      return "the server certificate failed verification: issued by a certificate authority that is not trusted";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      return "the server certificate failed verification: the certificate does not match the host name";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      return "the server certificate failed verification: the certificate has expired or is not yet valid";
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
      return "the server certificate failed verification: the certificate has been revoked";
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
      return "the server certificate failed verification: the certificate is not valid";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      // What some TLS stacks report for a refused certificate too, without saying which check.
      return "the secure connection failed (TLS handshake error, or the server certificate was refused)";
    default: break;
  }
  char* text = nullptr;
  ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   ::GetModuleHandleA("winhttp.dll"), error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = "WinHTTP error " + std::to_string(error);
  if (text) {
    std::string detail = text;
    ::LocalFree(text);
    while (!detail.empty() && (detail.back() == '\r' || detail.back() == '\n' || detail.back() == ' ')) {
      detail.pop_back();
    }
    if (!detail.empty()) message += " (" + detail + ")";
  }
  return message;
}

// The class of a failure, for the staff's text. Of several certificate problems the one named is
// the one an administrator has to mend first.
SoapError::Failure FailureOf(DWORD error, DWORD secure_flags) {
  using Failure = SoapError::Failure;
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT: return Failure::kTimeout;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return Failure::kNameNotResolved;
    case ERROR_WINHTTP_CANNOT_CONNECT: return Failure::kConnectionRefused;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return Failure::kConnectionLost;
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_INVALID_URL: return Failure::kBadUrl;
    case ERROR_WINHTTP_SECURE_INVALID_CA: return Failure::kCertificateUntrusted;
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return Failure::kCertificateWrongName;
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return Failure::kCertificateExpired;
    case ERROR_WINHTTP_SECURE_CERT_REVOKED: return Failure::kCertificateRevoked;
    case ERROR_WINHTTP_SECURE_INVALID_CERT: return Failure::kCertificateInvalid;
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return Failure::kSecureChannel;
    case ERROR_WINHTTP_SECURE_FAILURE:
      if (secure_flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) return Failure::kCertificateRevoked;
      if (secure_flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) return Failure::kCertificateUntrusted;
      if (secure_flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) return Failure::kCertificateExpired;
      if (secure_flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) return Failure::kCertificateWrongName;
      if (secure_flags & WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR) return Failure::kSecureChannel;
      return Failure::kCertificateInvalid;
    default: return Failure::kUnspecified;
  }
}

std::string Base64(const std::string& in) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
  }
  if (i + 1 == in.size()) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], '='};
  }
  return out;
}

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD) {
  if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && context && info) {
    *reinterpret_cast<DWORD*>(context) |= *static_cast<DWORD*>(info);
  }
}

std::wstring QueryText(HINTERNET request, DWORD what) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring out(size / sizeof(wchar_t), L'\0');
  if (!::WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, out.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  out.resize(size / sizeof(wchar_t));
  return out;
}

class WinHttpTransport : public Transport {
 public:
  HttpResponse Send(const HttpRequest& request, const TransportOptions& options) override {
    const auto start = Clock::now();
    const auto deadline = start + options.call_timeout;
    DWORD secure_flags = 0;
    auto fail = [&](DWORD error) -> SoapError {
      return SoapError::Transport(FailureOf(error, secure_flags), "HTTP request to " + ShownUrl(request.url) +
                                                                      " failed: " + FailureText(error, secure_flags));
    };
    // What is left of the call's bound, for the next wait (at least 1 ms: 0 means "no limit").
    auto remaining = [&]() -> int {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      return static_cast<int>(std::max<long long>(1, std::min<long long>(left, 0x7FFFFFFF)));
    };
    auto expired = [&] { return Clock::now() >= deadline; };

    const std::wstring url = Wide(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
        static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) ||
        (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
      throw fail(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo ? parts.lpszExtraInfo : L"", parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";
    const bool https = parts.nScheme == INTERNET_SCHEME_HTTPS;

    // Only the proxy set here is used; never one from the system's or the environment's settings.
    const std::wstring proxy = Wide(options.proxy);
    InternetHandle session(::WinHttpOpen(
        Wide("travix/" TRAVIX_VERSION).c_str(),
        proxy.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY,
        proxy.empty() ? WINHTTP_NO_PROXY_NAME : proxy.c_str(), WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session.h) throw fail(::GetLastError());
    const int connect_ms = static_cast<int>(std::min<long long>(options.connect_timeout.count(), 0x7FFFFFFF));
    ::WinHttpSetTimeouts(session.h, std::min(connect_ms, remaining()), std::min(connect_ms, remaining()),
                         remaining(), remaining());

    InternetHandle connection(::WinHttpConnect(session.h, host.c_str(), parts.nPort, 0));
    if (!connection.h) throw fail(::GetLastError());
    const bool post = request.method == HttpRequest::Method::kPost;
    InternetHandle req(::WinHttpOpenRequest(connection.h, post ? L"POST" : L"GET", path.c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            https ? WINHTTP_FLAG_SECURE : 0));
    if (!req.h) throw fail(::GetLastError());

    // Redirections are not followed, and nothing is kept for a later call.
    DWORD disable = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE | WINHTTP_DISABLE_COOKIES;
    ::WinHttpSetOption(req.h, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&secure_flags);
    ::WinHttpSetOption(req.h, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
    ::WinHttpSetStatusCallback(req.h, OnStatus, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);
    std::wstring headers;
    const bool proxy_credentials = !options.proxy.empty() && !options.proxy_user.empty();
    if (proxy_credentials && !https) {
      // Over http the Basic credentials go with the request itself: a proxy that asks for them
      // finds them, one that needs none ignores them, and the request goes out once.
      headers += L"Proxy-Authorization: Basic " + Wide(Base64(options.proxy_user + ":" + options.proxy_password)) +
                 L"\r\n";
    }
    if (post) headers += L"Content-Type: " + Wide(request.content_type) + L"\r\n";
    if (!request.soap_action.empty()) headers += L"SOAPAction: " + Wide(request.soap_action) + L"\r\n";

    // How long to wait for the answer's headers is a separate setting (Wine reads them while the
    // request is being sent, and waits for ever without it).
    DWORD response_ms = static_cast<DWORD>(remaining());
    ::WinHttpSetOption(req.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_ms, sizeof response_ms);

    // Sent once: WinHTTP does not repeat a request on its own once it has gone out, and no
    // challenge of the service is answered (an authorisation sent twice may be billed twice).
    const DWORD body_size = static_cast<DWORD>(post ? request.body.size() : 0);
    DWORD status = 0;
    // The headers belong to the request handle, so that a second send does not add them twice.
    if (!headers.empty() &&
        !::WinHttpAddRequestHeaders(req.h, headers.c_str(), static_cast<DWORD>(-1),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      throw fail(::GetLastError());
    }
    for (int attempt = 0;; ++attempt) {
      if (!::WinHttpSendRequest(req.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                post ? const_cast<char*>(request.body.data()) : WINHTTP_NO_REQUEST_DATA,
                                body_size, body_size, 0)) {
        throw fail(::GetLastError());
      }
      if (expired()) throw fail(ERROR_WINHTTP_TIMEOUT);
      ::WinHttpSetTimeouts(req.h, remaining(), remaining(), remaining(), remaining());
      response_ms = static_cast<DWORD>(remaining());
      ::WinHttpSetOption(req.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_ms, sizeof response_ms);
      if (!::WinHttpReceiveResponse(req.h, nullptr)) throw fail(::GetLastError());
      DWORD size = sizeof status;
      ::WinHttpQueryHeaders(req.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
      // The proxy refused the https tunnel (its CONNECT) for want of credentials: nothing has
      // reached the service yet, so the request goes once more with WinHTTP's proxy credentials.
      // Over http they went with the request already; a 407 there means they are wrong.
      if (status != HTTP_STATUS_PROXY_AUTH_REQ || !proxy_credentials || !https || attempt > 0) break;
      DWORD supported = 0, first = 0, target = 0;
      if (!::WinHttpQueryAuthSchemes(req.h, &supported, &first, &target) || target != WINHTTP_AUTH_TARGET_PROXY ||
          !(supported & WINHTTP_AUTH_SCHEME_BASIC)) {
        break;
      }
      const std::wstring user = Wide(options.proxy_user), password = Wide(options.proxy_password);
      if (!::WinHttpSetCredentials(req.h, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC, user.c_str(),
                                   password.c_str(), nullptr)) {
        break;
      }
      if (expired()) throw fail(ERROR_WINHTTP_TIMEOUT);
    }

    HttpResponse response;
    response.status = static_cast<int>(status);
    response.reason = Narrow(QueryText(req.h, WINHTTP_QUERY_STATUS_TEXT));
    response.content_type = Narrow(QueryText(req.h, WINHTTP_QUERY_CONTENT_TYPE));
    if (https) {
      // When the service's certificate ends, for the fleet view: FILETIME (100 ns since 1601).
      PCCERT_CONTEXT cert = nullptr;
      DWORD cert_size = sizeof cert;
      if (::WinHttpQueryOption(req.h, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &cert_size) && cert != nullptr) {
        const FILETIME end = cert->pCertInfo->NotAfter;
        const unsigned long long ticks = (static_cast<unsigned long long>(end.dwHighDateTime) << 32) | end.dwLowDateTime;
        response.certificate_expiry = static_cast<double>(ticks / 10000000ULL) - 11644473600.0;
        ::CertFreeCertificateContext(cert);
      }
    }

    // An answer that announces its size beyond the limit is refused before its body is read.
    const std::string length = Narrow(QueryText(req.h, WINHTTP_QUERY_CONTENT_LENGTH));
    if (!length.empty() && length.find_first_not_of("0123456789") == std::string::npos &&
        (length.size() > 18 || std::stoull(length) > options.max_answer_bytes)) {
      throw SoapError::Transport(SoapError::Failure::kAnswerTooLarge, AnswerTooLargeText(options.max_answer_bytes));
    }
    std::vector<char> buf(65536);
    for (;;) {
      if (expired()) throw fail(ERROR_WINHTTP_TIMEOUT);
      ::WinHttpSetTimeouts(req.h, remaining(), remaining(), remaining(), remaining());
      // Never more than one byte past the limit is read: that byte tells an answer of exactly
      // the limit from a longer one, whose rest is left unread.
      const std::size_t room = options.max_answer_bytes - response.body.size();
      const DWORD want = static_cast<DWORD>(room >= buf.size() ? buf.size() : room + 1);
      DWORD read = 0;
      if (!::WinHttpReadData(req.h, buf.data(), want, &read)) {
        throw fail(::GetLastError());
      }
      if (read == 0) break;
      if (read > room) {
        throw SoapError::Transport(SoapError::Failure::kAnswerTooLarge, AnswerTooLargeText(options.max_answer_bytes));
      }
      response.body.append(buf.data(), read);
    }
    return response;
  }
};

}  // namespace

std::unique_ptr<Transport> MakeDefaultTransport() { return std::make_unique<WinHttpTransport>(); }

}  // namespace travix::soap

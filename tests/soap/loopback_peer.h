// SPDX-License-Identifier: Apache-2.0
// Loopback peers for the tests of the SOAP runtime and of the network clients: an HTTP or HTTPS
// server on 127.0.0.1 that records what it receives, a raw peer that accepts connections and
// never answers (or hangs up), and a throw-away certificate authority made with openssl.
#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_sockets.h"

namespace travix::testing {

// What a peer received.
struct ReceivedRequest {
  std::string method;
  std::string target;  // as on the request line (an absolute URL when it came through a proxy)
  std::string path;
  std::multimap<std::string, std::string, httplib::detail::ci> headers;
  std::string body;
  int remote_port = 0;  // the client's end of the connection it came on
  std::string Header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// An HTTP(S) server on 127.0.0.1 at a port the system picks, answering every GET and POST with
// `handler`. Stops and joins its thread when destroyed.
class LoopbackPeer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Plain HTTP.
  explicit LoopbackPeer(Handler handler);
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
  // HTTPS with this certificate (chain) and key, PEM files.
  LoopbackPeer(Handler handler, const std::string& cert_file, const std::string& key_file);
#endif
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port><path>" (https for an HTTPS peer); `host` replaces 127.0.0.1.
  std::string Url(const std::string& path, const std::string& host = "127.0.0.1") const;
  std::vector<ReceivedRequest> Requests() const;

  // A handler that always answers with this status, content type and body.
  static Handler Answer(int status, std::string content_type, std::string body);

 private:
  void Start(Handler handler);

  std::unique_ptr<httplib::Server> server_;
  bool https_ = false;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
};

// A forward HTTP proxy on 127.0.0.1 for plain-http calls (absolute-form request targets). When
// `credentials` ("user:password") is not empty it answers 407 with a Basic challenge to every
// request whose Proxy-Authorization does not carry them; the others it passes on to `backend`
// ("http://127.0.0.1:<port>"), whatever host they name, and relays the answer.
class ForwardProxy {
 public:
  ForwardProxy(std::string backend, std::string credentials);
  int port() const { return peer_->port(); }
  // "127.0.0.1:<port>", as a proxy setting.
  std::string Address() const { return "127.0.0.1:" + std::to_string(port()); }
  std::vector<ReceivedRequest> Requests() const { return peer_->Requests(); }

 private:
  std::unique_ptr<LoopbackPeer> peer_;
};

// How a network's call meets a proxy that asks for credentials (ForwardProxy), one case a row; the
// password the cases use is kProxySecret.
inline constexpr const char* kProxySecret = "Pr0xy-Segr3do";
struct ProxyCredentialCase {
  const char* what;
  std::string proxy_credentials;  // what the proxy asks for; empty: nothing
  std::string user, password;     // Proxy Usuario, Proxy Acesso
  const char* code;               // the response's 009-000
  const char* authorization;      // the Proxy-Authorization the proxy saw
};
std::vector<ProxyCredentialCase> ProxyCredentialCases();

// A TCP peer on 127.0.0.1 that reads one request head per connection, keeps it, and answers
// 403: it stands for a proxy that refuses, so a call to any host ends there without a name being
// looked up.
class RefusingProxy {
 public:
  RefusingProxy();
  ~RefusingProxy();
  int port() const { return port_; }
  std::vector<std::string> Heads() const;

 private:
  SocketFd listener_ = kNoSocket;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
};

// A TCP peer on 127.0.0.1 that accepts connections and either never answers (holding them open
// until destroyed) or hangs up as soon as the request has arrived. Counts the connections.
class RawPeer {
 public:
  enum class Mode { kSilent, kHangUp };
  explicit RawPeer(Mode mode);
  ~RawPeer();
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  int port() const { return port_; }
  int connections() const { return connections_; }

 private:
  void Run();

  Mode mode_;
  SocketFd listener_ = kNoSocket;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::vector<SocketFd> open_;
  std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens (connections are refused).
int ClosedPort();

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
// A throw-away certificate authority in a temporary folder (removed when destroyed), and server
// certificates it signs. Needs the openssl command, so only where the peers speak HTTPS.
class TestCa {
 public:
  TestCa();
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  const std::string& folder() const { return folder_; }
  const std::string& ca_file() const { return ca_file_; }
  // A folder holding the CA certificate under its hash name, for SSL_CERT_DIR.
  const std::string& ca_dir() const { return ca_dir_; }
  // Makes a key and a certificate for these subject alternative names ("DNS:localhost",
  // "IP:127.0.0.1"); returns the certificate file and sets `key_file`.
  std::string IssueServer(const std::string& name, const std::string& alt_names,
                          std::string& key_file) const;
  // The same, valid only on 1 January 2020: a certificate long expired.
  std::string IssueExpiredServer(const std::string& name, const std::string& alt_names,
                                 std::string& key_file) const;

 private:
  std::string folder_, ca_file_, ca_key_, ca_dir_;
};
#endif

// Sets an environment variable (or removes it, for nullptr) for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

}  // namespace travix::testing

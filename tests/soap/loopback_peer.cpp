// SPDX-License-Identifier: Apache-2.0
// Loopback peers for tests.
#include "soap/loopback_peer.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace travix::testing {

namespace fs = std::filesystem;

// The server member is created before Start runs, because Start registers its routes on it and
// hands it to the thread.
LoopbackPeer::LoopbackPeer(Handler handler) : server_(std::make_unique<httplib::Server>()) {
  Start(std::move(handler));
}

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
LoopbackPeer::LoopbackPeer(Handler handler, const std::string& cert_file,
                           const std::string& key_file)
    : server_(std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str())),
      https_(true) {
  // Checked before Start, so a certificate or key that did not load ends in an exception and no
  // thread is left to join.
  if (!server_->is_valid()) throw std::runtime_error("cannot load the peer's certificate");
  Start(std::move(handler));
}
#endif

// Returns only once the server is running, so callers can use port() and Url() straight away. A
// failed bind throws before the thread exists.
void LoopbackPeer::Start(Handler handler) {
  auto recording = [this, handler](const httplib::Request& req, httplib::Response& res) {
    {
      // httplib runs handlers on worker threads, hence the lock. It covers only the append, so a
      // slow handler does not hold up other requests or Requests(). Recording comes before the
      // handler, so a client that has its answer finds its request already listed.
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back({req.method, req.target, req.path, {req.headers.begin(), req.headers.end()},
                           req.body, req.remote_port});
    }
    handler(req, res);
  };
  server_->Get(".*", recording);
  server_->Post(".*", recording);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackPeer::~LoopbackPeer() {
  // stop() makes listen_after_bind return, which lets the join finish. The thread uses the server
  // and the recorded requests, so it must end before the members are destroyed.
  server_->stop();
  thread_.join();
}

std::string LoopbackPeer::Url(const std::string& path, const std::string& host) const {
  return (https_ ? "https://" : "http://") + host + ":" + std::to_string(port_) + path;
}

std::vector<ReceivedRequest> LoopbackPeer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

LoopbackPeer::Handler LoopbackPeer::Answer(int status, std::string content_type, std::string body) {
  // Captures by value, since the handler outlives this call and its parameters.
  return [=](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, content_type.c_str());
  };
}

namespace {

// Packs three bytes into 24 bits and writes them as four 6-bit digits, with '=' for each missing
// byte. "Ma" gives v = 0x4D6100, digits 19, 22 and 4, so "TWE=". Empty input gives an empty
// string.
std::string Base64(const std::string& in) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    // The cast keeps bytes from 0x80 up from being sign-extended, which would set bits above the
    // 24 and index outside the digit table.
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < in.size() ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

}  // namespace

ForwardProxy::ForwardProxy(std::string backend, std::string credentials) {
  const std::string expected = credentials.empty() ? std::string() : "Basic " + Base64(credentials);
  peer_ = std::make_unique<LoopbackPeer>([backend, expected](const httplib::Request& req, httplib::Response& res) {
    // A missing header reads as an empty string, which differs from the expected value, so it is
    // refused like a wrong password.
    if (!expected.empty() && req.get_header_value("Proxy-Authorization") != expected) {
      res.status = 407;
      res.set_header("Proxy-Authenticate", "Basic realm=\"travix-test\"");
      res.set_content("<html>Proxy Authentication Required</html>", "text/html");
      return;
    }
    // The target names the service's host; the backend stands in for it.
    std::string path = req.target;
    if (path.rfind("http://", 0) == 0) {
      const auto slash = path.find('/', 7);
      path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    httplib::Client client(backend);
    httplib::Headers headers;
    // Only the headers listed here are copied, so Proxy-Authorization stays with the proxy.
    // Content-Type travels separately, as an argument of Post.
    for (const char* name : {"SOAPAction"}) {
      if (req.has_header(name)) headers.emplace(name, req.get_header_value(name));
    }
    const auto answer = req.method == "GET"
                            ? client.Get(path.c_str(), headers)
                            : client.Post(path.c_str(), headers, req.body, req.get_header_value("Content-Type").c_str());
    // False only when no HTTP response came back. An error status from the backend is still an
    // answer and is relayed below, with its body and content type but no other headers.
    if (!answer) {
      res.status = 502;
      return;
    }
    res.status = answer->status;
    res.set_content(answer->body, answer->get_header_value("Content-Type").c_str());
  });
}

RawPeer::RawPeer(Mode mode) : mode_(mode) {
  listener_ = ListenLoopback(port_);
  thread_ = std::thread([this] { Run(); });
}

RawPeer::~RawPeer() {
  // The thread sees the flag after its current wait ends. Only after the join may the sockets be
  // closed and open_ be read, as that list has no lock.
  stop_ = true;
  thread_.join();
  for (SocketFd fd : open_) CloseSocket(fd);
  CloseSocket(listener_);
}

void RawPeer::Run() {
  while (!stop_) {
    // The short wait lets the loop look at stop_ again even when nobody connects; a bare accept
    // could block the destructor's join.
    if (!Readable(listener_, 20)) continue;
    const SocketFd fd = ::accept(listener_, nullptr, nullptr);
    if (fd == kNoSocket) continue;
    ++connections_;
    if (mode_ == Mode::kSilent) {
      // Kept open on purpose: closing it would show the client an end of stream instead of
      // silence.
      open_.push_back(fd);
      continue;
    }
    // Wait for the request's first bytes, then hang up without a word.
    char buf[4096];
    if (Readable(fd, 2000)) (void)Receive(fd, buf, sizeof buf);
    CloseSocket(fd);
  }
}

int ClosedPort() {
  int port = 0;
  // Listening first yields a port number; closing the listener at once leaves nothing there to
  // accept.
  CloseSocket(ListenLoopback(port));
  return port;
}

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
namespace {

// Runs through the shell, so arguments need quoting by the caller. Output is discarded, and any
// non-zero result throws with the command as the only detail.
void Run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("command failed: " + command);
  }
}

}  // namespace

TestCa::TestCa() {
  std::string pattern = (fs::temp_directory_path() / "travix-ca-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the folder's name is known only after this
  // call.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  folder_ = pattern;
  ca_key_ = folder_ + "/ca.key";
  ca_file_ = folder_ + "/ca.crt";
  ca_dir_ = folder_ + "/trusted";
  // With -nodes the key is stored unencrypted, so the later signing commands do not stop to ask
  // for a passphrase.
  Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=travix test CA' -keyout '" +
      ca_key_ + "' -out '" + ca_file_ + "'");
  fs::create_directories(ca_dir_);
  fs::copy_file(ca_file_, ca_dir_ + "/ca.pem");
  // OpenSSL finds certificates in a folder by subject hash; rehash adds those names, so the copy
  // must already be there.
  Run("openssl rehash '" + ca_dir_ + "'");
}

TestCa::~TestCa() {
  std::error_code ec;
  // The error_code overload does not throw on a failed removal, which in a destructor would end
  // the program.
  fs::remove_all(folder_, ec);
}

// The name becomes part of file names, the subject and quoted shell arguments, so it must hold no
// slash or single quote. Using a name again overwrites its earlier files.
std::string TestCa::IssueServer(const std::string& name, const std::string& alt_names,
                                std::string& key_file) const {
  key_file = folder_ + "/" + name + ".key";
  const std::string csr = folder_ + "/" + name + ".csr";
  const std::string cert = folder_ + "/" + name + ".crt";
  const std::string ext = folder_ + "/" + name + ".ext";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // openssl reads it.
  std::ofstream(ext) << "subjectAltName=" << alt_names << "\nbasicConstraints=CA:FALSE\n";
  Run("openssl req -new -newkey rsa:2048 -nodes -subj '/CN=" + name + "' -keyout '" + key_file +
      "' -out '" + csr + "'");
  Run("openssl x509 -req -in '" + csr + "' -CA '" + ca_file_ + "' -CAkey '" + ca_key_ +
      "' -CAcreateserial -days 2 -extfile '" + ext + "' -out '" + cert + "'");
  return cert;
}

std::string TestCa::IssueExpiredServer(const std::string& name, const std::string& alt_names,
                                       std::string& key_file) const {
  // "openssl x509" cannot date a certificate in the past; "openssl ca" can, with its own files.
  const std::string base = folder_ + "/" + name;
  key_file = base + ".key";
  const std::string csr = base + ".csr", cert = base + ".crt", config = base + ".cnf";
  // "openssl ca" keeps a database of what it issued; an empty index starts a new one, separate for
  // each name.
  std::ofstream(base + ".index").close();
  std::ofstream(base + ".serial") << "1000\n";
  std::ofstream(config) << "[ca]\ndefault_ca=c\n[c]\ndatabase=" << base << ".index\nnew_certs_dir=" << folder_
                        << "\nserial=" << base << ".serial\ndefault_md=sha256\npolicy=p\n[p]\ncommonName=supplied\n"
                        << "[x]\nsubjectAltName=" << alt_names << "\nbasicConstraints=CA:FALSE\n";
  Run("openssl req -new -newkey rsa:2048 -nodes -subj '/CN=" + name + "' -keyout '" + key_file + "' -out '" + csr +
      "'");
  // -batch skips the confirmation questions, and -notext keeps the readable dump out of the
  // certificate file. "-extensions x" picks the [x] section written above.
  Run("openssl ca -batch -notext -config '" + config + "' -extensions x -startdate 20200101000000Z -enddate "
      "20200102000000Z -cert '" + ca_file_ + "' -keyfile '" + ca_key_ + "' -in '" + csr + "' -out '" + cert + "'");
  return cert;
}
#endif

namespace {
void Set(const char* name, const char* value) {
#ifdef _WIN32
  ::_putenv_s(name, value ? value : "");  // an empty value removes the variable
#else
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
#endif
}
}  // namespace

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // The old value is copied before Set, as changing the environment may invalidate getenv's
  // pointer. had_ tells an unset variable from an empty one, so the destructor knows whether to
  // restore or remove.
  if (const char* old = std::getenv(name)) {
    had_ = true;
    old_ = old;
  }
  Set(name, value);
}

ScopedEnv::~ScopedEnv() {
  Set(name_.c_str(), had_ ? old_.c_str() : nullptr);
}

// ---- refusing proxy ---------------------------------------------------------------------------

RefusingProxy::RefusingProxy() {
  listener_ = ListenLoopback(port_);
  thread_ = std::thread([this] {
    while (!stop_) {
      if (!Readable(listener_, 20)) continue;
      const SocketFd fd = ::accept(listener_, nullptr, nullptr);
      if (fd == kNoSocket) continue;
      std::string head;
      char buf[4096];
      // Searches all the text so far, because the blank line may be split between two reads. A
      // timeout, a closed connection or an error ends the loop, and whatever arrived is still
      // recorded.
      while (head.find("\r\n\r\n") == std::string::npos && Readable(fd, 2000)) {
        const long n = Receive(fd, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      {
        // Stored before the refusal is sent, so a client that has seen the 403 can rely on Heads()
        // containing its request.
        std::lock_guard lock(mutex_);
        heads_.push_back(head);
      }
      const std::string refusal = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)SendText(fd, refusal.data(), refusal.size());
      CloseSocket(fd);
    }
  });
}

RefusingProxy::~RefusingProxy() {
  stop_ = true;
  thread_.join();
  CloseSocket(listener_);
}

std::vector<std::string> RefusingProxy::Heads() const {
  std::lock_guard lock(mutex_);
  return heads_;
}

std::vector<ProxyCredentialCase> ProxyCredentialCases() {
  // The expected headers are written out as literals, so they do not depend on the Base64 helper
  // above. The right pair is 20 bytes long and ends in one '='; the extra "x" makes 21, which
  // needs no padding. In the last row the credentials are expected even though the proxy asks for
  // none.
  const std::string secret = kProxySecret;
  return {
      {"the right credentials", "loja01:" + secret, "loja01", secret, "00", "Basic bG9qYTAxOlByMHh5LVNlZ3IzZG8="},
      {"none set", "loja01:" + secret, "", "", "-999901", ""},
      {"a wrong password", "loja01:" + secret, "loja01", secret + "x", "-999901", "Basic bG9qYTAxOlByMHh5LVNlZ3IzZG94"},
      {"a proxy that asks for none", "", "loja01", secret, "00", "Basic bG9qYTAxOlByMHh5LVNlZ3IzZG8="},
  };
}

}  // namespace travix::testing

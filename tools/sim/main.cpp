// SPDX-License-Identifier: Apache-2.0
// travix-sim: both benefit networks' services on one machine, for trying travix out, for a
// point-of-sale developer and for the end-to-end tests. Network 00 (ServicoSolicitacaoWS,
// rpc/encoded) and network 05 (ConcentradorSoap, document/literal, its WSDL at "?wsdl") answer
// on the same port, over HTTP and optionally HTTPS. One log line per call.
#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include "tools/sim/fp_service.h"
#include "tools/sim/pl_service.h"
#include "tools/sim/rules.h"
#include "tools/sim/service.h"

namespace travix::sim {
// The extern is needed because a const pointer at namespace scope has internal linkage by default.
// Without it these lines would be definitions lacking an initialiser, and the definitions
// elsewhere must be given external linkage too.
extern const char* const kConcentradorWsdl;
extern const char* const kServicoSolicitacaoWsdl;
}  // namespace travix::sim

namespace {

using namespace travix::sim;

// Several defaults double as "not given" marks that main tests later: -1 for https_port and
// max_quantity, and the empty string for files and namespaces. A new option needs such a mark if a
// scenario file or a WSDL can also supply its value.
struct Options {
  std::string bind = "127.0.0.1";
  int port = 8080;
  int https_port = -1;  // -1: no HTTPS
  std::string cert, key;
  std::string scenario, state, ready_file, log_file;
  std::string fp_namespace, pl_namespace;  // empty: the WSDL's target namespace
  bool inline_form = false;
  double max_quantity = -1;
};

void Usage(FILE* out) {
  std::fprintf(out,
      "Usage: travix-sim [options]\n"
      "\n"
      "Serves network 00 (ServicoSolicitacaoWS, rpc/encoded) at\n"
      "  /farmaciapopular/services/ServicoSolicitacaoWS\n"
      "and network 05 (ConcentradorSoap, document/literal; WSDL at ?wsdl) at\n"
      "  /concentrador/concentrador.asmx\n"
      "\n"
      "  --port N          HTTP port (default 8080; 0 picks a free one)\n"
      "  --https-port N    also serve HTTPS on this port (0 picks one); needs --cert and --key\n"
      "  --cert FILE       server certificate (PEM, chain allowed)\n"
      "  --key FILE        its private key (PEM)\n"
      "  --bind ADDR       address to listen on (default 127.0.0.1)\n"
      "  --inline          network 00 answers with values inline (default: multi-reference)\n"
      "  --max-quantity N  units approved per item at most (default 3)\n"
      "  --scenario FILE   JSON file with registry changes and per-operation answers\n"
      "  --state FILE      keep authorisations and transactions in this JSON file\n"
      "  --ready-file FILE write \"http=PORT\" (and \"https=PORT\") here once listening\n"
      "  --log FILE        append the call log here (default: standard output)\n"
      "  --fp-namespace URI, --pl-namespace URI\n"
      "                    the services' namespaces (default: their WSDLs' target namespaces)\n"
      "\n"
      "SIGINT or SIGTERM stop it. The rules are in tools/README.md.\n");
}

// Walks the arguments once and fills o; a repeated option keeps its last value. Errors are thrown,
// including those of stoi and stod for text that is not a number, and main turns them into a usage
// message and exit code 64. The help and version options end the process right here, before any
// port or file is touched.
bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument by advancing the loop's own index, so the loop does not read the
    // value again as an option. Whatever follows is taken as it stands: "--state --log" makes
    // "--log" the state file. At the end of the list it throws.
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      std::exit(0);
    } else if (a == "--version") {
      std::printf("travix-sim %s\n", TRAVIX_VERSION);
      std::exit(0);
    } else if (a == "--port") {
      o.port = std::stoi(value());
    } else if (a == "--https-port") {
      o.https_port = std::stoi(value());
    } else if (a == "--cert") {
      o.cert = value();
    } else if (a == "--key") {
      o.key = value();
    } else if (a == "--bind") {
      o.bind = value();
    } else if (a == "--inline") {
      o.inline_form = true;
    } else if (a == "--max-quantity") {
      o.max_quantity = std::stod(value());
    } else if (a == "--scenario") {
      o.scenario = value();
    } else if (a == "--state") {
      o.state = value();
    } else if (a == "--ready-file") {
      o.ready_file = value();
    } else if (a == "--log") {
      o.log_file = value();
    } else if (a == "--fp-namespace") {
      o.fp_namespace = value();
    } else if (a == "--pl-namespace") {
      o.pl_namespace = value();
    } else {
      throw std::runtime_error("unknown argument " + a);
    }
  }
  // The two negations turn the strings into booleans, so the test is true when exactly one of them
  // is given. After it, checking cert alone stands for both.
  if (!o.cert.empty() != !o.key.empty()) throw std::runtime_error("--cert and --key go together");
  // A certificate without a port turns HTTPS on at 8443. This must precede the next check, which
  // refuses the reverse case, a port without a certificate. An explicit port 0 is kept, since 0 is
  // not below zero.
  if (!o.cert.empty() && o.https_port < 0) o.https_port = 8443;
  if (o.https_port >= 0 && o.cert.empty()) throw std::runtime_error("--https-port needs --cert and --key");
  return true;
}

// One instance is shared by the HTTP and HTTPS servers, whose handlers run on several threads, so
// the mutex keeps whole lines from mixing. A named file that cannot be opened stops the start-up
// with an exception.
class Log {
 public:
  explicit Log(const std::string& file) {
    if (!file.empty()) {
      file_.open(file, std::ios::app);
      if (!file_) throw std::runtime_error("cannot open the log file " + file);
    }
  }
  void Line(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The choice rests on whether the constructor opened a file. The cast gives both branches of
    // the conditional one common type, and endl flushes, so a reader following the log sees a line
    // as soon as its call is done.
    std::ostream& out = file_.is_open() ? static_cast<std::ostream&>(file_) : std::cout;
    out << "[" << NowText() << "] " << text << std::endl;
  }

 private:
  std::mutex mutex_;
  std::ofstream file_;
};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The WSDL with its soap:address pointing at this server, as the client reached it, and its
// namespace the one the service answers in.
std::string WsdlAt(const char* wsdl, const std::string& address, const std::string& from_ns, const std::string& to_ns) {
  // Compiled once, on the first call, and reused by later ones. The two groups keep the text
  // around the address, so only what stands between the quotes changes, and format_first_only
  // leaves any later address as it was.
  static const std::regex location(R"((<(?:soap|wsdlsoap):address location=")[^"]*("))");
  std::string text = std::regex_replace(wsdl, location, "$1" + address + "$2", std::regex_constants::format_first_only);
  // Plain text replacement, so the namespace is also changed where it begins a longer string. The
  // search resumes after the inserted text: going from "urn:a" to "urn:ab" gives "urn:ab" once,
  // where a search from the same place would find "urn:a" again without end.
  for (auto at = text.find(from_ns); from_ns != to_ns && at != std::string::npos; at = text.find(from_ns, at + to_ns.size())) {
    text.replace(at, from_ns.size(), to_ns);
  }
  return text;
}

// Reads the attribute from the root element. pugixml answers a missing node or attribute with an
// empty string, so there is no error to catch here. main uses the result as a service's namespace
// when no option names one.
std::string TargetNamespace(const char* wsdl) {
  pugi::xml_document doc;
  doc.load_string(wsdl);
  return doc.document_element().attribute("targetNamespace").value();
}

// One line with no line breaks, for the log.
std::string OneLine(std::string s) {
  // Each CR or LF becomes one space, so a CRLF leaves two. The cut counts bytes: a text of 250 is
  // logged as its first 200 and three dots.
  for (char& c : s) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return s.size() > 200 ? s.substr(0, 200) + "..." : s;
}

// The port of an IPv4 or IPv6 socket address.
int PortOf(const sockaddr_storage& a) {
  // Ports are stored in network byte order, hence ntohs. Other families, such as a Unix socket,
  // give -1 and so do not match the TCP ports of a request.
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return -1;
}

// Resets the connection of a request, as a crashed server or a middlebox does: the connection's
// socket (found by its two ports among this process's descriptors) is dissolved with connect to
// AF_UNSPEC, which sends the peer a reset and leaves the descriptor to its owner, who closes it.
bool ResetConnection(const httplib::Request& req) {
  DIR* fds = ::opendir("/proc/self/fd");
  if (!fds) return false;
  bool done = false;
  while (const dirent* e = ::readdir(fds)) {
    const int fd = std::atoi(e->d_name);
    // This passes over the standard streams and also "." and "..", which atoi reads as 0. The
    // descriptor that readdir itself is using is listed too and must be left alone.
    if (fd <= 2 || fd == ::dirfd(fds)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t local_len = sizeof local, peer_len = sizeof peer;
    // Files and pipes fail these calls because they are not sockets, and a listening socket fails
    // the second because it has no peer. What remains are connected sockets, which are then
    // compared by port.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) {
      continue;
    }
    if (PortOf(local) != req.local_port || PortOf(peer) != req.remote_port) continue;
    // Linger switched on with a time of zero makes even a plain close drop the connection with a
    // reset instead of an orderly end.
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    // Closing fd here instead would free its number, and another thread could be given that number
    // before the owner closes it, which would then close a stranger's descriptor.
    sockaddr unspec{};
    unspec.sa_family = AF_UNSPEC;
    done = ::connect(fd, &unspec, sizeof unspec) == 0;
    break;
  }
  ::closedir(fds);
  return done;
}

// The largest request body taken: far above an envelope of 999 products; a larger one is refused
// with 413 before it is held in memory whole.
constexpr std::size_t kMaxRequestBody = std::size_t{16} << 20;

// Sets up one server; main calls it once for HTTP and once for HTTPS with the same services and
// log. The handler keeps references to those, so they must outlive the server, but it copies the
// scheme as tag. It first builds a Reply, whatever the path or method, then turns that into the
// HTTP response and writes the log line.
void Install(httplib::Server& server, const char* scheme, FpService& fp, PlService& pl, Log& log) {
  server.set_payload_max_length(kMaxRequestBody);
  const std::string tag = scheme;
  const auto handle = [&fp, &pl, &log, tag](const httplib::Request& req, httplib::Response& res) {
    const auto start = std::chrono::steady_clock::now();
    const std::string path = Lower(req.path);
    // A service answers at a path ending in its name, and only there: a path that holds the name
    // twice (a base URL that already held the service path) is not found, as on a real server.
    const auto served_at = [&path](const std::string& name) {
      // The name's first occurrence must be the one at the end. "/x/concentrador.asmx" passes,
      // while "/concentrador.asmx/concentrador.asmx" is found at 1 rather than at the end and gets
      // 404. The path was lowercased, so names passed in must be lowercase. ends_with goes first,
      // which keeps the subtraction from wrapping on a path shorter than the name.
      return path.ends_with(name) && path.find(name) == path.size() - name.size();
    };
    const bool network00 = served_at("servicosolicitacaows");
    const bool network05 = served_at("concentrador.asmx");
    // Looks at the whole request target, query included, so "?WSDL" works as well. The word must
    // follow the question mark directly.
    const bool wsdl = Lower(req.target).find("?wsdl") != std::string::npos;
    std::string network = network00 ? "00" : network05 ? "05" : "--";
    Reply reply;
    if (!network00 && !network05) {
      reply.status = 404;
      reply.content_type = "text/plain; charset=utf-8";
      reply.body = "Not found: " + req.path + "\n";
      reply.operation = "-";
      reply.summary = "no service at this path";
    } else if (req.method == "GET") {
      // The WSDL is to carry the address the client used, which may differ from the bind address
      // behind a port mapping or a host name, so it is taken from the Host header.
      const std::string host = req.has_header("Host") ? req.get_header_value("Host") : "localhost";
      reply.operation = wsdl ? "wsdl" : "page";
      if (wsdl) {
        const char* text = network00 ? kServicoSolicitacaoWsdl : kConcentradorWsdl;
        reply.body = WsdlAt(text, tag + "://" + host + req.path, TargetNamespace(text),
                            network00 ? fp.namespace_uri() : pl.namespace_uri());
        reply.summary = std::to_string(reply.body.size()) + " bytes";
      } else {
        reply.content_type = "text/plain; charset=utf-8";
        reply.body = std::string(network00 ? "ServicoSolicitacaoWS" : "Concentrador") +
                     " (travix-sim). POST SOAP 1.1 requests here; the WSDL is at ?wsdl.\n";
        reply.summary = "service page";
      }
    } else {
      reply = network00 ? fp.Handle(req.body) : pl.Handle(req.body, req.get_header_value("SOAPAction"));
    }
    res.status = reply.status;
    if (reply.reset) {
      // The handler still returns normally after a reset, so httplib goes on to write this empty
      // response to a socket that is no longer connected. If the socket was not found, the client
      // gets the empty answer and a closed connection, and the log says so.
      if (!ResetConnection(req)) reply.summary += " (could not reset; closed)";
      res.set_header("Connection", "close");
      res.set_content("", "text/plain");
    } else if (reply.cut) {
      // The length of the whole answer is announced, half of it is sent, and the connection closed.
      const std::string body = reply.body;
      // httplib calls the provider after this handler has returned, so the lambda holds its own
      // copy of the body. Returning false tells httplib to give up the response, which leaves the
      // client short of the announced length: of 1001 bytes it is sent 500.
      res.set_content_provider(body.size(), reply.content_type.c_str(),
                               [body](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 sink.write(body.data(), body.size() / 2);
                                 return false;
                               });
      reply.summary += " (cut after " + std::to_string(body.size() / 2) + " of " + std::to_string(body.size()) + " bytes)";
    } else {
      res.set_content(reply.body, reply.content_type.c_str());
    }
    // Covers the work up to here, including a wait ordered by the scenario, but not the sending of
    // the response, which httplib does afterwards.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    log.Line(req.remote_addr + " " + tag + " " + req.method + " " + network + " " + reply.operation + " " +
             std::to_string(reply.status) + " " + std::to_string(ms.count()) + "ms " + OneLine(reply.summary));
  };
  server.Get(".*", handle);
  server.Post(".*", handle);
}

}  // namespace

// Exit codes are 64 for bad arguments, 1 for a failure while starting or running, and 0 after a
// stop by signal.
int main(int argc, char** argv) {
  Options options;
  try {
    ParseArgs(argc, argv, options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "travix-sim: %s (see --help)\n", e.what());
    return 64;
  }

  // SIGINT and SIGTERM are taken by the main thread's wait only (blocked here, in every thread).
  sigset_t signals;
  // Threads inherit the signal mask of the thread that creates them, so this has to come before
  // any server thread starts. Otherwise a SIGTERM could be delivered to one of those and end the
  // process by default action, past the orderly stop below.
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    // Later sources win: built-in defaults, then the scenario file, then the command line. The
    // --max-quantity option must therefore be applied after LoadScenario. In the same way --inline
    // beats the scenario's multiref, which beats the default of true.
    Settings settings = DefaultSettings();
    Scenario scenario;
    if (!options.scenario.empty()) LoadScenario(options.scenario, scenario, settings);
    if (options.max_quantity >= 0) settings.max_quantity = options.max_quantity;
    const bool multiref = options.inline_form ? false : scenario.multiref.value_or(true);

    // The services hold references to rules and scenario, and the handlers hold references to the
    // services and the log. Declared ahead of the servers, these objects are destroyed after them.
    Rules rules(settings, options.state);
    Log log(options.log_file);
    FpService fp(rules, scenario, multiref,
                 options.fp_namespace.empty() ? TargetNamespace(kServicoSolicitacaoWsdl) : options.fp_namespace);
    PlService pl(rules, scenario, options.pl_namespace.empty() ? TargetNamespace(kConcentradorWsdl) : options.pl_namespace);

    httplib::Server http;
    std::unique_ptr<httplib::SSLServer> https;
    Install(http, "http", fp, pl, log);
    // Both branches give the port really bound or -1. With --port 0 the system picks one, and that
    // number, not the 0, goes to the log and the ready file.
    const int http_port = options.port == 0 ? http.bind_to_any_port(options.bind)
                                            : (http.bind_to_port(options.bind, options.port) ? options.port : -1);
    if (http_port <= 0) throw std::runtime_error("cannot listen on " + options.bind + ":" + std::to_string(options.port));
    int https_port = -1;
    if (options.https_port >= 0) {
      https = std::make_unique<httplib::SSLServer>(options.cert.c_str(), options.key.c_str());
      if (!https->is_valid()) throw std::runtime_error("cannot load the certificate " + options.cert + " or key " + options.key);
      Install(*https, "https", fp, pl, log);
      // HTTPS is bound while no thread has been started yet, so a port already in use can still be
      // reported by a throw. Destroying a running thread that was not joined would end the process
      // at once.
      https_port = options.https_port == 0 ? https->bind_to_any_port(options.bind)
                                           : (https->bind_to_port(options.bind, options.https_port) ? options.https_port : -1);
      if (https_port <= 0) throw std::runtime_error("cannot listen on " + options.bind + ":" + std::to_string(options.https_port));
    }

    std::thread http_thread([&] { http.listen_after_bind(); });
    std::thread https_thread;
    if (https) https_thread = std::thread([&] { https->listen_after_bind(); });
    while (!http.is_running() || (https && !https->is_running())) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Built after the wait for both servers, so whoever reads the ports can connect straight away.
    std::string ready = "http=" + std::to_string(http_port) + "\n";
    log.Line("travix-sim " TRAVIX_VERSION " listening on http://" + options.bind + ":" + std::to_string(http_port) +
             (https ? " and https://" + options.bind + ":" + std::to_string(https_port) : std::string()) +
             (multiref ? " (network 00 multi-reference)" : " (network 00 inline)") +
             (options.state.empty() ? "" : ", state in " + options.state) + "; namespaces " + fp.namespace_uri() +
             " (00), " + pl.namespace_uri() + " (05)");
    if (https) ready += "https=" + std::to_string(https_port) + "\n";
    if (!options.ready_file.empty()) {
      // Written under another name and renamed, so a reader never sees half of it.
      ReplaceFile(options.ready_file, ready, 0640);
    }

    int sig = 0;
    // Takes a pending or coming signal without a handler, so what follows is ordinary code, free
    // to lock, allocate and log. The main thread rests here for as long as the servers run.
    sigwait(&signals, &sig);
    log.Line(std::string("stopping on ") + (sig == SIGINT ? "SIGINT" : "SIGTERM"));
    // Comes before the joins because listen_after_bind returns only when the handlers in progress
    // have finished; one still held in a wait would hold up the join for that long.
    StopWaiting();
    http.stop();
    if (https) https->stop();
    http_thread.join();
    if (https_thread.joinable()) https_thread.join();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "travix-sim: %s\n", e.what());
    return 1;
  }
}

// SPDX-License-Identifier: Apache-2.0
// The configuration check of "travix doctor". The settings are read through the same code as the
// running program (LoadConfiguration, the network clients' host settings) over a platform that
// writes nothing; the connections are probed with libcurl, the transport of the real calls, with
// the same trusted roots.
#include "app/doctor.h"

#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/read_only_platform.h"
#include "exchange/config.h"
#include "exchange/cycle.h"
#include "exchange/layout.h"
#include "exchange/result.h"
#include "farmaciapopular/host_settings.h"
#include "pharmalink/host_settings.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "platform/posix/posix_platform.h"
#include "soap/soap_client.h"
#include "soap/transport.h"
#include "util/text.h"
#include "util/utilities.h"

namespace travix {
namespace {

constexpr long kProbeTimeoutMs = 10000;
// The look for a TLS server behind an http:// URL: a plain HTTP server may wait for the rest of a
// request that never comes.
constexpr long kTlsLookTimeoutMs = 3000;
// A certificate that ends within this many days is worth a warning.
constexpr double kExpiryWarningDays = 30;

class Report {
 public:
  explicit Report(std::FILE* out) : out_(out) {}
  void Title(const std::string& text) { std::fprintf(out_, "\n%s\n", platform::ConsoleText(text).c_str()); }
  void Info(const std::string& label, const std::string& text) { Line("      ", label, text); }
  void Ok(const std::string& label, const std::string& text) { Line("[ OK ]", label, text); }
  void Warn(const std::string& label, const std::string& text) {
    ++warnings_;
    Line("[WARN]", label, text);
  }
  void Fail(const std::string& label, const std::string& text) {
    ++failures_;
    Line("[FAIL]", label, text);
  }
  void Detail(const std::string& text) { std::fprintf(out_, "              %s\n", platform::ConsoleText(text).c_str()); }
  int failures() const { return failures_; }
  int warnings() const { return warnings_; }

 private:
  void Line(const char* mark, const std::string& label, const std::string& text) {
    std::fprintf(out_, "  %s %-9s %s\n", mark, label.c_str(), platform::ConsoleText(text).c_str());
  }
  std::FILE* out_;
  int failures_ = 0, warnings_ = 0;
};

struct UrlParts {
  std::string scheme, host, port;
};

bool ParseUrl(const std::string& url, UrlParts& parts) {
  CURLU* u = curl_url();
  bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  const auto get = [&](CURLUPart part, std::string& target, unsigned flags) {
    char* text = nullptr;
    if (ok && curl_url_get(u, part, &text, flags) == CURLUE_OK && text) {
      target = text;
      curl_free(text);
    } else {
      ok = false;
    }
  };
  get(CURLUPART_SCHEME, parts.scheme, 0);
  get(CURLUPART_HOST, parts.host, 0);
  get(CURLUPART_PORT, parts.port, CURLU_DEFAULT_PORT);
  curl_url_cleanup(u);
  return ok && (parts.scheme == "http" || parts.scheme == "https");
}

// One connection attempt with libcurl, stopping once connected (TCP, or TLS for https).
struct Attempt {
  CURLcode rc = CURLE_OK;
  std::string error, ip;
  std::map<std::string, std::string> certificate;  // of the server: Subject, Issuer, Expire date...
};

// The proxy of a network's calls, with the credentials those calls send it.
struct ProxyAccess {
  std::string address;  // "host[:port]"; empty: none
  std::string user, password;
};

ProxyAccess ProxyOf(const TDadosHost& host) { return {host.ProxySetting(), host.ProxyUsuario, host.ProxyAcesso}; }

Attempt Connect(const std::string& url, const ProxyAccess& proxy, bool verify, long timeout_ms = kProbeTimeoutMs) {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
  Attempt a;
  CURL* c = curl_easy_init();
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  curl_easy_setopt(c, CURLOPT_PROXY, proxy.address.c_str());  // empty: none, and no proxy from the environment
  curl_easy_setopt(c, CURLOPT_PROXYPORT, 80L);
  curl_easy_setopt(c, CURLOPT_HTTPPROXYTUNNEL, proxy.address.empty() ? 0L : 1L);
  if (!proxy.user.empty()) {  // as the calls send them: a proxy that asks for none ignores them
    curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
    curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
  }
  curl_easy_setopt(c, CURLOPT_CERTINFO, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
  // The same trusted roots as the transport of the real calls.
  const char* file = std::getenv("SSL_CERT_FILE");
  const char* dir = std::getenv("SSL_CERT_DIR");
  if ((file && *file) || (dir && *dir)) {
    curl_easy_setopt(c, CURLOPT_CAINFO, file && *file ? file : nullptr);
    curl_easy_setopt(c, CURLOPT_CAPATH, dir && *dir ? dir : nullptr);
  }
  a.rc = curl_easy_perform(c);
  a.error = *error ? error : curl_easy_strerror(a.rc);
  char* ip = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip) a.ip = ip;
  curl_certinfo* info = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_CERTINFO, &info) == CURLE_OK && info && info->num_of_certs > 0) {
    for (curl_slist* field = info->certinfo[0]; field; field = field->next) {
      const std::string text = field->data;
      const auto colon = text.find(':');
      if (colon != std::string::npos) a.certificate[text.substr(0, colon)] = text.substr(colon + 1);
    }
  }
  curl_easy_cleanup(c);
  return a;
}

std::string CertificateText(const Attempt& a) {
  const auto field = [&](const char* name) {
    const auto it = a.certificate.find(name);
    return it == a.certificate.end() ? std::string("?") : it->second;
  };
  return "subject " + field("Subject") + "; issuer " + field("Issuer") + "; expires " + field("Expire date");
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153LL * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

// Days until a certificate's expiry, from libcurl's text: "Dec 17 07:10:14 2026 GMT" (OpenSSL)
// or "2026-12-17 07:10:14 GMT".
std::optional<double> DaysLeft(const Attempt& a) {
  const auto it = a.certificate.find("Expire date");
  if (it == a.certificate.end()) return std::nullopt;
  const std::string text(TrimBlanks(it->second));
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  char month[4] = "";
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &sec) != 6) {
    if (std::sscanf(text.c_str(), "%3s %d %d:%d:%d %d", month, &d, &h, &mi, &sec, &y) != 6) return std::nullopt;
    static const std::string kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const auto at = kMonths.find(month);
    if (at == std::string::npos || at % 3) return std::nullopt;
    mo = static_cast<int>(at / 3) + 1;
  }
  const double expiry = static_cast<double>(DaysFromCivil(y, mo, d)) * 86400 + h * 3600 + mi * 60 + sec;
  const double now = static_cast<double>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  return (expiry - now) / 86400;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// DNS, TCP and (for https) TLS towards one endpoint. False when a call there would fail. `setting`
// names where the URL comes from, for the fix of a mistake.
bool ProbeEndpoint(Report& r, const std::string& url, const ProxyAccess& access,
                   const std::string& setting = "\"URL\"") {
  const std::string& proxy = access.address;
  UrlParts parts;
  if (!ParseUrl(url, parts)) {
    r.Fail("endpoint", soap::ShownUrl(url) + " is not an http or https URL");
    return false;
  }
  static const std::string kPlaceholder = ".invalid";
  if (parts.host.size() >= kPlaceholder.size() &&
      parts.host.compare(parts.host.size() - kPlaceholder.size(), kPlaceholder.size(), kPlaceholder) == 0) {
    r.Fail("endpoint", "the host " + parts.host + " is a placeholder that never resolves: set \"URL\"");
    return false;
  }
  // TCP first without TLS, so that a TLS failure is told apart from an unreachable host.
  const std::string plain = "http://" + (parts.host.find(':') != std::string::npos ? "[" + parts.host + "]" : parts.host) +
                            ":" + parts.port + "/";
  const Attempt tcp = Connect(plain, access, true);
  if (!proxy.empty()) {
    if (tcp.rc == CURLE_COULDNT_RESOLVE_PROXY) {
      r.Fail("proxy", "the proxy " + proxy + " does not resolve: " + tcp.error);
      return false;
    }
    if (tcp.rc != CURLE_OK) {
      r.Fail("proxy", "no tunnel through " + proxy + " to " + parts.host + ":" + parts.port + ": " + tcp.error);
      return false;
    }
    r.Ok("proxy", "tunnel through " + proxy + " to " + parts.host + ":" + parts.port + " (the proxy resolves the host)");
  } else {
    if (tcp.rc == CURLE_COULDNT_RESOLVE_HOST) {
      r.Fail("DNS", parts.host + " does not resolve: " + tcp.error);
      return false;
    }
    r.Ok("DNS", parts.host + (tcp.ip.empty() ? " resolves" : " resolves to " + tcp.ip));
    if (tcp.rc != CURLE_OK) {
      r.Fail("TCP", "no connection to " + parts.host + ":" + parts.port + ": " + tcp.error);
      return false;
    }
    r.Ok("TCP", "connected to " + tcp.ip + ":" + parts.port);
  }
  if (parts.scheme != "https") {
    // http:// aimed at an https port: the port completes a TLS handshake, so a plain HTTP call
    // there gets no answer it can read.
    const std::string tls_url = "https://" + plain.substr(plain.find("://") + 3);
    if (Connect(tls_url, access, false, kTlsLookTimeoutMs).rc == CURLE_OK) {
      r.Fail("scheme", parts.host + ":" + parts.port + " speaks TLS (https), but " + setting +
                           " says http://: write https:// at its start");
      return false;
    }
    return true;
  }

  const Attempt tls = Connect(url, access, true);
  if (tls.rc == CURLE_OK) {
    const auto days = DaysLeft(tls);
    if (days && *days < kExpiryWarningDays) {
      r.Warn("TLS", "verified, but the certificate expires in " + std::to_string(static_cast<int>(*days)) + " days");
    } else {
      r.Ok("TLS", "certificate verified");
    }
    r.Detail(CertificateText(tls));
    return true;
  }
  r.Fail("TLS", tls.error);
  // The certificate as the server shows it, read without verification, for the support person.
  const Attempt shown = Connect(url, access, false);
  if (shown.rc == CURLE_OK && !shown.certificate.empty()) r.Detail(CertificateText(shown));
  return false;
}

// A folder travix needs: there and writable by this account (its effective user and groups), or
// missing and creatable, since travix's start-up creates it with every missing folder above it.
// Nothing is written, created or opened in it.
void CheckFolder(Report& r, platform::Platform& sys, const std::string& label, const std::string& folder) {
  namespace fs = std::filesystem;
  const std::string shown = sys.NativePath(folder);
  std::error_code ec;
  if (sys.FolderExists(folder)) {
    if (platform::MayCreateFilesIn(shown)) {
      r.Ok(label, shown + " exists and is writable");
    } else {
      r.Fail(label, shown + " is not writable by this account");
    }
    return;
  }
  fs::path above = fs::path(shown).lexically_normal();
  if (!above.has_filename()) above = above.parent_path();  // "…/Req/" names "…/Req"
  if (fs::exists(fs::symlink_status(above, ec))) {
    r.Fail(label, shown + " is there but is not a folder");
    return;
  }
  do {
    above = above.parent_path();
  } while (above.has_relative_path() && !fs::is_directory(above, ec));
  if (fs::is_directory(above, ec) && platform::MayCreateFilesIn(above.string())) {
    r.Ok(label, shown + " will be created when travix starts");
  } else {
    r.Fail(label, shown + " does not exist and cannot be created: " + above.string() + " is not writable by this account");
  }
}

// A base URL that already ends in (or holds) the service path that travix appends to it: the call
// goes to the path twice, which no server answers. Nothing when the URL is a base.
std::optional<std::string> DoubledServicePath(const std::string& url, const std::string& service) {
  UrlParts parts;
  if (!ParseUrl(url, parts)) return std::nullopt;
  // The service's own name: the last step of its path ("ServicoSolicitacaoWS", "concentrador.asmx").
  const auto slash = service.find_last_of('/');
  const std::string name = Lower(std::string(TrimBlanks(slash == std::string::npos ? service : service.substr(slash + 1))));
  const auto path_at = url.find('/', url.find("://") + 3);
  const std::string path = path_at == std::string::npos ? "" : Lower(url.substr(path_at));
  if (name.empty() || path.find(name) == std::string::npos) return std::nullopt;
  // The fix: the URL without the service path, or else the server's root.
  const std::string lowered = Lower(url);
  const std::string tail = Lower(service);
  if (!tail.empty() && lowered.size() > tail.size() && lowered.ends_with(tail)) {
    return url.substr(0, url.size() - service.size());
  }
  return url.substr(0, path_at) + "/";
}

void ReportDoubledPath(Report& r, const std::string& url, const std::string& service, const std::string& key) {
  if (const auto base = DoubledServicePath(url, service)) {
    r.Fail("URL", "\"URL\" already holds the service path that \"" + key + "\" adds (" + service +
                      "), so the calls would go to " + soap::ShownUrl(url + service) + ", a path no server answers: set \"URL\" to " +
                      soap::ShownUrl(*base));
  }
}

void CheckNetwork00(Report& r) {
  const std::string section = NetworkDescription("00");
  r.Title(section + " (network 00)");
  Cycle().network_section = section;
  TLayOutRec& rec = LayOutRec();
  ClearLayout(rec);
  rec[TLayOut::lay000_000] = "00";

  std::string version_text = "002";
  SIniFiles().IniValue(section, "Versao", version_text, Config().ini_file, "R");
  const auto version = VersionOf(version_text);
  if (!version) {
    r.Fail("version", "\"Versao\" is " + version_text + ", neither 001 nor 002: requests would be neither read nor answered");
    return;
  }
  r.Info("version", "layout version " + version_text);

  // Every function may have its own service path ("Servico 00_<function>"): each distinct endpoint
  // is checked once.
  struct Served {
    std::vector<std::string> functions;
    std::string url, service, key;  // of the first function
  };
  std::map<std::string, Served> endpoints;
  ProxyAccess proxy;
  fp::TDadosHost host;
  // Version 001 serves AUT, CNF and CNC only.
  const std::vector<const char*> functions = *version == TVersao::ver001
                                                 ? std::vector<const char*>{"AUT", "CNF", "CNC"}
                                                 : std::vector<const char*>{"AUT", "CNF", "CNC", "CFR", "PAT"};
  for (const char* function : functions) {
    rec[TLayOut::lay000_001] = function;
    fp::LoadHostSettings(*version, host);
    Served& served = endpoints[host.URL + host.Servico];
    if (served.functions.empty()) {
      served.url = host.URL;
      served.service = host.Servico;
      served.key = std::string("Servico 00_") + function;
    }
    served.functions.push_back(function);
    proxy = ProxyOf(host);
  }
  if (host.Usuario.empty()) {
    r.Warn("user", "\"Usuario\" is empty: the service will refuse the calls");
  } else {
    r.Ok("user", host.Usuario);
  }
  if (host.Acesso.empty()) {
    r.Warn("password", "\"Acesso\" is empty");
  } else {
    r.Ok("password", "set (not shown)");
  }
  for (const auto& [endpoint, served] : endpoints) {
    std::string list;
    for (const auto& f : served.functions) list += (list.empty() ? "" : ", ") + f;
    r.Info("endpoint", soap::ShownUrl(endpoint) + " (" + list + ")");
    ReportDoubledPath(r, served.url, served.service, served.key);
    ProbeEndpoint(r, endpoint, proxy);
  }
}

void CheckNetwork05(Report& r) {
  const std::string section = NetworkDescription("05");
  r.Title(section + " (network 05)");
  // The client's own loader, so the doctor sees exactly what a request would use.
  pl::TDadosHost host;
  pl::prcCarregarHost(host);
  const pl::Endpoint endpoint = pl::EndpointOf(host);
  const ProxyAccess proxy{endpoint.proxy, host.ProxyUsuario, host.ProxyAcesso};
  r.Info("namespace", pl::ServiceNamespace());
  if (host.URL == pl::kDefaultUrl) {
    r.Fail("endpoint", "\"URL\" is not set: travix would call its built-in default host, which no machine answers");
    return;
  }
  if (endpoint.wsdl_location.empty()) {
    r.Info("endpoint", soap::ShownUrl(endpoint.url));
    ReportDoubledPath(r, host.URL, host.Servico, "Servico");
    ProbeEndpoint(r, endpoint.url, proxy);
    return;
  }
  const std::string& url = endpoint.wsdl_location;
  const std::string& service = endpoint.wsdl_service;
  const std::string& port = endpoint.wsdl_port;
  // WSDL mode: the WSDL is fetched first, then its port's address is called.
  r.Info("WSDL", soap::ShownUrl(url) + " (service \"" + service + "\", port \"" + port + "\")");
  UrlParts w;
  if (ParseUrl(url, w) && w.scheme == "http") {
    r.Warn("WSDL", "fetched over plain http: whoever can change it on the way decides where the calls go, "
                   "and CNA sends the operator's password there; use an https:// URL");
  }
  if (!ProbeEndpoint(r, url, proxy)) return;
  try {
    auto transport = soap::MakeDefaultTransport();
    soap::HttpRequest get;
    get.method = soap::HttpRequest::Method::kGet;
    get.url = url;
    soap::TransportOptions options;
    options.proxy = proxy.address;
    options.proxy_user = proxy.user;
    options.proxy_password = proxy.password;
    const soap::HttpResponse answer = transport->Send(get, options);
    if (answer.status != 200) {
      r.Fail("WSDL", "fetching it gave HTTP " + std::to_string(answer.status) + " " + answer.reason);
      return;
    }
    const std::string address = soap::WsdlPortAddress(answer.body, service, port);
    r.Ok("WSDL", "fetched; service \"" + service + "\" port \"" + port + "\" is at " + soap::ShownUrl(address));
    // The calls go wherever the WSDL says, not to the host of "URL".
    r.Info("calls", "go to " + soap::ShownUrl(address) + ", the address the WSDL names");
    UrlParts a;
    if (!ParseUrl(address, a)) {
      r.Fail("calls", "the WSDL's address " + soap::ShownUrl(address) + " is not an http or https URL");
      return;
    }
    if (Lower(a.host) != Lower(w.host)) {
      r.Warn("calls", "the WSDL sends the calls to " + a.host + ", not to its own host " + w.host +
                          ": make sure that host is the network's");
    }
    if (a.scheme != w.scheme || a.host != w.host || a.port != w.port) {
      ProbeEndpoint(r, address, proxy, "the WSDL's address");
    }
  } catch (const std::exception& e) {
    r.Fail("WSDL", e.what());
  }
}

}  // namespace

int RunDoctor(std::FILE* out) {
  // The machine as it is: not even the Windows folders of a fresh root are made.
  const auto machine = platform::MakePosixPlatform({platform::DefaultRoot(), {}, false});
  platform::Platform& native = *machine;
  ReadOnlyPlatform reader(native);
  platform::SetCurrent(&reader);
  Report r(out);
  std::fprintf(out, "travix doctor (travix %s)\n", TRAVIX_VERSION);
  try {
    CreateUtilities();
    LoadConfiguration();
    const Settings& s = Config();
    r.Title("Settings");
    if (native.FileExists(s.ini_file)) {
      r.Ok("settings", native.NativePath(s.ini_file));
    } else {
      r.Warn("settings", native.NativePath(s.ini_file) + " will be created with travix's defaults when it starts");
    }
    CheckFolder(r, native, "requests", s.request_folder);
    CheckFolder(r, native, "responses", s.response_folder);
    if (s.TraceOn()) {
      std::string folder = s.log_file.substr(0, s.log_file.find_last_of('\\'));
      CheckFolder(r, native, "trace log", folder);
    } else {
      r.Info("trace log", "off (\"Trace Log\" is not S)");
    }
    CheckNetwork00(r);
    CheckNetwork05(r);
  } catch (const std::exception& e) {
    r.Fail("doctor", e.what());
  }
  platform::SetCurrent(nullptr);
  std::fprintf(out, "\n%d problem(s), %d warning(s)%s\n", r.failures(), r.warnings(),
               r.failures() ? ": calls or requests would fail" : "");
  return r.failures() ? 1 : 0;
}

}  // namespace travix

// The configuration check of "travix doctor". The settings are read through the same code as the
// running program (LoadConfiguration, the network clients' host settings) over a platform that
// writes nothing; the connections are probed with libcurl, the transport of the real calls, with
// the same trusted roots.
#include "app/doctor.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
#include "soap/soap_client.h"
#include "soap/transport.h"
#include "util/text.h"
#include "util/utilities.h"

namespace travix {
namespace {

constexpr long kProbeTimeoutMs = 10000;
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

Attempt Connect(const std::string& url, const std::string& proxy, bool verify) {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
  Attempt a;
  CURL* c = curl_easy_init();
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kProbeTimeoutMs);
  curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());  // empty: none, and no proxy from the environment
  curl_easy_setopt(c, CURLOPT_PROXYPORT, 80L);
  curl_easy_setopt(c, CURLOPT_HTTPPROXYTUNNEL, proxy.empty() ? 0L : 1L);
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

// DNS, TCP and (for https) TLS towards one endpoint. False when a call there would fail.
bool ProbeEndpoint(Report& r, const std::string& url, const std::string& proxy) {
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
  const Attempt tcp = Connect(plain, proxy, true);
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
  if (parts.scheme != "https") return true;

  const Attempt tls = Connect(url, proxy, true);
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
  const Attempt shown = Connect(url, proxy, false);
  if (shown.rc == CURLE_OK && !shown.certificate.empty()) r.Detail(CertificateText(shown));
  return false;
}

void CheckFolder(Report& r, const std::string& label, const std::string& folder, const std::string& request_mask) {
  platform::Platform& sys = platform::Native();
  const std::string shown = sys.NativePath(folder);
  if (!sys.FolderExists(folder)) {
    r.Fail(label, shown + " does not exist (travix creates it at start-up when it can)");
    return;
  }
  // Writable when a probe file can be made and removed; its name is one travix never claims.
  std::string probe;
  for (const char* name : {"travix-doctor.chk", "~doctor"}) {
    if (probe.empty() && !platform::MatchesMask(name, request_mask)) probe = name;
  }
  if (probe.empty()) {
    r.Ok(label, shown + " exists (not written to: travix would claim any file there)");
    return;
  }
  std::string path = folder;
  SAuxiliar().AddBackslash(path);
  path += probe;
  if (!sys.WriteFile(path, "")) {
    r.Fail(label, shown + " is not writable");
    return;
  }
  sys.RemoveFile(path);
  r.Ok(label, shown + " exists and is writable");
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
  std::map<std::string, std::vector<std::string>> endpoints;  // endpoint -> functions
  std::string proxy;
  fp::TDadosHost host;
  // Version 001 serves AUT, CNF and CNC only.
  const std::vector<const char*> functions = *version == TVersao::ver001
                                                 ? std::vector<const char*>{"AUT", "CNF", "CNC"}
                                                 : std::vector<const char*>{"AUT", "CNF", "CNC", "CFR", "PAT"};
  for (const char* function : functions) {
    rec[TLayOut::lay000_001] = function;
    fp::LoadHostSettings(*version, host);
    endpoints[host.URL + host.Servico].push_back(function);
    proxy = host.ProxySetting();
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
    for (const auto& f : served) list += (list.empty() ? "" : ", ") + f;
    r.Info("endpoint", soap::ShownUrl(endpoint) + " (" + list + ")");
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
  const std::string& proxy = endpoint.proxy;
  r.Info("namespace", pl::ServiceNamespace());
  if (host.URL == pl::kDefaultUrl) {
    r.Fail("endpoint", "\"URL\" is not set: travix would call its built-in default host, which no machine answers");
    return;
  }
  if (endpoint.wsdl_location.empty()) {
    r.Info("endpoint", soap::ShownUrl(endpoint.url));
    ProbeEndpoint(r, endpoint.url, proxy);
    return;
  }
  const std::string& url = endpoint.wsdl_location;
  const std::string& service = endpoint.wsdl_service;
  const std::string& port = endpoint.wsdl_port;
  // WSDL mode: the WSDL is fetched first, then its port's address is called.
  r.Info("WSDL", soap::ShownUrl(url) + " (service \"" + service + "\", port \"" + port + "\")");
  if (!ProbeEndpoint(r, url, proxy)) return;
  try {
    auto transport = soap::MakeDefaultTransport();
    soap::HttpRequest get;
    get.method = soap::HttpRequest::Method::kGet;
    get.url = url;
    soap::TransportOptions options;
    options.proxy = proxy;
    const soap::HttpResponse answer = transport->Send(get, options);
    if (answer.status != 200) {
      r.Fail("WSDL", "fetching it gave HTTP " + std::to_string(answer.status) + " " + answer.reason);
      return;
    }
    const std::string address = soap::WsdlPortAddress(answer.body, service, port);
    r.Ok("WSDL", "fetched; service \"" + service + "\" port \"" + port + "\" is at " + soap::ShownUrl(address));
    UrlParts a, w;
    if (ParseUrl(address, a) && ParseUrl(url, w) && (a.scheme != w.scheme || a.host != w.host || a.port != w.port)) {
      ProbeEndpoint(r, address, proxy);
    }
  } catch (const std::exception& e) {
    r.Fail("WSDL", e.what());
  }
}

}  // namespace

int RunDoctor(std::FILE* out) {
  platform::Platform& native = platform::Native();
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
      r.Warn("settings", native.NativePath(s.ini_file) + " does not exist yet: travix writes it with its defaults");
    }
    CheckFolder(r, "requests", s.request_folder, s.request_name);
    CheckFolder(r, "responses", s.response_folder, s.request_name);
    if (s.TraceOn()) {
      std::string folder = s.log_file.substr(0, s.log_file.find_last_of('\\'));
      CheckFolder(r, "trace log", folder, s.request_name);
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

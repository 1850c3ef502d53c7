// SPDX-License-Identifier: Apache-2.0
// The metrics file as the real request cycle writes it: both networks' clients calling loopback
// services that approve, refuse, fail, answer what cannot be read or are not there at all, and
// the file checked with Prometheus's own checker where it is installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "exchange/config.h"
#include "exchange/cycle.h"
#include "exchange/dispatch.h"
#include "exchange/exchange_file.h"
#include "exchange/result.h"
#include "exchange/status.h"
#include "farmaciapopular/farmacia_popular.h"
#include "metrics/fleet_view.h"
#include "metrics/system_log_sink.h"
#include "pharmalink/pharmalink.h"
#include "soap/loopback_peer.h"
#include "support/cycle_fixture.h"
#include "support/temp_root.h"

namespace travix::testing {
namespace {

// How the loopback services answer the next call.
enum class Answer { kApproved, kRefused, kFault, kGarbage };

const char* const kFpHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:ns=\"http://service.datasus.org/\"><soapenv:Body>";
const char* const kPlHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>";

std::string FpAnswer(const std::string& code) {
  return std::string(kFpHead) +
         "<ns1:executarSolicitacaoResponse soapenv:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
         "xmlns:ns1=\"http://service.datasus.org/\"><executarSolicitacaoReturn xsi:type=\"ns:AutorizacaoDTO\">"
         "<inAutorizacaoSolicitacao>" + code + "</inAutorizacaoSolicitacao><descMensagemErro>texto</descMensagemErro>"
         "<nuAutorizacao>1</nuAutorizacao></executarSolicitacaoReturn></ns1:executarSolicitacaoResponse>"
         "</soapenv:Body></soapenv:Envelope>";
}

std::string PlAnswer(const std::string& result) {
  std::string escaped;
  for (char c : result) escaped += c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
  return std::string(kPlHead) + "<WS_Eleg_PortadorResponse xmlns=\"http://tempuri.org/\"><WS_Eleg_PortadorResult>" +
         escaped + "</WS_Eleg_PortadorResult></WS_Eleg_PortadorResponse></soap:Body></soap:Envelope>";
}

std::string Fault(const std::string& prefix) {
  return std::string(prefix == "fp" ? kFpHead : kPlHead) + "<" + (prefix == "fp" ? "soapenv" : "soap") +
         ":Fault><faultcode>Server</faultcode><faultstring>recusado</faultstring></" +
         (prefix == "fp" ? "soapenv" : "soap") + ":Fault></" + (prefix == "fp" ? "soapenv" : "soap") +
         ":Body></" + (prefix == "fp" ? "soapenv" : "soap") + ":Envelope>";
}

// A network-00 service and a network-05 concentrator on one loopback peer.
class Services {
 public:
  Services()
      : peer_([this](const httplib::Request& req, httplib::Response& res) {
          const std::lock_guard<std::mutex> lock(mutex_);
          const bool fp = req.path.ends_with("ServicoSolicitacaoWS");
          switch (answer_) {
            case Answer::kApproved:
              res.set_content(fp ? FpAnswer("00") : PlAnswer("<r><status>00</status><instrucoes>ok</instrucoes></r>"),
                              "text/xml; charset=utf-8");
              break;
            case Answer::kRefused:
              res.set_content(fp ? FpAnswer("01") : PlAnswer("<r><status>01</status></r>"), "text/xml; charset=utf-8");
              break;
            case Answer::kFault:
              res.status = 500;
              res.set_content(Fault(fp ? "fp" : "pl"), "text/xml; charset=utf-8");
              break;
            case Answer::kGarbage:
              // Network 00: no envelope at all; network 05: an envelope whose payload is no XML.
              res.set_content(fp ? std::string("isto nao e xml") : PlAnswer("sem marcacao"), "text/xml; charset=utf-8");
              break;
          }
        }) {}
  void Set(Answer answer) {
    const std::lock_guard<std::mutex> lock(mutex_);
    answer_ = answer;
  }
  std::string BaseUrl() const { return peer_.Url("/"); }

 private:
  std::mutex mutex_;
  Answer answer_ = Answer::kApproved;
  LoopbackPeer peer_;
};

class MetricsCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sys_.SetNow(2026, 12, 14, 10, 15, 2);
    ResetCycleState();
    LoadConfiguration();
    SetIni("Geral", "Metricas", "c:\\metricas");
    ASSERT_TRUE(sys_.CreateFolder("c:\\metricas"));
    LoadConfiguration();
    Config().settle_ms = 0;
    RegisterFarmaciaPopularClients();
    RegisterPharmaLinkClients();
    metrics::StartFleetView();
    ASSERT_NE(metrics::Writer(), nullptr);
  }
  void TearDown() override {
    metrics::StopFleetView();
    RegisterClient(TCodigodaRede::cdr00, TVersao::ver001, nullptr);
    RegisterClient(TCodigodaRede::cdr00, TVersao::ver002, nullptr);
    RegisterClient(TCodigodaRede::cdr05, std::nullopt, nullptr);
  }

  void SetIni(const std::string& section, const std::string& key, const std::string& value) {
    ASSERT_TRUE(sys_.IniWrite(Config().ini_file, section, key, value));
  }
  void PointAt(const std::string& base_url) {
    SetIni("Farmacia Popular", "URL", base_url);
    SetIni("PharmaLink", "URL", base_url);
  }
  // Drops a request, runs one cycle and collects the response as the point-of-sale program does
  // (unless `collect` is false). Returns the response's result code.
  std::string Serve(const std::string& network, const std::string& function, bool answered = true, bool collect = true) {
    std::vector<std::string> lines = {"000-000=" + network, "000-001=" + function, "090-000=12345678000199"};
    if (network == "00") lines.push_back("090-004=12345678909");
    if (network == "05") lines.push_back("090-053=6004000000000001");
    root_.Write(Config().request_folder + "intpos.001", JoinExchangeLines(lines));
    RunCycle(host_);
    const std::string response = Config().response_folder + "intpos.001";
    EXPECT_EQ(root_.Exists(response), answered) << network << " " << function;
    if (!root_.Exists(response)) return {};
    const std::string text = root_.Read(response);
    if (collect) std::remove(root_.Native(response).c_str());
    const auto at = text.find("009-000=");
    return at == std::string::npos ? std::string() : text.substr(at + 8, text.find('\r', at) - at - 8);
  }
  std::string MetricsFile() { return root_.Read("c:\\metricas\\travix.prom"); }
  // The value of one sample line (its name and labels exactly as written); -1 when absent.
  double Sample(const std::string& text, const std::string& series) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(series + " ", 0) == 0) return std::stod(line.substr(series.size() + 1));
    }
    return -1;
  }

  TempRoot root_;
  ControlledPlatform sys_{root_.platform()};
  CycleHost host_;
};

std::string Requests(const std::string& network, const std::string& function, const std::string& outcome) {
  return "travix_requests_by_function_total{network=\"" + network + "\",function=\"" + function +
         "\",outcome=\"" + outcome + "\"}";
}
// The series of every request by network and outcome (and reason, for service_unreachable).
std::string Totals(const std::string& network, const std::string& outcome, const std::string& reason = "") {
  return "travix_requests_total{network=\"" + network + "\",outcome=\"" + outcome + "\"" +
         (reason.empty() ? "" : ",reason=\"" + reason + "\"") + "}";
}

#ifndef _WIN32
// promtool's verdict on a metrics text: its exit status and what it printed.
int PromtoolCheck(const std::string& path, std::string& output) {
  FILE* pipe = ::popen(("promtool check metrics < '" + path + "' 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
bool HavePromtool() { return std::system("command -v promtool >/dev/null 2>&1") == 0; }
#endif

TEST_F(MetricsCycleTest, EveryOutcomeOnBothNetworksIsCountedAndTheFilePassesPromtool) {
  Services services;
  PointAt(services.BaseUrl());
  struct Case {
    Answer answer;
    std::string outcome;
  };
  const std::vector<Case> cases = {{Answer::kApproved, "approved"},
                                   {Answer::kRefused, "refused_by_service"},
                                   {Answer::kFault, "refused_by_service"},
                                   {Answer::kGarbage, "answer_unreadable"}};
  for (const Case& c : cases) {
    services.Set(c.answer);
    for (const std::string network : {"00", "05"}) {
      Serve(network, network == "00" ? "AUT" : "ELE");
    }
  }
  // No service there at all.
  PointAt("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/");
  EXPECT_EQ(Serve("00", "AUT"), "-999901");
  Serve("05", "ELE");
  // Refused before any call: a function network 00 has no operation for, an unknown network, and
  // a function code no network knows (whose text must not become a label value).
  EXPECT_EQ(Serve("00", "ELE"), "-999100");
  Serve("99", "AUT", /*answered=*/false);  // no client, no response: "Rede Invalida" stays in the status
  Serve("05", "QQQ", /*answered=*/true, /*collect=*/false);
  RunCycle(host_);  // the next tick: requests back to back leave the file to it

  const std::string text = MetricsFile();
  EXPECT_EQ(Sample(text, Requests("00", "AUT", "approved")), 1) << text;
  EXPECT_EQ(Sample(text, Requests("05", "ELE", "approved")), 1) << text;
  EXPECT_EQ(Sample(text, Requests("00", "AUT", "refused_by_service")), 2) << text;  // a code and a fault
  EXPECT_EQ(Sample(text, Requests("05", "ELE", "refused_by_service")), 2) << text;
  EXPECT_EQ(Sample(text, Requests("00", "AUT", "answer_unreadable")), 1) << text;
  EXPECT_EQ(Sample(text, Requests("05", "ELE", "answer_unreadable")), 1) << text;
  EXPECT_EQ(Sample(text, Requests("00", "AUT", "service_unreachable")), 1) << text;
  EXPECT_EQ(Sample(text, Requests("05", "ELE", "service_unreachable")), 1) << text;
  EXPECT_EQ(Sample(text, Requests("00", "ELE", "refused_by_travix")), 1) << text;
  EXPECT_EQ(Sample(text, Requests("other", "AUT", "refused_by_travix")), 1) << text;
  EXPECT_EQ(Sample(text, Requests("05", "other", "refused_by_travix")), 1) << text;
  EXPECT_EQ(text.find("QQQ"), std::string::npos);
  // The same requests by network and outcome alone; the closed port is a refused connection.
  EXPECT_EQ(Sample(text, Totals("00", "refused_by_service")), 2) << text;
  EXPECT_EQ(Sample(text, Totals("05", "answer_unreadable")), 1) << text;
  EXPECT_EQ(Sample(text, Totals("00", "service_unreachable", "connect")), 1) << text;
  EXPECT_EQ(Sample(text, Totals("05", "service_unreachable", "connect")), 1) << text;
  EXPECT_EQ(Sample(text, Totals("00", "refused_by_travix")), 1) << text;
  EXPECT_EQ(Sample(text, Totals("05", "refused_by_travix")), 1) << text;
  EXPECT_EQ(Sample(text, Totals("other", "refused_by_travix")), 1) << text;
  // Five calls per network, the last one to a closed port; the refused ones made none.
  EXPECT_EQ(Sample(text, "travix_service_call_duration_seconds_count{network=\"00\"}"), 5) << text;
  EXPECT_EQ(Sample(text, "travix_service_call_duration_seconds_count{network=\"05\"}"), 5) << text;
  EXPECT_EQ(Sample(text, "travix_service_call_duration_seconds_bucket{network=\"05\",le=\"+Inf\"}"), 5) << text;
  EXPECT_GT(Sample(text, "travix_last_successful_call_timestamp_seconds{network=\"00\"}"), 0) << text;
  EXPECT_GT(Sample(text, "travix_last_request_timestamp_seconds{network=\"other\"}"), 0) << text;
  // Written at the tick after the last response was published, before the point of sale took it.
  EXPECT_EQ(Sample(text, "travix_responses_waiting"), 1) << text;
  EXPECT_EQ(Sample(text, "travix_build_info{version=\"" TRAVIX_VERSION "\"}"), 1) << text;

#ifndef _WIN32
  if (!HavePromtool()) GTEST_SKIP() << "promtool is not installed (Debian package prometheus)";
  std::string output;
  EXPECT_EQ(PromtoolCheck(root_.Native("c:\\metricas\\travix.prom"), output), 0) << output << text;
  EXPECT_EQ(output, "") << "promtool's remarks on the file:\n" << output;
#endif
}

TEST_F(MetricsCycleTest, EverySeriesARequestCanAddIsThereAtZeroFromTheStart) {
  RunCycle(host_);  // idle: the first write
  const std::string text = MetricsFile();
  for (const std::string network : {"00", "05"}) {
    for (const std::string outcome : {"approved", "refused_by_service", "refused_by_travix", "answer_unreadable"}) {
      EXPECT_EQ(Sample(text, Totals(network, outcome)), 0) << network << " " << outcome << "\n" << text;
    }
    for (const std::string reason : {"connect", "dns", "tls", "timeout", "http"}) {
      EXPECT_EQ(Sample(text, Totals(network, "service_unreachable", reason)), 0) << network << " " << reason << "\n"
                                                                                  << text;
    }
    EXPECT_EQ(Sample(text, "travix_service_call_duration_seconds_bucket{network=\"" + network + "\",le=\"0.005\"}"), 0)
        << text;
  }
  EXPECT_EQ(Sample(text, Totals("other", "refused_by_travix")), 0) << text;
  // Nothing else: an outcome a network cannot have is no series.
  EXPECT_EQ(Sample(text, Totals("other", "approved")), -1) << text;
  EXPECT_EQ(text.find("travix_requests_by_function_total{"), std::string::npos) << text;
  EXPECT_EQ(text.find("travix_service_certificate_expiry_timestamp_seconds{"), std::string::npos) << text;
#ifndef _WIN32
  if (!HavePromtool()) GTEST_SKIP() << "promtool is not installed (Debian package prometheus)";
  std::string output;
  EXPECT_EQ(PromtoolCheck(root_.Native("c:\\metricas\\travix.prom"), output), 0) << output << text;
#endif
}

TEST_F(MetricsCycleTest, AServiceNotReachedIsCountedByWhy) {
  LoopbackPeer plain(LoopbackPeer::Answer(200, "text/xml", PlAnswer("<r><status>00</status></r>")));
  LoopbackPeer unavailable(LoopbackPeer::Answer(503, "text/html", "<html>em manutencao</html>"));
  struct Case {
    std::string url;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", "connect"},
      {"http://servico.travix.invalid/", "dns"},
      {"https://127.0.0.1:" + std::to_string(plain.port()) + "/", "tls"},  // a plain HTTP server
      {unavailable.Url("/"), "http"},
  };
  for (const Case& c : cases) {
    PointAt(c.url);
    EXPECT_EQ(Serve("05", "ELE"), "-999901") << c.url;
    RunCycle(host_);  // the next tick writes what a request right after another held back
    EXPECT_EQ(Sample(MetricsFile(), Totals("05", "service_unreachable", c.reason)), 1) << c.url << "\n" << MetricsFile();
  }
  EXPECT_EQ(Sample(MetricsFile(), Totals("05", "service_unreachable", "timeout")), 0) << MetricsFile();
}

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
TEST_F(MetricsCycleTest, TheServiceCertificatesEndIsKeptPerNetwork) {
  TestCa ca;
  std::string key;
  const std::string cert = ca.IssueServer("localhost", "DNS:localhost,IP:127.0.0.1", key);  // valid for 2 days
  LoopbackPeer https(LoopbackPeer::Answer(200, "text/xml; charset=utf-8",
                                          PlAnswer("<r><status>00</status><instrucoes>ok</instrucoes></r>")),
                     cert, key);
  ScopedEnv trust("SSL_CERT_FILE", ca.ca_file().c_str());
  ScopedEnv dir("SSL_CERT_DIR", nullptr);
  PointAt(https.Url("/"));
  const double now = static_cast<double>(std::time(nullptr));
  EXPECT_EQ(Serve("05", "ELE"), "00");
  const std::string text = MetricsFile();
  const double expiry = Sample(text, "travix_service_certificate_expiry_timestamp_seconds{network=\"05\"}");
  EXPECT_GT(expiry, now + 2 * 86400 - 600) << text;
  EXPECT_LT(expiry, now + 2 * 86400 + 600) << text;
  // Network 00 made no call over https: nothing is known of its certificate.
  EXPECT_EQ(Sample(text, "travix_service_certificate_expiry_timestamp_seconds{network=\"00\"}"), -1) << text;
}
#endif

TEST_F(MetricsCycleTest, AnOverriddenResultCodeStillCountsWhatTheServiceAnswered) {
  Services services;
  PointAt(services.BaseUrl());
  SetIni("Geral", "DSV ERRO CD", "77");
  EXPECT_EQ(Serve("05", "ELE"), "77");
  EXPECT_EQ(Sample(MetricsFile(), Requests("05", "ELE", "approved")), 1) << MetricsFile();
}

TEST_F(MetricsCycleTest, AResponseShowsAsWaitingOnlyUntilThePointOfSaleTakesIt) {
  root_.Write(Config().request_folder + "intpos.001", JoinExchangeLines({"000-000=00", "000-001=ELE"}));
  RunCycle(host_);
  const std::string response = Config().response_folder + "intpos.001";
  ASSERT_TRUE(root_.Exists(response));
  std::string text = MetricsFile();
  EXPECT_EQ(Sample(text, "travix_responses_waiting"), 1) << text;
  EXPECT_GT(Sample(text, "travix_oldest_response_waiting_timestamp_seconds"), 1.7e9) << text;
  // Still there a cycle later: nothing to rewrite.
  RunCycle(host_);
  EXPECT_EQ(Sample(MetricsFile(), "travix_responses_waiting"), 1) << MetricsFile();
  // Taken: the next cycle rewrites the file at once, not at the idle rewrite 30 s on.
  std::remove(root_.Native(response).c_str());
  RunCycle(host_);
  text = MetricsFile();
  EXPECT_EQ(Sample(text, "travix_responses_waiting"), 0) << text;
  EXPECT_EQ(Sample(text, "travix_oldest_response_waiting_timestamp_seconds"), -1) << text;
}

// Requests back to back write the file once a second: a request after a quiet second writes at
// once, one within a second of the last write leaves it to a later cycle, and the next idle tick
// writes what was held back; so does the program's end when no cycle follows.
TEST_F(MetricsCycleTest, RequestsBackToBackWriteTheFileOnceASecond) {
  struct Ticking : platform::PlatformWrapper {
    using PlatformWrapper::PlatformWrapper;
    std::uint32_t TickCount() override { return tick; }
    std::uint32_t tick = 5000;
  } ticking(sys_);
  struct Restore {
    platform::Platform& sys;
    ~Restore() { platform::SetCurrent(&sys); }
  } restore{sys_};
  platform::SetCurrent(&ticking);
  Services services;
  PointAt(services.BaseUrl());
  enum class What { kRequest, kIdleTick, kProgramEnd };
  struct Step {
    std::uint32_t at;    // the tick count of the cycle
    What what;
    double written;      // the approved requests the file shows after the cycle
  };
  const std::vector<Step> steps = {
      {5000, What::kRequest, 1},   // the first write
      {5500, What::kRequest, 1},   // half a second on: held back
      {5900, What::kRequest, 1},
      {5950, What::kIdleTick, 3},  // an idle tick writes it
      {7000, What::kRequest, 4},   // after a quiet second: at once
      {7400, What::kRequest, 4},
      {8000, What::kRequest, 6},   // a second after the last write, busy or not
      {8200, What::kRequest, 6},
      {8300, What::kProgramEnd, 7},  // no cycle follows: the end writes it
  };
  for (const Step& step : steps) {
    ticking.tick = step.at;
    switch (step.what) {
      case What::kRequest: EXPECT_EQ(Serve("05", "ELE"), "00") << step.at; break;
      case What::kIdleTick: RunCycle(host_); break;
      case What::kProgramEnd: metrics::StopFleetView(); break;
    }
    EXPECT_EQ(Sample(MetricsFile(), Requests("05", "ELE", "approved")), step.written) << step.at << "\n" << MetricsFile();
  }
}

TEST_F(MetricsCycleTest, AFolderThatCannotBeWrittenIsTracedOnceAndRequestsGoOn) {
  metrics::StopFleetView();
  SetIni("Geral", "Metricas", "c:\\nao-existe");
  LoadConfiguration();
  Config().settle_ms = 0;
  metrics::StartFleetView();
  Services services;
  PointAt(services.BaseUrl());
  EXPECT_EQ(Serve("05", "ELE"), "00");
  EXPECT_EQ(Serve("05", "ELE"), "00");
  RunCycle(host_);  // tries again what the second request held back
  EXPECT_FALSE(root_.Exists("c:\\nao-existe\\travix.prom"));
  const std::string log = root_.Read(Config().log_file);
  const auto first = log.find("Metricas: nao foi possivel gravar");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("Metricas: nao foi possivel gravar", first + 1), std::string::npos) << log;
}

TEST_F(MetricsCycleTest, ARefusedClaimIsCountedByItsReason) {
#ifdef _WIN32
  GTEST_SKIP() << "links in the request folder: the Linux build's case";
#else
  const std::string target = root_.Native("c:\\segredo.txt");
  root_.Write("c:\\segredo.txt", "000-000=05\r\n");
  ASSERT_EQ(::symlink(target.c_str(), root_.Native(Config().request_folder + "intpos.001").c_str()), 0);
  RunCycle(host_);
  EXPECT_EQ(Sample(MetricsFile(), "travix_claims_refused_total{reason=\"not_plain_file\"}"), 1) << MetricsFile();
  EXPECT_EQ(Sample(MetricsFile(), "travix_claims_refused_total{reason=\"writer_open\"}"), 0) << MetricsFile();
#endif
}

TEST_F(MetricsCycleTest, AnIdleCycleWritesTheFileAtOnceAndThePlantedTemporaryIsNotFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "links in the metrics folder: the Linux build's case";
#else
  const std::string victim = root_.Native("c:\\alvo.txt");
  root_.Write("c:\\alvo.txt", "intacto");
  ASSERT_EQ(::symlink(victim.c_str(), root_.Native("c:\\metricas\\travix.prom.tmp").c_str()), 0);
  RunCycle(host_);
  EXPECT_EQ(root_.Read("c:\\alvo.txt"), "intacto");
  EXPECT_NE(MetricsFile().find("travix_start_time_seconds "), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::lstat(root_.Native("c:\\metricas\\travix.prom").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_NE(::lstat(root_.Native("c:\\metricas\\travix.prom.tmp").c_str(), &st), 0);
#endif
}

TEST(SystemLogSink, TheFirstOfARunOfIdenticalFailuresThenOneEntryWhenItClears) {
  std::vector<std::string> entries;
  metrics::SystemLogSink sink([&](platform::SystemLogKind kind, const std::string& text) {
    const char* k = kind == platform::SystemLogKind::kError     ? "E "
                    : kind == platform::SystemLogKind::kWarning ? "W "
                                                                : "I ";
    entries.push_back(k + text);
  });
  const auto serve = [&](const std::string& network, Outcome outcome, const std::string& message) {
    RequestReport r;
    r.network = network;
    r.function = "AUT";
    r.outcome = outcome;
    r.message = message;
    sink.RequestServed(r);
  };
  serve("00", Outcome::kApproved, "ok");  // nothing failed: nothing to tell
  for (int i = 0; i < 5; ++i) serve("00", Outcome::kServiceUnreachable, "Connection refused");
  serve("05", Outcome::kApproved, "ok");  // another network's success clears nothing of 00's
  serve("00", Outcome::kAnswerUnreadable, "nao e XML");  // a different failure: a new run
  serve("00", Outcome::kAnswerUnreadable, "nao e XML");
  serve("00", Outcome::kRefusedByService, "CPF desconhecido");  // served again
  serve("00", Outcome::kRefusedByService, "CPF desconhecido");
  serve("99", Outcome::kRefusedByTravix, "Rede Invalida");
  EXPECT_EQ(entries, (std::vector<std::string>{
                         "E Rede 00: servico inacessivel (AUT): Connection refused",
                         "E Rede 00: resposta ilegivel (AUT): nao e XML",
                         "I Rede 00 atendida de novo, depois de 2 solicitacao(oes) com falha: resposta ilegivel (AUT): nao e XML",
                         "W Rede other: solicitacao recusada pelo travix (AUT): Rede Invalida",
                     }));
}

}  // namespace
}  // namespace travix::testing

// SPDX-License-Identifier: Apache-2.0
// The built programs together: travix-sim serving both networks, travix on a fresh machine root
// configured for it, and travix-pos in the point-of-sale program's place; every function of both
// networks over HTTP and HTTPS, the simulator's scenario answers and faults, and travix doctor
// against a reachable, an unreachable and an untrusted endpoint.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <pugixml.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "soap/loopback_peer.h"
#include "soap/soap_client.h"

namespace travix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kPlNamespace = "http://travix.local/concentrador/";
constexpr const char* kPassword = "Xyzzy-demo-pass";

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

// A child process with its own environment additions, its output in a file.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, const fs::path& output) {
    pid_ = ::fork();
    if (pid_ == 0) {
      for (const auto& [name, value] : env) {
        if (value.empty()) {
          ::unsetenv(name.c_str());
        } else {
          ::setenv(name.c_str(), value.c_str(), 1);
        }
      }
      const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
  }
  ~Process() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      if (Wait(10s) < 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
  }
  // The exit status once the process ended within `limit`; -1 when it still runs.
  int Wait(std::chrono::milliseconds limit) {
    int status = 0;
    if (!WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit)) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
};

// What travix-pos printed with --json, and how it ended.
struct PosResult {
  int exit = -1;
  json out;
  std::string text;
  std::string Field(const std::string& key) const {
    return out.contains("fields") && out["fields"].contains(key) ? out["fields"][key].get<std::string>() : "<none>";
  }
};

// The simulator, travix and a fresh machine root, wired together.
class Bench {
 public:
  struct Config {
    bool https = false;
    bool inline_form = false;
    bool wsdl_mode = false;  // network 05 through its WSDL
    std::string scenario;    // JSON, or empty
    std::string state_file;  // the simulator's --state, or empty
  };

  explicit Bench(const Config& config) : config_(config) {
    std::string pattern = (fs::temp_directory_path() / "travix-tools-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    root_ = pattern;
    server_cert_ = ca_.IssueServer("localhost", "DNS:localhost,IP:127.0.0.1", server_key_);
    std::vector<std::string> args = {TRAVIX_SIM_BINARY, "--port", "0", "--ready-file", (root_ / "ports").string(),
                                     "--log", (root_ / "sim.log").string(), "--pl-namespace", kPlNamespace};
    if (config.https) args.insert(args.end(), {"--https-port", "0", "--cert", server_cert_, "--key", server_key_});
    if (config.inline_form) args.push_back("--inline");
    if (!config.state_file.empty()) args.insert(args.end(), {"--state", config.state_file});
    if (!config.scenario.empty()) {
      std::ofstream(root_ / "scenario.json") << config.scenario;
      args.insert(args.end(), {"--scenario", (root_ / "scenario.json").string()});
    }
    sim_ = std::make_unique<Process>(args, std::map<std::string, std::string>{}, root_ / "sim.out");
    if (!WaitFor([&] { return ReadAll(root_ / "ports").find("http=") != std::string::npos; })) {
      throw std::runtime_error("travix-sim did not start: " + ReadAll(root_ / "sim.out"));
    }
    std::istringstream ports(ReadAll(root_ / "ports"));
    for (std::string line; std::getline(ports, line);) {
      if (line.rfind("http=", 0) == 0) http_port_ = line.substr(5);
      if (line.rfind("https=", 0) == 0) https_port_ = line.substr(6);
    }
  }
  ~Bench() {
    travix_.reset();
    sim_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  std::string Base() const {
    return config_.https ? "https://localhost:" + https_port_ + "/" : HttpBase();
  }
  std::string HttpBase() const { return "http://127.0.0.1:" + http_port_ + "/"; }
  const std::string& http_port() const { return http_port_; }
  const std::string& https_port() const { return https_port_; }
  const fs::path& root() const { return root_; }
  const std::string& ca_file() const { return ca_.ca_file(); }
  std::string SimLog() const { return ReadAll(root_ / "sim.log"); }

  // The settings file travix starts with (travix adds every other key with its default).
  void WriteSettings(const std::string& network00_url, const std::string& network05_lines) {
    fs::create_directories(root_ / "c/windows");
    std::ofstream(root_ / "c/windows/travix.ini", std::ios::binary)
        << "[Farmacia Popular]\r\nURL=" << network00_url << "\r\nUsuario=farmacia-demo\r\nAcesso=" << kPassword
        << "\r\n[PharmaLink]\r\n" << network05_lines;
  }
  void WriteDefaultSettings() {
    const std::string pl = config_.wsdl_mode
                               ? "URL=" + Base() + "concentrador/concentrador.asmx?wsdl\r\nServico=Concentrador\r\nPorta=ConcentradorSoap\r\n"
                               : "URL=" + Base() + "\r\n";
    WriteSettings(Base(), pl + "Namespace=" + kPlNamespace + "\r\n");
  }

  void StartTravix() {
    travix_ = std::make_unique<Process>(std::vector<std::string>{TRAVIX_BINARY}, Env(), root_ / "travix.out");
    if (!WaitFor([&] { return ReadAll(root_ / "travix.out").find("Verificando Arquivo") != std::string::npos; })) {
      throw std::runtime_error("travix did not start: " + ReadAll(root_ / "travix.out"));
    }
  }

  std::map<std::string, std::string> Env() const {
    return {{"TRAVIX_ROOT", root_.string()}, {"SSL_CERT_FILE", ca_.ca_file()}, {"SSL_CERT_DIR", ""}};
  }

  // travix-pos --json with a sample request of examples/ and KEY=VALUE lines.
  PosResult Pos(const std::string& example, const std::vector<std::string>& lines = {}, int timeout_s = 20,
                bool as_json = true) {
    std::vector<std::string> args = {TRAVIX_POS_BINARY, "--timeout", std::to_string(timeout_s)};
    if (as_json) args.push_back("--json");
    if (!example.empty()) args.insert(args.end(), {"-f", std::string(TRAVIX_EXAMPLES_DIR) + "/" + example});
    args.insert(args.end(), lines.begin(), lines.end());
    const fs::path out = root_ / ("pos-" + std::to_string(++calls_) + ".json");
    auto env = Env();
    if (!as_json) env["LC_ALL"] = "C";  // no region: the Brazilian defaults (decimal comma)
    Process pos(args, env, out);
    PosResult r;
    r.exit = pos.Wait(std::chrono::seconds(timeout_s + 15));
    r.text = ReadAll(out);
    r.out = json::parse(r.text, nullptr, false);
    return r;
  }

  // travix doctor's output and exit status, with these trusted roots (empty: the system's).
  // The status is -1 when it had not ended within `limit`.
  std::pair<int, std::string> Doctor(const std::string& ca_file, std::chrono::milliseconds limit = 60s) {
    auto env = Env();
    env["SSL_CERT_FILE"] = ca_file;
    const fs::path out = root_ / ("doctor-" + std::to_string(++calls_) + ".txt");
    Process doctor({TRAVIX_BINARY, "doctor"}, env, out);
    const int status = doctor.Wait(limit);
    return {status, ReadAll(out)};
  }

 private:
  Config config_;
  testing::TestCa ca_;
  std::string server_cert_, server_key_;
  fs::path root_;
  std::string http_port_, https_port_;
  std::unique_ptr<Process> sim_, travix_;
  int calls_ = 0;
};

void PrintTo(const Bench::Config& c, std::ostream* os) {
  *os << (c.https ? "https" : "http") << (c.inline_form ? " inline" : "") << (c.wsdl_mode ? " wsdl" : "");
}

Bench::Config Cfg(bool https, bool inline_form = false, bool wsdl_mode = false, std::string scenario = {}) {
  Bench::Config c;
  c.https = https;
  c.inline_form = inline_form;
  c.wsdl_mode = wsdl_mode;
  c.scenario = std::move(scenario);
  return c;
}

// One step of a conversation: a sample request (with lines replaced), and what must come back.
struct Step {
  const char* example;
  std::vector<std::string> lines;
  const char* outcome;  // approved, refused, error
  const char* code;
  std::map<std::string, std::string> fields;  // key -> expected value
};

void RunSteps(Bench& bench, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    std::string label = s.example;
    for (const auto& l : s.lines) label += " " + l;
    SCOPED_TRACE(label);
    const PosResult r = bench.Pos(s.example, s.lines);
    ASSERT_TRUE(r.out.is_object()) << r.text;
    EXPECT_EQ(r.out.value("outcome", ""), s.outcome) << r.text;
    EXPECT_EQ(r.Field("009-000"), s.code) << r.text;
    for (const auto& [key, value] : s.fields) EXPECT_EQ(r.Field(key), value) << key << "\n" << r.text;
    EXPECT_EQ(r.exit, std::string(s.outcome) == "approved" ? 0 : std::string(s.outcome) == "refused" ? 1 : 2);
  }
}

// ---- network 00 ------------------------------------------------------------------------------

class Network00 : public ::testing::TestWithParam<Bench::Config> {};

TEST_P(Network00, EveryFunctionThroughSimulatorTravixAndPos) {
  Bench bench(GetParam());
  bench.WriteDefaultSettings();
  bench.StartTravix();
  const std::vector<Step> steps = {
      {"00-AUT.txt", {}, "approved", "00",
       {{"013-000", "000000000001"}, {"090-005", "MARIA DA SILVA"}, {"901-000", "2"},
        {"902-000", "7891234567895"}, {"905-000", "3000"}, {"910-000", "19900"}, {"911-000", "5970"},
        {"912-000", "53730"}, {"919-000", "AUTORIZADO PARCIALMENTE: LIMITE DE 3 UNIDADES"},
        {"905-001", "1000"}, {"906-001", "CX"}}},
      {"00-AUT.txt", {"090-004=11111111111"}, "refused", "01", {{"030-000", "CPF nao cadastrado no programa"}}},
      {"00-CFR.txt", {}, "refused", "04", {{"030-000", "Autorizacao ainda nao confirmada"}}},
      {"00-CNF.txt", {}, "approved", "00", {{"013-000", "000000000001"}, {"030-000", "Autorizacao confirmada"}}},
      {"00-CNF.txt", {}, "refused", "04", {{"030-000", "Autorizacao ja CONFIRMADA"}}},
      {"00-CNF.txt", {"013-000=000000000099"}, "refused", "03", {}},
      {"00-CFR.txt", {}, "approved", "00", {{"030-000", "Recebimento confirmado"}}},
      {"00-PAT.txt", {}, "approved", "00", {{"901-000", "1"}}},
      {"00-PAT.txt", {"090-000=99999999000199"}, "approved", "00", {{"901-000", "0"}}},
      {"00-CNC.txt", {}, "approved", "00", {{"013-000", "1"}, {"907-000", "1000"}, {"910-000", "39800"}}},
      // Asking more than is left reverses what is left; nothing left of the asked item is refused.
      {"00-CNC.txt", {"905-001=9000"}, "approved", "00", {{"013-000", "2"}, {"907-000", "2000"}, {"910-000", "0000"}}},
      {"00-CNC.txt", {}, "refused", "06", {{"030-000", "Nenhum medicamento a estornar"}}},
      {"00-CNC.txt", {"902-001=7896004700014"}, "approved", "00", {{"030-000", "Estorno total realizado"}}},
      {"00-CNC.txt", {}, "refused", "04", {{"030-000", "Autorizacao ja ESTORNADA"}}},
      // Network 00 has no eligibility operation: travix answers -999100 without a call.
      {"00-CNF.txt", {"000-001=ELE"}, "error", "-999100", {}},
  };
  RunSteps(bench, steps);

  // One log line per call, none for ELE (no call), and never the password.
  const std::string log = bench.SimLog();
  for (const char* op : {"executarSolicitacao", "confirmarAutorizacao", "confirmarRecebimento",
                         "pesquisarAutorizacoes", "executarEstorno"}) {
    EXPECT_NE(log.find(std::string(" 00 ") + op + " 200 "), std::string::npos) << op << "\n" << log;
  }
  std::size_t calls = 0;
  for (std::size_t at = log.find("POST 00 "); at != std::string::npos; at = log.find("POST 00 ", at + 1)) ++calls;
  EXPECT_EQ(calls, steps.size() - 1);
  EXPECT_EQ(log.find(kPassword), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Transports, Network00,
                         ::testing::Values(Cfg(false), Cfg(true),
                                           Cfg(false, true)),
                         [](const auto& param_info) {
                           return std::string(param_info.param.https ? "Https" : "Http") +
                                  (param_info.param.inline_form ? "Inline" : "MultiRef");
                         });

// Scenario answers reach the point of sale as travix reports them.
TEST(Network00Scenario, OverridesBecomeTheResponse) {
  const struct {
    const char* answer;
    const char* outcome;
    const char* code;
    const char* message_part;
  } cases[] = {
      {R"({"fields": {"inAutorizacaoSolicitacao": "97", "descMensagemErro": "Sistema em manutencao"}})", "refused", "97",
       "Sistema em manutencao"},
      {R"({"fault": "java.lang.NullPointerException"})", "error", "-999901", "java.lang.NullPointerException"},
      {R"({"http_status": 503, "body": "Service Unavailable"})", "error", "-999901", "503"},
      {R"({"body": "this is not XML", "content_type": "text/html"})", "error", "-999901", ""},
      {R"({"empty": true})", "error", "-999901", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    Bench bench(Cfg(false, false, false, std::string(R"({"answers": {"executarSolicitacao": )") + c.answer + "}}"));
    bench.WriteDefaultSettings();
    bench.StartTravix();
    const PosResult r = bench.Pos("00-AUT.txt");
    EXPECT_EQ(r.out.value("outcome", ""), c.outcome) << r.text;
    EXPECT_EQ(r.Field("009-000"), c.code) << r.text;
    EXPECT_NE(r.Field("030-000").find(c.message_part), std::string::npos) << r.text;
  }
}

// What any client sees of the simulator itself: faults for what it cannot read, the WSDLs.
TEST(Simulator, FaultsForUnreadableRequestsAndWsdlAtItsAddress) {
  Bench bench(Cfg(false));
  const std::string base = bench.Base();
  httplib::Client client(base.substr(0, base.size() - 1));
  const struct {
    const char* path;
    const char* action;
    const char* body;
    const char* fault_part;
  } faults[] = {
      {"/farmaciapopular/services/ServicoSolicitacaoWS", "", "not xml", "not XML"},
      {"/farmaciapopular/services/ServicoSolicitacaoWS", "",
       "<soapenv:Envelope xmlns:soapenv='http://schemas.xmlsoap.org/soap/envelope/'><soapenv:Body>"
       "<x:executarSolicitacao xmlns:x='urn:other'/></soapenv:Body></soapenv:Envelope>",
       "No such operation"},
      {"/farmaciapopular/services/ServicoSolicitacaoWS", "", "<a><b></a>", "not XML"},
      {"/concentrador/concentrador.asmx", "\"http://travix.local/concentrador/WS_Efet_Transac\"",
       "<Envelope>no SOAP</Envelope>", "not a SOAP 1.1 envelope"},
      {"/concentrador/concentrador.asmx", "\"urn:wrong/WS_Busc_Projetos\"",
       "<s:Envelope xmlns:s='http://schemas.xmlsoap.org/soap/envelope/'><s:Body><WS_Busc_Projetos "
       "xmlns='http://travix.local/concentrador/'/></s:Body></s:Envelope>",
       "did not recognize the value of HTTP Header SOAPAction"},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.body);
    httplib::Headers headers;
    if (*f.action) headers.emplace("SOAPAction", f.action);
    const auto res = client.Post(f.path, headers, f.body, "text/xml; charset=utf-8");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    EXPECT_NE(res->body.find("<faultstring>"), std::string::npos) << res->body;
    EXPECT_NE(res->body.find(f.fault_part), std::string::npos) << res->body;
  }
  // A request written the way Java stacks write one, its objects as multi-reference elements.
  const std::string multiref =
      "<soapenv:Envelope xmlns:soapenv='http://schemas.xmlsoap.org/soap/envelope/' "
      "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'><soapenv:Body>"
      "<ns1:executarSolicitacao xmlns:ns1='http://service.datasus.org/'><in0 href='#id0'/><in1 href='#id1'/>"
      "</ns1:executarSolicitacao>"
      "<multiRef id='id0'><arrMedicamentoDTO><item href='#id2'/></arrMedicamentoDTO><nuCnpj>1</nuCnpj>"
      "<nuCpf>98765432100</nuCpf></multiRef>"
      "<multiRef id='id1'><usuario>u</usuario><senha>p</senha></multiRef>"
      "<multiRef id='id2'><coCodigoBarra>7897595631234</coCodigoBarra><qtSolicitada>2.0</qtSolicitada>"
      "<vlPrecoVenda xsi:nil='true'/></multiRef></soapenv:Body></soapenv:Envelope>";
  const auto answer = client.Post("/farmaciapopular/services/ServicoSolicitacaoWS", multiref, "text/xml; charset=utf-8");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200) << answer->body;
  for (const char* part : {">JOSE DOS SANTOS<", ">000000000001<", "<dsUnidApresentacao xsi:type=\"xsd:string\">CX<", "<vlPrecoVenda xsi:type=\"xsd:double\">24.9<"}) {
    EXPECT_NE(answer->body.find(part), std::string::npos) << part << "\n" << answer->body;
  }

  // A base URL that already held the service path, with the path appended again: not found, as a
  // real server answers it.
  for (const char* path : {"/farmaciapopular/services/ServicoSolicitacaoWSfarmaciapopular/services/ServicoSolicitacaoWS",
                           "/concentrador/concentrador.asmxconcentrador/concentrador.asmx"}) {
    SCOPED_TRACE(path);
    const auto res = client.Post(path, multiref, "text/xml; charset=utf-8");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << res->body;
  }

  for (const char* path : {"/concentrador/concentrador.asmx?wsdl", "/farmaciapopular/services/ServicoSolicitacaoWS?wsdl"}) {
    const auto res = client.Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    const std::string address = std::string(path).substr(0, std::string(path).find('?'));
    EXPECT_NE(res->body.find("location=\"" + base.substr(0, base.size() - 1) + address + "\""), std::string::npos);
  }
}

// Authorisations kept in a state file survive a restart of the simulator.
TEST(Simulator, KeepsItsStateInAFileAcrossRestarts) {
  const fs::path state = fs::temp_directory_path() / ("travix-sim-state-" + std::to_string(::getpid()) + ".json");
  Bench::Config config = Cfg(false);
  config.state_file = state.string();
  const std::string id = "<identifica><cnpj>1</cnpj></identifica>";
  const auto call = [&](Bench& bench, const char* operation, std::vector<soap::LiteralArg> more) {
    soap::SoapClient client({kPlNamespace, soap::SoapStyle::kDocumentLiteral, std::string(kPlNamespace) + "%operationName%"});
    client.SetUrl(bench.Base() + "concentrador/concentrador.asmx");
    std::vector<soap::LiteralArg> args = {{"cIdentifica", id}, {"cProjeto", std::string("P")}, {"cTimestamp", std::string()},
                                          {"cCartao", std::string("6004000000000001")}, {"nCPF", std::int64_t{0}}};
    args.insert(args.end(), more.begin(), more.end());
    pugi::xml_document doc;
    doc.load_string(client.InvokeLiteral(operation, args).c_str());
    return std::string(doc.document_element().child_value("status")) + "/" + doc.document_element().child_value("nsu_host");
  };
  const std::string products = "<produtos><produto><ean>7891234567895</ean><qtdade>1</qtdade></produto></produtos>";
  {
    Bench first(config);
    EXPECT_EQ(call(first, "WS_Efet_Transac", {{"nNSU_host", std::int32_t{0}}, {"cDadosProd", products}}), "00/1");
  }
  {
    Bench second(config);
    EXPECT_EQ(call(second, "WS_Fech_Transac", {{"nNSU_host", std::int32_t{1}}, {"nDocFiscal", std::int32_t{7}},
                                                {"cDadosComplemen", std::string()}}), "00/1");
    EXPECT_EQ(call(second, "WS_Efet_Transac", {{"nNSU_host", std::int32_t{0}}, {"cDadosProd", products}}), "00/2");
  }
  EXPECT_NE(ReadAll(state).find("\"status\": \"FECHADA\""), std::string::npos) << ReadAll(state);
  fs::remove(state);
}

// The state file is never written through a link planted beside it, is for its owner only, and a
// request body beyond the bound is refused without being taken whole.
TEST(Simulator, StateFileAndRequestBodyAreSafe) {
  std::string pattern = (fs::temp_directory_path() / "travix-sim-safe-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  const fs::path state = folder / "state.json";
  std::ofstream(folder / "victim") << "keep";
  fs::create_symlink(folder / "victim", folder / "state.json.new");
  Bench::Config config = Cfg(false);
  config.state_file = state.string();
  {
    Bench bench(config);
    soap::SoapClient client({kPlNamespace, soap::SoapStyle::kDocumentLiteral, std::string(kPlNamespace) + "%operationName%"});
    client.SetUrl(bench.Base() + "concentrador/concentrador.asmx");
    const std::string products = "<produtos><produto><ean>7891234567895</ean><qtdade>1</qtdade></produto></produtos>";
    client.InvokeLiteral("WS_Efet_Transac", {{"cIdentifica", std::string("<identifica><cnpj>1</cnpj></identifica>")},
                                             {"cProjeto", std::string("P")}, {"cTimestamp", std::string()},
                                             {"cCartao", std::string("6004000000000001")}, {"nCPF", std::int64_t{0}},
                                             {"nNSU_host", std::int32_t{0}}, {"cDadosProd", products}});
    httplib::Client raw("127.0.0.1", std::stoi(bench.Base().substr(17)));
    const auto res = raw.Post("/concentrador/concentrador.asmx", std::string(std::size_t{17} << 20, 'x'), "text/xml");
    EXPECT_TRUE(!res || res->status == 413) << (res ? res->status : 0);
  }
  EXPECT_EQ(ReadAll(folder / "victim"), "keep");
  EXPECT_NE(ReadAll(state).find("\"next_nsu\""), std::string::npos) << ReadAll(state);
  EXPECT_EQ(fs::status(state).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  fs::remove_all(folder);
}

// travix-pos gives up after its time-out: a request travix never claimed is taken back; one it
// claimed but did not answer (it refuses an unknown network without a response) stays claimed.
TEST(Pos, TimeOutWithdrawsAnUnclaimedRequest) {
  Bench bench(Cfg(false));
  bench.WriteDefaultSettings();
  for (const char* folder : {"c/plandor/travix/Req", "c/plandor/travix/Resp"}) fs::create_directories(bench.root() / folder);
  PosResult r = bench.Pos("", {"000-000=00", "000-001=AUT"}, 1);
  EXPECT_EQ(r.exit, 3) << r.text;
  EXPECT_EQ(r.out.value("outcome", ""), "time-out") << r.text;
  EXPECT_NE(r.out.value("message", "").find("request withdrawn"), std::string::npos) << r.text;
  EXPECT_TRUE(fs::is_empty(bench.root() / "c/plandor/travix/Req"));
  // The request as shown on the terminal never carries the password of 090-003.
  r = bench.Pos("", {"000-000=05", "000-001=CNA", "090-003=Secret-77"}, 1, false);
  EXPECT_EQ(r.exit, 3) << r.text;
  EXPECT_NE(r.text.find("090-003=********"), std::string::npos) << r.text;
  EXPECT_EQ(r.text.find("Secret-77"), std::string::npos) << r.text;

  bench.StartTravix();
  r = bench.Pos("", {"000-000=98", "000-001=AUT"}, 3);
  EXPECT_EQ(r.exit, 3) << r.text;
  EXPECT_NE(r.out.value("message", "").find("claimed the request but wrote no response"), std::string::npos) << r.text;
}

// The table a pharmacist reads: money with two decimals, quantities as they are, and network
// 00's unit of presentation (the request's, else the registry's) in the 906 column.
TEST(Pos, ReadableResponseShowsMoneyWithTwoDecimalsAndTheUnit) {
  Bench bench(Cfg(false));
  bench.WriteDefaultSettings();
  bench.StartTravix();
  const PosResult r = bench.Pos("00-AUT.txt", {}, 20, false);
  EXPECT_EQ(r.exit, 0) << r.text;
  const std::string table = r.text.substr(std::min(r.text.find("\n  #"), r.text.size()));
  for (const char* shown : {"906 unit", "19,90", "5,97", "53,73", "12,50", "CX 30 CP", "  3  "}) {
    EXPECT_NE(table.find(shown), std::string::npos) << shown << "\n" << r.text;
  }
  EXPECT_EQ(table.find("19,9 "), std::string::npos) << r.text;
  EXPECT_EQ(r.text.find("METFORMINA"), std::string::npos) << r.text;
}

// ---- network 05 ------------------------------------------------------------------------------

class Network05 : public ::testing::TestWithParam<Bench::Config> {};

TEST_P(Network05, EveryFunctionThroughSimulatorTravixAndPos) {
  Bench bench(GetParam());
  bench.WriteDefaultSettings();
  bench.StartTravix();
  const PosResult probe = bench.Pos("05-PJT.txt", {}, 5);
  ASSERT_EQ(probe.out.value("outcome", ""), "approved") << probe.text;

  const std::vector<Step> steps = {
      {"05-ELE.txt", {}, "approved", "00", {{"090-005", "ANA PEREIRA"}}},
      {"05-ELE.txt", {"090-053=6004000000000999"}, "refused", "01", {}},
      {"05-AUT.txt", {}, "approved", "00",
       {{"012-000", "1"}, {"013-000", "000000000001"}, {"901-000", "1"}, {"902-001", "7896004700014"},
        {"905-001", "2000"}, {"910-001", "25000"}, {"999-001", "00"}}},
      {"05-CFR.txt", {}, "refused", "04", {}},
      {"05-CNF.txt", {}, "approved", "00", {{"012-000", "1"}}},
      {"05-CFR.txt", {}, "approved", "00", {{"700-001", "2500"}, {"700-003", "500"}}},
      {"05-AUT.txt", {"090-053=12345678909"}, "approved", "00", {{"012-000", "2"}}},
      {"05-NCN.txt", {}, "approved", "00", {}},
      {"05-NCN.txt", {}, "refused", "04", {}},
      {"05-EPR.txt", {}, "approved", "00", {}},
      {"05-NCA.txt", {}, "approved", "00", {}},
      {"05-INC.txt", {}, "approved", "00", {}},
      {"05-CNC.txt", {}, "approved", "00", {}},
      {"05-CNA.txt", {}, "approved", "00", {}},
      {"05-CNC.txt", {}, "refused", "04", {}},
      {"05-CNF.txt", {"012-000=77"}, "refused", "03", {}},
  };
  RunSteps(bench, steps);
  const std::string log = bench.SimLog();
  for (const char* op : {"WS_Eleg_Portador", "WS_Efet_Transac", "WS_Fech_Transac", "WS_Conf_Transac", "WS_Anul_Transac",
                         "WS_Efet_Cancel", "WS_Fech_Cancel", "WS_Conf_Cancel", "WS_Anul_Cancel", "WS_Busc_Projetos"}) {
    EXPECT_NE(log.find(std::string(" 05 ") + op + " 200 "), std::string::npos) << op << "\n" << log;
  }
  EXPECT_EQ(log.find("senha-do-operador"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Transports, Network05,
                         ::testing::Values(Cfg(false), Cfg(true),
                                           Cfg(false, false, true)),
                         [](const auto& param_info) {
                           return std::string(param_info.param.https ? "Https" : "Http") + (param_info.param.wsdl_mode ? "Wsdl" : "");
                         });

// The simulator's network 05 today, through the program's own SOAP runtime (document/literal,
// SOAPAction = namespace + operation), directly and through the WSDL: the whole life of a sale and
// of its cancellation, and the refusals on the way.
TEST(Network05Simulator, EveryOperationThroughTheSoapRuntime) {
  const std::string id = "<identifica><cnpj>12345678000199</cnpj><terminal>CX01</terminal><autentica>A1</autentica></identifica>";
  const std::string id_cna = "<identifica><cnpj>12345678000199</cnpj><terminal>CX01</terminal><autentica>A1</autentica>"
                             "<usuario>op</usuario><pass_user>pw</pass_user></identifica>";
  const std::string products = "<produtos><produto><ean>7896004700014</ean><qtdade>5</qtdade><prc_bruto>1250</prc_bruto>"
                               "<prc_liquido></prc_liquido><codigo></codigo><descricao></descricao></produto>"
                               "<produto><ean>7890000000000</ean><qtdade>1</qtdade><prc_bruto>100</prc_bruto>"
                               "<prc_liquido></prc_liquido><codigo></codigo><descricao></descricao></produto></produtos>";
  using Args = std::vector<soap::LiteralArg>;
  const auto common = [&](const std::string& identification, const std::string& card, std::int64_t cpf, std::int32_t nsu) {
    return Args{{"cIdentifica", identification}, {"cProjeto", std::string("P001")}, {"cTimestamp", std::string("15122026101500")},
                {"cCartao", card}, {"nCPF", cpf}, {"nNSU_host", nsu}};
  };
  const auto with = [](Args a, const Args& more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  const std::string card = "6004000000000001";
  const struct {
    const char* operation;
    Args args;
    const char* status;
    std::map<std::string, std::string> leaves;  // element -> text, anywhere in the answer
  } steps[] = {
      {"WS_Eleg_Portador", {{"cIdentifica", id}, {"cProjeto", std::string("P001")}, {"cTimestamp", std::string("")},
                            {"cCartao", card}, {"nCPF", std::int64_t{0}}, {"cCanal", std::string("")}},
       "00", {{"nome", "ANA PEREIRA"}, {"exige_crm", "N"}}},
      {"WS_Eleg_Portador", {{"cIdentifica", id}, {"cProjeto", std::string("P001")}, {"cTimestamp", std::string("")},
                            {"cCartao", std::string("")}, {"nCPF", std::int64_t{98765432100}}, {"cCanal", std::string("")}},
       "00", {{"nome", "JOSE DOS SANTOS"}}},
      {"WS_Efet_Transac", with(common(id, "6004000000000999", 0, 0), {{"cDadosProd", products}}), "01", {}},
      {"WS_Efet_Transac", with(common(id, card, 0, 0), {{"cDadosProd", products}}), "00",
       {{"nsu_host", "1"}, {"autorizacao", "000000000001"}, {"qtdade", "3"}, {"prc_bruto", "3750"}, {"desconto", "750"},
        {"prc_liquido", "3000"}, {"prc_receber", "750"}, {"mens_prod", "AUTORIZADO PARCIALMENTE: LIMITE DE 3 UNIDADES"}}},
      {"WS_Efet_Transac", with(common(id, card, 0, 0), {{"cDadosProd", std::string("<produtos><produto>")}}), "06", {}},
      {"WS_Conf_Transac", common(id, card, 0, 1), "04", {}},
      {"WS_Fech_Transac", with(common(id, card, 0, 1), {{"nDocFiscal", std::int32_t{456}}, {"cDadosComplemen", std::string("")}}),
       "00", {{"linha", "SIMULADOR PBM - VENDA"}}},
      {"WS_Conf_Transac", common(id, card, 0, 1), "00", {{"prc_bruto", "3750"}, {"prc_receber", "750"}}},
      {"WS_Anul_Transac", common(id, card, 0, 1), "04", {}},
      {"WS_Efet_Cancel", with(common(id, card, 0, 1), {{"cDadosProd", std::string("")}}), "00", {{"mens_prod", "CANCELAMENTO AUTORIZADO"}}},
      {"WS_Anul_Cancel", common(id, card, 0, 1), "00", {}},
      {"WS_Efet_Cancel", with(common(id, card, 0, 1), {{"cDadosProd", std::string("")}}), "00", {}},
      {"WS_Fech_Cancel", common(id, card, 0, 1), "00", {{"linha", "SIMULADOR PBM - CANCELAMENTO"}}},
      {"WS_Conf_Cancel", common(id_cna, card, 0, 1), "00", {}},
      {"WS_Fech_Cancel", common(id, card, 0, 1), "04", {}},
      {"WS_Fech_Transac", with(common(id, card, 0, 9), {{"nDocFiscal", std::int32_t{1}}, {"cDadosComplemen", std::string("")}}), "03", {}},
      {"WS_Busc_Projetos", {{"cIdentifica", id}}, "00", {{"idcadastro", "1"}, {"codigo", "P001"}}},
      {"WS_Sonda", {{"Autenticador", std::string("x")}, {"CNPJ", std::string("1")}}, "99", {}},
  };
  for (bool through_wsdl : {false, true}) {
    SCOPED_TRACE(through_wsdl ? "through the WSDL" : "direct");
    Bench fresh(Cfg(false));
    soap::SoapClient client({kPlNamespace, soap::SoapStyle::kDocumentLiteral, std::string(kPlNamespace) + "%operationName%"});
    if (through_wsdl) {
      client.SetWsdl(fresh.Base() + "concentrador/concentrador.asmx?WSDL", "Concentrador", "ConcentradorSoap");
    } else {
      client.SetUrl(fresh.Base() + "concentrador/concentrador.asmx");
    }
    for (const auto& step : steps) {
      SCOPED_TRACE(step.operation);
      const std::string result = client.InvokeLiteral(step.operation, step.args);
      pugi::xml_document doc;
      ASSERT_TRUE(doc.load_string(result.c_str())) << result;
      EXPECT_STREQ(doc.document_element().child_value("status"), step.status) << result;
      for (const auto& [leaf, text] : step.leaves) {
        EXPECT_TRUE(doc.select_node(("//" + leaf + "[text()='" + text + "']").c_str())) << leaf << "=" << text << "\n" << result;
      }
    }
  }
}

// ---- doctor ----------------------------------------------------------------------------------

TEST(Doctor, ReachableUnreachableAndUntrustedEndpoints) {
  Bench bench(Cfg(true));
  testing::TestCa other_ca;
  const std::string unreachable = "https://127.0.0.1:" + std::to_string(testing::ClosedPort()) + "/";
  const std::string wsdl = "URL=" + bench.Base() + "concentrador/concentrador.asmx?WSDL\r\nServico=Concentrador\r\nPorta=ConcentradorSoap\r\n";
  const struct {
    const char* name;
    std::string network00_url;
    std::string trusted;
    int exit;
    std::vector<std::string> shown;
  } cases[] = {
      // The test CA's certificates last two days: verified, with a warning about the expiry.
      {"reachable", bench.Base(), bench.ca_file(), 0,
       {"[WARN] TLS       verified, but the certificate expires in", "subject CN = localhost", "issuer CN = travix test CA",
        "[ OK ] WSDL      fetched; service \"Concentrador\" port \"ConcentradorSoap\" is at " + bench.Base() +
            "concentrador/concentrador.asmx"}},
      {"unreachable", unreachable, bench.ca_file(), 1, {"[ OK ] DNS", "[FAIL] TCP       no connection to 127.0.0.1"}},
      {"untrusted", bench.Base(), other_ca.ca_file(), 1,
       {"[FAIL] TLS       SSL certificate problem", "issuer CN = travix test CA"}},
  };
  // On a root where travix never ran, the folders travix makes at its start are no problem, and
  // the doctor makes none of them (not even the system folder).
  bench.WriteSettings(bench.Base(), wsdl);
  const std::string settings = ReadAll(bench.root() / "c/windows/travix.ini");
  const auto [fresh_status, fresh_out] = bench.Doctor(bench.ca_file());
  EXPECT_EQ(fresh_status, 0) << fresh_out;
  for (const char* folder : {"requests", "responses", "trace log"}) {
    EXPECT_NE(fresh_out.find("[ OK ] " + std::string(folder)), std::string::npos) << folder << "\n" << fresh_out;
  }
  EXPECT_NE(fresh_out.find("/c/windows/system32/LOGPBM will be created when travix starts"), std::string::npos) << fresh_out;
  EXPECT_FALSE(fs::exists(bench.root() / "c/plandor"));
  EXPECT_FALSE(fs::exists(bench.root() / "c/windows/system32"));
  EXPECT_EQ(ReadAll(bench.root() / "c/windows/travix.ini"), settings);

  for (const char* folder : {"c/plandor/travix/Req", "c/plandor/travix/Resp", "c/windows/system32/LOGPBM"}) {
    fs::create_directories(bench.root() / folder);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bench.WriteSettings(c.network00_url, wsdl);
    const auto [status, out] = bench.Doctor(c.trusted);
    EXPECT_EQ(status, c.exit) << out;
    for (const auto& s : c.shown) EXPECT_NE(out.find(s), std::string::npos) << s << "\n" << out;
    EXPECT_NE(out.find("[ OK ] password  set (not shown)"), std::string::npos) << out;
    EXPECT_EQ(out.find(kPassword), std::string::npos) << out;
  }
}

// Every entry under a folder with its kind, size and (for a link) target: what "changes nothing"
// compares.
std::map<std::string, std::string> Snapshot(const fs::path& top) {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
    const fs::file_status st = it->symlink_status();
    std::string what = std::to_string(static_cast<int>(st.type()));
    if (fs::is_symlink(st)) what += " -> " + fs::read_symlink(it->path()).string();
    if (fs::is_regular_file(st)) what += " " + std::to_string(fs::file_size(it->path())) + " bytes";
    entries[it->path().string()] = what;
  }
  return entries;
}

// Names planted in the folders it checks (links to the settings file and to another file, a pipe)
// are neither written through nor waited on: the doctor opens and creates nothing in them.
TEST(Doctor, WritesThroughNothingItFindsInTheFolders) {
  Bench bench(Cfg(false));
  bench.WriteDefaultSettings();
  const fs::path root = bench.root();
  const fs::path req = root / "c/plandor/travix/Req", resp = root / "c/plandor/travix/Resp",
                 log = root / "c/windows/system32/LOGPBM";
  for (const auto& folder : {req, resp, log}) fs::create_directories(folder);
  std::ofstream(root / "c/other.txt") << "kept";
  for (const char* name : {"travix-doctor.chk", "~doctor"}) {
    fs::create_symlink(root / "c/windows/travix.ini", req / name);
    fs::create_symlink(root / "c/other.txt", resp / name);
    ASSERT_EQ(::mkfifo((log / name).c_str(), 0600), 0);
  }
  const std::string settings = ReadAll(root / "c/windows/travix.ini");
  const auto before = Snapshot(root / "c");

  const auto [status, out] = bench.Doctor(bench.ca_file(), 20s);
  EXPECT_EQ(status, 0) << out;
  for (const auto& folder : {req, resp}) {
    EXPECT_NE(out.find(folder.string() + "/ exists and is writable"), std::string::npos) << folder << "\n" << out;
  }
  EXPECT_NE(out.find(log.string() + " exists and is writable"), std::string::npos) << out;
  EXPECT_EQ(ReadAll(root / "c/windows/travix.ini"), settings);
  EXPECT_EQ(ReadAll(root / "c/other.txt"), "kept");
  EXPECT_EQ(Snapshot(root / "c"), before);
}

// The mistakes a first configuration makes, each named with its fix, and where WSDL-mode calls go.
TEST(Doctor, NamesCommonMistakesAndWhereWsdlModeCallsGo) {
  Bench bench(Cfg(true));
  for (const char* folder : {"c/plandor/travix/Req", "c/plandor/travix/Resp", "c/windows/system32/LOGPBM"}) {
    fs::create_directories(bench.root() / folder);
  }
  // A WSDL served from 127.0.0.1 whose address names another host (the simulator as "localhost").
  httplib::Client sim(bench.HttpBase().substr(0, bench.HttpBase().size() - 1));
  const std::string elsewhere = "http://localhost:" + bench.http_port() + "/concentrador/concentrador.asmx";
  const auto wsdl_text = sim.Get("/concentrador/concentrador.asmx?wsdl", {{"Host", "localhost:" + bench.http_port()}});
  ASSERT_TRUE(wsdl_text);
  ASSERT_NE(wsdl_text->body.find("location=\"" + elsewhere + "\""), std::string::npos) << wsdl_text->body;
  httplib::Server wsdl_server;
  wsdl_server.Get("/services/concentrador.asmx", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(wsdl_text->body, "text/xml");
  });
  const int wsdl_port = wsdl_server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { wsdl_server.listen_after_bind(); });
  ASSERT_TRUE(WaitFor([&] { return wsdl_server.is_running(); }));

  const std::string https_base = bench.Base();
  const std::string http_to_https_port = "http://localhost:" + bench.https_port() + "/";
  const auto wsdl_at = [](const std::string& url) { return "URL=" + url + "\r\nServico=Concentrador\r\nPorta=ConcentradorSoap\r\n"; };
  const std::string direct05 = "URL=" + https_base + "\r\n";
  const struct {
    const char* name;
    std::string network00_url, network05_lines;
    int exit;
    std::vector<std::string> shown, not_shown;
  } cases[] = {
      {"http:// aimed at the https port", http_to_https_port, direct05, 1,
       {"[FAIL] scheme    localhost:" + bench.https_port() + " speaks TLS (https), but \"URL\" says http://: write https:// at its start"},
       {}},
      {"the service path already in URL", https_base + "farmaciapopular/services/ServicoSolicitacaoWS", direct05, 1,
       {"[FAIL] URL       \"URL\" already holds the service path that \"Servico 00_AUT\" adds "
        "(farmaciapopular/services/ServicoSolicitacaoWS), so the calls would go to " + https_base +
        "farmaciapopular/services/ServicoSolicitacaoWSfarmaciapopular/services/ServicoSolicitacaoWS, a path no server "
        "answers: set \"URL\" to " + https_base},
       {}},
      {"network 05's path already in URL", https_base, "URL=" + https_base + "concentrador/concentrador.asmx\r\n", 1,
       {"[FAIL] URL       \"URL\" already holds the service path that \"Servico\" adds (concentrador/concentrador.asmx)",
        "set \"URL\" to " + https_base + "\n"},
       {}},
      {"WSDL over https at its own host", https_base, wsdl_at(https_base + "concentrador/concentrador.asmx?wsdl"), 0,
       {"calls     go to " + https_base + "concentrador/concentrador.asmx, the address the WSDL names"},
       {"plain http", "not to its own host", "[FAIL]"}},
      {"WSDL over plain http", https_base, wsdl_at(bench.HttpBase() + "concentrador/concentrador.asmx?wsdl"), 0,
       {"[WARN] WSDL      fetched over plain http", "calls     go to " + bench.HttpBase() + "concentrador/concentrador.asmx"},
       {"not to its own host"}},
      {"WSDL naming another host", https_base,
       wsdl_at("http://127.0.0.1:" + std::to_string(wsdl_port) + "/services/concentrador.asmx?wsdl"), 0,
       {"[WARN] WSDL      fetched over plain http", "calls     go to " + elsewhere,
        "[WARN] calls     the WSDL sends the calls to localhost, not to its own host 127.0.0.1"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bench.WriteSettings(c.network00_url, c.network05_lines + "Namespace=" + kPlNamespace + "\r\n");
    const auto [status, out] = bench.Doctor(bench.ca_file());
    EXPECT_EQ(status, c.exit) << out;
    for (const auto& s : c.shown) EXPECT_NE(out.find(s), std::string::npos) << s << "\n" << out;
    for (const auto& s : c.not_shown) EXPECT_EQ(out.find(s), std::string::npos) << s << "\n" << out;
  }
  wsdl_server.stop();
  serving.join();
}


// The doctor reaches a proxy as the calls do: with the proxy's user and password when they are
// set, so a proxy that asks for them is not reported as refusing; the password is never shown.
TEST(Doctor, OffersTheProxyCredentialsTheCallsSend) {
  Bench bench(Cfg(true));
  testing::RefusingProxy proxy;
  const std::string proxy_lines = "Proxy=127.0.0.1\r\nProxy Porta=" + std::to_string(proxy.port()) +
                                  "\r\nProxy Usuario=loja01\r\nProxy Acesso=Pr0xy-S3gredo\r\n";
  // The first line goes on after network 00's URL, inside its section.
  bench.WriteSettings(bench.Base() + "\r\n" + proxy_lines.substr(0, proxy_lines.size() - 2),
                      "URL=" + bench.Base() + "\r\n" + proxy_lines + "Namespace=" + kPlNamespace + "\r\n");
  const auto [status, out] = bench.Doctor(bench.ca_file());
  EXPECT_EQ(status, 1) << out;  // this proxy refuses every tunnel
  EXPECT_EQ(out.find("Pr0xy-S3gredo"), std::string::npos) << out;
  const auto heads = proxy.Heads();
  ASSERT_GE(heads.size(), 2u) << out;  // one tunnel at least for each network
  for (const std::string& head : heads) {
    EXPECT_TRUE(head.starts_with("CONNECT ")) << head;
    EXPECT_NE(head.find("Proxy-Authorization: Basic bG9qYTAxOlByMHh5LVMzZ3JlZG8=\r\n"), std::string::npos) << head;
  }
}

// ---- the shipped scenarios ---------------------------------------------------------------------

// Every scenario of examples/scenarios, rehearsed as its "rehearse" list says: each request sent
// through travix-pos to travix, served by travix-sim with that scenario, and what the point of sale
// sees (outcome, result code, fields) checked.
std::vector<std::string> ShippedScenarios() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(fs::path(TRAVIX_EXAMPLES_DIR) / "scenarios")) {
    if (e.path().extension() == ".json") names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ShippedScenario : public ::testing::TestWithParam<std::string> {};

TEST_P(ShippedScenario, ThePointOfSaleSeesWhatItRehearses) {
  const std::string text = ReadAll(fs::path(TRAVIX_EXAMPLES_DIR) / "scenarios" / GetParam());
  const json scenario = json::parse(text);
  ASSERT_TRUE(scenario.contains("rehearse")) << "a shipped scenario says what the point of sale sees";
  Bench bench(Cfg(false, false, false, text));
  bench.WriteDefaultSettings();
  bench.StartTravix();
  for (const json& step : scenario.at("rehearse")) {
    SCOPED_TRACE(step.dump());
    const PosResult r = bench.Pos(step.at("request").get<std::string>(),
                                  step.value("lines", std::vector<std::string>{}), step.value("timeout_s", 20));
    ASSERT_TRUE(r.out.is_object()) << r.text;
    EXPECT_EQ(r.out.value("outcome", ""), step.at("outcome").get<std::string>()) << r.text;
    EXPECT_EQ(r.Field("009-000"), step.at("code").get<std::string>()) << r.text;
    if (step.contains("fields")) {
      for (const auto& [key, value] : step.at("fields").items()) {
        EXPECT_EQ(r.Field(key), value.get<std::string>()) << key << "\n" << r.text;
      }
    }
    if (step.contains("fields_containing")) {
      for (const auto& [key, part] : step.at("fields_containing").items()) {
        EXPECT_NE(r.Field(key).find(part.get<std::string>()), std::string::npos) << key << "\n" << r.text;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, ShippedScenario, ::testing::ValuesIn(ShippedScenarios()),
                         [](const auto& param_info) {
                           std::string name;
                           for (char c : param_info.param.substr(0, param_info.param.size() - 5)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace travix

// SPDX-License-Identifier: Apache-2.0
// The built program as a process: a fresh machine root, requests dropped into its folder, a
// second copy, and the exit signals.
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "soap/loopback_peer.h"

namespace travix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Polls `done` for up to `limit`; generous limits only keep a broken program from hanging the run.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

class Travix {
 public:
  // With `args` after the program name; standard error goes to `stderr_fd` when one is given.
  Travix(const fs::path& root, const fs::path& output, const std::vector<std::string>& args = {}, int stderr_fd = -1) {
    pid_ = ::fork();
    if (pid_ == 0) {
      // Core dumps as allowed as they can be, so that only travix itself can turn them off.
      rlimit core{};
      if (::getrlimit(RLIMIT_CORE, &core) == 0) {
        core.rlim_cur = core.rlim_max;
        ::setrlimit(RLIMIT_CORE, &core);
      }
      ::setenv("TRAVIX_ROOT", root.c_str(), 1);
      const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(stderr_fd >= 0 ? stderr_fd : fd, STDERR_FILENO);
      std::vector<char*> argv = {const_cast<char*>("travix")};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(TRAVIX_BINARY, argv.data());
      ::_exit(127);
    }
  }
  ~Travix() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The exit status once the process ended within `limit`; -1 when it is still running.
  int WaitExit(std::chrono::milliseconds limit = 15s) {
    int status = 0;
    const bool ended = WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
    if (!ended) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void Signal(int sig) { ::kill(pid_, sig); }
  pid_t pid() const { return pid_; }
  bool Running() { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "travix-e2e-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    req_ = root_ / "c/plandor/travix/Req";
    resp_ = root_ / "c/plandor/travix/Resp";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Starts travix and waits until its first cycle has run (its request folder exists and the
  // idle line was written).
  std::unique_ptr<Travix> Start(const std::string& out = "out.txt") {
    auto t = std::make_unique<Travix>(root_, root_ / out);
    EXPECT_TRUE(WaitFor([&] { return ReadAll(root_ / out).find("Verificando Arquivo") != std::string::npos; }))
        << ReadAll(root_ / out);
    return t;
  }
  void Drop(const std::string& content) {
    std::ofstream(req_ / "intpos.new", std::ios::binary) << content;
    fs::rename(req_ / "intpos.new", req_ / "intpos.001");
  }

  fs::path root_, req_, resp_;
};

TEST_F(EndToEnd, AFreshRootGetsItsSettingsAndEndsOnSigterm) {
  auto travix = Start();
  travix->Signal(SIGTERM);
  EXPECT_EQ(travix->WaitExit(), 0);
  const std::string ini = ReadAll(root_ / "c/windows/travix.ini");
  EXPECT_EQ(ini.substr(0, ini.find("Data=")),
            "[Geral]\r\nCaption=Comunicador VARDELO\r\nDiretorio Envio=c:\\plandor\\travix\\Req\r\n"
            "Diretorio Resposta=c:\\plandor\\travix\\Resp\r\nArquivo TRN=intpos.001\r\nTrace Log=S\r\n");
  EXPECT_TRUE(fs::is_directory(req_));
  EXPECT_TRUE(fs::is_directory(resp_));
  EXPECT_TRUE(fs::is_directory(root_ / "c/windows/system32/LOGPBM"));
  EXPECT_EQ(fs::status(root_ / "c/windows/travix.ini").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(ReadAll(root_ / "out.txt").find("Comunicador VARDELO: ended"), std::string::npos);
}

// A closed terminal or SSH session, or the quit key, ends travix as SIGTERM does: between requests.
TEST_F(EndToEnd, HangupAndQuitEndItBetweenRequests) {
  for (const int sig : {SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sig);
    const std::string out = "out" + std::to_string(sig) + ".txt";
    auto travix = Start(out);
    travix->Signal(sig);
    EXPECT_EQ(travix->WaitExit(), 0);
    EXPECT_NE(ReadAll(root_ / out).find("Comunicador VARDELO: ended"), std::string::npos);
  }
}

TEST_F(EndToEnd, NoCoreDumpsNoStaleSecretsAndAPrivateLog) {
  fs::create_directories(root_ / "c/windows");
  for (const char* name : {"travix.ini.Xy12Z9", "travix.ini.bak"}) {
    std::ofstream(root_ / "c/windows" / name) << "[PharmaLink]\r\nAcesso=segredo\r\n";
    fs::permissions(root_ / "c/windows" / name, fs::perms::owner_read | fs::perms::owner_write);
  }
  auto travix = Start();
  std::string limits = ReadAll("/proc/" + std::to_string(travix->pid()) + "/limits");
  const auto core = limits.find("Max core file size");
  ASSERT_NE(core, std::string::npos);
  std::istringstream line(limits.substr(core + 18, limits.find('\n', core) - core - 18));
  std::string soft, hard;
  line >> soft >> hard;
  EXPECT_EQ(soft, "0");
  EXPECT_FALSE(fs::exists(root_ / "c/windows/travix.ini.Xy12Z9"));  // a settings write killed half-way
  EXPECT_TRUE(fs::exists(root_ / "c/windows/travix.ini.bak"));       // not one of its temporaries

  Drop("000-000=98\r\n000-001=AUT\r\n");  // traced, then refused
  ASSERT_TRUE(WaitFor([&] { return ReadAll(root_ / "out.txt").find("Rede Invalida") != std::string::npos; }));
  fs::path log;
  for (const auto& e : fs::directory_iterator(root_ / "c/windows/system32/LOGPBM")) log = e.path();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(fs::status(log).permissions() & (fs::perms::others_all | fs::perms::group_write), fs::perms::none);
  travix->Signal(SIGTERM);
  EXPECT_EQ(travix->WaitExit(), 0);
}

TEST_F(EndToEnd, RefusedRequestsGetNoResponse) {
  auto travix = Start();
  const struct {
    const char* request;
    const char* status;
  } cases[] = {{"000-000=98\r\n000-001=AUT\r\n", "Rede Invalida"},
               {"000-001=AUT\r\n", "Arquivo de Solicitacao Invalido"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    fs::remove(req_ / "intpos.tmp");
    const std::size_t seen = ReadAll(root_ / "out.txt").size();
    Drop(c.request);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(req_ / "intpos.tmp"); }));
    // The claim and its outcome are one cycle: once the status shows, the cycle is over.
    ASSERT_TRUE(WaitFor([&] { return ReadAll(root_ / "out.txt").find(c.status, seen) != std::string::npos; }));
    EXPECT_EQ(ReadAll(req_ / "intpos.tmp"), c.request);
    EXPECT_TRUE(fs::is_empty(resp_));
  }
  travix->Signal(SIGINT);
  EXPECT_EQ(travix->WaitExit(), 0);
}

TEST_F(EndToEnd, ASecondCopyEndsAtOnce) {
  auto first = Start();
  Travix second(root_, root_ / "second.txt");
  EXPECT_EQ(second.WaitExit(), 0);
  EXPECT_EQ(ReadAll(root_ / "second.txt"), "");  // silently
  EXPECT_TRUE(first->Running());
  first->Signal(SIGTERM);
  EXPECT_EQ(first->WaitExit(), 0);
}

// Someone who starts a second copy on a terminal is told why it ended; its status stays 0.
TEST_F(EndToEnd, ASecondCopyOnATerminalSaysWhy) {
  auto first = Start();
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  {
    Travix second(root_, root_ / "second.txt", {}, terminal);
    EXPECT_EQ(second.WaitExit(), 0);
  }
  ::close(terminal);
  std::string said;
  char buf[512];
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
  ::close(master);
  EXPECT_NE(said.find("another copy (\"Comunicador VARDELO\") is already serving " + root_.string()), std::string::npos) << said;
  EXPECT_EQ(ReadAll(root_ / "second.txt"), "");
  EXPECT_TRUE(first->Running());
}

// Only the documented arguments are taken; anything else prints the usage and serves nothing.
TEST_F(EndToEnd, UnknownArgumentsPrintTheUsageAndStartNothing) {
  const struct {
    std::vector<std::string> args;
    int exit;
  } cases[] = {
      {{"docter"}, 64}, {{"--doctor"}, 64}, {{"doctor", "now"}, 64}, {{"--version", "-v"}, 64}, {{""}, 64},
      {{"--help"}, 0},  {{"-h"}, 0},        {{"--version"}, 0},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += "[" + a + "]";
    SCOPED_TRACE(label);
    const std::string out = "args-" + std::to_string(&c - cases) + ".txt";
    Travix t(root_, root_ / out, c.args);
    EXPECT_EQ(t.WaitExit(5s), c.exit) << ReadAll(root_ / out);
    const std::string said = ReadAll(root_ / out);
    EXPECT_EQ(said.find("Usage: travix") != std::string::npos, c.args != std::vector<std::string>{"--version"}) << said;
    EXPECT_FALSE(fs::exists(root_ / "c")) << "started serving";
  }
}

// travix lint as a developer runs it: the exit status by the worst finding, JSON on request, a
// folder for its files, and nothing made on the machine (not even a fresh root's folders).
TEST_F(EndToEnd, LintReportsByExitStatusAndChangesNothing) {
  const fs::path drafts = fs::temp_directory_path() / ("travix-lint-" + std::to_string(::getpid()));
  fs::create_directories(drafts);
  std::ofstream(drafts / "clean.txt", std::ios::binary)
      << "000-000=00\r\n000-001=CNF\r\n012-000=PDV-1\r\n013-000=000000000001\r\n002-000=456\r\n";
  std::ofstream(drafts / "warning.txt", std::ios::binary) << "000-000=00\r\n000-001=CNF\r\n013-000=1\r\n013-000=2\r\n";
  std::ofstream(drafts / "error.txt", std::ios::binary) << "000-000=98\r\n000-001=AUT\r\n";
  const struct {
    std::vector<std::string> args;
    int exit;
    const char* said;
  } cases[] = {
      {{"lint", (drafts / "clean.txt").string()}, 0, "0 error(s), 0 warning(s)"},
      {{"lint", (drafts / "warning.txt").string()}, 1, "warning.txt:4: warning: 013-000: also on line 3"},
      {{"lint", (drafts / "error.txt").string()}, 2, "error.txt:1: error: 000-000: network \"98\""},
      {{"lint", "--json", drafts.string()}, 2, "\"rule\":\"unknown-network\""},
      {{"lint", (drafts / "missing.txt").string()}, 2, "cannot read"},
      {{"lint"}, 64, "Usage: travix lint"},
      {{"lint", "--bogus", "x"}, 64, "Usage: travix lint"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const std::string out = "lint-" + std::to_string(&c - cases) + ".txt";
    Travix t(root_ / "fresh", root_ / out, c.args);
    EXPECT_EQ(t.WaitExit(10s), c.exit) << ReadAll(root_ / out);
    EXPECT_NE(ReadAll(root_ / out).find(c.said), std::string::npos) << ReadAll(root_ / out);
    EXPECT_FALSE(fs::exists(root_ / "fresh")) << "lint made folders";
  }
  fs::remove_all(drafts);
}

// travix log only reads: on a fresh root and on a served one it creates, writes and changes
// nothing (run as root, a folder it made would be root's, and the service could not start).
TEST_F(EndToEnd, TheLogReaderCreatesAndChangesNothing) {
  const std::vector<std::vector<std::string>> runs = {{"log", "--help"}, {"log"}, {"log", "show", "20261214-1"},
                                                      {"log", "--json"}};
  const auto snapshot = [&] {
    std::vector<std::string> all;
    if (!fs::exists(root_ / "c")) return all;
    for (const auto& e : fs::recursive_directory_iterator(root_ / "c")) {
      all.push_back(e.path().string() + " " + (e.is_regular_file() ? ReadAll(e.path()) : std::string("/")) + " " +
                    std::to_string(static_cast<int>(fs::status(e.path()).permissions())));
    }
    return all;
  };
  for (bool served : {false, true}) {
    SCOPED_TRACE(served ? "a served root" : "a fresh root");
    if (served) {
      auto travix = Start();
      Drop("000-000=98\r\n000-001=AUT\r\n");
      ASSERT_TRUE(WaitFor([&] { return ReadAll(root_ / "out.txt").find("Rede Invalida") != std::string::npos; }));
      travix->Signal(SIGTERM);
      ASSERT_EQ(travix->WaitExit(), 0);
    }
    const auto before = snapshot();
    for (const auto& args : runs) {
      Travix t(root_, root_ / "log-out.txt", args);
      EXPECT_GE(t.WaitExit(10s), 0) << args.back();
      fs::remove(root_ / "log-out.txt");
      EXPECT_EQ(snapshot(), before) << args.back();
    }
    if (!served) {
      EXPECT_FALSE(fs::exists(root_ / "c"));
    }
  }
}

TEST_F(EndToEnd, ANetwork05RequestIsAnsweredByTheConcentrator) {
  auto travix = Start();  // before the peer's thread: the program is forked from a single thread
  // A concentrator that answers every call with one product; the answer's text goes escaped.
  testing::LoopbackPeer peer([](const httplib::Request& req, httplib::Response& res) {
    const std::string op = req.body.find("WS_Conf_Cancel") != std::string::npos ? "WS_Conf_Cancel" : "WS_Efet_Transac";
    res.set_content("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                    "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><" + op +
                        "Response xmlns=\"http://tempuri.org/\"><" + op + "Result>&lt;r&gt;&lt;status&gt;00&lt;/status&gt;"
                        "&lt;nsu_host&gt;4711&lt;/nsu_host&gt;&lt;produto&gt;&lt;ean&gt;789&lt;/ean&gt;&lt;qtdade&gt;2&lt;/qtdade&gt;"
                        "&lt;/produto&gt;&lt;/r&gt;</" + op + "Result></" + op + "Response></soap:Body></soap:Envelope>",
                    "text/xml; charset=utf-8");
  });
  std::ofstream(root_ / "c/windows/travix.ini", std::ios::binary | std::ios::app)
      << "[PharmaLink]\r\nURL=" << peer.Url("/") << "\r\n";

  Drop("000-000=05\r\n000-001=AUT\r\n090-000=123\r\n902-001=789\r\n905-001=2000\r\n");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(resp_ / "intpos.001"); })) << ReadAll(root_ / "out.txt");
  const std::string response = ReadAll(resp_ / "intpos.001");
  EXPECT_NE(response.find("009-000=00\r\n012-000=4711\r\n"), std::string::npos) << response;
  EXPECT_NE(response.find("901-000=1\r\n902-001=789\r\n905-001=2000\r\n"), std::string::npos) << response;
  ASSERT_EQ(peer.Requests().size(), 1u);
  EXPECT_EQ(peer.Requests()[0].path, "/concentrador/concentrador.asmx");

  // A CNA with the operator's password: it reaches the service, and nothing travix shows or keeps.
  fs::remove(resp_ / "intpos.001");
  Drop("000-000=05\r\n000-001=CNA\r\n090-002=op\r\n090-003=Segredo-E2E\r\n");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(resp_ / "intpos.001"); })) << ReadAll(root_ / "out.txt");
  EXPECT_NE(ReadAll(resp_ / "intpos.001").find("009-000=00\r\n"), std::string::npos);
  ASSERT_EQ(peer.Requests().size(), 2u);
  EXPECT_NE(peer.Requests()[1].body.find("Segredo-E2E"), std::string::npos);
  travix->Signal(SIGTERM);
  EXPECT_EQ(travix->WaitExit(), 0);
  std::string log;
  for (const auto& entry : fs::directory_iterator(root_ / "c/windows/system32/LOGPBM")) log += ReadAll(entry.path());
  EXPECT_NE(log.find("SOLICITA-WS: "), std::string::npos);
  EXPECT_NE(log.find("RESPOSTA-WS: "), std::string::npos);
  for (const std::string& text : {log, ReadAll(root_ / "out.txt"), ReadAll(resp_ / "intpos.001")}) {
    EXPECT_EQ(text.find("Segredo"), std::string::npos) << text;
  }
}

// The packaged service's setup: travix under its own account, the point-of-sale program under
// another, both in one group that owns the exchange folders. With CAP_LEASE (what the unit grants)
// travix tells through a file lease when the writer has closed the request: a point-of-sale process
// that stays alive all day is served, each request only once its writer closed it. Without the
// capability travix cannot tell, and fails closed. Needs root to make the two throw-away accounts.
class TwoAccounts : public EndToEnd {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: it creates two throw-away accounts and runs travix as one of them";
    if (std::system("command -v useradd >/dev/null && command -v setpriv >/dev/null") != 0) {
      GTEST_SKIP() << "needs useradd and setpriv";
    }
    EndToEnd::SetUp();
    // Names of this process's own: tests run in parallel processes.
    const std::string id = std::to_string(::getpid());
    svc_ = "txs" + id;
    pos_user_ = "txp" + id;
    group_ = "txg" + id;
    made_ = true;
    ASSERT_EQ(std::system(("groupadd " + group_ + " && useradd -M -r -s /usr/sbin/nologin -G " + group_ + " " + svc_ +
                           " && useradd -M -r -s /usr/sbin/nologin -G " + group_ + " " + pos_user_)
                              .c_str()),
              0);
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(root_ / "c/windows");
    fs::create_directories(req_);
    fs::create_directories(resp_);
    fs::create_directories(root_ / "marks");
    fs::permissions(root_ / "marks", fs::perms::all);
    const std::string r = root_.string();
    ASSERT_EQ(std::system(("chown -R " + svc_ + ":" + svc_ + " " + r + "/c && chgrp " + group_ + " " + req_.string() + " " +
                           resp_.string() + " && chmod 2770 " + req_.string() + " " + resp_.string())
                              .c_str()),
              0);
  }
  void TearDown() override {
    if (pos_ > 0) {
      ::kill(pos_, SIGKILL);
      ::waitpid(pos_, nullptr, 0);
    }
    if (!made_) return;
    EndToEnd::TearDown();
    // Best effort: an account left behind has a name no later run uses.
    [[maybe_unused]] const int cleaned =
        std::system(("userdel " + svc_ + " >/dev/null 2>&1; userdel " + pos_user_ + " >/dev/null 2>&1; groupdel " +
                     group_ + " >/dev/null 2>&1")
                        .c_str());
  }
  // travix as the service account, with or without CAP_LEASE.
  pid_t StartService(bool lease) {
    const std::string reuid = "--reuid=" + svc_, regid = "--regid=" + svc_;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("TRAVIX_ROOT", root_.c_str(), 1);
      const int fd = ::open((root_ / "out.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
      if (lease) {
        ::execl("/usr/bin/setpriv", "setpriv", reuid.c_str(), regid.c_str(), "--init-groups",
                "--inh-caps=+lease", "--ambient-caps=+lease", TRAVIX_BINARY, static_cast<char*>(nullptr));
      } else {
        ::execl("/usr/bin/setpriv", "setpriv", reuid.c_str(), regid.c_str(), "--init-groups",
                "--inh-caps=-all", "--bounding-set=-all", TRAVIX_BINARY, static_cast<char*>(nullptr));
      }
      ::_exit(127);
    }
    return pid;
  }
  // The point of sale under its own account: runs `script` (sh), then stays alive.
  void StartPos(const std::string& script) {
    const std::string reuid = "--reuid=" + pos_user_, regid = "--regid=" + pos_user_;
    pos_ = ::fork();
    if (pos_ == 0) {
      const std::string full = "cd " + req_.string() + " && " + script + "; exec sleep 120";
      ::execl("/usr/bin/setpriv", "setpriv", reuid.c_str(), regid.c_str(), "--init-groups", "sh", "-c",
              full.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  pid_t pos_ = -1;
  bool made_ = false;
  std::string svc_, pos_user_, group_;
};

TEST_F(TwoAccounts, WithCapLeaseALivePointOfSaleIsServedOnceItsWriterClosed) {
  const pid_t service = StartService(/*lease=*/true);
  ASSERT_TRUE(WaitFor([&] { return ReadAll(root_ / "out.txt").find("Verificando Arquivo") != std::string::npos; }))
      << ReadAll(root_ / "out.txt");
  const std::string marks = (root_ / "marks").string();
  // Slowly: the file held open for two ticks between its two parts; then quickly, in one go, once
  // the first is claimed. Both are refused after the claim (network 98), so no service is called.
  StartPos("exec 3>intpos.001 && printf '000-000=98\\r\\n' >&3 && sleep 2.5 && printf '000-001=AUT\\r\\n' >&3 && "
           "exec 3>&- && touch " + marks + "/slow-closed && while [ -e intpos.001 ]; do sleep 0.05; done && "
           "while [ -e intpos.tmp ] && ! grep -q AUT intpos.tmp; do sleep 0.05; done && sleep 0.2 && "
           "printf '000-000=98\\r\\n000-001=CNF\\r\\n' >intpos.001 && touch " + marks + "/quick-closed");
  // While the slow writer has it open, it stays where it is.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(req_ / "intpos.001"); }));
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(fs::exists(req_ / "intpos.001"));
  EXPECT_FALSE(fs::exists(req_ / "intpos.tmp"));
  EXPECT_FALSE(fs::exists(root_ / "marks/slow-closed"));
  for (const char* writer : {"slow", "quick"}) {
    SCOPED_TRACE(writer);
    const bool slow = std::string(writer) == "slow";
    ASSERT_TRUE(WaitFor([&] { return fs::exists(root_ / "marks" / (std::string(writer) + "-closed")); }));
    const auto closed = std::chrono::steady_clock::now();
    const std::string text = slow ? "000-000=98\r\n000-001=AUT\r\n" : "000-000=98\r\n000-001=CNF\r\n";
    // Claimed whole; the generous limit only keeps a broken program from hanging the run.
    ASSERT_TRUE(WaitFor([&] { return ReadAll(req_ / "intpos.tmp") == text; }, 10s)) << ReadAll(root_ / "out.txt");
    std::printf("[ measured ] %s writer claimed %lld ms after its close\n", writer,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - closed)
                                           .count()));
  }
  ::kill(service, SIGTERM);
  int status = 0;
  ::waitpid(service, &status, 0);
}

TEST_F(TwoAccounts, WithoutCapLeaseItFailsClosed) {
  const pid_t service = StartService(/*lease=*/false);
  ASSERT_TRUE(WaitFor([&] { return ReadAll(root_ / "out.txt").find("Verificando Arquivo") != std::string::npos; }))
      << ReadAll(root_ / "out.txt");
  StartPos("printf '000-000=98\\r\\n000-001=AUT\\r\\n' >intpos.001");
  ASSERT_TRUE(WaitFor([&] { return ReadAll(root_ / "out.txt").find("Erro ao Renomear") != std::string::npos; }))
      << ReadAll(root_ / "out.txt");
  EXPECT_TRUE(fs::exists(req_ / "intpos.001"));
  EXPECT_FALSE(fs::exists(req_ / "intpos.tmp"));
  ::kill(service, SIGTERM);
  int status = 0;
  ::waitpid(service, &status, 0);
}

// Another account that may only read the trace log (the point of sale's, in the service's group)
// takes a shared lock on it and keeps it: travix neither waits on it nor loses an entry.
TEST_F(TwoAccounts, AReaderOfTheLogNeitherDelaysNorLosesAnEntry) {
  // The log folder as the service leaves it, readable by the group; the log takes the group.
  const fs::path logs = root_ / "c/windows/system32/LOGPBM";
  fs::create_directories(logs);
  ASSERT_EQ(std::system(("chown -R " + svc_ + ":" + svc_ + " " + (root_ / "c/windows").string() + " && chgrp " + group_ +
                         " " + logs.string() + " && chmod 2750 " + logs.string())
                            .c_str()),
            0);
  const pid_t service = StartService(/*lease=*/true);
  ASSERT_TRUE(WaitFor([&] { return ReadAll(root_ / "out.txt").find("Verificando Arquivo") != std::string::npos; }))
      << ReadAll(root_ / "out.txt");
  const auto log_text = [&] {
    std::string all;
    for (const auto& entry : fs::directory_iterator(logs)) {
      if (entry.path().extension() == ".LOG") all += ReadAll(entry.path());
    }
    return all;
  };
  const auto count = [](const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  // Requests of the point of sale's account, refused after the claim (network 98): no service.
  const auto drop = [&](int n) {
    const std::string script = "cd " + req_.string() + " && printf '000-000=98\\r\\n000-001=AUT\\r\\n090-000=R" +
                               std::to_string(n) + "\\r\\n' >intpos.w && mv intpos.w intpos.001";
    ASSERT_EQ(std::system(("setpriv --reuid=" + pos_user_ + " --regid=" + pos_user_ + " --init-groups sh -c \"" + script + "\"")
                              .c_str()),
              0);
    ASSERT_TRUE(WaitFor([&] { return ReadAll(req_ / "intpos.tmp").find("R" + std::to_string(n)) != std::string::npos; }, 30s))
        << ReadAll(root_ / "out.txt");
  };
  drop(0);
  ASSERT_TRUE(WaitFor([&] { return count(log_text(), "SOLICITA-AP: ") == 1; })) << log_text();
  fs::path log;
  for (const auto& entry : fs::directory_iterator(logs)) {
    if (entry.path().extension() == ".LOG") log = entry.path();
  }
  const std::string marks = (root_ / "marks").string();
  const pid_t reader = ::fork();
  if (reader == 0) {
    const std::string reuid = "--reuid=" + pos_user_, regid = "--regid=" + pos_user_;
    // One process holds the lock to its end: the shell keeps the file open, flock locks it through
    // the shared descriptor, and the shell becomes the sleep.
    const std::string hold = "exec 3<'" + log.string() + "' && flock -s 3 && touch " + marks + "/locked && exec sleep 120";
    ::execl("/usr/bin/setpriv", "setpriv", reuid.c_str(), regid.c_str(), "--init-groups", "sh", "-c", hold.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const bool locked = WaitFor([&] { return fs::exists(root_ / "marks/locked"); });
  for (int n = 1; locked && n <= 3; ++n) drop(n);
  ::kill(reader, SIGKILL);
  ::waitpid(reader, nullptr, 0);
  ASSERT_TRUE(locked) << "the reader could not lock the log";
  EXPECT_TRUE(WaitFor([&] { return count(log_text(), "SOLICITA-AP: ") == 4; }, 5s)) << log_text();
  EXPECT_EQ(log_text().find("] LOG: "), std::string::npos) << log_text();
  ::kill(service, SIGTERM);
  int status = 0;
  ::waitpid(service, &status, 0);
}

}  // namespace
}  // namespace travix

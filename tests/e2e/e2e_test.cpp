// The built program as a process: a fresh machine root, requests dropped into its folder, a
// second copy, and the exit signals.
#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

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
  Travix(const fs::path& root, const fs::path& output) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("TRAVIX_ROOT", root.c_str(), 1);
      const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
      ::execl(TRAVIX_BINARY, "travix", static_cast<char*>(nullptr));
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
            "Diretorio Resposta=c:\\plandor\\travix\\Resp\r\nArquivo TRN=intpos.001\r\nTrace Log=S\r\n"
            "Tempo Estabilizacao=20\r\n");
  EXPECT_TRUE(fs::is_directory(req_));
  EXPECT_TRUE(fs::is_directory(resp_));
  EXPECT_TRUE(fs::is_directory(root_ / "c/windows/system32/LOGPBM"));
  EXPECT_EQ(fs::status(root_ / "c/windows/travix.ini").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(ReadAll(root_ / "out.txt").find("Comunicador VARDELO: ended"), std::string::npos);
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

}  // namespace
}  // namespace travix

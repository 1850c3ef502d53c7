// SPDX-License-Identifier: Apache-2.0
// The request cycle through configuration, claim, dispatch, response publication and trace log,
// served by fake clients.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "exchange/cycle_loop.h"
#include "exchange/exchange_file.h"
#include "exchange/trace.h"
#include "util/tsinifiles.h"
#include "util/utilities.h"
#include "support/cycle_fixture.h"
#include "support/wine.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace travix {
namespace {

using Lines = std::vector<std::string>;
using testing::CycleFixture;

const std::string kIdle = "Verificando Arquivo de Solicita\xE7\xE3o...";

std::string Pid() { return std::to_string(platform::Current().WindowHandle()); }

class Configuration : public ::testing::Test {
 protected:
  testing::TempRoot root_;
};

TEST_F(Configuration, FreshStartWritesEveryDefaultInOrder) {
  LoadConfiguration();
  EXPECT_EQ(root_.Read("c:\\windows\\TRAVIX.ini"),
            "[Geral]\r\nCaption=Comunicador VARDELO\r\nDiretorio Envio=c:\\plandor\\travix\\Req\r\n"
            "Diretorio Resposta=c:\\plandor\\travix\\Resp\r\nArquivo TRN=intpos.001\r\nTrace Log=S\r\n");
  EXPECT_EQ(Config().settle_ms, 20u);
  const Settings& s = Config();
  EXPECT_EQ(s.request_folder, "c:\\plandor\\travix\\Req\\");
  EXPECT_EQ(s.response_folder, "c:\\plandor\\travix\\Resp\\");
  EXPECT_EQ(s.log_file.substr(0, 29), "C:\\windows\\system32\\LOGPBM\\20");
  EXPECT_EQ(s.log_file.substr(35), "-TRAVIX.LOG");
  for (const char* folder : {"c:\\plandor\\travix\\Req", "c:\\plandor\\travix\\Resp", "C:\\windows\\system32\\LOGPBM"}) {
    EXPECT_TRUE(root_.platform().FolderExists(folder)) << folder;
  }
}

TEST_F(Configuration, SettingsAreUsedTrimmedButKeptAsWritten) {
  root_.Write("c:\\windows\\TRAVIX.ini",
              "[Geral]\r\nDiretorio Envio=\"d:\\pos\\out \"\r\nTrace Log=s\r\nCaption=Loja 1\r\n");
  LoadConfiguration();
  EXPECT_EQ(Config().request_folder, "d:\\pos\\out\\");
  EXPECT_EQ(Config().title, "Loja 1");
  EXPECT_FALSE(Config().TraceOn());
  EXPECT_TRUE(root_.platform().FolderExists("d:\\pos\\out"));
  EXPECT_FALSE(root_.platform().FolderExists("C:\\windows\\system32\\LOGPBM"));
  // Wine's profile functions drop the blank at the end of a value they write; Windows keeps it.
  const std::string kept = testing::UnderWine() ? "Diretorio Envio=d:\\pos\\out\r\n" : "Diretorio Envio=d:\\pos\\out \r\n";
  EXPECT_NE(root_.Read("c:\\windows\\TRAVIX.ini").find(kept), std::string::npos)
      << root_.Read("c:\\windows\\TRAVIX.ini");
}

TEST_F(Configuration, AnUnwritableSettingsFileStopsStartUp) {
  root_.Write("c:\\windows\\TRAVIX.ini", "[Geral]\r\n");
  root_.SetReadOnly("c:\\windows\\TRAVIX.ini", true);
  EXPECT_THROW(LoadConfiguration(), IniWriteError);
}

// An administrator may lock a settings file that holds every start-up value: nothing needs writing.
TEST_F(Configuration, AReadOnlySettingsFileThatHoldsEveryValueStartsUp) {
  const std::string ini = "c:\\windows\\TRAVIX.ini";
  const std::string text =
      "[Geral]\r\nCaption=Loja 9\r\nDiretorio Envio=c:\\pos\\req\r\nDiretorio Resposta=c:\\pos\\resp\r\n"
      "Arquivo TRN=intpos.001\r\nTrace Log=S\r\nTempo Estabilizacao=0\r\nData=20261214\r\n";
  root_.Write(ini, text);
  root_.SetReadOnly(ini, true);
  EXPECT_NO_THROW(LoadConfiguration());
  EXPECT_EQ(Config().title, "Loja 9");
  EXPECT_EQ(Config().request_folder, "c:\\pos\\req\\");
  EXPECT_EQ(Config().settle_ms, 0u);  // read, as every optional key
  EXPECT_EQ(root_.Read(ini), text);
  root_.SetReadOnly(ini, false);
}

class RequestCycle : public CycleFixture {};

TEST_F(RequestCycle, AnEmptyFolderShowsOnlyTheSearchLine) {
  Tick();
  EXPECT_EQ(StatusLines(), Lines{kIdle});
  EXPECT_TRUE(Cycle().idle);
  EXPECT_TRUE(v002_.calls.empty());
}

TEST_F(RequestCycle, ARequestIsClaimedServedAndAnsweredOnce) {
  Request("000-000=00\r\n000-001=AUT\r\n001-001=123\r\n090-003=Segredo#1\r\n");
  Tick();
  EXPECT_EQ(v002_.calls, (Lines{"002:parse", "002:send", "002:write"}));
  EXPECT_EQ(Response(), "000-000=00\r\n000-001=AUT\r\n001-001=" + Pid() + "\r\n001-010=002\r\n009-000=00\r\n"
                        "030-000=APROVADO\r\n");
  EXPECT_EQ(root_.Read(Config().request_folder + "intpos.tmp"),
            "000-000=00\r\n000-001=AUT\r\n001-001=123\r\n090-003=Segredo#1\r\n");
  EXPECT_FALSE(root_.Exists(Config().request_folder + "intpos.001"));
  EXPECT_FALSE(root_.Exists(Config().response_folder + "intpos.wrk"));
  EXPECT_NE(Ini().find("[Farmacia Popular]\r\nVersao=002\r\n"), std::string::npos);
  EXPECT_EQ(StatusLines(), (Lines{kIdle, "Verificando PBM..."}));
  EXPECT_TRUE(Cycle().current_request.empty());
  EXPECT_EQ(LayOutRec()[TLayOut::lay010_000], "Farmacia Popular");

  const std::string log = Log();
  EXPECT_EQ(log.find("Segredo#1"), std::string::npos);
  EXPECT_NE(log.find("[14/12/2026 10:15:02] SOLICITA-AP: (10:15:02) c:\\plandor\\travix\\Req\\intpos.001\r\n"
                     "   000-000=00&000-001=AUT&001-001=123&090-003=" + std::string(kPasswordMask) + "&\r\n"),
            std::string::npos);
  EXPECT_NE(log.find("[14/12/2026 10:15:02] RESPOSTA-AP: (10:15:02) c:\\plandor\\travix\\Resp\\intpos.001\r\n"
                     "   000-000=00&000-001=AUT&001-001=" + Pid() + "&001-010=002&009-000=00&030-000=APROVADO&\r\n\r\n"),
            std::string::npos);

  // The point-of-sale program left the response there: the next one replaces it.
  Request("000-000=00\r\n000-001=CNF\r\n");
  Tick();
  EXPECT_NE(Response().find("000-001=CNF"), std::string::npos);
}

TEST_F(RequestCycle, TheRequestsOwnVersionSendsAndAnswers) {
  SetIni("Farmacia Popular", "Versao", "002");
  Request("000-000=00\r\n000-001=AUT\r\n001-010=001\r\n");
  Tick();
  EXPECT_EQ(v002_.calls, Lines{"002:parse"});
  EXPECT_EQ(v001_.calls, (Lines{"001:send", "001:write"}));
  EXPECT_NE(Response().find("001-010=001"), std::string::npos);
}

TEST_F(RequestCycle, OutcomesAndWhetherTheyGetAResponse) {
  const struct {
    const char* name;
    const char* request;
    const char* versao;  // "Versao" of Farmacia Popular, when set
    bool response;
    const char* code;
    Lines status;
  } cases[] = {
      {"network 98", "000-000=98\r\n000-001=AUT\r\n", nullptr, false, "-999020",
       {kIdle, "Verificando PBM...", "", "Rede Invalida"}},
      {"function only", "000-001=AUT\r\n", nullptr, false, "-999505",
       {kIdle, "Verificando PBM...", "", "Arquivo de Solicitacao Invalido"}},
      {"network 05 without function", "000-000=05\r\n", nullptr, true, "-999505",
       {kIdle, "Verificando PBM...", "", "Arquivo de Solicitacao Invalido"}},
      {"network 00 without function", "000-000=00\r\n000-001= \r\n", nullptr, true, "-999505",
       {kIdle, "Verificando PBM...", "", "Arquivo de Solicitacao Invalido"}},
      {"unknown version", "000-000=00\r\n000-001=AUT\r\n", "003", false, "?", {kIdle, "Verificando PBM..."}},
      {"blanks around =", "000-000 = 00\r\n000-001=AUT\r\n", nullptr, false, "-999505",
       {kIdle, "Verificando PBM...", "", "Arquivo de Solicitacao Invalido"}},
      {"last network wins", "000-000=05\r\n000-000=00\r\n000-001=AUT\r\n;000-000=05\r\n", nullptr, true, "00",
       {kIdle, "Verificando PBM..."}},
      {"reader refuses", "000-000=05\r\n000-001=ELE\r\n", nullptr, true, "-999901", {kIdle, "Verificando PBM..."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetIni("Farmacia Popular", "Versao", c.versao ? c.versao : "002");
    pl_.parse_result = std::string(c.name) != "reader refuses";
    root_.platform().RemoveFile(Config().response_folder + "intpos.001");
    Request(c.request);
    Tick();
    EXPECT_EQ(HasResponse(), c.response);
    EXPECT_EQ(LayOutRec()[TLayOut::lay009_000], c.code);
    EXPECT_EQ(StatusLines(), c.status);
    if (c.response) {
      EXPECT_NE(Response().find(std::string("009-000=") + c.code + "\r\n"), std::string::npos);
    }
    EXPECT_TRUE(root_.Exists(Config().request_folder + "intpos.tmp"));  // the claim stays
  }
}

TEST_F(RequestCycle, ARequestStillBeingWrittenIsClaimedOnceItsWriterCloses) {
  Request("000-000=00\r\n000-001=AUT\r\n");
  std::ofstream writer(root_.Native(Config().request_folder + "intpos.001"), std::ios::binary | std::ios::app);
  ASSERT_TRUE(writer.is_open());
  for (int i = 0; i < 2; ++i) {
    Tick();
    EXPECT_EQ(StatusLines(), (Lines{kIdle, "Verificando PBM...", "Erro ao Renomear Para Arquivo Temporario"}));
    EXPECT_EQ(LayOutRec()[TLayOut::lay009_000], "-999010");
    EXPECT_FALSE(HasResponse());
  }
  writer << "090-000=1\r\n";
  writer.close();
  ASSERT_TRUE(writer);
  Tick();
  EXPECT_NE(Response().find("009-000=00"), std::string::npos);
  EXPECT_NE(root_.Read(Config().request_folder + "intpos.tmp").find("090-000=1"), std::string::npos);
}

// A careless writer: it closes the request after its first part and opens it again for the rest
// while the cycle is waiting for the file to hold still. The platform's sleep is where that wait
// happens, so the second part goes in there, at a moment no scheduler can shift.
class SecondPartDuringTheWait : public platform::PlatformWrapper {
 public:
  SecondPartDuringTheWait(platform::Platform& target, std::string native)
      : PlatformWrapper(target), native_(std::move(native)) {
    platform::SetCurrent(this);
  }
  ~SecondPartDuringTheWait() override { platform::SetCurrent(&target_); }
  void Sleep(std::uint32_t ms) override {
    ++sleeps;
    if (!written_) {
      written_ = true;
      std::ofstream part(native_, std::ios::binary | std::ios::app);
      ASSERT_TRUE(part.is_open()) << native_;
      part << "000-001=AUT\r\n";
      part.close();
      EXPECT_TRUE(part) << native_;
    }
    target_.Sleep(ms);
  }
  int sleeps = 0;

 private:
  std::string native_;
  bool written_ = false;
};

TEST_F(RequestCycle, ARequestWrittenInTwoOpensIsNeverClaimedHalfWritten) {
  const struct {
    std::uint32_t settle_ms;
    const char* code;      // of the response
    const char* claimed;   // the claimed file's text
    int sleeps;
  } cases[] = {
      // The first look sees the first part; the second, one interval later, sees the file
      // changed; the third sees it as it was: claimed whole.
      {20, "009-000=00", "000-000=00\r\n000-001=AUT\r\n", 2},
      // No interval: claimed at once, the second part never comes in time.
      {0, "009-000=-999505", "000-000=00\r\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settle_ms);
    Config().settle_ms = c.settle_ms;
    root_.platform().RemoveFile(Config().response_folder + "intpos.001");
    Request("000-000=00\r\n");
    SecondPartDuringTheWait writer(sys_, root_.Native(Config().request_folder + "intpos.001"));
    Tick();
    EXPECT_EQ(writer.sleeps, c.sleeps);
    EXPECT_EQ(root_.Read(Config().request_folder + "intpos.tmp"), c.claimed);
    EXPECT_NE(Response().find(c.code), std::string::npos) << Response();
  }
}

// Point-of-sale writers through the real loop (the folder watch, the wait and the cycle): a request
// renamed into place is taken at once, without waiting for the tick; one written in place is taken
// whole at the regular tick, never on its close alone, whatever the writer's pauses between two
// opens. Each writer starts right after a regular tick and is done long before the next one (the
// interval is set well beyond the longest pause), so whatever the loop claims before that tick came
// from a notice.
TEST_F(RequestCycle, WritersAreClaimedOnlyWithTheirLastWriteDone) {
  namespace fs = std::filesystem;
  const std::string first = "000-000=00\r\n000-001=AUT\r\n090-000=1\r\n902-001=7891\r\n";
  const std::string second = "902-002=7892\r\n";
  const fs::path request = root_.Native(Config().request_folder + "intpos.001");
  const fs::path temp = root_.Native(Config().request_folder + "intpos.new");
  const auto append = [](const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
  };
  const struct {
    const char* writer;
    int pause_ms;  // between the close of the first part and the reopen for the second; -1: one open
    bool renamed;
  } cases[] = {
      {"renamed into place", -1, true},   {"one open", -1, false},
      {"close, 5 ms, reopen", 5, false},  {"close, 60 ms, reopen", 60, false},
      {"close, 300 ms, reopen", 300, false}, {"close, 900 ms, reopen", 900, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writer);
    root_.platform().RemoveFile(Config().request_folder + "intpos.tmp");
    root_.platform().RemoveFile(Config().response_folder + "intpos.001");
    const auto watch = sys_.WatchFolder(Config().request_folder + Config().request_name);
    ASSERT_NE(watch, nullptr);
    CycleLoop loop(host_, watch.get(), static_cast<std::uint32_t>(std::max(c.pause_ms, 0)) + 2000);
    ASSERT_EQ(loop.Step(), platform::Wake::kTimer);  // the first tick: nothing there yet
    std::thread writer([&] {
      if (c.renamed) {
        append(temp, first + second);
        fs::rename(temp, request);
      } else if (c.pause_ms < 0) {
        append(request, first + second);
      } else {
        append(request, first);
        std::this_thread::sleep_for(std::chrono::milliseconds(c.pause_ms));
        append(request, second);
      }
    });
    std::vector<platform::Wake> wakes;
    while (!HasResponse() && wakes.size() < 5) wakes.push_back(loop.Step());
    writer.join();
    // Taken once, whole, by the cycle the writer's way calls for: a notice for the rename, the
    // regular tick for a file written in place.
    EXPECT_EQ(wakes, std::vector<platform::Wake>{c.renamed ? platform::Wake::kFolder : platform::Wake::kTimer});
    EXPECT_EQ(root_.Read(Config().request_folder + "intpos.tmp"), first + second);
    EXPECT_FALSE(root_.Exists(Config().request_folder + "intpos.001"));
    EXPECT_NE(Response().find("009-000=00\r\n"), std::string::npos);
  }
}

// The loop reads the folder's notices right after a cycle woken by one (its own claim renamed the
// request there): a request renamed in while that cycle ran is served by the next step at once,
// and the claim's own notice wakes nothing.
TEST_F(RequestCycle, ARequestRenamedInDuringACycleIsServedAtOnceAfterIt) {
  namespace fs = std::filesystem;
  const fs::path request = root_.Native(Config().request_folder + "intpos.001");
  const fs::path temp = root_.Native(Config().request_folder + "intpos.new");
  const auto rename_in = [&](const std::string& text) {
    std::ofstream(temp, std::ios::binary) << text;
    fs::rename(temp, request);
  };
  // The point of sale renames its next request in right after the first is claimed.
  struct NextOnClaim : platform::PlatformWrapper {
    NextOnClaim(platform::Platform& target, std::function<void()> next) : PlatformWrapper(target), next_(std::move(next)) {}
    platform::ClaimResult ClaimFile(const std::string& from, const std::string& to) override {
      const auto r = target_.ClaimFile(from, to);
      if (next_) std::exchange(next_, nullptr)();
      return r;
    }
    std::function<void()> next_;
  } next(sys_, [&] { rename_in("000-000=00\r\n000-001=CNF\r\n"); });
  struct Restore {
    platform::Platform& sys;
    ~Restore() { platform::SetCurrent(&sys); }
  } restore{sys_};
  platform::SetCurrent(&next);
  const auto watch = sys_.WatchFolder(Config().request_folder + Config().request_name);
  ASSERT_NE(watch, nullptr);
  CycleLoop loop(host_, watch.get(), 5000);  // the regular tick only after the test's steps
  ASSERT_EQ(loop.Step(), platform::Wake::kTimer);
  rename_in("000-000=00\r\n000-001=AUT\r\n");
  EXPECT_EQ(loop.Step(), platform::Wake::kFolder);
  EXPECT_NE(Response().find("000-001=AUT"), std::string::npos);
  EXPECT_EQ(loop.Step(), platform::Wake::kFolder);  // at once: no wait could end without the tick
  EXPECT_NE(Response().find("000-001=CNF"), std::string::npos);
  // Only the second claim's own notice is left: the next wait does not end on it (a short
  // interval stands in for the tick here).
  CycleLoop quiet(host_, watch.get(), 50);
  EXPECT_EQ(quiet.Step(), platform::Wake::kTimer);
  EXPECT_EQ(quiet.Step(), platform::Wake::kTimer);
}

// After a regular tick that found nothing, a tick looks at the folder again only when its watch
// tells of a change, and at least one tick in kFullLookTicks does; the others show what a tick
// that finds nothing shows. A request written in place is taken by the tick after its notice, or
// without one within kFullLookTicks ticks.
TEST_F(RequestCycle, TicksLookAtTheFolderWhenItsWatchToldOfAChange) {
  struct Counting : platform::PlatformWrapper {
    using PlatformWrapper::PlatformWrapper;
    std::vector<platform::FolderEntry> List(const std::string& pattern) override {
      if (pattern == Config().request_folder + Config().request_name) ++lists;
      return target_.List(pattern);
    }
    int lists = 0;  // of the request folder
  } counting(sys_);
  // What the watch tells is the test's; the notices themselves come from the folder.
  struct ToldWatch : platform::FolderWatch {
    explicit ToldWatch(std::unique_ptr<platform::FolderWatch> real) : real_(std::move(real)) {}
    std::intptr_t Handle() const override { return real_->Handle(); }
    std::vector<std::string> Drain() override { return real_->Drain(); }
    bool Changed() override { return std::exchange(changed, false); }
    std::unique_ptr<platform::FolderWatch> real_;
    bool changed = false;
  } watch(sys_.WatchFolder(Config().request_folder + Config().request_name));
  ASSERT_NE(watch.real_, nullptr);
  struct Restore {
    platform::Platform& sys;
    ~Restore() { platform::SetCurrent(&sys); }
  } restore{sys_};
  platform::SetCurrent(&counting);
  CycleLoop loop(host_, &watch, 20);
  const std::vector<std::string> idle = {"Verificando Arquivo de Solicita\xE7\xE3o..."};
  ASSERT_EQ(loop.Step(), platform::Wake::kTimer);
  EXPECT_EQ(counting.lists, 1);
  for (int tick = 1; tick < kFullLookTicks; ++tick) {
    ASSERT_EQ(loop.Step(), platform::Wake::kTimer);
    EXPECT_EQ(StatusLines(), idle);
  }
  EXPECT_EQ(counting.lists, 1);
  ASSERT_EQ(loop.Step(), platform::Wake::kTimer);
  EXPECT_EQ(counting.lists, 2);

  Request("000-000=00\r\n000-001=AUT\r\n");
  watch.changed = true;
  ASSERT_EQ(loop.Step(), platform::Wake::kTimer);
  EXPECT_EQ(counting.lists, 3);
  EXPECT_NE(Response().find("000-001=AUT"), std::string::npos);
  // The tick after one that served a request looks, told or not.
  ASSERT_EQ(loop.Step(), platform::Wake::kTimer);
  EXPECT_EQ(counting.lists, 4);

  ASSERT_TRUE(sys_.RemoveFile(Config().response_folder + "intpos.001"));
  Request("000-000=00\r\n000-001=CNF\r\n");
  int ticks = 0;
  while (!HasResponse() && ticks < kFullLookTicks) {
    ASSERT_EQ(loop.Step(), platform::Wake::kTimer);
    ++ticks;
  }
  EXPECT_EQ(ticks, kFullLookTicks);
  EXPECT_NE(Response().find("000-001=CNF"), std::string::npos);
}

TEST_F(RequestCycle, ARequestThatKeepsChangingIsLeftForALaterCycle) {
  // A writer that appends at every look: the cycle gives up without claiming or answering.
  class Trickle : public platform::PlatformWrapper {
   public:
    Trickle(platform::Platform& target, std::string native) : PlatformWrapper(target), native_(std::move(native)) {
      platform::SetCurrent(this);
    }
    ~Trickle() override { platform::SetCurrent(&target_); }
    void Sleep(std::uint32_t) override {
      std::ofstream part(native_, std::ios::binary | std::ios::app);
      ASSERT_TRUE(part.is_open()) << native_;
      part << ";\r\n";
      part.close();
      EXPECT_TRUE(part) << native_;
    }
   private:
    std::string native_;
  };
  Request("000-000=00\r\n000-001=AUT\r\n");
  {
    Trickle writer(sys_, root_.Native(Config().request_folder + "intpos.001"));
    Tick();
  }
  EXPECT_TRUE(root_.Exists(Config().request_folder + "intpos.001"));
  EXPECT_FALSE(HasResponse());
  EXPECT_EQ(StatusLines(), Lines{kIdle});
  Tick();  // the writer stopped
  EXPECT_NE(Response().find("009-000=00"), std::string::npos);
}

TEST_F(RequestCycle, AnUnwritableSettingsFileFailsTheRequestNotTheProgram) {
  Request("000-000=00\r\n000-001=AUT\r\n");
  root_.SetReadOnly(Config().ini_file, true);
  Tick();
  EXPECT_EQ(StatusLines(), (Lines{kIdle, "Verificando PBM...", "", "Erro Desconhecido"}));
  EXPECT_NE(Response().find("009-000=-999901\r\n030-000=Unable to write to C:\\windows\\TRAVIX.ini\r\n"),
            std::string::npos);
  root_.SetReadOnly(Config().ini_file, false);
  Request("000-000=00\r\n000-001=AUT\r\n");
  Tick();
  EXPECT_NE(Response().find("009-000=00\r\n"), std::string::npos);
}

TEST_F(RequestCycle, ErrorOverridesReplaceEveryOutcome) {
  SetIni("Geral", "DSV ERRO CD", "99");
  SetIni("Geral", "DSV ERRO MSG", "Fora");
  Request("000-000=00\r\n000-001=AUT\r\n");
  Tick();
  EXPECT_NE(Response().find("009-000=99\r\n030-000=Fora\r\n"), std::string::npos);
  SetIni("Geral", "DSV ERRO CD", "  ");  // blank: no override for the code
  Request("000-000=00\r\n000-001=AUT\r\n");
  Tick();
  EXPECT_NE(Response().find("009-000=00\r\n030-000=Fora\r\n"), std::string::npos);
}

TEST_F(RequestCycle, MessagesAreMadeSafeForTheExchangeFile) {
  const std::string long_message(300, 'm');
  const struct {
    std::string message;
    std::string line;
  } cases[] = {
      {"Erro=1\r\nTente", "030-000=Erro->1|Tente"},
      {long_message, "030-000=" + long_message.substr(0, 255)},
      {std::string("a\0b", 3), "030-000=a[000]b"},
      // A lone LF (what XML makes of CR LF) and a lone CR are line breaks too.
      {"Linha 1\nLinha 2\rLinha 3\r\n", "030-000=Linha 1|Linha 2|Linha 3|"},
  };
  for (const auto& c : cases) {
    v002_.answer_message = c.message;
    Request("000-000=00\r\n000-001=AUT\r\n");
    Tick();
    EXPECT_NE(Response().find(c.line + "\r\n"), std::string::npos) << c.line;
  }
}

TEST_F(RequestCycle, NoValueSplitsAResponseLine) {
  // Any value the writer is given, not only the message: a break becomes "|" there too.
  v002_.answer_code = "0\n0\r1\r\n";
  Request("000-000=00\r\n000-001=AUT\r\n");
  Tick();
  const std::string response = Response();
  EXPECT_NE(response.find("\r\n009-000=0|0|1|\r\n"), std::string::npos) << response;
  EXPECT_EQ(SplitExchangeLines(response).size(), 6u) << response;
  EXPECT_EQ(Log().find("\n009"), std::string::npos);
}

TEST_F(RequestCycle, WildcardNamesTakeTheFirstFileListed) {
  SetIni("Geral", "Arquivo TRN", "intpos.*");
  LoadConfiguration();
  Request("000-000=00\r\n000-001=CNF\r\n", "intpos.002");
  Request("000-000=00\r\n000-001=AUT\r\n", "INTPOS.001");
  Tick();
  EXPECT_NE(Response("INTPOS.001").find("000-001=AUT"), std::string::npos);
  Tick();
  EXPECT_NE(Response("intpos.002").find("000-001=CNF"), std::string::npos);
}

// A request's name comes from the point of sale: a line break in it never starts an entry of its
// own in the log, for the request's entry nor for its response's.
TEST_F(RequestCycle, ARequestNameNeverForgesALogEntry) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows file name holds no control characters";
#else
  SetIni("Geral", "Arquivo TRN", "intpos.*");
  LoadConfiguration();
  const std::string forged = "intpos.0\r\n[01-01-2000 00:00:00] RESPOSTA-AP: forged";
  Request("000-000=00\r\n000-001=AUT\r\n", forged);
  Tick();
  EXPECT_TRUE(HasResponse(forged));
  const std::string log = Log();
  EXPECT_EQ(log.find("\r\n[01-01-2000"), std::string::npos) << log;
  EXPECT_NE(log.find("intpos.0^M^J[01-01-2000 00:00:00] RESPOSTA-AP: forged"), std::string::npos) << log;
#endif
}

TEST_F(RequestCycle, AVanishedRequestFolderIsNoRequest) {
  std::error_code ec;
  std::filesystem::remove_all(root_.Native(Config().request_folder), ec);
  Tick();
  EXPECT_EQ(StatusLines(), Lines{kIdle});
  EXPECT_TRUE(Cycle().idle);
}

TEST_F(RequestCycle, RequestsBeyondTheBoundsAreRefusedWithAClearText) {
  std::string huge = "000-000=00\r\n000-001=AUT\r\n";
  while (huge.size() < (50u << 20)) huge += "902-001=7891234567890\r\n";
  const struct {
    const char* name;
    std::string request;
    std::string message;
  } cases[] = {
      {"50 MB", huge, "Arquivo de Solicitacao maior que o limite de 1048576 bytes"},
      {"a 20 KB value", "000-000=00\r\n000-001=AUT\r\n090-005=" + std::string(20000, 'x') + "\r\n",
       "Linha 3 do Arquivo de Solicitacao maior que o limite de 4096 caracteres"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    v002_.calls.clear();
    Request(c.request);
    Tick();
    EXPECT_EQ(v002_.calls, Lines{"002:write"});  // neither read nor sent, but answered
    EXPECT_NE(Response().find("009-000=-999901\r\n030-000=" + c.message + "\r\n"), std::string::npos);
    EXPECT_EQ(StatusLines(), (Lines{kIdle, "Verificando PBM...", "", "Erro Desconhecido"}));
  }
}

// Entries that another account can plant in the request folder in place of a request file. None
// is ever opened or followed: the tick ends at once, refusing it, and nothing of what it points to
// reaches the log, the service or a response.
TEST_F(RequestCycle, ARequestThatIsNoPlainFileIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links and named pipes planted by another account are POSIX; the Windows refusal of a reparse point is a platform test";
#else
  const std::string secret = root_.root() + "/secret.txt";
  std::ofstream(secret) << "000-000=00\r\n000-001=AUT\r\n090-001=ONLY-ROOT-MAY-READ\r\n";
  const std::string request = root_.Native(Config().request_folder + "intpos.001");
  const struct {
    const char* name;
    std::function<int()> plant;
  } cases[] = {
      {"link to a file no one else may read", [&] { return ::symlink(secret.c_str(), request.c_str()); }},
      {"link to an endless device", [&] { return ::symlink("/dev/zero", request.c_str()); }},
      {"named pipe that no one writes", [&] { return ::mkfifo(request.c_str(), 0666); }},
      {"dangling link", [&] { return ::symlink("/nonexistent/x", request.c_str()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.plant(), 0);
    v002_.calls.clear();
    Tick();
    EXPECT_TRUE(v002_.calls.empty());
    EXPECT_FALSE(HasResponse());
    EXPECT_EQ(LayOutRec()[TLayOut::lay009_000], "-999505");
    EXPECT_EQ(StatusLines(), (Lines{kIdle, "Verificando PBM...", "", "Arquivo de Solicitacao Invalido"}));
    EXPECT_FALSE(root_.Exists(Config().request_folder + "intpos.001"));  // the name is free again
    Request("000-000=00\r\n000-001=CNF\r\n");
    Tick();  // the planted entry, now the claimed name, goes; the next request is served
    EXPECT_EQ(v002_.calls, (Lines{"002:parse", "002:send", "002:write"}));
    root_.platform().RemoveFile(Config().response_folder + "intpos.001");
  }
  const std::string log = Log();
  EXPECT_EQ(log.find("ONLY-ROOT-MAY-READ"), std::string::npos);
  std::size_t refusals = 0;
  for (auto at = log.find("recusado: nao e um arquivo comum"); at != std::string::npos;
       at = log.find("recusado: nao e um arquivo comum", at + 1)) {
    ++refusals;
  }
  EXPECT_EQ(refusals, std::size(cases));
  EXPECT_NE(root_.Read("c:\\..\\secret.txt").size(), 0u);
#endif
}

#ifndef _WIN32
// A platform on which someone re-plants a link as the work file each time it is deleted: the race
// a hostile account wins between the stale-file deletion and the write.
class ReplantingPlatform : public platform::PlatformWrapper {
 public:
  ReplantingPlatform(platform::Platform& target, std::string work, std::string victim)
      : PlatformWrapper(target), work_(std::move(work)), victim_(std::move(victim)) {
    platform::SetCurrent(this);
  }
  ~ReplantingPlatform() override { platform::SetCurrent(&target_); }
  bool RemoveFile(const std::string& p) override {
    const bool removed = target_.RemoveFile(p);
    if (p == work_ && ::symlink(victim_.c_str(), target_.NativePath(p).c_str()) != 0) {
      ADD_FAILURE() << "could not re-plant the link " << p;
    }
    return removed;
  }

 private:
  std::string work_, victim_;
};

#endif
TEST_F(RequestCycle, AResponseIsNeverWrittenThroughAPlantedName) {
#ifdef _WIN32
  GTEST_SKIP() << "plants POSIX symbolic links; the Windows refusal of an existing name is a platform test";
#else
  const std::string victim = root_.root() + "/victim.txt";
  const std::string work = Config().response_folder + "intpos.wrk";
  const struct {
    const char* name;
    bool dangling;  // the link's target does not exist yet
    bool race_won;
  } cases[] = {{"link planted once", false, false},
               {"dangling link planted once", true, false},
               {"link planted again after each delete", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool race_won = c.race_won;
    ::unlink(victim.c_str());
    if (!c.dangling) std::ofstream(victim) << "untouched";
    ASSERT_EQ(::symlink(victim.c_str(), root_.Native(work).c_str()), 0);
    std::optional<ReplantingPlatform> race;
    if (race_won) race.emplace(sys_, work, victim);
    Request("000-000=00\r\n000-001=AUT\r\n");
    Tick();
    race.reset();
    EXPECT_EQ(root_.Read("c:\\..\\victim.txt"), c.dangling ? "" : "untouched");
    EXPECT_EQ(::access(victim.c_str(), F_OK) == 0, !c.dangling);
    EXPECT_EQ(HasResponse(), !race_won);
    if (race_won) {
      EXPECT_EQ(StatusLines().at(2), "*** ERRO *** ");
    } else {
      EXPECT_NE(Response().find("009-000=00"), std::string::npos);
    }
    ::unlink(root_.Native(work).c_str());
    root_.platform().RemoveFile(Config().response_folder + "intpos.001");
  }
#endif
}

// Names that, joined to their folder, would lead out of it (on Linux a name may hold "\\").
TEST_F(RequestCycle, ANameIsNeverUsedAsAPath) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows file name cannot hold a backslash";
#else
  SetIni("Geral", "Arquivo TRN", "intpos.*");
  LoadConfiguration();
  ASSERT_TRUE(sys_.CreateFolder(Config().request_folder + "intpos.d"));
  const std::string victim = "c:\\plandor\\victim";
  root_.Write(victim, "000-000=00\r\n000-001=AUT\r\n");
  const std::string hostile = "intpos.d\\..\\..\\..\\victim";
  std::ofstream(root_.Native(Config().request_folder) + "/" + hostile) << "x";
  for (int i = 0; i < 2; ++i) {
    Tick();
    EXPECT_EQ(StatusLines(), Lines{kIdle});
    EXPECT_TRUE(v002_.calls.empty());
  }
  EXPECT_EQ(root_.Read(victim), "000-000=00\r\n000-001=AUT\r\n");
  EXPECT_FALSE(root_.Exists(victim + ".tmp"));
  const std::string log = Log();
  const std::string traced = "Nome ignorado na pasta de solicitacao (contem \\ ou /): " + hostile;
  ASSERT_NE(log.find(traced), std::string::npos);
  EXPECT_EQ(log.find(traced, log.find(traced) + 1), std::string::npos);  // once
  Request("000-000=00\r\n000-001=AUT\r\n");
  Tick();
  EXPECT_EQ(v002_.calls, (Lines{"002:parse", "002:send", "002:write"}));
#endif
}

// The open-writer check cannot be made (the point-of-sale program runs under another account whose
// open files travix may not see): the request is left alone, never claimed half-written.
class UncheckablePlatform : public platform::PlatformWrapper {
 public:
  explicit UncheckablePlatform(platform::Platform& target) : PlatformWrapper(target) { platform::SetCurrent(this); }
  ~UncheckablePlatform() override { platform::SetCurrent(&target_); }
  platform::ClaimResult ClaimFile(const std::string&, const std::string&) override {
    return platform::ClaimResult::kUnchecked;
  }
};

TEST_F(RequestCycle, ARequestWhoseWriterCannotBeCheckedIsNotClaimed) {
  Request("000-000=00\r\n000-001=AUT\r\n");
  {
    UncheckablePlatform unchecked(sys_);
    for (int i = 0; i < 3; ++i) {
      Tick();
      EXPECT_EQ(StatusLines(), (Lines{kIdle, "Verificando PBM...", "Erro ao Renomear Para Arquivo Temporario"}));
      EXPECT_EQ(LayOutRec()[TLayOut::lay009_000], "-999010");
      EXPECT_TRUE(root_.Exists(Config().request_folder + "intpos.001"));
      EXPECT_TRUE(v002_.calls.empty());
    }
  }
  const std::string log = Log();
  const std::string why = "nao ha como saber se o programa que o grava ja o fechou";
  ASSERT_NE(log.find(why), std::string::npos);
  EXPECT_EQ(log.find(why, log.find(why) + 1), std::string::npos);  // said once
  Tick();
  EXPECT_NE(Response().find("009-000=00"), std::string::npos);
}

// Request text never names a settings section or key, and one request writes a key once.
class CountingIniWrites : public platform::PlatformWrapper {
 public:
  explicit CountingIniWrites(platform::Platform& target) : PlatformWrapper(target) { platform::SetCurrent(this); }
  ~CountingIniWrites() override { platform::SetCurrent(&target_); }
  bool IniWrite(const std::string& f, const std::string& s, const std::string& k, const std::string& v) override {
    ++writes;
    return target_.IniWrite(f, s, k, v);
  }
  int writes = 0;
};

TEST_F(RequestCycle, RequestTextNeverDrivesTheSettingsFile) {
  std::string repeated;
  for (int i = 0; i < 1000; ++i) repeated += i % 2 ? "000-000=00\r\n" : "000-000=05\r\n";
  const std::string long_code(4000, '7');
  const struct {
    const char* name;
    std::string request;
    int ini_writes;
    const char* code;
  } cases[] = {
      {"1,000 network lines", repeated + "000-001=AUT\r\n", 2, "00"},  // one Versao per network
      {"a 4,000-character network code", "000-000=" + long_code + "\r\n000-001=AUT\r\n", 0, "-999020"},
      {"a 4,000-character function code", "000-000=00\r\n000-001=" + std::string(4000, 'A') + "\r\n", 1,
       "-999505"},
      {"a function code of digits", "000-000=00\r\n000-001=123\r\n", 1, "-999505"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CountingIniWrites counting(sys_);
    Request(c.request);
    Tick();
    EXPECT_EQ(counting.writes, c.ini_writes);
    EXPECT_EQ(LayOutRec()[TLayOut::lay009_000], c.code);
  }
  EXPECT_LT(Ini().size(), 1000u);
  EXPECT_EQ(Ini().find(long_code), std::string::npos);
}

TEST_F(RequestCycle, AResponseThatCannotBeReplacedWaitsAndIsNeverLost) {
  // The point-of-sale program holds the last response open for 10 s and more.
  root_.Write(Config().response_folder + "intpos.001", "old");
  std::ifstream reader(root_.Native(Config().response_folder + "intpos.001"), std::ios::binary);
  ASSERT_TRUE(reader.is_open());
  Request("000-000=00\r\n000-001=AUT\r\n");
  Tick();
  EXPECT_EQ(Response(), "old");
  EXPECT_NE(root_.Read(Config().response_folder + "intpos.wrk").find("000-001=AUT"), std::string::npos);

  // Still held, and nothing newer: the waiting answer stays.
  Tick();
  EXPECT_EQ(Response(), "old");
  EXPECT_EQ(StatusLines(), (Lines{kIdle, "Resposta pendente: aguardando a liberacao de " +
                                             Config().response_folder + "intpos.001"}));

  // Released: the waiting answer is published.
  reader.close();
  Tick();
  EXPECT_NE(Response().find("000-001=AUT"), std::string::npos);
  EXPECT_FALSE(root_.Exists(Config().response_folder + "intpos.wrk"));
  EXPECT_NE(Log().find("intpos.001 pendente publicada"), std::string::npos);
}

// The point-of-sale program gave up on request B (its last response A was still held) and wrote C:
// B's answer must never be published under C's name, and C is served.
TEST_F(RequestCycle, AWaitingAnswerIsNeverPublishedOnceANewerRequestWaits) {
  for (const bool trace : {true, false}) {
    SCOPED_TRACE(trace ? "tracing on" : "tracing off");
    Config().trace_switch = trace ? "S" : "N";
    ForgetPendingResponse();
    root_.platform().RemoveFile(Config().request_folder + "intpos.tmp");
    root_.Write(Config().response_folder + "intpos.001", "A");
    std::ifstream reader(root_.Native(Config().response_folder + "intpos.001"), std::ios::binary);
    ASSERT_TRUE(reader.is_open());
    Request("000-000=00\r\n000-001=AUT\r\n090-000=B\r\n");
    Tick();
    ASSERT_NE(root_.Read(Config().response_folder + "intpos.wrk").find("000-001=AUT"), std::string::npos);

    Request("000-000=00\r\n000-001=CNF\r\n090-000=C\r\n");
    Tick();
    // C was taken and answered; its answer waits in turn, as the work file.
    EXPECT_NE(root_.Read(Config().request_folder + "intpos.tmp").find("090-000=C"), std::string::npos);
    EXPECT_FALSE(root_.Exists(Config().request_folder + "intpos.001"));
    EXPECT_NE(root_.Read(Config().response_folder + "intpos.wrk").find("000-001=CNF"), std::string::npos);
    // B's answer is kept beside the logs with a trace line, or deleted with tracing off.
    const std::string kept_folder = Config().log_file.substr(0, Config().log_file.rfind('\\')) + "\\leftover\\";
    const auto kept = root_.platform().List(kept_folder + "*-Pendente-intpos.001*");
    if (trace) {
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_NE(root_.Read(kept_folder + kept[0].name).find("000-001=AUT"), std::string::npos);
      EXPECT_NE(Log().find("intpos.001 pendente nao publicada: ha uma nova solicitacao; guardada em " + kept_folder +
                           kept[0].name),
                std::string::npos);
      root_.platform().RemoveFile(kept_folder + kept[0].name);
    } else {
      EXPECT_TRUE(kept.empty());
    }

    reader.close();
    Tick();
    const std::string published = Response();
    EXPECT_NE(published.find("000-001=CNF"), std::string::npos) << published;
    EXPECT_EQ(published.find("000-001=AUT"), std::string::npos) << published;
    root_.platform().RemoveFile(Config().response_folder + "intpos.001");
  }
}

// A response whose work file cannot be written (a full or failing disk, no right to write) is kept
// and written at a later tick; its claimed request stays until then, and no new request is taken
// over it meanwhile.
class FailingWorkFiles : public platform::PlatformWrapper {
 public:
  explicit FailingWorkFiles(platform::Platform& target) : PlatformWrapper(target) { platform::SetCurrent(this); }
  ~FailingWorkFiles() override { platform::SetCurrent(&target_); }
  bool CreateNewFile(const std::string& p, const std::string& d) override {
    if (failures > 0 && p.size() > 4 && p.compare(p.size() - 4, 4, ".wrk") == 0) {
      --failures;
      return false;
    }
    return target_.CreateNewFile(p, d);
  }
  int failures = 0;
};

TEST_F(RequestCycle, AResponseThatCannotBeWrittenIsKeptAndWrittenLater) {
  FailingWorkFiles disk(sys_);
  disk.failures = 3;
  const std::string work = Config().response_folder + "intpos.wrk";
  Request("000-000=00\r\n000-001=AUT\r\n090-000=B\r\n");
  Tick();
  EXPECT_FALSE(HasResponse());
  EXPECT_EQ(StatusLines(), (Lines{kIdle, "Verificando PBM...", "*** ERRO *** ",
                                  "   Nao foi possivel gravar o arquivo " + work + ": resposta pendente"}));
  const std::string why = "intpos.001 pendente: nao foi possivel gravar " + work;
  ASSERT_NE(Log().find(why), std::string::npos);

  // Next ticks: written again, still failing; the claimed request stays, the next one waits.
  for (int i = 0; i < 2; ++i) {
    Tick();
    EXPECT_EQ(StatusLines(), (Lines{kIdle, "Resposta pendente: nao foi possivel gravar " + work}));
    EXPECT_FALSE(HasResponse());
    EXPECT_TRUE(root_.Exists(Config().request_folder + "intpos.tmp"));
  }
  EXPECT_EQ(Log().find(why, Log().find(why) + 1), std::string::npos);  // traced once
  EXPECT_EQ(v002_.calls.size(), 3u);                                   // served once
  // The disk has room again: the kept answer is published whole.
  Tick();
  EXPECT_NE(Response().find("000-001=AUT"), std::string::npos);
  EXPECT_NE(Response().find("009-000=00\r\n"), std::string::npos);
  EXPECT_FALSE(root_.Exists(work));
  EXPECT_EQ(root_.Read(Config().request_folder + "intpos.tmp"), "000-000=00\r\n000-001=AUT\r\n090-000=B\r\n");
  EXPECT_EQ(v002_.calls.size(), 3u);
}

// Still not writable when a newer request comes: the answer is kept beside the logs, then the newer
// one is served; when it cannot even be kept there, the newer request waits and the claimed one
// stays.
TEST_F(RequestCycle, AnUnwrittenAnswerIsKeptBeforeANewerRequestIsTaken) {
  FailingWorkFiles disk(sys_);
  disk.failures = 1000;
  Request("000-000=00\r\n000-001=AUT\r\n090-000=B\r\n");
  Tick();
  Request("000-000=00\r\n000-001=CNF\r\n090-000=C\r\n");
  {
    class NoLeftovers : public platform::PlatformWrapper {
     public:
      explicit NoLeftovers(platform::Platform& t) : PlatformWrapper(t) { platform::SetCurrent(this); }
      ~NoLeftovers() override { platform::SetCurrent(&target_); }
      bool CreateNewFile(const std::string& p, const std::string& d) override {
        return p.find("leftover") == std::string::npos && target_.CreateNewFile(p, d);
      }
    } full(disk);
    Tick();
    EXPECT_TRUE(root_.Exists(Config().request_folder + "intpos.001"));
    EXPECT_NE(root_.Read(Config().request_folder + "intpos.tmp").find("090-000=B"), std::string::npos);
    EXPECT_EQ(StatusLines().back().rfind("Resposta pendente: nao foi possivel guarda-la em ", 0), 0u);
  }
  disk.failures = 0;
  Tick();  // B kept aside, C served
  EXPECT_NE(root_.Read(Config().request_folder + "intpos.tmp").find("090-000=C"), std::string::npos);
  EXPECT_NE(Response().find("000-001=CNF"), std::string::npos);
  EXPECT_NE(Log().find("pendente nao publicada: ha uma nova solicitacao; guardada em "), std::string::npos);
}

// No copy of a file in the leftover folder can be made (a full disk).
class NoLeftoverCopies : public platform::PlatformWrapper {
 public:
  explicit NoLeftoverCopies(platform::Platform& t) : PlatformWrapper(t) { platform::SetCurrent(this); }
  ~NoLeftoverCopies() override { platform::SetCurrent(&target_); }
  bool CreateNewFile(const std::string& p, const std::string& d) override {
    return p.find("leftover") == std::string::npos && target_.CreateNewFile(p, d);
  }
};

// A claimed request is replaced by the next claim only once it was answered. One refused without a
// response (a network without a client) is kept in the leftover folder first; while it cannot be
// kept, the new request waits, shown at every tick and traced once, and is served once it can be.
TEST_F(RequestCycle, NothingClaimedIsReplacedBeforeItIsAnsweredOrKept) {
  const std::string tmp = Config().request_folder + "intpos.tmp";
  const std::string kept_folder = Config().log_file.substr(0, Config().log_file.rfind('\\')) + "\\leftover\\";
  Request("000-000=00\r\n000-001=AUT\r\n090-000=A\r\n");
  Tick();  // answered
  Request("000-000=98\r\n000-001=AUT\r\n090-000=B\r\n");
  Tick();  // refused, no response: left as the claimed file
  EXPECT_EQ(root_.Read(tmp), "000-000=98\r\n000-001=AUT\r\n090-000=B\r\n");
  EXPECT_TRUE(sys_.List(kept_folder + "*.*").empty());  // the answered one went without a copy
  Request("000-000=00\r\n000-001=CNF\r\n090-000=C\r\n");
  {
    NoLeftoverCopies full(sys_);
    for (int i = 0; i < 3; ++i) {
      Tick();
      EXPECT_EQ(root_.Read(tmp), "000-000=98\r\n000-001=AUT\r\n090-000=B\r\n");
      EXPECT_TRUE(root_.Exists(Config().request_folder + "intpos.001"));
      EXPECT_EQ(StatusLines(), (Lines{kIdle, "Solicitacao aguardando: " + tmp +
                                                 " (anterior, nao respondida) nao pode ser guardado"}));
    }
  }
  const std::string waits = "SOBRA-AP: (10:15:02) " + tmp + " nao pode ser guardado: mantido no lugar; a nova solicitacao aguarda\r\n";
  ASSERT_NE(Log().find(waits), std::string::npos) << Log();
  EXPECT_EQ(Log().find(waits, Log().find(waits) + 1), std::string::npos);  // traced once
  EXPECT_EQ(v002_.calls.size(), 3u);
  Tick();  // room again: B kept, C served
  const auto kept = sys_.List(kept_folder + "*-Envio-intpos.tmp");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(root_.Read(kept_folder + kept[0].name), "000-000=98\r\n000-001=AUT\r\n090-000=B\r\n");
  EXPECT_EQ(root_.Read(tmp), "000-000=00\r\n000-001=CNF\r\n090-000=C\r\n");
  EXPECT_NE(Response().find("000-001=CNF"), std::string::npos);
}

// A response the point of sale never collected may be the only record of an authorisation: with
// tracing on, it is kept before the next response takes its name; while it cannot be kept it stays
// and the new response waits. With tracing off it is deleted, as before.
TEST_F(RequestCycle, AnUncollectedResponseIsKeptBeforeItIsReplaced) {
  const std::string kept_folder = Config().log_file.substr(0, Config().log_file.rfind('\\')) + "\\leftover\\";
  const std::string response = Config().response_folder + "intpos.001";
  Request("000-000=00\r\n000-001=AUT\r\n090-000=A\r\n");
  Tick();
  const std::string first = Response();
  Request("000-000=00\r\n000-001=CNF\r\n090-000=B\r\n");
  {
    NoLeftoverCopies full(sys_);
    Tick();
    EXPECT_EQ(Response(), first);  // not replaced while it cannot be kept
  }
  EXPECT_NE(Log().find("RESPOSTA-AP: (10:15:02) " + response + " pendente: "), std::string::npos) << Log();
  Tick();  // kept, and the waiting answer published
  EXPECT_NE(Response().find("000-001=CNF"), std::string::npos);
  const auto kept = sys_.List(kept_folder + "*-Resposta-intpos.001");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(root_.Read(kept_folder + kept[0].name), first);
  EXPECT_NE(Log().find("SOBRA-AP: (10:15:02) " + response + " guardado em " + kept_folder + kept[0].name), std::string::npos);

  Config().trace_switch = "N";
  Request("000-000=00\r\n000-001=AUT\r\n090-000=C\r\n");
  Tick();
  EXPECT_NE(Response().find("000-001=AUT"), std::string::npos);
  EXPECT_EQ(sys_.List(kept_folder + "*.*").size(), 1u);
}

TEST_F(RequestCycle, ResponsesAndTheLogAreNotForEveryone) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits; on Windows the folder's access list governs";
#else
  Request("000-000=00\r\n000-001=AUT\r\n");
  Tick();
  for (const std::string& file : {Config().response_folder + "intpos.001", Config().log_file}) {
    struct stat st {};
    ASSERT_EQ(::stat(root_.Native(file).c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0007, 0u) << file;  // nothing for other accounts
    EXPECT_EQ(st.st_mode & 0020, 0u) << file;
  }
#endif
}

class TraceLog : public CycleFixture {};

TEST_F(TraceLog, OffMeansNoFile) {
  Config().trace_switch = "N";
  TraceLine("x");
  EXPECT_FALSE(root_.Exists(Config().log_file));
  Config().trace_switch = "S";
  TraceLine("x\r\n   y");
  TraceLine("z");
  EXPECT_EQ(Log(), "[14/12/2026 10:15:02] x\r\n   y\r\n[14/12/2026 10:15:02] z\r\n");
}

TEST_F(TraceLog, AnEntryStaysOneEntryAndHasABound) {
  // Only the entry's own CR LF pairs start continuation lines; a lone CR or LF is escaped, and a
  // continuation line never begins with "[" (the reader undoes both).
  TraceLine("RESPOSTA-WS: \r\n   Erro\nno\rservidor\r\n[14/12/2026 10:15:02] x \xB6");
  EXPECT_EQ(Log(), "[14/12/2026 10:15:02] RESPOSTA-WS: \r\n   Erro\xB6nno\xB6rservidor\r\n\xB6[14/12/2026 10:15:02] x \xB6\xB6\r\n");
  std::filesystem::remove(root_.Native(Config().log_file));
  // A runaway text is cut at the bound, with a marker that says how much was left out.
  const std::string head = "RESPOSTA-WS: \r\n   ";
  const std::string huge = head + std::string(kTraceEntryLimit + 12345 - head.size(), 'x');
  TraceLine(huge);
  TraceLine("z");
  const std::string log = Log();
  const std::string marker = " [... entrada cortada: 12345 caracteres omitidos]\r\n";
  const auto at = log.find(marker);
  ASSERT_NE(at, std::string::npos);
  const auto begin = log.find("] RESPOSTA-WS: \r\n   xxx") + 2;
  EXPECT_EQ(at - begin, kTraceEntryLimit);
  EXPECT_TRUE(log.ends_with(marker + "[14/12/2026 10:15:02] z\r\n"));
  // Handed over to be made in place, the same text gives the same entry.
  TraceLine(std::string(huge));
  EXPECT_TRUE(Log().ends_with("z\r\n[14/12/2026 10:15:02] " + huge.substr(0, kTraceEntryLimit) + marker));
}

// The log kept open between entries is let go once its name no longer names it: moved away (a
// rotation), deleted, or replaced by another file. In a cycle the first entry looks, and the
// cycle's later ones trust that look; outside a cycle every entry looks.
TEST_F(TraceLog, ALogMovedDeletedOrReplacedIsNoticedBeforeTheNextEntries) {
  const std::string log = root_.Native(Config().log_file);
  const std::string moved = log + ".1";
  const auto read = [](const std::string& native) {
    std::ifstream in(native, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string left;  // what the log's name holds before the new entries
  };
  const std::vector<Case> cases = {
      {"moved away", [&] { std::filesystem::rename(log, moved); }, ""},
      {"deleted", [&] { std::filesystem::remove(log); }, ""},
      {"replaced", [&] {
         std::ofstream(log + ".new", std::ios::binary) << "outro\r\n";
         std::filesystem::rename(log + ".new", log);
       },
       "outro\r\n"},
  };
  for (const Case& c : cases) {
    for (const bool in_cycles : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (in_cycles ? ", between cycles" : ", between entries"));
      std::filesystem::remove(log);
      std::filesystem::remove(moved);
      if (in_cycles) {
        Request("000-000=00\r\n000-001=AUT\r\n");
        Tick();
      } else {
        TraceLine("antes");
      }
      const std::string before = Log();
      ASSERT_NE(before.find(in_cycles ? "000-001=AUT" : "antes"), std::string::npos) << before;
      c.change();
      if (in_cycles) {
        Request("000-000=00\r\n000-001=CNF\r\n");
        Tick();
      } else {
        TraceLine("depois");
      }
      const std::string after = Log();
      EXPECT_TRUE(after.starts_with(c.left + "[14/12/2026 10:15:02] ")) << after;
      EXPECT_EQ(after.find(in_cycles ? "000-001=AUT" : "antes"), std::string::npos) << after;
      EXPECT_NE(after.find(in_cycles ? "000-001=CNF" : "depois"), std::string::npos) << after;
      // Every entry of the next cycle went to the new file: none of it to the moved one.
      if (std::filesystem::exists(moved)) {
        EXPECT_EQ(read(moved), before);
      }
    }
  }
}

// Within a cycle the log is looked at again after the service call, however long that took: the
// entries written after it go to the file the name holds then, not to one removed or moved away.
TEST_F(TraceLog, TheEntriesAfterTheServiceCallGoWhereTheLogsNameIsThen) {
  const std::string log = root_.Native(Config().log_file);
  for (const bool removed : {true, false}) {
    SCOPED_TRACE(removed ? "removed during the call" : "moved away during the call");
    std::filesystem::remove(log);
    HoldTraceLog(true);
    TraceLine("antes");
    DoBeforeExecute("executarSolicitacao", "<envelope/>");  // the call starts
    if (removed) {
      std::filesystem::remove(log);
    } else {
      std::filesystem::rename(log, log + ".1");
    }
    TraceLine("depois");
    HoldTraceLog(false);
    EXPECT_EQ(Log(), "[14/12/2026 10:15:02] depois\r\n");
  }
}

TEST_F(TraceLog, PasswordsAreMaskedInExchangeText) {
  EXPECT_EQ(MaskExchangePassword("090-000=1\r\n090-003=abc=def\r\n 090-003 =x\r\n090-0031=y"),
            "090-000=1\r\n090-003=********\r\n 090-003 =********\r\n090-0031=y");
  // Only a line whose key, trimmed of blanks (any character up to the space), is the password's.
  const struct {
    std::string text, masked;
  } cases[] = {
      {"090-003=a", "090-003=********"},
      {"\t\x01" "090-003\t=a\nx", "\t\x01" "090-003\t=********\nx"},          // blanks, a lone LF
      {"1=090-003=a\r\n090-003", "1=090-003=a\r\n090-003"},                // in a value; no "="
      {"x090-003=a\r090-003=\r\n090-003 x=b", "x090-003=a\r090-003=********\r\n090-003 x=b"},
      {"090-003=a\r\n090-003=b\r\n", "090-003=********\r\n090-003=********\r\n"},
      {std::string("090-003=a\0b\r\n", 13), std::string("090-003=********\r\n", 18)},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskExchangePassword(c.text), c.masked) << c.text;
  EXPECT_EQ(TraceExchangeText("a=1\r\nb=2\rc\n\r\r\n"), "   a=1&b=2\rc\n\r&");
}

TEST_F(TraceLog, CleanupRunsOncePerDay) {
  const std::string folder = "C:\\windows\\system32\\LOGPBM\\";
  for (const char* name : {"20261113-TRAVIX.LOG", "20261114-TRAVIX.LOG", "notes.log"}) root_.Write(folder + name, "");
  root_.SetWriteTime(folder + "20261113-TRAVIX.LOG", 2026, 11, 13);
  root_.SetWriteTime(folder + "20261114-TRAVIX.LOG", 2026, 11, 14);
  root_.SetWriteTime(folder + "notes.log", 2026, 12, 10);
  sys_.SetNow(2026, 12, 14);
  SetIni("Geral", "Data", "20261214");
  CleanOldLogs();
  EXPECT_TRUE(root_.Exists(folder + "20261113-TRAVIX.LOG"));  // it ran today already
  sys_.SetNow(2026, 12, 15);  // cut-off 20261115
  CleanOldLogs();
  EXPECT_FALSE(root_.Exists(folder + "20261113-TRAVIX.LOG"));
  EXPECT_FALSE(root_.Exists(folder + "20261114-TRAVIX.LOG"));
  EXPECT_TRUE(root_.Exists(folder + "notes.log"));
  EXPECT_NE(Ini().find("Data=20261215\r\n"), std::string::npos);
}


// A machine that starts with its clock set wrong (a flat clock battery) keeps its records: a file is
// deleted only when old by its name and by its own modification time, and a clock that does not
// fit the newest record present puts the cleanup off, traced once.
TEST_F(TraceLog, AWrongClockNeverDeletesTheRecords) {
  const std::string folder = "C:\\windows\\system32\\LOGPBM\\";
  const std::string kept = folder + "leftover\\";
  struct File {
    std::string path;
    int y, m, d;  // modification date
  };
  const std::vector<File> files = {{folder + "20261101-TRAVIX.LOG", 2026, 11, 1},
                                   {folder + "20261210-TRAVIX.LOG", 2026, 12, 10},
                                   {folder + "20261213-TRAVIX.LOG", 2026, 12, 13},
                                   {kept + "20261201-101502-Envio-intpos.tmp", 2026, 12, 1},
                                   // named from long ago, but written a week ago
                                   {folder + "20160101-TRAVIX.LOG", 2026, 12, 8}};
  for (const auto& f : files) {
    root_.Write(f.path, "x");
    root_.SetWriteTime(f.path, f.y, f.m, f.d);
  }
  SetIni("Geral", "Data", "20261213");
  const auto count = [](const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  struct Case {
    int y, m, d;
    const char* what;
  };
  for (const Case& c : {Case{2028, 1, 18, "400 days ahead"}, Case{2016, 12, 14, "ten years behind"}}) {
    SCOPED_TRACE(c.what);
    sys_.SetNow(c.y, c.m, c.d);
    CleanOldLogs();
    CleanOldLogs();
    for (const auto& f : files) EXPECT_TRUE(root_.Exists(f.path)) << f.path;
    EXPECT_NE(Ini().find("Data=20261213\r\n"), std::string::npos);  // put off, not done
    EXPECT_EQ(count(Log(), "Limpeza diaria adiada: o relogio (" + SDatas().DateToDmy(SDatas().Now())), 1u) << Log();
  }
  // With the right clock the old one goes; the one written within 30 days stays whatever its name.
  sys_.SetNow(2026, 12, 15);
  CleanOldLogs();
  EXPECT_FALSE(root_.Exists(files[0].path));
  for (std::size_t i = 1; i < files.size(); ++i) EXPECT_TRUE(root_.Exists(files[i].path)) << files[i].path;
  EXPECT_NE(Ini().find("Data=20261215\r\n"), std::string::npos);
}

// A trace log that cannot be written must not slow the requests down: only another program
// holding the file is waited for, and after a lost entry the next ones do not wait again.
class TraceFaults : public CycleFixture {
 protected:
  // A tick count that moves only when travix sleeps, and a log that another program may hold.
  struct Clocked : platform::PlatformWrapper {
    using PlatformWrapper::PlatformWrapper;
    std::uint32_t TickCount() override { return tick; }
    void Sleep(std::uint32_t ms) override {
      tick += ms;
      ++sleeps;
    }
    // A log held, as Windows holds it, for one entry at a time.
    platform::OpenResult OpenLog(const std::string& p, std::unique_ptr<platform::LogFile>& f) override {
      if (held) return platform::OpenResult::kBusy;
      const platform::OpenResult r = target_.OpenLog(p, f);
      if (r == platform::OpenResult::kOk) f = std::make_unique<OneEntry>(std::move(f));
      return r;
    }
    struct OneEntry : platform::LogFile {
      explicit OneEntry(std::unique_ptr<platform::LogFile> f) : file(std::move(f)) {}
      platform::AppendResult Append(const std::string& d) override { return file->Append(d); }
      bool Current() override { return false; }
      std::unique_ptr<platform::LogFile> file;
    };
    std::uint32_t tick = 1;
    int sleeps = 0;
    bool held = false;
  };
  std::size_t LossLines() {
    std::size_t n = 0;
    for (const auto& line : StatusLines()) n += line.rfind("Log de rastreamento nao gravado (", 0) == 0;
    return n;
  }
};

TEST_F(TraceFaults, AnUnwritableLogFailsAtOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "links and a read-only log are covered on Linux";
#else
  const std::string log = Config().log_file;
  const std::string folder = log.substr(0, log.find_last_of('\\'));
  const std::string victim = "c:\\plandor\\victim.txt";
  struct Case {
    const char* what;
    std::function<void()> arrange, undo;
  };
  const std::vector<Case> cases = {
      {"a read-only log", [&] { root_.Write(log, ""); root_.SetReadOnly(log, true); },
       [&] { root_.SetReadOnly(log, false); std::filesystem::remove(root_.Native(log)); }},
      {"LOGPBM a file", [&] { std::filesystem::remove_all(root_.Native(folder)); root_.Write(folder, "x"); },
       [&] { std::filesystem::remove(root_.Native(folder)); std::filesystem::create_directory(root_.Native(folder)); }},
      {"the log a link", [&] {
         root_.Write(victim, "keep");
         std::filesystem::create_symlink(root_.Native(victim), root_.Native(log));
       },
       [&] { std::filesystem::remove(root_.Native(log)); }},
      {"the log a folder", [&] { std::filesystem::create_directory(root_.Native(log)); },
       [&] { std::filesystem::remove(root_.Native(log)); }},
  };
  Clocked clocked(sys_);
  platform::SetCurrent(&clocked);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    ClearStatus();
    clocked.tick += 60000;
    for (int i = 0; i < 5; ++i) TraceLine("SOLICITA-AP: entrada " + std::to_string(i));
    EXPECT_EQ(clocked.sleeps, 0);  // no entry waited
    EXPECT_EQ(LossLines(), 1u);    // one status line says so
    c.undo();
  }
  EXPECT_EQ(root_.Read(victim), "keep");
  // Writable again: the next entry is written, after a line that tells of the gap.
  TraceLine("depois");
  platform::SetCurrent(&sys_);
  // Every entry kept meanwhile is written then, after a line that tells of the gap.
  std::string expected =
      "[14/12/2026 10:15:02] LOG: 20 entrada(s) gravada(s) com atraso (sem permissao de escrita, ou nao e um arquivo comum)\r\n";
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i < 5; ++i) expected += "[14/12/2026 10:15:02] SOLICITA-AP: entrada " + std::to_string(i) + "\r\n";
  }
  EXPECT_EQ(Log(), expected + "[14/12/2026 10:15:02] depois\r\n");
#endif
}

// On Linux no lock of another program on the log is honoured: a reader that locks it (as any
// account that may read the log can) neither delays an entry nor loses one.
TEST_F(TraceFaults, AReadersLockNeitherDelaysNorLosesAnEntry) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps its sharing: a program holding the log delays an entry (tested above)";
#else
  TraceLine("antes");
  const int reader = ::open(root_.Native(Config().log_file).c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::flock(reader, LOCK_SH), 0);
  struct flock whole {};
  whole.l_type = F_RDLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(reader, F_OFD_SETLK, &whole), 0);
  Clocked clocked(sys_);
  platform::SetCurrent(&clocked);
  for (const char* text : {"a", "b", "c"}) TraceLine(text);
  platform::SetCurrent(&sys_);
  ::close(reader);
  EXPECT_EQ(clocked.sleeps, 0);
  EXPECT_EQ(LossLines(), 0u);
  EXPECT_EQ(Log(), "[14/12/2026 10:15:02] antes\r\n[14/12/2026 10:15:02] a\r\n[14/12/2026 10:15:02] b\r\n"
                   "[14/12/2026 10:15:02] c\r\n");
#endif
}

TEST_F(TraceFaults, OnlyAHeldLogIsWaitedForAndOnlyOnce) {
  TraceLine("antes");
  Clocked clocked(sys_);
  platform::SetCurrent(&clocked);
  clocked.held = true;
  TraceLine("a");
  EXPECT_GE(clocked.tick, 10000u);  // waited its bound for the holder
  const int waited = clocked.sleeps;
  EXPECT_GT(waited, 0);
  TraceLine("b");
  TraceLine("c");
  EXPECT_EQ(clocked.sleeps, waited);  // the rest of the request's entries do not wait again
  EXPECT_EQ(LossLines(), 1u);
  clocked.tick += 30000;  // a later request: worth one wait again
  TraceLine("d");
  EXPECT_GT(clocked.sleeps, waited);
  clocked.held = false;
  TraceLine("e");
  platform::SetCurrent(&sys_);
  EXPECT_EQ(Log(), "[14/12/2026 10:15:02] antes\r\n"
                   "[14/12/2026 10:15:02] LOG: 4 entrada(s) gravada(s) com atraso (em uso por outro programa)\r\n"
                   "[14/12/2026 10:15:02] a\r\n[14/12/2026 10:15:02] b\r\n[14/12/2026 10:15:02] c\r\n"
                   "[14/12/2026 10:15:02] d\r\n[14/12/2026 10:15:02] e\r\n");
}
}  // namespace
}  // namespace travix

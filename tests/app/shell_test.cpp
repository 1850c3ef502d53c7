// SPDX-License-Identifier: Apache-2.0
// The shell logic both programs share, and the console's status output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/console_status.h"
#include "app/shell.h"
#include "exchange/leftover.h"
#include "exchange/trace.h"
#include "platform/console.h"
#include "support/cycle_fixture.h"

namespace travix {
namespace {

using testing::CycleFixture;
const std::string kIdle = "Verificando Arquivo de Solicita\xE7\xE3o...";

class ShellTest : public CycleFixture {};

TEST_F(ShellTest, FirstActivationClearsLeftoverExchangeFilesOnce) {
  const Settings& s = Config();
  for (const char* name : {"intpos.001", "intpos.tmp", "INTPOS.wrk", "intpos2.001", "other.001"}) {
    root_.Write(s.request_folder + name, "");
    root_.Write(s.response_folder + name, "");
  }
  ASSERT_TRUE(sys_.CreateFolder(s.request_folder + "intpos.dir"));
  Shell shell;
  shell.FirstActivation();
  EXPECT_TRUE(shell.activated());
  for (const std::string& folder : {s.request_folder, s.response_folder}) {
    const auto left = sys_.List(folder + "*.*");
    std::vector<std::string> names;
    for (const auto& e : left) names.push_back(e.name);
    const std::vector<std::string> expected = folder == s.request_folder
                                                  ? std::vector<std::string>{"intpos.dir", "other.001"}
                                                  : std::vector<std::string>{"other.001"};
    EXPECT_EQ(names, expected) << folder;
  }
  EXPECT_NE(Ini().find("Data="), std::string::npos);  // the daily cleanup ran
  root_.Write(s.request_folder + "intpos.001", "");
  shell.FirstActivation();
  EXPECT_TRUE(root_.Exists(s.request_folder + "intpos.001"));  // only the first activation cleans
}

TEST_F(ShellTest, LeftoversAreKeptBesideTheLogsUntilTheyAge) {
  const Settings& s = Config();
  // A claimed request that may have reached the service, and a response never collected.
  root_.Write(s.request_folder + "intpos.tmp", "000-000=00\r\n000-001=AUT\r\n090-003=segredo\r\n");
  root_.Write(s.response_folder + "intpos.001", "000-000=00\r\n009-000=00\r\n013-000=A1\r\n");
  root_.Write(s.response_folder + "intpos.wrk", "000-000=00\r\n");
  Shell shell;
  shell.FirstActivation();
  for (const std::string& folder : {s.request_folder, s.response_folder}) {
    EXPECT_TRUE(sys_.List(folder + "*.*").empty()) << folder;  // the point-of-sale program sees no change
  }
  const std::string kept = "C:\\windows\\system32\\LOGPBM\\leftover\\";
  EXPECT_EQ(LeftoverFolder(), kept);
  std::vector<std::string> names;
  for (const auto& e : sys_.List(kept + "*.*")) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"20261214-101502-Envio-intpos.tmp", "20261214-101502-Resposta-intpos.001",
                                             "20261214-101502-Resposta-intpos.wrk"}));
  EXPECT_EQ(root_.Read(kept + "20261214-101502-Envio-intpos.tmp"),
            "000-000=00\r\n000-001=AUT\r\n090-003=********\r\n");  // never the password
  EXPECT_EQ(root_.Read(kept + "20261214-101502-Resposta-intpos.001"), "000-000=00\r\n009-000=00\r\n013-000=A1\r\n");
  // One trace entry names each.
  const std::string log = Log();
  for (const std::string& line :
       {"] SOBRA-AP: (10:15:02) " + s.request_folder + "intpos.tmp guardado em " + kept + "20261214-101502-Envio-intpos.tmp\r\n",
        "] SOBRA-AP: (10:15:02) " + s.response_folder + "intpos.001 guardado em " + kept +
            "20261214-101502-Resposta-intpos.001\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_EQ(log.find("segredo"), std::string::npos);

  // A second start in the same second keeps its own copy; the daily cleanup ages them with the logs.
  root_.Write(s.response_folder + "intpos.001", "x");
  Shell second;
  second.FirstActivation();
  EXPECT_TRUE(root_.Exists(kept + "20261214-101502-Resposta-intpos.001-2"));
  // A file that cannot be copied (a full disk) is not deleted. A request (the claimed one, or one
  // dropped before the start) is set aside in place under a name no cycle takes or replaces,
  // traced and shown, and is never sent; a response stays where it is, traced.
  struct NoCopies : platform::PlatformWrapper {
    using PlatformWrapper::PlatformWrapper;
    bool CreateNewFile(const std::string& p, const std::string& d) override {
      return p.find("leftover") == std::string::npos && target_.CreateNewFile(p, d);
    }
  } no_copies(sys_);
  root_.Write(s.request_folder + "intpos.tmp", "000-000=00\r\n012-000=SOL-7\r\n");
  root_.Write(s.request_folder + "intpos.001", "000-000=00\r\n000-001=AUT\r\n012-000=SOL-8\r\n");
  root_.Write(s.response_folder + "intpos.001", "000-000=00\r\n013-000=A2\r\n");
  platform::SetCurrent(&no_copies);
  ClearStatus();
  Shell third;
  third.FirstActivation();
  const auto shown = StatusLines();
  Tick();
  Tick();
  platform::SetCurrent(&sys_);
  EXPECT_TRUE(v002_.calls.empty());  // nothing set aside is sent
  EXPECT_FALSE(root_.Exists(s.request_folder + "intpos.tmp"));
  EXPECT_FALSE(root_.Exists(s.request_folder + "intpos.001"));
  EXPECT_EQ(root_.Read(s.request_folder + "intpos.tmp.naoenviado"), "000-000=00\r\n012-000=SOL-7\r\n");
  EXPECT_EQ(root_.Read(s.request_folder + "intpos.001.naoenviado"), "000-000=00\r\n000-001=AUT\r\n012-000=SOL-8\r\n");
  EXPECT_EQ(root_.Read(s.response_folder + "intpos.001"), "000-000=00\r\n013-000=A2\r\n");
  for (const char* name : {"intpos.001", "intpos.tmp"}) {
    const std::string path = s.request_folder + name;
    EXPECT_NE(Log().find("SOBRA-AP: (10:15:02) " + path + " nao pode ser guardado: mantido no lugar\r\n"), std::string::npos)
        << Log();
    EXPECT_NE(Log().find("SOBRA-AP: (10:15:02) " + path + " nao enviado: renomeado para " + path + ".naoenviado\r\n"),
              std::string::npos)
        << Log();
    EXPECT_NE(std::find(shown.begin(), shown.end(),
                        "Solicitacao anterior nao enviada: " + path + " renomeado para " + name + ".naoenviado"),
              shown.end());
  }
  // A later start with room again keeps them; they stay out of the cycle's way meanwhile.
  Shell fourth;
  fourth.FirstActivation();
  EXPECT_FALSE(root_.Exists(s.request_folder + "intpos.tmp.naoenviado"));
  EXPECT_EQ(root_.Read(kept + "20261214-101502-Envio-intpos.tmp.naoenviado"), "000-000=00\r\n012-000=SOL-7\r\n");
  EXPECT_TRUE(sys_.List(s.request_folder + "*.*").empty());
  root_.platform().RemoveFile(kept + "20261214-101502-Envio-intpos.tmp.naoenviado");
  root_.platform().RemoveFile(kept + "20261214-101502-Envio-intpos.001.naoenviado");
  root_.platform().RemoveFile(kept + "20261214-101502-Resposta-intpos.001-3");

  // The copies age by their names and their own times.
  for (const auto& e : sys_.List(kept + "*.*")) root_.SetWriteTime(kept + e.name, 2026, 12, 14, 10);
  sys_.SetNow(2027, 1, 13);  // 30 days on: still kept
  CleanOldLogs();
  EXPECT_EQ(sys_.List(kept + "*.*").size(), 4u);
  sys_.SetNow(2027, 1, 14);
  CleanOldLogs();
  EXPECT_TRUE(sys_.List(kept + "*.*").empty());
}

// With tracing off nothing is kept and nothing written: the exchange files are deleted.
TEST_F(ShellTest, WithTracingOffLeftoversAreDeletedNotKept) {
  const Settings& s = Config();
  Config().trace_switch = "N";
  root_.Write(s.request_folder + "intpos.tmp", "000-000=00\r\n090-004=12345678900\r\n");
  root_.Write(s.response_folder + "intpos.001", "000-000=00\r\n009-000=00\r\n");
  std::filesystem::remove_all(root_.Native("C:\\windows\\system32\\LOGPBM"));
  Shell shell;
  shell.FirstActivation();
  EXPECT_FALSE(root_.Exists(s.request_folder + "intpos.tmp"));
  EXPECT_FALSE(root_.Exists(s.response_folder + "intpos.001"));
  EXPECT_FALSE(root_.Exists("C:\\windows\\system32\\LOGPBM"));  // no leftover folder, no log
}

// Names from the exchange folders reach the log escaped, and a name too long for its copy is kept
// under a shortened one.
TEST_F(ShellTest, LeftoverNamesAreEscapedAndShortenedNeverLost) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows file name holds no control characters, and the sandbox path leaves no room for 250";
#else
  const Settings& s = Config();
  const std::string forged = "intpos.001\r\n[01-01-2000 00:00:00] SOBRA-AP: forged entry";
  root_.Write(s.request_folder + forged, "000-000=00\r\n");
  const std::string long_name = "intpos" + std::string(240, 'a') + ".001";
  root_.Write(s.response_folder + long_name, "000-000=00\r\n009-000=00\r\n");
  Shell shell;
  shell.FirstActivation();
  const std::string log = Log();
  EXPECT_EQ(log.find("\r\n[01-01-2000"), std::string::npos) << log;
  EXPECT_NE(log.find(s.request_folder + "intpos.001^M^J[01-01-2000 00:00:00] SOBRA-AP: forged entry guardado em "),
            std::string::npos) << log;
  EXPECT_FALSE(root_.Exists(s.response_folder + long_name));
  std::vector<std::string> copies;
  for (const auto& e : sys_.List(LeftoverFolder() + "*Resposta*")) copies.push_back(e.name);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0], ("20261214-101502-Resposta-" + long_name).substr(0, 199) + "~");
  EXPECT_EQ(root_.Read(LeftoverFolder() + copies[0]), "000-000=00\r\n009-000=00\r\n");
#endif
}

// The leftover folder and its entries are never followed as links: neither the copies nor the
// daily cleanup reach another folder.
TEST_F(ShellTest, LeftoverLinksAreNeverFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "links are made on Linux";
#else
  namespace fs = std::filesystem;
  const Settings& s = Config();
  const std::string elsewhere = "c:\\elsewhere\\";
  root_.Write(elsewhere + "20200101-old.txt", "theirs");
  root_.SetWriteTime(elsewhere + "20200101-old.txt", 2020, 1, 1);
  root_.SetReadOnly(elsewhere + "20200101-old.txt", true);
  fs::create_directories(root_.Native("C:\\windows\\system32\\LOGPBM"));
  fs::create_directory_symlink(root_.Native(elsewhere), root_.Native(LeftoverFolder().substr(0, LeftoverFolder().size() - 1)));
  root_.Write(s.response_folder + "intpos.001", "000-000=00\r\n009-000=00\r\n");
  Shell shell;
  shell.FirstActivation();
  EXPECT_EQ(sys_.List(elsewhere + "*.*").size(), 1u);  // no copy went there
  EXPECT_TRUE(root_.Exists(s.response_folder + "intpos.001"));  // not kept, so not deleted
  EXPECT_NE(Log().find("intpos.001 nao pode ser guardado"), std::string::npos) << Log();
  sys_.SetNow(2026, 12, 20);
  CleanOldLogs();
  EXPECT_TRUE(root_.Exists(elsewhere + "20200101-old.txt"));
  EXPECT_TRUE(root_.IsReadOnly(elsewhere + "20200101-old.txt"));

  // A link among the leftovers: the cleanup leaves it, and what it points to, alone.
  fs::remove(root_.Native(LeftoverFolder().substr(0, LeftoverFolder().size() - 1)));
  fs::create_directories(root_.Native(LeftoverFolder()));
  root_.Write(LeftoverFolder() + "20200101-101502-Envio-intpos.tmp", "old");
  root_.SetWriteTime(LeftoverFolder() + "20200101-101502-Envio-intpos.tmp", 2026, 11, 1);
  fs::create_symlink(root_.Native(elsewhere + "20200101-old.txt"), root_.Native(LeftoverFolder() + "20200102-link"));
  root_.Write("C:\\windows\\system32\\LOGPBM\\20261220-TRAVIX.LOG", "");  // yesterday's run: the clock fits
  root_.SetWriteTime("C:\\windows\\system32\\LOGPBM\\20261220-TRAVIX.LOG", 2026, 12, 20);
  sys_.SetNow(2026, 12, 21);
  CleanOldLogs();
  EXPECT_FALSE(root_.Exists(LeftoverFolder() + "20200101-101502-Envio-intpos.tmp"));
  EXPECT_TRUE(fs::is_symlink(root_.Native(LeftoverFolder() + "20200102-link")));
  EXPECT_TRUE(root_.IsReadOnly(elsewhere + "20200101-old.txt"));
  EXPECT_EQ(root_.Read(elsewhere + "20200101-old.txt"), "theirs");
#endif
}

// Entries of the exchange folders and of the settings folder that the start-up cleanup must treat
// as names, never as paths, and what it must remove besides the exchange files.
TEST_F(ShellTest, FirstActivationRemovesOnlyWhatIsItsOwn) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows file name cannot hold a backslash, and WritePrivateProfileString leaves no temporaries to remove";
#endif
  const Settings& s = Config();
  const std::string victim = "c:\\plandor\\victim";
  root_.Write(victim, "keep");
  const std::string hostile = "intpos\\..\\..\\..\\victim";  // leads out through the folder "intpos"
  for (const std::string& folder : {s.request_folder, s.response_folder}) {
    ASSERT_TRUE(sys_.CreateFolder(folder + "intpos"));
    std::ofstream(root_.Native(folder) + "/" + hostile) << "x";
  }
  // What a settings write killed half-way leaves (it holds the passwords), and look-alikes.
  const std::string windows = "c:\\windows\\";
  for (const char* name : {"TRAVIX.ini.a1B2c3", "TRAVIX.ini.bak", "TRAVIX.ini.a1B2c3d", "OTHER.ini.a1B2c3"}) {
    root_.Write(windows + name, "[Geral]\r\nAcesso=segredo\r\n");
  }
  Shell shell;
  shell.FirstActivation();
  EXPECT_EQ(root_.Read(victim), "keep");
  EXPECT_FALSE(root_.Exists(windows + "TRAVIX.ini.a1B2c3"));
  for (const char* kept : {"TRAVIX.ini.bak", "TRAVIX.ini.a1B2c3d", "OTHER.ini.a1B2c3"}) {
    EXPECT_TRUE(root_.Exists(windows + kept)) << kept;
  }
  EXPECT_NE(Log().find("Nome ignorado na limpeza das pastas (contem \\ ou /): " + s.request_folder + hostile),
            std::string::npos);
}

TEST_F(ShellTest, ExitOnlyBetweenCycles) {
  Shell shell;
  EXPECT_FALSE(shell.CloseAllowed());  // a close without "Sair" hides, never ends
  shell.RequestExit();
  Cycle().idle = false;
  EXPECT_FALSE(shell.CloseAllowed());  // refused during a cycle...
  Cycle().idle = true;
  EXPECT_FALSE(shell.CloseAllowed());  // ...and the request is not kept
  shell.RequestExit();
  EXPECT_TRUE(shell.CloseAllowed());
}

TEST_F(ShellTest, StartUpHonoursACaptionAndTakesTheInstanceByIt) {
  SetIni("Geral", "Caption", "Loja Centro");
  Shell::StartUp();
  EXPECT_EQ(Config().title, "Loja Centro");
  auto first = Shell::AcquireInstance();
  ASSERT_NE(first, nullptr);
  // Another thread stands for another copy (a Windows mutex already owned by a thread is that
  // thread's to take again).
  bool second = true;
  std::thread([&] { second = Shell::AcquireInstance() != nullptr; }).join();
  EXPECT_FALSE(second);
}

TEST(StatusDisplay, KeepsTheLast201Lines) {
  StatusDisplay box;
  for (int i = 1; i <= 300; ++i) box.Add(std::to_string(i));
  ASSERT_EQ(box.Lines().size(), 201u);
  EXPECT_EQ(box.Lines().front(), "100");
  EXPECT_EQ(box.Lines().back(), "300");
  box.Add("");
  EXPECT_EQ(box.Lines().back(), "");
  box.Clear();
  EXPECT_TRUE(box.Lines().empty());
}

// The idle line as the console writes it (in the console's character set: UTF-8 on a Linux
// terminal, the ANSI code page's bytes on Windows).
const std::string kIdleOut = "[14/12/2026 10:15:02] " + platform::ConsoleText(kIdle);

// Drives a console through idle cycles and a served request.
std::string DriveConsole(bool terminal) {
  std::string out;
  ConsoleStatus console(terminal, [&](const std::string& t) { out += t; }, [] { return std::string("14/12/2026 10:15:02"); });
  StatusDisplay box;
  box.SetListener(&console);
  const auto idle_cycle = [&] {
    box.Clear();
    box.Add(kIdle);
    console.CycleEnded();
  };
  idle_cycle();
  idle_cycle();
  box.Clear();
  box.Add(kIdle);
  box.Add("Verificando PBM...");
  box.Add("");
  box.Add("Rede Invalida");
  console.CycleEnded();
  idle_cycle();
  idle_cycle();
  return out;
}

TEST(ConsoleStatus, ALogGetsEachLineOnceAndTheIdleLineAfterEachRequest) {
  EXPECT_EQ(DriveConsole(false),
            kIdleOut + "\n" + kIdleOut + "\n" +
                "[14/12/2026 10:15:02] Verificando PBM...\n"
                "[14/12/2026 10:15:02] \n"
                "[14/12/2026 10:15:02] Rede Invalida\n" +
                kIdleOut + "\n");
}

TEST(ConsoleStatus, ATerminalRefreshesTheIdleLineInPlace) {
  const std::string idle = "\r\033[K" + platform::ConsoleText(kIdle) + " 10:15:02";
  EXPECT_EQ(DriveConsole(true), idle + idle + idle + "\r\033[K" +
                           kIdleOut + "\n" +
                           "[14/12/2026 10:15:02] Verificando PBM...\n"
                           "[14/12/2026 10:15:02] \n"
                           "[14/12/2026 10:15:02] Rede Invalida\n" +
                           idle + idle);
}

// What keeps the record of a sale from being written, or a request from being taken, reaches the
// journal with a priority too.
TEST(ConsoleStatus, TraceLossAndWaitingRequestsCarryAPriority) {
  const struct {
    const char* line;
    const char* priority;
  } cases[] = {
      {"Log de rastreamento nao gravado (falha na gravacao): 1 entrada(s) aguardando, 0 perdida(s): c:\\x.LOG", "<3>"},
      {"Solicitacao aguardando: c:\\Req\\intpos.tmp (anterior, nao respondida) nao pode ser guardado", "<4>"},
      {"Solicitacao anterior nao enviada: c:\\Req\\intpos.001 renomeado para intpos.001.naoenviado", "<4>"},
  };
  for (const auto& c : cases) {
    const char* got = FailurePriority(c.line);
    ASSERT_NE(got, nullptr) << c.line;
    EXPECT_STREQ(got, c.priority) << c.line;
  }
}

TEST(ConsoleStatus, InTheJournalFailuresCarryTheirSyslogPriority) {
  const auto drive = [](bool terminal, bool journal) {
    std::string out;
    ConsoleStatus console(terminal, [&](const std::string& t) { out += t; },
                          [] { return std::string("14/12/2026 10:15:02"); }, journal);
    StatusDisplay box;
    box.SetListener(&console);
    box.Clear();
    for (const char* line : {kIdle.c_str(), "Verificando PBM...", "> Solicitando", "*** Erro na Solicita\xE7\xE3o ***",
                             "*** ERRO *** ", "   Nao foi possivel gravar", "< Retorno", "", "Rede Invalida",
                             "Arquivo de Solicitacao Invalido", "Erro ao Renomear Para Arquivo Temporario",
                             "Resposta pendente: aguardando a liberacao de x", "Sem Resposta", "Erro Desconhecido"}) {
      box.Add(line);
    }
    console.CycleEnded();
    return out;
  };
  const std::string t = "[14/12/2026 10:15:02] ";
  const std::string plain = t + platform::ConsoleText(kIdle) + "\n" + t + "Verificando PBM...\n" + t + "> Solicitando\n" +
                            t + platform::ConsoleText("*** Erro na Solicita\xE7\xE3o ***") + "\n" + t + "*** ERRO *** \n" + t +
                            "   Nao foi possivel gravar\n" + t + "< Retorno\n" + t + "\n" + t + "Rede Invalida\n" + t +
                            "Arquivo de Solicitacao Invalido\n" + t + "Erro ao Renomear Para Arquivo Temporario\n" + t +
                            "Resposta pendente: aguardando a liberacao de x\n" + t + "Sem Resposta\n" + t +
                            "Erro Desconhecido\n";
  EXPECT_EQ(drive(false, false), plain);
  // In the journal: no stamp of its own, the priority on every failure line and on the reason under
  // a failure's headline, nothing on the others.
  EXPECT_EQ(drive(false, true),
            platform::ConsoleText(kIdle) + "\n" + "Verificando PBM...\n" + "> Solicitando\n" + "<3>" +
                platform::ConsoleText("*** Erro na Solicita\xE7\xE3o ***") + "\n" + "<3>" + "*** ERRO *** \n" + "<3>" +
                "   Nao foi possivel gravar\n" + "< Retorno\n" + "\n" + "<4>" + "Rede Invalida\n" + "<4>" +
                "Arquivo de Solicitacao Invalido\n" + "<3>" + "Erro ao Renomear Para Arquivo Temporario\n" + "<4>" +
                "Resposta pendente: aguardando a liberacao de x\n" + "<3>" + "Sem Resposta\n" + "<3>" +
                "Erro Desconhecido\n");
  // The reason line of a failed call, right under its headline.
  const auto journal = [](std::initializer_list<const char*> lines) {
    std::string out;
    ConsoleStatus console(false, [&](const std::string& text) { out += text; }, [] { return std::string("x"); }, true);
    StatusDisplay box;
    box.SetListener(&console);
    box.Clear();
    for (const char* line : lines) box.Add(line);
    console.CycleEnded();
    return out;
  };
  EXPECT_EQ(journal({"Verificando PBM...", "*** Erro na Solicita\xE7\xE3o ***",
                     "   Conexao recusada pelo servidor (servico fora do ar ou porta errada)", "   depois"}),
            "Verificando PBM...\n<3>" + platform::ConsoleText("*** Erro na Solicita\xE7\xE3o ***") +
                "\n<3>   Conexao recusada pelo servidor (servico fora do ar ou porta errada)\n   depois\n");
}

}  // namespace
}  // namespace travix

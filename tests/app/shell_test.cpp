// The shell logic both programs share, and the console's status output.
#include <gtest/gtest.h>

#include <thread>

#include "app/console_status.h"
#include "app/shell.h"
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

}  // namespace
}  // namespace travix

// SPDX-License-Identifier: Apache-2.0
// travix on Linux: the headless program. The same start-up, cycle and files as the Windows tray
// program; the status lines go to standard output, and SIGINT, SIGTERM, SIGHUP or SIGQUIT stand for
// the tray menu's "Sair" (the program ends between cycles, never in the middle of one).
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "app/console_status.h"
#include "app/doctor.h"
#include "app/lint_cli.h"
#include "app/log_cli.h"
#include "app/shell.h"
#include "exchange/config.h"
#include "exchange/cycle.h"
#include "exchange/cycle_loop.h"
#include "exchange/status.h"
#include "platform/console.h"
#include "platform/posix/posix_platform.h"
#include "util/utilities.h"

namespace {

constexpr int kCycleIntervalMs = 1000;
// sysexits' EX_USAGE: the command line was wrong.
constexpr int kUsageError = 64;

void PrintHelp(std::FILE* out) {
  std::fprintf(out,
      "Usage: travix [--help | --version]\n"
      "       travix doctor    (or travix --check)\n"
      "       travix log [show ID] [options]   (travix log --help)\n"
      "       travix lint [--json] FILE...     (travix lint --help)\n"
      "\n"
      "Serves the point-of-sale program's request files: as soon as one is written (and at least\n"
      "once a second) it claims it, calls the request's benefit network and publishes the\n"
      "response in the response folder. Settings: <machine root>/c/windows/travix.ini; the\n"
      "machine root is $TRAVIX_ROOT (default ~/.travix). SIGINT, SIGTERM, SIGHUP or SIGQUIT end\n"
      "it between two requests.\n"
      "\n"
      "travix doctor reads the same settings without changing them and checks, for each network,\n"
      "the endpoint (name resolution, TCP, TLS and certificate, WSDL) and the folders; it exits\n"
      "non-zero when requests or calls would fail. It can run beside a running travix.\n"
      "\n"
      "travix log lists a day's requests from the trace log (what happened to each sale), and\n"
      "travix log show ID one request's whole exchange; it only reads the logs.\n"
      "\n"
      "travix lint checks request files as travix and the network would read them, sending and\n"
      "writing nothing; it exits 0 when clean, 1 with warnings, 2 with errors.\n"
      "\n"
      "Any other argument prints this text on stderr and exits 64 without starting.\n");
}

std::string Stamp() {
  const auto& d = travix::SDatas();
  return d.DateToDmy(d.Now()) + " " + d.TimeText();
}

// Status lines go out in one write before the service call (which may take its time) and one at
// the end of the cycle, not one each: a request adds about six.
class ConsoleHost : public travix::CycleHost {
 public:
  void ProcessMessages() override { std::fflush(stdout); }
};

using Arguments = std::vector<std::string>;

int Help(const Arguments&) {
  PrintHelp(stdout);
  return 0;
}
int Version(const Arguments&) {
  std::printf("travix %s\n", TRAVIX_VERSION);
  return 0;
}
int Doctor(const Arguments&) { return travix::RunDoctor(stdout); }
int Log(const Arguments& rest) { return travix::RunLogCommand(rest); }
int Lint(const Arguments& rest) { return travix::RunLintCommand(rest); }

// What travix accepts on its command line: one of these names, followed by arguments only where
// the command takes them. Without any, it serves.
struct Command {
  const char* name;
  int (*run)(const Arguments& rest);
  bool takes_arguments = false;
};
const Command kCommands[] = {
    {"--help", Help}, {"-h", Help}, {"--version", Version}, {"doctor", Doctor}, {"--check", Doctor},
    {"log", Log, true}, {"lint", Lint, true},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const Arguments rest(argv + 2, argv + argc);
    for (const Command& command : kCommands) {
      if (std::strcmp(argv[1], command.name) == 0 && (rest.empty() || command.takes_arguments)) return command.run(rest);
    }
    // Anything else (a misspelt command, an extra argument) never starts serving.
    std::string given;
    for (int i = 1; i < argc; ++i) given += std::string(given.empty() ? "" : " ") + argv[i];
    std::fprintf(stderr, "travix: arguments not understood: %s\n\n", given.c_str());
    PrintHelp(stderr);
    return kUsageError;
  }

  // The exit signals are taken only between cycles: blocked here (and in every thread started
  // later), received by the wait between two cycles.
  travix::platform::BlockExitSignals();
  travix::platform::DisableCoreDumps();

  try {
    travix::Shell::StartUp();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "travix: %s\n", travix::platform::ConsoleText(e.what()).c_str());
    return 1;
  }
  const auto instance = travix::Shell::AcquireInstance();
  if (!instance) {
    // Another copy is running: end at once, saying so only to someone watching on a terminal.
    if (travix::platform::StderrIsTerminal()) {
      const travix::Settings& s = travix::Config();
      std::fprintf(stderr, "travix: another copy (\"%s\") is already serving %s; this one ends\n",
                   travix::platform::ConsoleText(s.title).c_str(), travix::platform::DefaultRoot().c_str());
    }
    return 0;
  }

  const bool terminal = travix::platform::StdoutIsTerminal();
  travix::ConsoleStatus console(
      terminal,
      [terminal](const std::string& text) {
        std::fputs(text.c_str(), stdout);
        if (terminal) std::fflush(stdout);  // the idle line is redrawn in place, so at once
      },
      Stamp, travix::platform::StdoutIsJournal());
  travix::Status().SetListener(&console);

  const travix::Settings& s = travix::Config();
  auto& sys = travix::platform::Current();
  std::printf("%s (travix %s)\n", travix::platform::ConsoleText(s.title).c_str(), TRAVIX_VERSION);
  std::printf("  settings:  %s\n  requests:  %s\n  responses: %s\n", sys.NativePath(s.ini_file).c_str(),
              sys.NativePath(s.request_folder).c_str(), sys.NativePath(s.response_folder).c_str());
  if (s.TraceOn()) std::printf("  trace log: %s\n", sys.NativePath(s.log_file).c_str());
  std::fflush(stdout);

  travix::Shell shell;
  shell.FirstActivation();
  // Watched from before the first cycle, so that a request renamed into place while one runs is
  // taken right after it. Without a watch (a file system that sends no notices) the timer alone
  // serves.
  const auto watch = sys.WatchFolder(s.request_folder + s.request_name);
  ConsoleHost host;
  // The regular tick once a second; a request renamed into place is taken at once in between.
  travix::CycleLoop loop(host, watch.get(), kCycleIntervalMs);
  for (;;) {
    if (loop.Step() == travix::platform::Wake::kExit) {
      shell.RequestExit();
    } else {
      console.CycleEnded();
    }
    std::fflush(stdout);
    if (shell.CloseAllowed()) break;
  }
  shell.ShutDown();
  if (terminal) std::fputs("\r\033[K", stdout);
  std::printf("%s: ended\n", travix::platform::ConsoleText(s.title).c_str());
  travix::Status().SetListener(nullptr);
  return 0;
}

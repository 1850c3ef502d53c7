// travix on Linux: the headless program. The same start-up, cycle and files as the Windows tray
// program; the status lines go to standard output, and SIGINT, SIGTERM, SIGHUP or SIGQUIT stand for
// the tray menu's "Sair" (the program ends between cycles, never in the middle of one).
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "app/console_status.h"
#include "app/doctor.h"
#include "app/shell.h"
#include "exchange/config.h"
#include "exchange/cycle.h"
#include "exchange/status.h"
#include "platform/console.h"
#include "util/utilities.h"

namespace {

constexpr int kCycleIntervalMs = 1000;

void PrintHelp() {
  std::printf(
      "Usage: travix [--help | --version]\n"
      "       travix doctor    (or travix --check)\n"
      "\n"
      "Serves the point-of-sale program's request files: as soon as one is written (and at least\n"
      "once a second) it claims it, calls the request's benefit network and publishes the\n"
      "response in the response folder. Settings: <machine root>/c/windows/travix.ini; the\n"
      "machine root is $TRAVIX_ROOT (default ~/.travix). SIGINT, SIGTERM, SIGHUP or SIGQUIT end\n"
      "it between two requests.\n"
      "\n"
      "travix doctor reads the same settings without changing them and checks, for each network,\n"
      "the endpoint (name resolution, TCP, TLS and certificate, WSDL) and the folders; it exits\n"
      "non-zero when requests or calls would fail. It can run beside a running travix.\n");
}

std::string Stamp() {
  const auto& d = travix::SDatas();
  return d.DateToDmy(d.Now()) + " " + d.TimeText();
}

// Nothing to do between the cycle's steps on a console: status lines are written as they come.
class ConsoleHost : public travix::CycleHost {};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      PrintHelp();
      return 0;
    }
    if (std::strcmp(argv[i], "doctor") == 0 || std::strcmp(argv[i], "--check") == 0) {
      return travix::RunDoctor(stdout);
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("travix %s\n", TRAVIX_VERSION);
      return 0;
    }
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
  if (!instance) return 0;  // another copy is running: end at once, silently

  const bool terminal = travix::platform::StdoutIsTerminal();
  travix::ConsoleStatus console(
      terminal,
      [](const std::string& text) {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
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
  // Watched from before the first cycle, so that a request finished while it runs wakes the next.
  // Without a watch (a file system that sends no notices) the timer alone serves.
  const auto watch = sys.WatchFolder(s.request_folder + s.request_name);
  ConsoleHost host;
  for (;;) {
    travix::RunCycle(host);
    console.CycleEnded();
    // The next cycle starts at the timer's tick, or as soon as a request file is finished.
    const auto wake = travix::platform::WaitBetweenCycles(kCycleIntervalMs, watch.get());
    if (wake == travix::platform::Wake::kExit) shell.RequestExit();
    if (shell.CloseAllowed()) break;
  }
  if (terminal) std::fputs("\r\033[K", stdout);
  std::printf("%s: ended\n", travix::platform::ConsoleText(s.title).c_str());
  travix::Status().SetListener(nullptr);
  return 0;
}

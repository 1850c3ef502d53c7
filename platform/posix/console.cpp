// SPDX-License-Identifier: Apache-2.0
// The terminal on Linux.
#include "platform/console.h"

#include <langinfo.h>
#include <locale.h>
#include <pthread.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/codepage.h"
#include "platform/platform.h"

namespace travix::platform {
namespace {

bool LocaleIsSingleByteLatin() {
  static const bool latin = [] {
    locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return false;
    const std::string codeset = AnsiUpperCase(::nl_langinfo_l(CODESET, loc));
    ::freelocale(loc);
    return codeset.rfind("ISO-8859-1", 0) == 0 || codeset == "CP1252" || codeset == "WINDOWS-1252";
  }();
  return latin;
}

}  // namespace

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void UseUtf8Console() {}

bool StdoutIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  unsigned long long device = 0, inode = 0;
  if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
  struct stat st {};
  return ::fstat(STDOUT_FILENO, &st) == 0 && static_cast<unsigned long long>(st.st_dev) == device &&
         static_cast<unsigned long long>(st.st_ino) == inode;
}

void WriteSystemLog(SystemLogKind /*kind*/, const std::string& /*text*/) {}

std::string ConsoleText(const std::string& text) {
  return LocaleIsSingleByteLatin() ? text : Cp1252ToUtf8(text);
}

namespace {
sigset_t ExitSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // A closed terminal or SSH session (SIGHUP) and the quit key (SIGQUIT) also mean "end": taken
  // between two cycles like SIGTERM, never in the middle of a request whose service was called.
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGQUIT);
  return set;
}
}  // namespace

void BlockExitSignals() {
  const sigset_t set = ExitSet();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ::signal(SIGPIPE, SIG_IGN);  // a closed output pipe must not end the program mid-cycle
}

void DisableCoreDumps() {
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  // Also keeps processes of the same account from reading this one's memory through ptrace.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

bool WaitForExitSignal(std::uint32_t milliseconds) {
  const sigset_t set = ExitSet();
  const timespec wait{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  return ::sigtimedwait(&set, nullptr, &wait) > 0;
}

namespace {
std::uint64_t MonotonicMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}
}  // namespace

Wake WaitBetweenCycles(std::uint32_t milliseconds, FolderWatch* watch, std::vector<std::string>* arrived) {
  if (watch == nullptr) return WaitForExitSignal(milliseconds) ? Wake::kExit : Wake::kTimer;
  // The exit signals are blocked, so a signal descriptor receives them; one poll then waits for
  // either. Made once: the program waits here once a second for its whole run.
  static const int signal_fd = [] {
    const sigset_t set = ExitSet();
    return ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  }();
  if (signal_fd < 0) return WaitForExitSignal(milliseconds) ? Wake::kExit : Wake::kTimer;
  const std::uint64_t end = MonotonicMs() + milliseconds;
  for (;;) {
    const std::uint64_t now = MonotonicMs();
    const int timeout = now >= end ? 0 : static_cast<int>(end - now);
    pollfd fds[2] = {{signal_fd, POLLIN, 0}, {static_cast<int>(watch->Handle()), POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Wake::kTimer;
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      if (::read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) return Wake::kExit;
    }
    // Notices about other names (our own claim's ".tmp", say) do not end the wait.
    if (fds[1].revents & POLLIN) {
      auto names = watch->Drain();
      if (!names.empty()) {
        if (arrived) arrived->insert(arrived->end(), names.begin(), names.end());
        return Wake::kFolder;
      }
    }
    if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      // A watch that broke: the rest of the interval as if there were none.
      const std::uint64_t left = MonotonicMs() >= end ? 0 : end - MonotonicMs();
      return WaitForExitSignal(static_cast<std::uint32_t>(left)) ? Wake::kExit : Wake::kTimer;
    }
    if (timeout == 0) return Wake::kTimer;
  }
}

}  // namespace travix::platform

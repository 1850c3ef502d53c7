// The terminal on Linux.
#include "platform/console.h"

#include <langinfo.h>
#include <locale.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/codepage.h"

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

}  // namespace travix::platform

// SPDX-License-Identifier: Apache-2.0
// Running the log reader over the settings of the machine, read-only.
#include "app/log_cli.h"

#include <cstdio>
#include <exception>

#include "app/read_only_platform.h"
#include "exchange/config.h"
#include "logview/log_command.h"
#include "util/utilities.h"

#ifndef _WIN32
#include "platform/posix/posix_platform.h"
#endif

namespace travix {

int RunLogCommand(const std::vector<std::string>& args, const std::string& program_name) {
#ifdef _WIN32
  platform::Platform& machine = platform::Native();
#else
  // The machine as it is: not even the Windows folders of a fresh root are made (run as root, they
  // would be root's, and the service's account could not start).
  const auto own = platform::MakePosixPlatform({platform::DefaultRoot(), {}, false});
  platform::Platform& machine = *own;
#endif
  // Nothing is created, written, renamed or deleted: no file is even opened for writing.
  ReadOnlyPlatform reader(machine, program_name);
  platform::SetCurrent(&reader);
  int status = 1;
  try {
    CreateUtilities();
    LoadConfiguration();
    status = logview::RunLog(args, stdout, stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "travix log: %s\n", e.what());
  }
  std::fflush(stdout);
  platform::SetCurrent(nullptr);
  return status;
}

}  // namespace travix

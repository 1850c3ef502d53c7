// SPDX-License-Identifier: Apache-2.0
// Running the log reader over the settings of the machine, read-only.
#include "app/log_cli.h"

#include <cstdio>
#include <exception>

#include "app/read_only_platform.h"
#include "exchange/config.h"
#include "logview/log_command.h"
#include "util/utilities.h"

namespace travix {

int RunLogCommand(const std::vector<std::string>& args, const std::string& program_name) {
  ReadOnlyPlatform reader(platform::Native(), program_name);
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

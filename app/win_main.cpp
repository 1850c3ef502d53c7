// SPDX-License-Identifier: Apache-2.0
// TRAVIX.exe, the Windows tray program (app/win/tray.h), and its one installer mode
// (app/win/setup.h).
#include "app/win/setup.h"
#include "app/win/tray.h"
#include "platform/console.h"
#include "platform/setup.h"

int main() {
  travix::platform::DisableCoreDumps();
  // The installer's requests (app/win/setup.h); every other start is the tray program.
  if (const auto setup = travix::FindSetupCommand(travix::platform::RawCommandLine())) {
    return setup->mode == "/sair" ? travix::StopRunningCopy() : travix::InstallSettingsFile(setup->rest);
  }
  return travix::RunTrayProgram();
}

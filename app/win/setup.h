// SPDX-License-Identifier: Apache-2.0
// The installed program's two installer modes, run by the Windows package as custom actions:
//   TRAVIX.exe /instalar-ini<TAB>NAME=value<TAB>...  creates the settings file when there is none
//   TRAVIX.exe /sair                                 ends the running copy between two requests
// Each returns the process's exit code; 0 is success.
#pragma once

#include <optional>
#include <string>

namespace travix {

// The installer mode named on `command_line` (the raw command line), with what follows it; nothing
// when the program was started without one (the tray program).
struct SetupCommand {
  std::string mode;  // "/instalar-ini" or "/sair"
  std::string rest;  // the text after the mode and its one separator
};
std::optional<SetupCommand> FindSetupCommand(const std::string& command_line);

// Creates the settings file when none exists: first empty, with modify rights for the group named
// by GRUPO (default the local Users group, S-1-5-32-545) and full rights for the system and the
// administrators only, then the program's own first-start defaults of [Geral], then the network
// values given. An existing file is left exactly as it is.
int InstallSettingsFile(const std::string& fields);

// Asks the running copy to end ("Sair") and waits for it.
int StopRunningCopy();

}  // namespace travix

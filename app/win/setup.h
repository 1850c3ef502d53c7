// SPDX-License-Identifier: Apache-2.0
// The installed program's installer modes:
//   TRAVIX.exe /instalar-ini NAME=HEX NAME=HEX ...  run by the package (a custom action): gives the
//                                                    trace log folder to the accounts that run the
//                                                    program, and creates the settings file when
//                                                    there is none (app/win/install_fields.h)
//   TRAVIX.exe /sair                                 ends the running copy between two requests
//                                                    (by hand; the package closes it with its own
//                                                    code, installer/setup_actions.cpp)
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

// Checks the encoded fields (every value, GRUPO an existing account and not a group of every
// account unless GRUPO_AMPLO=1) before anything is changed; gives the trace log folder (and its
// leftover folder) modify rights for GRUPO's account and full rights for the system and the
// administrators only; then creates the settings file when none exists: first empty, with the same
// rights, then the program's own first-start defaults of [Geral] and its exchange folders (given
// the same rights), then the network values given. An existing file is left exactly as it is.
int InstallSettingsFile(const std::string& encoded);

// Asks the running copy to end ("Sair") and waits for it.
int StopRunningCopy();

}  // namespace travix

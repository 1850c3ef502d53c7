// SPDX-License-Identifier: Apache-2.0
// travix-lint.exe: "travix lint" on Windows, a console program beside the tray program TRAVIX.exe,
// reading TRAVIX.exe's settings (read-only) and checking request files.
#include <string>
#include <vector>

#include "app/lint_cli.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  travix::platform::UseUtf8Console();
  return travix::RunLintCommand(std::vector<std::string>(argv + 1, argv + argc), "TRAVIX.exe");
}

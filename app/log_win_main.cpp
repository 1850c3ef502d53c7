// SPDX-License-Identifier: Apache-2.0
// travix-log.exe: "travix log" on Windows, a console program beside the tray program TRAVIX.exe,
// reading TRAVIX.exe's settings and trace logs (read-only).
#include <string>
#include <vector>

#include "app/log_cli.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  travix::platform::UseUtf8Console();
  return travix::RunLogCommand(std::vector<std::string>(argv + 1, argv + argc), "TRAVIX.exe");
}

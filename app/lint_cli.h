// SPDX-License-Identifier: Apache-2.0
// "travix lint" as a program runs it: the settings read as travix reads them, changing nothing,
// then every request file named checked. Shared by the Linux program and the Windows console
// program travix-lint.exe.
#pragma once

#include <string>
#include <vector>

namespace travix {

// `program_name`, when not empty, stands for the executable whose settings are read ("TRAVIX.exe"
// for travix-lint.exe). Returns the exit status: 0 clean, 1 warnings, 2 errors, 64 usage.
int RunLintCommand(const std::vector<std::string>& args, const std::string& program_name = {});

}  // namespace travix

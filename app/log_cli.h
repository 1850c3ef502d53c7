// SPDX-License-Identifier: Apache-2.0
// "travix log" as a program runs it: the settings read as travix reads them, changing nothing, then
// the log reader. Shared by the Linux program and the Windows console program travix-log.exe.
#pragma once

#include <string>
#include <vector>

namespace travix {

// `program_name`, when not empty, stands for the executable whose settings and logs are read
// ("TRAVIX.exe" for travix-log.exe). Returns the exit status.
int RunLogCommand(const std::vector<std::string>& args, const std::string& program_name = {});

}  // namespace travix

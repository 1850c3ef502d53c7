// SPDX-License-Identifier: Apache-2.0
// What the Windows installer asks of the installed program, on the real machine (never a sandbox):
// the settings file created for the accounts that run the program, and a running copy asked to end
// before its files are replaced or removed. Built on Windows only.
#pragma once

#include <cstdint>
#include <string>

namespace travix::platform {

// The process's command line as the system gave it, unsplit (the installer passes its values
// separated by tabs, so that blanks, quotes and backslashes in them arrive as typed).
std::string RawCommandLine();

// The access list (SDDL) a shared file is given: full for the system account and the
// administrators, modify (read, write, delete; not change access) for `grantee`, a security
// identifier ("S-1-5-32-545") or an account or group name ("LOJA\\PDV"), nothing inherited and
// nothing for anyone else. Empty, with `error` saying why, when `grantee` names no account.
std::string SharedFileAccess(const std::string& grantee, std::string& error);

enum class NewFileResult { kCreated, kExists, kError };
// Creates `path` empty, failing when it exists, with SharedFileAccess(grantee). `error` says why
// on kError.
NewFileResult CreateSharedFile(const std::string& path, const std::string& grantee, std::string& error);

// The access list of a file in the system's text form (SDDL), empty when it cannot be read.
std::string FileAccessText(const std::string& path);

// Asks every running copy of this executable (its top-level windows of `window_class`) to end by
// posting it the menu command `command_id`, as a click on the tray menu would, again every few
// seconds, and waits until they have ended or `timeout_ms` has passed. Returns how many still run.
int StopRunningCopies(const std::string& window_class, std::uint32_t command_id, std::uint32_t timeout_ms);

}  // namespace travix::platform

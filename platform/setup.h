// SPDX-License-Identifier: Apache-2.0
// What the Windows installer asks of the installed program, on the real machine (never a sandbox):
// the settings file created for the accounts that run the program, and a running copy asked to end
// before its files are replaced or removed. Built on Windows only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace travix::platform {

// The process's command line as the system gave it, unsplit (the installer's fields follow the
// mode as the package wrote them: app/win/install_fields.h).
std::string RawCommandLine();

// An account or group that exists on this machine or in its domain.
struct Account {
  std::string sid;   // "S-1-5-32-545"
  std::string name;  // as the system names it: "BUILTIN\\Users"
};
// Resolves `grantee`, a security identifier ("S-1-5-32-545") or an account or group name
// ("LOJA\\PDV"), to an existing user, group or well-known group. Nothing, with `error` saying why,
// when it names none: a name or identifier the system does not know, a domain, a deleted account.
std::optional<Account> ResolveAccount(const std::string& grantee, std::string& error);

// Everyone (S-1-1-0), Anonymous Logon (S-1-5-7) and Authenticated Users (S-1-5-11): groups that
// hold every account on the machine (or none at all), too broad for the files of the point of sale.
bool IsBroadGroup(const std::string& sid);

// The access list (SDDL) of a shared file: full for the system account and the administrators,
// modify (read, write, delete; not change access) for the account `sid`, nothing inherited and
// nothing for anyone else.
std::string SharedFileAccess(const std::string& sid);
// The same for a folder, passed on to every file and folder in it.
std::string SharedFolderAccess(const std::string& sid);

enum class NewFileResult { kCreated, kExists, kError };
// Creates `path` empty, failing when it exists, with SharedFileAccess(sid). `error` says why on
// kError.
NewFileResult CreateSharedFile(const std::string& path, const std::string& sid, std::string& error);

// Gives the folder `path` (created when missing, with its parents) SharedFolderAccess(sid), passed
// on to what it holds. False, with `error`, when it cannot.
bool SetSharedFolder(const std::string& path, const std::string& sid, std::string& error);

// The access list of a file in the system's text form (SDDL), empty when it cannot be read.
std::string FileAccessText(const std::string& path);

// Asks every running copy of the executable `image` (a full path; by its top-level windows of
// `window_class` in this session) to end by posting it the menu command `command_id`, as a click
// on the tray menu would, again every few seconds, and waits until they have ended or `timeout_ms`
// has passed. Never starts anything.
struct StopResult {
  int found = 0;  // copies asked to end
  int left = 0;   // of them, still running at the end
};
StopResult StopRunningCopies(const std::string& window_class, const std::string& image, std::uint32_t command_id,
                             std::uint32_t timeout_ms);

// The sessions, other than this process's, in which a copy of `image` runs (its windows cannot be
// reached from here).
std::vector<unsigned long> SessionsRunning(const std::string& image);

// The full path of this process's executable.
std::string OwnImage();

}  // namespace travix::platform

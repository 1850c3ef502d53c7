// SPDX-License-Identifier: Apache-2.0
// The installer's requests to the installed program, on the Win32 API.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/setup.h"

namespace travix::platform {
namespace {

// Serves an installer: it turns an account name into a security identifier, gives files and
// folders an access list for that account, and finds or ends running copies of the program.
// ResolveAccount yields the identifier text that CreateSharedFile and SetSharedFolder build into
// an access list; both apply it by name and report failures as text made by SystemMessage.
// StopRunningCopies works through top-level windows and asks each copy to end, while
// SessionsRunning goes through the process list to find copies in other logon sessions. Both
// compare lower-cased full image paths, so a second installation elsewhere is not mistaken for
// this one.
std::string SystemMessage(DWORD code) {
  char* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
  // through the cast pointer, so it must be released with LocalFree. Inserts are ignored because
  // no arguments are passed for placeholders such as %1.
  const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  // A code the system has no text for still gives something readable: 12345 becomes "error 12345".
  std::string s = n ? std::string(text, n) : "error " + std::to_string(code);
  if (text) ::LocalFree(text);
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

std::string SidString(PSID sid) {
  char* text = nullptr;
  // An empty result means the conversion failed; ResolveAccount tests for it before handing out
  // the account.
  if (!::ConvertSidToStringSidA(sid, &text)) return {};
  std::string result(text);
  ::LocalFree(text);
  return result;
}

std::string Lower(std::string s) {
  // The cast to unsigned char matters: tolower is undefined for negative values, which ANSI bytes
  // above 127 would be as plain char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string ProcessImage(HANDLE process) {
  char path[MAX_PATH * 2] = "";
  // Goes in as the buffer's capacity and comes back as the path's length without the terminating
  // null.
  DWORD size = sizeof path;
  return ::QueryFullProcessImageNameA(process, 0, path, &size) ? std::string(path, size) : std::string();
}

struct Running {
  HWND window;
  DWORD pid;
};

// Carried through EnumWindows as the LPARAM. The class name is only borrowed, which works because
// EnumWindows returns after its last callback, while the caller's string still exists.
struct Search {
  const std::string* window_class;
  std::string image;  // lower case
  DWORD own_pid;
  std::vector<Running> found;
};

// Each path returns TRUE, since FALSE would stop the enumeration and leave later copies unseen.
BOOL CALLBACK FindCopy(HWND hwnd, LPARAM lp) {
  auto& search = *reinterpret_cast<Search*>(lp);
  char cls[256] = "";
  ::GetClassNameA(hwnd, cls, sizeof cls);
  // The class name must match exactly, so the form's hidden owner window, whose class has
  // "Application" appended, is not counted as a second copy when the main window's class is
  // searched for.
  if (*search.window_class != cls) return TRUE;
  DWORD pid = 0;
  ::GetWindowThreadProcessId(hwnd, &pid);
  if (pid == search.own_pid) return TRUE;
  // Only copies of that executable: another program (a second installation elsewhere) is left
  // alone. A process whose image cannot be read is not taken for a copy either.
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return TRUE;
  const std::string image = ProcessImage(process);
  ::CloseHandle(process);
  if (image.empty() || Lower(image) != search.image) return TRUE;
  search.found.push_back({hwnd, pid});
  return TRUE;
}

}  // namespace

std::string RawCommandLine() { return ::GetCommandLineA(); }

// Accepts an identifier in text form or an account name. Both branches leave the binary identifier
// in buf, so the checks after them are the same for either; on failure the result is empty and
// error says why.
std::optional<Account> ResolveAccount(const std::string& grantee, std::string& error) {
  std::vector<unsigned char> buf;
  PSID sid = nullptr;
  // Anything longer than two characters that begins with "S-" in either case is read as an
  // identifier and is not tried as a name.
  if (grantee.size() > 2 && (grantee[0] == 'S' || grantee[0] == 's') && grantee[1] == '-') {
    PSID converted = nullptr;
    if (!::ConvertStringSidToSidA(grantee.c_str(), &converted)) {
      error = "\"" + grantee + "\" is no security identifier";
      return std::nullopt;
    }
    buf.assign(static_cast<unsigned char*>(converted),
               static_cast<unsigned char*>(converted) + ::GetLengthSid(converted));
    ::LocalFree(converted);
  } else {
    // The first lookup passes no buffers and is expected to fail; it only reports the sizes
    // needed. A size still at 0 means the name was not found, so the second lookup is skipped.
    DWORD sid_size = 0, domain_size = 0;
    SID_NAME_USE use{};
    ::LookupAccountNameA(nullptr, grantee.c_str(), nullptr, &sid_size, nullptr, &domain_size, &use);
    buf.resize(sid_size ? sid_size : 1);
    std::string domain(domain_size ? domain_size : 1, '\0');
    if (sid_size == 0 ||
        !::LookupAccountNameA(nullptr, grantee.c_str(), buf.data(), &sid_size, domain.data(), &domain_size, &use)) {
      error = "no account or group \"" + grantee + "\": " + SystemMessage(::GetLastError());
      return std::nullopt;
    }
  }
  // Points into buf, which must not be resized from here on.
  sid = buf.data();
  // The identifier must name an account that exists: the system must know its name, and it must be
  // a user or a group, not a domain or a deleted account.
  char name[256] = "", domain[256] = "";
  DWORD name_size = sizeof name, domain_size = sizeof domain;
  SID_NAME_USE use{};
  if (!::LookupAccountSidA(nullptr, sid, name, &name_size, domain, &domain_size, &use)) {
    error = "no account or group \"" + grantee + "\" on this machine or its domain: " +
            SystemMessage(::GetLastError());
    return std::nullopt;
  }
  // An alias is a local group, such as the machine's Administrators.
  if (use != SidTypeUser && use != SidTypeGroup && use != SidTypeAlias && use != SidTypeWellKnownGroup) {
    error = "\"" + grantee + "\" is no user or group (" +
            (use == SidTypeDomain ? std::string("a domain") : "an account of kind " + std::to_string(use)) + ")";
    return std::nullopt;
  }
  Account account;
  account.sid = SidString(sid);
  // A well-known group may have no domain: Everyone stays "Everyone", while a user becomes
  // "DOMAIN\name".
  account.name = domain[0] ? std::string(domain) + "\\" + name : std::string(name);
  if (account.sid.empty()) {
    error = "account \"" + grantee + "\": " + SystemMessage(::GetLastError());
    return std::nullopt;
  }
  return account;
}

// Everyone, Anonymous Logon and Authenticated Users, compared in the text form that ResolveAccount
// puts in Account.sid.
bool IsBroadGroup(const std::string& sid) { return sid == "S-1-1-0" || sid == "S-1-5-7" || sid == "S-1-5-11"; }

// 0x1301bf: read, write, execute and delete, the rights Windows calls "Modify".
std::string SharedFileAccess(const std::string& sid) {
  // D:P starts a protected list that takes no entries from the parent folder; SYSTEM and the
  // administrators get full access. The identifier is inserted as it is, so it must already be
  // valid text.
  return "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1301bf;;;" + sid + ")";
}

std::string SharedFolderAccess(const std::string& sid) {
  // OICI makes files and subfolders inherit each entry, so what is created in the folder later
  // gets the same access.
  return "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;" + sid + ")";
}

// An existing file gives kExists and is left untouched, with error unchanged; only kError comes
// with a text.
NewFileResult CreateSharedFile(const std::string& path, const std::string& sid, std::string& error) {
  const std::string sddl = SharedFileAccess(sid);
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr)) {
    error = "access list " + sddl + ": " + SystemMessage(::GetLastError());
    return NewFileResult::kError;
  }
  // Created with its access list, so that it is never open to others, not even for a moment.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, sd, FALSE};
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Taken at once, because the LocalFree below could replace the last error.
  DWORD code = ::GetLastError();
  if (h == INVALID_HANDLE_VALUE) {
    ::LocalFree(sd);
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return NewFileResult::kExists;
    error = "Unable to create " + path + ": " + SystemMessage(code);
    return NewFileResult::kError;
  }
  ::CloseHandle(h);
  // And set once more by name, as a program that changes a file's access does (Windows has it
  // already; Wine keeps no access list of a file either way, only a Unix mode derived from it).
  PACL dacl = nullptr;
  BOOL present = FALSE, defaulted = FALSE;
  ::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
  // The list points into sd, so sd is freed only after this call. The function returns its error
  // code directly instead of through GetLastError.
  code = ::SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                 dacl, nullptr);
  ::LocalFree(sd);
  // The new file is removed on failure; otherwise the next attempt would find it and report
  // kExists.
  if (code != ERROR_SUCCESS) {
    ::DeleteFileA(path.c_str());
    error = "Unable to set the access of " + path + ": " + SystemMessage(code);
    return NewFileResult::kError;
  }
  return NewFileResult::kCreated;
}

bool SetSharedFolder(const std::string& path, const std::string& sid, std::string& error) {
  // The folder and its missing parents.
  std::string folder = path;
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  // Starts past the drive's "C:\" and creates one level at each backslash: for "C:\a\b" it makes
  // "C:\a" at i = 4 and "C:\a\b" at i = 6.
  for (std::size_t i = 3; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == '\\') {
      const std::string part = folder.substr(0, i);
      // ERROR_ALREADY_EXISTS is also what a plain file of that name gives, so the attributes of
      // the final path are checked after the loop.
      if (!::CreateDirectoryA(part.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        error = "Unable to create " + part + ": " + SystemMessage(::GetLastError());
        return false;
      }
    }
  }
  const DWORD attributes = ::GetFileAttributesA(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    // A link is never followed: its target is not the program's.
    error = folder + " is no folder of its own";
    return false;
  }
  const std::string sddl = SharedFolderAccess(sid);
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr)) {
    error = "access list " + sddl + ": " + SystemMessage(::GetLastError());
    return false;
  }
  PACL dacl = nullptr;
  BOOL present = FALSE, defaulted = FALSE;
  ::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
  // Set by name: Windows passes the inheritable entries on to what the folder holds.
  const DWORD code = ::SetNamedSecurityInfoA(const_cast<char*>(folder.c_str()), SE_FILE_OBJECT,
                                             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                             nullptr, nullptr, dacl, nullptr);
  ::LocalFree(sd);
  if (code != ERROR_SUCCESS) {
    error = "Unable to set the access of " + folder + ": " + SystemMessage(code);
    return false;
  }
  return true;
}

// Gives only the access list, in the same notation the functions above build; an empty text means
// it could not be read.
std::string FileAccessText(const std::string& path) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                              nullptr, &sd) != ERROR_SUCCESS) {
    return {};
  }
  char* text = nullptr;
  std::string result;
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorA(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                             nullptr)) {
    result = text;
    ::LocalFree(text);
  }
  ::LocalFree(sd);
  return result;
}

std::string OwnImage() {
  char own[MAX_PATH * 2] = "";
  const DWORD n = ::GetModuleFileNameA(nullptr, own, sizeof own);
  // A return value equal to the buffer size means the path was cut off. It is then given as empty,
  // which StopRunningCopies answers by doing nothing.
  return n > 0 && n < sizeof own ? std::string(own, n) : std::string();
}

StopResult StopRunningCopies(const std::string& window_class, const std::string& image, std::uint32_t command_id,
                             std::uint32_t timeout_ms) {
  Search search{&window_class, Lower(image), ::GetCurrentProcessId(), {}};
  StopResult result;
  if (search.image.empty()) return result;
  ::EnumWindows(&FindCopy, reinterpret_cast<LPARAM>(&search));
  result.found = static_cast<int>(search.found.size());

  std::vector<HANDLE> processes;
  for (const Running& r : search.found) {
    // Opened before the first command goes out, so the handle stays tied to this process even
    // after it ends. A process that cannot be opened is followed by its window alone.
    HANDLE p = ::OpenProcess(SYNCHRONIZE, FALSE, r.pid);
    if (p) processes.push_back(p);
  }
  const DWORD start = ::GetTickCount();
  constexpr DWORD kRepeatMs = 5000;
  // With a timeout of 12000 ms and a copy that stays busy, the command goes out at about 0, 5, 10
  // and 12 seconds; a timeout of 0 sends it once without waiting.
  for (;;) {
    // "Sair": the program ends at once between two requests; during one it refuses, so the
    // command is repeated until the request is done.
    int left = 0;
    for (const Running& r : search.found) {
      if (!::IsWindow(r.window)) continue;
      ++left;
      ::PostMessageA(r.window, WM_COMMAND, static_cast<WPARAM>(command_id), 0);
    }
    // A window disappears before its process has ended, so a live process alone keeps the loop
    // going.
    for (HANDLE p : processes) {
      if (::WaitForSingleObject(p, 0) == WAIT_TIMEOUT) left = std::max(left, 1);
    }
    if (left == 0) break;
    // Unsigned subtraction stays right when the tick counter wraps: a start of 4294967290 and a
    // present value of 10 give 16 ms.
    const DWORD spent = ::GetTickCount() - start;
    if (spent >= timeout_ms) break;
    const DWORD wait = std::min<DWORD>(kRepeatMs, timeout_ms - spent);
    // The wait on handles returns early once all processes have ended. Without handles nothing
    // signals the end, so the windows are looked at again after at most 200 ms.
    if (!processes.empty()) {
      ::WaitForMultipleObjects(static_cast<DWORD>(processes.size()), processes.data(), TRUE, wait);
    } else {
      ::Sleep(std::min<DWORD>(wait, 200));
    }
  }
  // How many copies still run: the windows still there, or the processes not yet ended.
  int still = 0;
  for (const Running& r : search.found) still += ::IsWindow(r.window) ? 1 : 0;
  int processes_left = 0;
  for (HANDLE p : processes) {
    if (::WaitForSingleObject(p, 0) == WAIT_TIMEOUT) ++processes_left;
    ::CloseHandle(p);
  }
  // The larger count, not the sum, because one copy can appear in both: a window and its live
  // process make 1, and so does a process still ending after its window has gone.
  result.left = std::max(still, processes_left);
  return result;
}

// Lists each other session once, however many copies run in it. An empty list can also mean that
// the process snapshot failed.
std::vector<unsigned long> SessionsRunning(const std::string& image) {
  std::vector<unsigned long> sessions;
  DWORD own_session = 0;
  ::ProcessIdToSessionId(::GetCurrentProcessId(), &own_session);
  const std::string wanted = Lower(image);
  const auto slash = wanted.find_last_of('\\');
  // The snapshot gives file names without folders, so "c:\app\travix.exe" is first compared as
  // "travix.exe".
  const std::string base = slash == std::string::npos ? wanted : wanted.substr(slash + 1);
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return sessions;
  PROCESSENTRY32 entry{};
  // Process32First fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32First(snapshot, &entry); more; more = ::Process32Next(snapshot, &entry)) {
    if (Lower(entry.szExeFile) != base) continue;
    DWORD session = 0;
    if (!::ProcessIdToSessionId(entry.th32ProcessID, &session) || session == own_session) continue;
    // The full path when it can be read; a process of another user may hide it, and is then
    // counted by its name.
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (process) {
      const std::string path = ProcessImage(process);
      ::CloseHandle(process);
      if (!path.empty() && Lower(path) != wanted) continue;
    }
    if (std::find(sessions.begin(), sessions.end(), session) == sessions.end()) sessions.push_back(session);
  }
  ::CloseHandle(snapshot);
  return sessions;
}

}  // namespace travix::platform

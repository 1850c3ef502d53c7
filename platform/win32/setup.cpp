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

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/setup.h"

namespace travix::platform {
namespace {

std::string SystemMessage(DWORD code) {
  char* text = nullptr;
  const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string s = n ? std::string(text, n) : "error " + std::to_string(code);
  if (text) ::LocalFree(text);
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// The grantee as a security identifier in text form; empty when it names no account.
std::string SidText(const std::string& grantee, std::string& error) {
  PSID sid = nullptr;
  std::vector<unsigned char> buf;
  if (grantee.size() > 2 && (grantee[0] == 'S' || grantee[0] == 's') && grantee[1] == '-') {
    if (!::ConvertStringSidToSidA(grantee.c_str(), &sid)) {
      error = "\"" + grantee + "\" is no security identifier: " + SystemMessage(::GetLastError());
      return {};
    }
  } else {
    DWORD sid_size = 0, domain_size = 0;
    SID_NAME_USE use{};
    ::LookupAccountNameA(nullptr, grantee.c_str(), nullptr, &sid_size, nullptr, &domain_size, &use);
    buf.resize(sid_size ? sid_size : 1);
    std::string domain(domain_size ? domain_size : 1, '\0');
    if (sid_size == 0 ||
        !::LookupAccountNameA(nullptr, grantee.c_str(), buf.data(), &sid_size, domain.data(), &domain_size, &use)) {
      error = "no account or group \"" + grantee + "\": " + SystemMessage(::GetLastError());
      return {};
    }
  }
  char* text = nullptr;
  const bool ok = ::ConvertSidToStringSidA(sid ? sid : buf.data(), &text) != 0;
  if (sid) ::LocalFree(sid);
  if (!ok) {
    error = "account \"" + grantee + "\": " + SystemMessage(::GetLastError());
    return {};
  }
  std::string result(text);
  ::LocalFree(text);
  return result;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string ProcessImage(HANDLE process) {
  char path[MAX_PATH * 2] = "";
  DWORD size = sizeof path;
  return ::QueryFullProcessImageNameA(process, 0, path, &size) ? std::string(path, size) : std::string();
}

struct Running {
  HWND window;
  DWORD pid;
};

struct Search {
  const std::string* window_class;
  std::string own_image;
  DWORD own_pid;
  std::vector<Running> found;
};

BOOL CALLBACK FindCopy(HWND hwnd, LPARAM lp) {
  auto& search = *reinterpret_cast<Search*>(lp);
  char cls[256] = "";
  ::GetClassNameA(hwnd, cls, sizeof cls);
  if (*search.window_class != cls) return TRUE;
  DWORD pid = 0;
  ::GetWindowThreadProcessId(hwnd, &pid);
  if (pid == search.own_pid) return TRUE;
  // Only copies of this executable: another program (a second installation under another name)
  // is left alone.
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process) {
    const std::string image = ProcessImage(process);
    ::CloseHandle(process);
    if (!image.empty() && !search.own_image.empty() && Lower(image) != search.own_image) return TRUE;
  }
  search.found.push_back({hwnd, pid});
  return TRUE;
}

}  // namespace

std::string RawCommandLine() { return ::GetCommandLineA(); }

std::string SharedFileAccess(const std::string& grantee, std::string& error) {
  const std::string sid = SidText(grantee, error);
  if (sid.empty()) return {};
  // 0x1301bf: read, write, execute and delete, the rights Windows calls "Modify".
  return "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1301bf;;;" + sid + ")";
}

NewFileResult CreateSharedFile(const std::string& path, const std::string& grantee, std::string& error) {
  const std::string sddl = SharedFileAccess(grantee, error);
  if (sddl.empty()) return NewFileResult::kError;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr)) {
    error = "access list " + sddl + ": " + SystemMessage(::GetLastError());
    return NewFileResult::kError;
  }
  // Created with its access list, so that it is never open to others, not even for a moment.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, sd, FALSE};
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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
  code = ::SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                 dacl, nullptr);
  ::LocalFree(sd);
  if (code != ERROR_SUCCESS) {
    ::DeleteFileA(path.c_str());
    error = "Unable to set the access of " + path + ": " + SystemMessage(code);
    return NewFileResult::kError;
  }
  return NewFileResult::kCreated;
}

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

int StopRunningCopies(const std::string& window_class, std::uint32_t command_id, std::uint32_t timeout_ms) {
  Search search{&window_class, {}, ::GetCurrentProcessId(), {}};
  char own[MAX_PATH * 2] = "";
  const DWORD n = ::GetModuleFileNameA(nullptr, own, sizeof own);
  if (n > 0 && n < sizeof own) search.own_image = Lower(std::string(own, n));
  ::EnumWindows(&FindCopy, reinterpret_cast<LPARAM>(&search));

  std::vector<HANDLE> processes;
  for (const Running& r : search.found) {
    HANDLE p = ::OpenProcess(SYNCHRONIZE, FALSE, r.pid);
    if (p) processes.push_back(p);
  }
  const DWORD start = ::GetTickCount();
  constexpr DWORD kRepeatMs = 5000;
  int left = 0;
  for (;;) {
    // "Sair": the program ends at once between two requests; during one it refuses, so the
    // command is repeated until the request is done.
    left = 0;
    for (const Running& r : search.found) {
      if (!::IsWindow(r.window)) continue;
      ++left;
      ::PostMessageA(r.window, WM_COMMAND, static_cast<WPARAM>(command_id), 0);
    }
    for (HANDLE p : processes) {
      if (::WaitForSingleObject(p, 0) == WAIT_TIMEOUT) left = std::max(left, 1);
    }
    if (left == 0) break;
    const DWORD spent = ::GetTickCount() - start;
    if (spent >= timeout_ms) break;
    const DWORD wait = std::min<DWORD>(kRepeatMs, timeout_ms - spent);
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
  return std::max(still, processes_left);
}

}  // namespace travix::platform

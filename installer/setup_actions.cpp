// SPDX-License-Identifier: Apache-2.0
// travix-setup.dll: the package's own custom actions, carried in the MSI (its Binary table) and
// never installed. They run in the installation before anything is changed:
//   CheckSettings  reads the settings properties as typed, refuses what the settings file could
//                  not hold, resolves GRUPO to an existing account, writes to the installer's log
//                  what is granted to whom, and hands the values to TRAVIX.exe /instalar-ini
//                  encoded (property TRAVIX_CONFIG)
//   CloseRunning   asks the running TRAVIX.exe of this installation folder to end between two
//                  requests (its main window's "Sair"), within a bound, and notes it
//                  (TRAVIX_REINICIAR) so that the program is started again when the files are in
//                  place. It never runs an installed executable: an old one may not know any
//                  argument.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <string>
#include <vector>

#include "app/frm_pbm.h"
#include "app/win/install_fields.h"
#include "platform/form.h"
#include "platform/setup.h"

namespace {

// Longer than a service call may take (25 s by default), so that a request under way is answered
// before the program ends.
constexpr std::uint32_t kStopTimeoutMs = 90000;
// What one command line can carry (CreateProcess takes 32767 characters).
constexpr std::size_t kMaxCommandLine = 32000;
constexpr const char* kUsersGroup = "S-1-5-32-545";

std::wstring Property(MSIHANDLE install, const wchar_t* name) {
  DWORD size = 0;
  wchar_t empty[1] = L"";
  if (::MsiGetPropertyW(install, name, empty, &size) != ERROR_MORE_DATA && size == 0) return {};
  std::wstring value(size + 1, L'\0');
  size = static_cast<DWORD>(value.size());
  if (::MsiGetPropertyW(install, name, value.data(), &size) != ERROR_SUCCESS) return {};
  value.resize(size);
  return value;
}

std::wstring Wide(const std::string& text, UINT code_page) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), w.data(), n);
  return w;
}

// A message of the installation: "travix: " + text.
void Message(MSIHANDLE install, INSTALLMESSAGE kind, const std::string& text) {
  const MSIHANDLE record = ::MsiCreateRecord(1);
  const std::wstring line = L"travix: " + Wide(text, 1252);
  ::MsiRecordSetStringW(record, 0, line.c_str());
  ::MsiProcessMessage(install, kind, record);
  ::MsiCloseHandle(record);
}

// A line in the installer's log.
void Log(MSIHANDLE install, const std::string& text) { Message(install, INSTALLMESSAGE_INFO, text); }

// The installation fails with this message (logged; shown when the installation has a user
// interface).
UINT Fail(MSIHANDLE install, const std::string& text) {
  Log(install, text);
  Message(install, static_cast<INSTALLMESSAGE>(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR), text);
  return ERROR_INSTALL_FAILURE;
}

// The value in Windows-1252, the settings file's code page; false when a character has no place in
// it (it would otherwise be replaced silently).
bool ToCp1252(const std::wstring& value, std::string& out) {
  out.clear();
  if (value.empty()) return true;
  BOOL used_default = FALSE;
  const int n = ::WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, value.data(), static_cast<int>(value.size()),
                                      nullptr, 0, nullptr, &used_default);
  if (n <= 0 || used_default) return false;
  out.resize(static_cast<std::size_t>(n));
  ::WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, value.data(), static_cast<int>(value.size()), out.data(), n,
                        nullptr, &used_default);
  // And back: a character that went to another one is no character of the code page either.
  return !used_default && Wide(out, 1252) == value;
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall CheckSettings(MSIHANDLE install) {
  const auto& fields = travix::InstallFields();
  std::vector<std::string> values(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string name = fields[i].name;
    const std::wstring wide = Property(install, Wide(name, 1252).c_str());
    if (!ToCp1252(wide, values[i])) {
      return Fail(install, name + " holds a character outside Windows-1252, which the settings file cannot hold: "
                              "nothing was installed");
    }
    if (const std::string problem = travix::ValueProblem(values[i]); !problem.empty()) {
      return Fail(install, name + " " + problem + ": nothing was installed");
    }
  }
  // GRUPO: an account that exists, and not one of the groups that hold every account unless the
  // administrator says so.
  std::string error;
  const std::string grantee = values[0].empty() ? kUsersGroup : values[0];
  const auto account = travix::platform::ResolveAccount(grantee, error);
  if (!account) return Fail(install, "GRUPO: " + error + ": nothing was installed");
  const bool broad_allowed = values[1] == "1";
  if (travix::platform::IsBroadGroup(account->sid) && !broad_allowed) {
    return Fail(install, "GRUPO " + account->name + " (" + account->sid +
                             ") holds every account of the machine; give GRUPO_AMPLO=1 to grant it all the same: "
                             "nothing was installed");
  }
  if (!values[1].empty() && values[1] != "1") return Fail(install, "GRUPO_AMPLO is 1 or empty: nothing was installed");
  values[0] = account->sid;
  const std::string encoded = travix::EncodeFields(values);
  if (encoded.size() > kMaxCommandLine) {
    return Fail(install, "the settings given are too long for one command line: nothing was installed");
  }
  Log(install, "GRUPO " + grantee + " is " + account->name + " (" + account->sid +
                   "): it is granted modify on the trace log folder LOGPBM (and its leftover folder), and on a new "
                   "settings file and its exchange folders; SYSTEM and the administrators full control; no one else" +
                   (travix::platform::IsBroadGroup(account->sid) ? " (a group of every account: GRUPO_AMPLO=1)" : ""));
  ::MsiSetPropertyW(install, L"TRAVIX_CONFIG", Wide(encoded, 1252).c_str());
  return ERROR_SUCCESS;
}

extern "C" __declspec(dllexport) UINT __stdcall CloseRunning(MSIHANDLE install) {
  std::string folder;
  if (!ToCp1252(Property(install, L"INSTALLDIR"), folder) || folder.empty()) {
    return Fail(install, "the installation folder is unknown");
  }
  if (folder.back() != '\\') folder += '\\';
  const std::string image = folder + "TRAVIX.exe";
  const auto result = travix::platform::StopRunningCopies(
      travix::kMainWindowClass, image, travix::platform::kFirstMenuItem + travix::TFrmPBM::Sair1, kStopTimeoutMs);
  if (result.found == 0) {
    Log(install, image + " does not run in this session");
  } else if (result.left > 0) {
    return Fail(install, image + " did not end within " + std::to_string(kStopTimeoutMs / 1000) +
                             " seconds (a request under way?): nothing was changed");
  } else {
    if (Property(install, L"REMOVE") == L"ALL") {
      Log(install, image + " ended between two requests");
    } else {
      Log(install, image + " ended between two requests; it is started again in this session when the files "
                           "are in place");
      ::MsiSetPropertyW(install, L"TRAVIX_REINICIAR", L"1");
    }
  }
  std::string sessions;
  for (const unsigned long s : travix::platform::SessionsRunning(image)) {
    sessions += (sessions.empty() ? "" : ", ") + std::to_string(s);
  }
  if (!sessions.empty()) {
    Log(install, image + " runs in session " + sessions +
                     ", which this installation cannot reach (it runs in another session, e.g. as the system "
                     "account): Windows replaces the file at the next restart (exit code 3010), and the program "
                     "starts again at the next logon");
  }
  return ERROR_SUCCESS;
}

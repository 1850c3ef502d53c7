// SPDX-License-Identifier: Apache-2.0
// What the Windows tests need of a Wine prefix that Wine's own tools do not do (its icacls and
// certutil are stubs that exit 0):
//   travix_wine_tool acl <file>        prints the file's access list (SDDL); exit 1 when unreadable
//   travix_wine_tool account <group>   prints the account the installer resolves GRUPO to
//                                      ("SID<TAB>name<TAB>broad|narrow"); exit 1 for no such account
//   travix_wine_tool sharedacl <group> prints the access lists the installer gives that group's
//                                      files and folders (Wine keeps no access lists, so those of
//                                      the files cannot be read back): the file's, then the
//                                      folder's; exit 1 for no such account
//   travix_wine_tool running <exe>     prints the process ids of the running copies of <exe> (a
//                                      full Windows path) in this Wine prefix; exit 1 when none
//   travix_wine_tool end <exe>         ends them (TerminateProcess); for a test's cleanup only
//   travix_wine_tool encode <values>   prints the installer's encoded fields of the values given
//                                      (one argument each, in the installer's field order)
//   travix_wine_tool addroot <ca.crt>  adds a CA certificate (PEM or DER) to the machine's trusted
//                                      roots, as "certutil -addstore -f Root ca.crt" does on Windows
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <tlhelp32.h>
#include <wincrypt.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/win/install_fields.h"
#include "platform/setup.h"

namespace {

int AddRoot(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.empty()) {
    std::fprintf(stderr, "addroot: cannot read %s\n", path);
    return 1;
  }
  std::vector<BYTE> der(file.begin(), file.end());
  if (file.find("-----BEGIN") != std::string::npos) {
    DWORD size = 0;
    if (!::CryptStringToBinaryA(file.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
      std::fprintf(stderr, "addroot: %s holds no certificate\n", path);
      return 1;
    }
    der.resize(size);
    ::CryptStringToBinaryA(file.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr);
    der.resize(size);
  }
  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, "ROOT");
  if (!store) {
    std::fprintf(stderr, "addroot: the machine's ROOT store cannot be opened (%lu)\n", ::GetLastError());
    return 1;
  }
  const bool ok = ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                                     static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                     nullptr) != 0;
  const DWORD error = ::GetLastError();
  ::CertCloseStore(store, 0);
  if (!ok) {
    std::fprintf(stderr, "addroot: the certificate was not added (%lu)\n", error);
    return 1;
  }
  return 0;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The processes of this prefix whose executable is `image`.
std::vector<DWORD> Copies(const std::string& image) {
  std::vector<DWORD> pids;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return pids;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32First(snapshot, &entry); more; more = ::Process32Next(snapshot, &entry)) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (!process) continue;
    char path[MAX_PATH * 2] = "";
    DWORD size = sizeof path;
    const bool ok = ::QueryFullProcessImageNameA(process, 0, path, &size) != 0;
    ::CloseHandle(process);
    if (ok && Lower(std::string(path, size)) == Lower(image)) pids.push_back(entry.th32ProcessID);
  }
  ::CloseHandle(snapshot);
  return pids;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "encode") {
    std::vector<std::string> values(argv + 2, argv + argc);
    std::puts(travix::EncodeFields(values).c_str());
    return 0;
  }
  const std::string command = argc == 3 ? argv[1] : "";
  if (command == "acl") {
    const std::string text = travix::platform::FileAccessText(argv[2]);
    if (text.empty()) return 1;
    std::puts(text.c_str());
    return 0;
  }
  if (command == "account" || command == "sharedacl") {
    std::string error;
    const auto account = travix::platform::ResolveAccount(argv[2], error);
    if (!account) {
      std::fprintf(stderr, "%s: %s\n", command.c_str(), error.c_str());
      return 1;
    }
    if (command == "account") {
      std::printf("%s\t%s\t%s\n", account->sid.c_str(), account->name.c_str(),
                  travix::platform::IsBroadGroup(account->sid) ? "broad" : "narrow");
    } else {
      std::printf("%s\n%s\n", travix::platform::SharedFileAccess(account->sid).c_str(),
                  travix::platform::SharedFolderAccess(account->sid).c_str());
    }
    return 0;
  }
  if (command == "running" || command == "end") {
    const auto pids = Copies(argv[2]);
    for (const DWORD pid : pids) {
      std::printf("%lu\n", static_cast<unsigned long>(pid));
      if (command != "end") continue;
      HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
      if (!process) continue;
      ::TerminateProcess(process, 1);
      ::WaitForSingleObject(process, 10000);
      ::CloseHandle(process);
    }
    return command == "end" || !pids.empty() ? 0 : 1;
  }
  if (command == "addroot") return AddRoot(argv[2]);
  std::fputs("usage: travix_wine_tool acl <file> | account <group> | sharedacl <group> | running <exe> | end <exe> | "
             "addroot <ca.crt> | encode <value>...\n", stderr);
  return 2;
}

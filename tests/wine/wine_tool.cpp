// SPDX-License-Identifier: Apache-2.0
// What the Windows tests need of a Wine prefix that Wine's own tools do not do (its icacls and
// certutil are stubs that exit 0):
//   travix_wine_tool acl <file>        prints the file's access list (SDDL); exit 1 when unreadable
//   travix_wine_tool sharedacl <group> prints the access list the installer gives a new settings
//                                      file for that group (Wine keeps no file access lists, so
//                                      the file's own cannot be read back); exit 1 for no such group
//   travix_wine_tool addroot <ca.crt>  adds a CA certificate (PEM or DER) to the machine's trusted
//                                      roots, as "certutil -addstore -f Root ca.crt" does on Windows
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc == 3 ? argv[1] : "";
  if (command == "acl") {
    const std::string text = travix::platform::FileAccessText(argv[2]);
    if (text.empty()) return 1;
    std::puts(text.c_str());
    return 0;
  }
  if (command == "sharedacl") {
    std::string error;
    const std::string text = travix::platform::SharedFileAccess(argv[2], error);
    if (text.empty()) {
      std::fprintf(stderr, "sharedacl: %s\n", error.c_str());
      return 1;
    }
    std::puts(text.c_str());
    return 0;
  }
  if (command == "addroot") return AddRoot(argv[2]);
  std::fputs("usage: travix_wine_tool acl <file> | sharedacl <group> | addroot <ca.crt>\n", stderr);
  return 2;
}

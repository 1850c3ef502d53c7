// SPDX-License-Identifier: Apache-2.0
// Certificate verification of the WinHTTP transport, against TLS peers outside Wine (openssl
// s_server, started by https_test.sh): a certificate from an authority the machine does not trust
// fails the call with a text that names the certificate; once the authority is in the machine's
// root store the call goes through, and a certificate for another host still fails.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "soap/soap_error.h"
#include "soap/transport.h"

namespace travix::soap {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The failure of a GET to `url`; fails the test when the call succeeds.
std::string Failure(const std::string& url) {
  HttpRequest request;
  request.method = HttpRequest::Method::kGet;
  request.url = url;
  try {
    MakeDefaultTransport()->Send(request, {});
  } catch (const SoapError& e) {
    EXPECT_EQ(e.kind(), SoapError::Kind::kTransport);
    // The staff's text names the certificate's fault as WinHTTP reports it; Wine reports only a
    // failed secure channel.
    const std::string staff = StaffMessage(e);
    EXPECT_TRUE(staff.starts_with("Certificado do servidor ") || staff == "Falha na conexao segura (TLS) com o servidor")
        << staff;
    return e.what();
  }
  ADD_FAILURE() << "the call to " << url << " succeeded";
  return {};
}

bool AddRootCertificate(const std::string& pem_file) {
  std::ifstream in(pem_file, std::ios::binary);
  std::stringstream pem;
  pem << in.rdbuf();
  const std::string text = pem.str();
  DWORD size = 0;
  if (!::CryptStringToBinaryA(text.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
    return false;
  }
  std::string der(size, '\0');
  if (!::CryptStringToBinaryA(text.c_str(), 0, CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()),
                              &size, nullptr, nullptr)) {
    return false;
  }
  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, "ROOT");
  if (!store) return false;
  const bool ok = ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                     size, CERT_STORE_ADD_REPLACE_EXISTING, nullptr) != 0;
  ::CertCloseStore(store, 0);
  return ok;
}

// Runs this executable again with one test: a root added to the store counts from the next
// process on (so under Wine; Windows takes it at once).
DWORD RunChild(const std::string& filter) {
  char self[MAX_PATH] = "";
  ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string command = std::string("\"") + self + "\" --gtest_filter=" + filter;
  ::SetEnvironmentVariableA("TRAVIX_HTTPS_CHILD", "1");
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return 98;
  ::WaitForSingleObject(pi.hProcess, 120000);
  DWORD code = 99;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return code;
}

class WinHttpCertificates : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Env("TRAVIX_HTTPS_GOOD_PORT").empty()) GTEST_SKIP() << "run by https_test.sh, which starts the peers";
  }
  std::string Url(const char* port_variable) { return "https://localhost:" + Env(port_variable) + "/"; }
};

TEST_F(WinHttpCertificates, AnUntrustedAuthorityFailsUntilTheMachineTrustsIt) {
  if (!Env("TRAVIX_HTTPS_CHILD").empty()) GTEST_SKIP() << "the parent's part";
  // Windows names the reason (12175 with its flags); Wine reports a secure channel error (12157).
  const std::string text = Failure(Url("TRAVIX_HTTPS_GOOD_PORT"));
  EXPECT_NE(text.find("certificate"), std::string::npos) << text;
  EXPECT_NE(text.find("https://localhost:"), std::string::npos) << text;
  ASSERT_TRUE(AddRootCertificate(Env("TRAVIX_HTTPS_CA")));
  EXPECT_EQ(RunChild("WinHttpCertificates.TrustedAuthority*"), 0u);
}

TEST_F(WinHttpCertificates, TrustedAuthorityStillNeedsTheRightHost) {
  if (Env("TRAVIX_HTTPS_CHILD").empty()) GTEST_SKIP() << "run by the other test once the root is in the store";
  HttpRequest request;
  request.method = HttpRequest::Method::kGet;
  request.url = Url("TRAVIX_HTTPS_GOOD_PORT");
  const HttpResponse answer = MakeDefaultTransport()->Send(request, {});
  EXPECT_EQ(answer.status, 200);
  const std::string text = Failure(Url("TRAVIX_HTTPS_WRONG_PORT"));
  EXPECT_NE(text.find("certificate"), std::string::npos) << text;
}

}  // namespace
}  // namespace travix::soap

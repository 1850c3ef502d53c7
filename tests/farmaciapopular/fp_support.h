// SPDX-License-Identifier: Apache-2.0
// What the network-00 tests share: a machine with a fixed clock (UTC-3) and the network-00 clients
// registered, a fake ServicoSolicitacaoWS on a loopback peer that answers each operation with an
// envelope written inline or with multi-reference values, and readers for what the peer received.
#pragma once

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "soap/loopback_peer.h"
#include "support/temp_root.h"
#include "support/texts.h"

namespace travix::testing {

inline constexpr const char* kServiceNs = "http://service.datasus.org/";
inline constexpr const char* kSection = "Farmacia Popular";
inline constexpr const char* kServicePath = "/farmaciapopular/services/ServicoSolicitacaoWS";
// The configured credentials; the password is easy to find wherever it might leak.
inline constexpr const char* kUser = "farmacia-0001";
inline constexpr const char* kPassword = "Xyzzy-S3nh@&<7>";
inline constexpr const char* kPasswordMark = "Xyzzy";

// A platform whose clock stands at 14/03/2024 10:15:02, three hours behind UTC, with Brazilian
// regional settings; it records the pauses asked for.
class FixedClock : public platform::PlatformWrapper {
 public:
  explicit FixedClock(platform::Platform& target);
  ~FixedClock() override;
  platform::LocalTime Now() override;
  platform::RegionalSettings Regional() override { return {}; }
  void Sleep(std::uint32_t ms) override;
  std::vector<std::uint32_t> sleeps;
};

// An answer object of the fake service: leaf values by element name (Windows-1252 texts, numbers
// as the service writes them) and arrays of objects.
struct Obj {
  std::string type;
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<std::pair<std::string, std::vector<Obj>>> arrays;
};

enum class Form { kInline, kMultiRef };

// The answer envelope of `operation` returning `result`.
std::string AnswerEnvelope(const std::string& operation, const Obj& result, Form form);
// A SOAP fault envelope with this (Windows-1252) fault string.
std::string FaultEnvelope(const std::string& fault_string);

// The fake service: answers each operation with the envelope set for it, and anything else with a
// fault. Plain HTTP, or HTTPS with a certificate and key.
class FakeService {
 public:
  FakeService();
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
  FakeService(const std::string& cert_file, const std::string& key_file);
#endif
  void Set(const std::string& operation, std::string envelope, int status = 200);
  // The base URL to configure ("http://127.0.0.1:<port>/").
  std::string BaseUrl() const { return peer_->Url("/"); }
  std::vector<ReceivedRequest> Requests() const { return peer_->Requests(); }

 private:
  LoopbackPeer::Handler Handler();
  mutable std::mutex mutex_;
  std::map<std::string, std::pair<int, std::string>> answers_;
  std::unique_ptr<LoopbackPeer> peer_;
};

// A received rpc call, read back.
struct ReceivedCall {
  std::string operation;  // "{namespace}name" of the body's operation element
  // Every value under in0 and in1, in document order, as "path|type" for compound values (arrays
  // add "|arrayType") and "path|type|text" for leaves; types and array types are resolved, with
  // "fp:" standing for the service namespace and "xsd:" for XML Schema. Texts stay UTF-8.
  std::vector<std::string> in0, in1;
};
ReceivedCall ReadCall(const std::string& envelope);

// The lines of a MedicamentoDTO at `path` as ReadCall lists them: every field in order, with the
// given values and the empty defaults ("" and "0") for the rest.
std::vector<std::string> MedicineLines(const std::string& path, const std::map<std::string, std::string>& values);

// A machine with travix's configuration loaded and the network-00 clients registered.
class FarmaciaPopularTest : public ::testing::Test {
 protected:
  FarmaciaPopularTest();
  ~FarmaciaPopularTest() override;

  void SetSetting(const std::string& section, const std::string& key, const std::string& value);
  // Points network 00 at a service and sets the credentials and the layout version.
  void Configure(const std::string& base_url, const std::string& version = "002");
  // Drops the request (lines joined with CR LF) and runs one cycle. Returns the response file's
  // content, empty when none was written.
  std::string Serve(const std::vector<std::string>& request);
  std::vector<std::string> ResponseLines(const std::vector<std::string>& request);
  std::string Ini() const;
  std::string TraceLog() const;
  std::string StatusText() const;  // the status lines of the last cycle, joined with "\n"
  // The keys of the INI section, in file order.
  std::vector<std::string> SectionKeys(const std::string& section) const;

  TempRoot root;
  FixedClock clock{root.platform()};
};

}  // namespace travix::testing

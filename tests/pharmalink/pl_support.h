// SPDX-License-Identifier: Apache-2.0
// What the network-05 tests share: a machine with travix's configuration loaded and the
// network-05 client registered, and a fake concentrator on a loopback peer that reads each
// document/literal call back (operation, namespace, SOAPAction, every argument) and answers with
// the answer document scripted for its operation.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "soap/loopback_peer.h"
#include "support/temp_root.h"
#include "support/texts.h"

namespace travix::testing {

inline constexpr const char* kNs = "http://tempuri.org/";
inline constexpr const char* kSection = "PharmaLink";
inline constexpr const char* kServicePath = "/concentrador/concentrador.asmx";

// A document/literal call as the peer received it; texts in Windows-1252.
struct LiteralCall {
  std::string ns;         // namespace of the operation element
  std::string operation;  // its local name
  std::string soap_action;
  std::string path;
  std::vector<std::pair<std::string, std::string>> args;  // child elements in order: name, text
  // The argument's text; a test failure when there is no such argument.
  std::string Arg(const std::string& name) const;
};
LiteralCall ReadLiteralCall(const ReceivedRequest& request);

// The envelope of `operation` returning `result` (a Windows-1252 text, escaped here).
std::string ResultEnvelope(const std::string& operation, const std::string& result);
// The envelope of `operation` with no Result element (the service returned a null string).
std::string NullResultEnvelope(const std::string& operation);
// A SOAP fault envelope with this (Windows-1252) fault string.
std::string FaultEnvelope(const std::string& fault_string);

// The fake concentrator: answers each operation with what is set for it (by default a fault),
// GET requests with the WSDL (its address pointing back at the peer) when `serve_wsdl` is set.
// Plain HTTP, or HTTPS with a certificate and key.
class FakeConcentrador {
 public:
  FakeConcentrador();
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
  FakeConcentrador(const std::string& cert_file, const std::string& key_file);
#endif
  // The answer document (or any result text) of an operation, sent inside its Result element.
  void SetResult(const std::string& operation, std::string result);
  // A whole envelope (and status) as the answer of an operation.
  void SetEnvelope(const std::string& operation, std::string envelope, int status = 200);
  // The base URL to configure ("http://127.0.0.1:<port>/").
  std::string BaseUrl() const { return peer_->Url("/"); }
  std::string Url(const std::string& path) const { return peer_->Url(path); }
  int port() const { return peer_->port(); }
  std::vector<ReceivedRequest> Requests() const { return peer_->Requests(); }
  // The POST requests read back.
  std::vector<LiteralCall> Calls() const;
  bool serve_wsdl = false;

 private:
  LoopbackPeer::Handler Handler();
  mutable std::mutex mutex_;
  std::map<std::string, std::pair<int, std::string>> answers_;
  std::unique_ptr<LoopbackPeer> peer_;
};

// A controlled clock (14/12/2026 10:15:02, Brazilian regional settings) that records the pauses
// asked for.
class RecordingClock : public ControlledPlatform {
 public:
  explicit RecordingClock(platform::Platform& target) : ControlledPlatform(target) { SetNow(2026, 12, 14, 10, 15, 2); }
  void Sleep(std::uint32_t ms) override {
    sleeps.push_back(ms);
    target_.Sleep(ms);
  }
  std::vector<std::uint32_t> sleeps;
};

// A machine with travix's configuration loaded, tracing on, and the network-05 client registered.
class PharmaLinkTest : public ::testing::Test {
 protected:
  PharmaLinkTest();
  ~PharmaLinkTest() override;

  void SetSetting(const std::string& section, const std::string& key, const std::string& value);
  // Points network 05 straight at a service base URL.
  void Configure(const std::string& base_url);
  // Drops the request (lines joined with CR LF) and runs one cycle. Returns the response file's
  // content, empty when none was written.
  std::string Serve(const std::vector<std::string>& request);
  std::vector<std::string> ResponseLines(const std::vector<std::string>& request);
  std::string Ini() const;
  std::string TraceLog() const;
  std::string StatusText() const;  // the status lines of the last cycle, each followed by "\n"
  std::vector<std::string> SectionKeys(const std::string& section) const;

  TempRoot root;
  RecordingClock clock{root.platform()};
};

// The request's value of `key` in the response lines; "(none)" when it has no such line.
std::string ValueOf(const std::vector<std::string>& lines, const std::string& key);
bool Contains(const std::string& text, const std::string& part);

}  // namespace travix::testing

// SPDX-License-Identifier: Apache-2.0
// A configured machine root with fake clients registered for network 00 (both versions) and 05,
// and helpers to drop requests and run cycles, for the request cycle's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "exchange/config.h"
#include "exchange/cycle.h"
#include "exchange/dispatch.h"
#include "exchange/result.h"
#include "exchange/status.h"
#include "support/fake_client.h"
#include "support/temp_root.h"

namespace travix::testing {

// Forgets what one test's cycles left behind: the cycle's state, a pending response, the exchange
// record and the status lines.
inline void ResetCycleState() {
  Cycle() = CycleState{};
  ResponseWritten() = false;
  ForgetPendingResponse();
  ClearLayout(LayOutRec());
  ClearStatus();
}

class CycleFixture : public ::testing::Test {
 protected:
  CycleFixture() : sys_(root_.platform()) { sys_.SetNow(2026, 12, 14, 10, 15, 2); }

  void SetUp() override {
    ResetCycleState();
    LoadConfiguration();
    RegisterClient(TCodigodaRede::cdr00, TVersao::ver001, &v001_);
    RegisterClient(TCodigodaRede::cdr00, TVersao::ver002, &v002_);
    RegisterClient(TCodigodaRede::cdr05, std::nullopt, &pl_);
  }
  void TearDown() override {
    RegisterClient(TCodigodaRede::cdr00, TVersao::ver001, nullptr);
    RegisterClient(TCodigodaRede::cdr00, TVersao::ver002, nullptr);
    RegisterClient(TCodigodaRede::cdr05, std::nullopt, nullptr);
  }

  void Request(const std::string& content, const std::string& name = "intpos.001") {
    root_.Write(Config().request_folder + name, content);
  }
  void Tick() { RunCycle(host_); }
  std::string Response(const std::string& name = "intpos.001") { return root_.Read(Config().response_folder + name); }
  bool HasResponse(const std::string& name = "intpos.001") { return root_.Exists(Config().response_folder + name); }
  std::string Ini() { return root_.Read(Config().ini_file); }
  std::string Log() { return root_.Read(Config().log_file); }
  std::vector<std::string> StatusLines() { return {Status().Lines().begin(), Status().Lines().end()}; }
  void SetIni(const std::string& section, const std::string& key, const std::string& value) {
    ASSERT_TRUE(sys_.IniWrite(Config().ini_file, section, key, value));
  }

  TempRoot root_;
  ControlledPlatform sys_;
  CycleHost host_;
  FakeClient v001_{"001"}, v002_{"002"}, pl_{"05"};
};

}  // namespace travix::testing

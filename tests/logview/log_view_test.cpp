// SPDX-License-Identifier: Apache-2.0
// What the log tells of a response's fate, and the log's hard cases, written by the real writer
// through the real cycle (fake network clients): a response that waited, one nobody collected, a
// request travix was stopped in the middle of, an entry cut at its size bound, a log that ends
// inside an entry, a run that went past midnight, and reading in pieces.

#include <gtest/gtest.h>

#include <fstream>

#include "exchange/leftover.h"
#include "exchange/trace.h"
#include "logview/trace_reader.h"
#include "support/cycle_fixture.h"
#include "support/log_run.h"

namespace travix {
namespace {

using testing::CycleFixture;
using testing::LogRun;
using testing::RowOf;

class LogLifecycle : public CycleFixture {
 public:
  // For the cases' steps.
  using CycleFixture::Request;
  using CycleFixture::root_;
  using CycleFixture::Tick;

 protected:
  void SetUp() override {
    CycleFixture::SetUp();
    Config().settle_ms = 0;
  }

 public:
  // A request served up to its claim only: travix was stopped while it was being served.
  void ClaimOnly(const std::string& content) {
    Request(content);
    ASSERT_TRUE(CheckRequestFile());
    Cycle().current_request.clear();
  }
  // What the next start does with the files left in the exchange folders.
  void Restart() {
    KeepLeftovers(Config().request_folder, "intpos*.*", "Envio");
    KeepLeftovers(Config().response_folder, "intpos*.*", "Resposta");
  }
  void Collect() { root_.platform().RemoveFile(Config().response_folder + "intpos.001"); }

 protected:
  std::string Json(int number) {
    const LogRun run = testing::RunLog({"--json"});
    for (const auto& line : run.Lines()) {
      if (line.find("\"id\":\"20261214-" + std::to_string(number) + "\"") != std::string::npos) return line;
    }
    return {};
  }
};

TEST_F(LogLifecycle, WhatBecameOfEachResponse) {
  const struct {
    const char* what;
    std::function<void(LogLifecycle&)> run;  // serves request number N (and whatever follows it)
    const char* response;
    bool request_left;
  } cases[] = {
      {"published and collected",
       [](LogLifecycle& t) {
         t.Request("000-000=00\r\n000-001=AUT\r\n");
         t.Tick();
         t.Collect();
       },
       "published", false},
      {"waited behind the last response, published at a later tick",
       [](LogLifecycle& t) {
         t.root_.Write(Config().response_folder + "intpos.001", "old");
         std::ifstream held(t.root_.Native(Config().response_folder + "intpos.001"), std::ios::binary);
         t.Request("000-000=05\r\n000-001=ELE\r\n");
         t.Tick();
         held.close();
         t.Tick();
         t.Collect();
       },
       "published-late", false},
      {"travix stopped mid-request",
       [](LogLifecycle& t) {
         t.ClaimOnly("000-000=00\r\n000-001=CNF\r\n");
         t.Restart();
       },
       "not-written", true},
      {"refused: network without a client",
       [](LogLifecycle& t) {
         t.Request("000-000=99\r\n000-001=AUT\r\n");
         t.Tick();
         t.Restart();  // the request left as its claimed file is kept at the next start
       },
       "not-written", true},
      {"never collected: kept as a leftover at the next start",
       [](LogLifecycle& t) {
         t.Request("000-000=05\r\n000-001=AUT\r\n");
         t.Tick();
         t.Restart();
       },
       "leftover", false},
  };
  for (const auto& c : cases) c.run(*this);
  const LogRun table = testing::RunLog({});
  ASSERT_EQ(table.status, 0) << table.err;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::string id = "20261214-" + std::to_string(i + 1);
    const std::string row = RowOf(table, id);
    EXPECT_NE(row.find(std::string("  ") + c.response), std::string::npos) << c.what << ": " << row << "\n" << table.out;
    const std::string json = Json(static_cast<int>(i + 1));
    EXPECT_NE(json.find(std::string("\"response\":\"") + c.response + "\""), std::string::npos) << c.what << ": " << json;
    EXPECT_NE(json.find(std::string("\"request_left\":") + (c.request_left ? "true" : "false")), std::string::npos)
        << c.what << ": " << json;
  }
  EXPECT_EQ(table.Lines().size(), std::size(cases) + 3) << table.out;
  // The exchange view says where the leftover went.
  const LogRun show = testing::RunLog({"show", "20261214-5"});
  EXPECT_NE(show.out.find("SOBRA-AP: ("), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("Note    response not collected"), std::string::npos) << show.out;
}

TEST_F(LogLifecycle, CutEntriesUnfinishedEntriesAndTheLogUnchanged) {
  // An answer far beyond the log's bound: its entry is cut, the request still read whole.
  Request("000-000=05\r\n000-001=AUT\r\n");
  ASSERT_TRUE(CheckRequestFile());
  TraceLine(std::string(trace_format::kAnswerEntry) + "\r\n<r>" + std::string(kTraceEntryLimit + 500, 'x') + "</r>");
  DispatchSend();
  DispatchResponse(Config().response_folder + Cycle().current_request);
  Cycle().current_request.clear();
  Collect();
  // The next request's entry is being written as the log is read: its last line has no end yet.
  Request("000-000=00\r\n000-001=AUT\r\n");
  Tick();
  const std::string log_path = root_.Native(Config().log_file);
  {
    std::ofstream log(log_path, std::ios::binary | std::ios::app);
    log << "[14/12/2026 10:15:02] SOLICITA-AP: (10:15:02) c:\\plandor\\travix\\Req\\intpos.001\r\n   000-000=05&000-0";
  }
  const std::string before = Log();

  const LogRun table = testing::RunLog({});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(RowOf(table, "20261214-1").find("published+cut"), std::string::npos) << table.out;
  EXPECT_NE(RowOf(table, "20261214-2").find("APROVADO"), std::string::npos) << table.out;
  EXPECT_NE(RowOf(table, "20261214-3").find(" 05  "), std::string::npos) << table.out;
  EXPECT_NE(Json(1).find("\"cut\":true"), std::string::npos);
  const LogRun cut = testing::RunLog({"show", "20261214-1"});
  EXPECT_NE(cut.out.find("caracteres omitidos]\n    (this entry was cut at the log's size bound)"), std::string::npos);
  const LogRun unfinished = testing::RunLog({"show", "20261214-3"});
  EXPECT_NE(unfinished.out.find("(the log ends inside this entry: it was being written)"), std::string::npos)
      << unfinished.out;
  // Read, never changed.
  EXPECT_EQ(Log(), before);
}

TEST_F(LogLifecycle, ARunPastMidnightKeepsItsStartDaysFile) {
  sys_.SetNow(2026, 12, 13, 23, 59, 58);
  LoadConfiguration();
  Config().settle_ms = 0;
  Request("000-000=00\r\n000-001=AUT\r\n");
  Tick();
  Collect();
  sys_.SetNow(2026, 12, 14, 0, 0, 3);  // the same run: its log is still the 13th's
  Request("000-000=05\r\n000-001=ELE\r\n");
  Tick();
  ASSERT_NE(Config().log_file.find("20261213-"), std::string::npos);
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> ids;
  } cases[] = {
      {{"--date", "2026-12-14"}, {"20261213-2"}},
      {{"--date", "20261213"}, {"20261213-1"}},
      {{"--file", Config().log_file}, {"20261213-1", "20261213-2"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    const LogRun run = testing::RunLog(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> ids;
    for (const auto& line : run.Lines()) {
      const auto at = line.find("\"id\":\"") + 6;
      ids.push_back(line.substr(at, line.find('"', at) - at));
    }
    EXPECT_EQ(ids, c.ids) << c.args.front() << " " << c.args.back();
  }
  const LogRun show = testing::RunLog({"show", "20261213-2"});
  EXPECT_NE(show.out.find("Request 20261213-2  14/12/2026 00:00:03  network 05  function ELE"), std::string::npos)
      << show.out;
}

TEST_F(LogLifecycle, PiecesOfAnySizeReadTheSameEntries) {
  for (const char* request : {"000-000=00\r\n000-001=AUT\r\n090-003=x\r\n", "000-000=05\r\n000-001=ELE\r\n"}) {
    Request(request);
    Tick();
    Collect();
  }
  const auto read = [&](std::size_t piece) {
    logview::EntryReader reader(Config().log_file, piece);
    std::vector<std::string> entries;
    while (auto e = reader.Next()) {
      std::string all = e->stamp + "|" + e->text;
      for (const auto& line : e->more) all += "|" + line;
      entries.push_back(all);
    }
    return entries;
  };
  const auto whole = read(std::size_t{1} << 20);
  ASSERT_EQ(whole.size(), 4u);
  for (std::size_t piece : {1, 2, 3, 7, 64}) EXPECT_EQ(read(piece), whole) << piece;
}

// A log of an earlier version: lines ended by LF alone (a copy through a Unix tool), an answer
// whose line breaks were written as they came, a line before the first stamp.
TEST_F(LogLifecycle, OlderLogsAreReadAsFarAsTheyGo) {
  const std::string old_log = Config().log_file.substr(0, Config().log_file.find_last_of('\\') + 1) +
                              "20261201-TRAVIX.LOG";
  root_.Write(old_log,
              "log aberto\n"
              "[01/12/2026 09:00:00] SOLICITA-AP: (09:00:00) c:\\plandor\\travix\\Req\\intpos.001\n"
              "   000-000=05&000-001=ELE&\n"
              "[01/12/2026 09:00:01] SOLICITA-WS: \n   <a>x</a>\n"
              "[01/12/2026 09:00:03] RESPOSTA-WS: \n<resposta>\n<status>00</status>\n</resposta>\n"
              "[01/12/2026 09:00:03] RESPOSTA-AP: (09:00:03) c:\\plandor\\travix\\Resp\\intpos.001\n"
              "   000-000=05&000-001=ELE&009-000=00&030-000=Portador elegivel&\n\n");
  const LogRun list = testing::RunLog({"--date", "2026-12-01", "--json"});
  ASSERT_EQ(list.Lines().size(), 1u) << list.out << list.err;
  for (const char* part : {"\"id\":\"20261201-1\"", "\"code\":\"00\"", "\"message\":\"Portador elegivel\"",
                           "\"call_seconds\":2", "\"response\":\"published\""}) {
    EXPECT_NE(list.out.find(part), std::string::npos) << part << "\n" << list.out;
  }
  const LogRun show = testing::RunLog({"show", "20261201-1"});
  EXPECT_NE(show.out.find("09:00:03 +3s  RESPOSTA-WS: \n    <resposta>\n    <status>00</status>\n    </resposta>\n"),
            std::string::npos)
      << show.out;
}

TEST(LogExchangeLines, AnAmpersandInsideAValueStaysInIt) {
  const struct {
    std::string traced;
    std::vector<std::string> lines;
  } cases[] = {
      {"000-000=00&000-001=AUT&", {"000-000=00", "000-001=AUT"}},
      {"030-000=Ana & Bia&902-001=1&", {"030-000=Ana & Bia", "902-001=1"}},
      {"; comentario&000-000=05&", {"; comentario", "000-000=05"}},
      {"906-001=A&B&&000-000=05", {"906-001=A&B", "", "000-000=05"}},
      {"", {}},
      {"000-000=05&000-0", {"000-000=05", "000-0"}},  // the end of an entry still being written
  };
  for (const auto& c : cases) EXPECT_EQ(logview::ExchangeLines(c.traced), c.lines) << c.traced;
}

TEST(LogPrettyXml, ElementsOneALineAndEscapedPayloadsUnpacked) {
  EXPECT_EQ(logview::PrettyXml("<a><b>1</b><c>&lt;d&gt;2&lt;/d&gt;</c><e/></a>", 0),
            "<a>\n  <b>1</b>\n  <c>\n    <d>2</d>\n  </c>\n  <e/>\n</a>\n");
  // Cut XML is shown as far as it goes.
  EXPECT_EQ(logview::PrettyXml("<a><b>1</b><c", 2), "  <a>\n    <b>1</b>\n    <c\n");
}

}  // namespace
}  // namespace travix

// SPDX-License-Identifier: Apache-2.0
// What the log tells of a response's fate, and the log's hard cases, written by the real writer
// through the real cycle (fake network clients): a response that waited, one nobody collected, a
// request travix was stopped in the middle of, an entry cut at its size bound, a log that ends
// inside an entry, a run that went past midnight, and reading in pieces.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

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
  using CycleFixture::sys_;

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
  static std::string NativeLog() { return platform::Current().NativePath(Config().log_file); }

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
         t.Collect();  // the point of sale takes the response it held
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

// Whatever a value holds, the log frames it: read back, each entry is the text that was traced, and
// nothing in a value begins an entry of its own.
TEST_F(LogLifecycle, AValueReadsBackAsItCameAndNeverBeginsAnEntry) {
  const std::vector<std::string> texts = {
      "RESPOSTA-WS: \r\n   Erro\nno\rservidor",
      "RESPOSTA-WS: \r\n<r>a</r>\r\n[14/12/2026 10:15:02] RESPOSTA-AP: (10:15:02) c:\\x\\intpos.001\r\n   009-000=00&",
      "RESPOSTA-WS: \r\n\xB6[14/12/2026 10:15:02] x \xB6n \xB6\xB6 \xB6",
      "RESPOSTA-WS: \r\n[\r\n[[\r\n \r\n[14/12/2026 10:15:02] SOLICITA-AP: (10:15:02) c:\\x\\intpos.001",
      "[FNCENVIAR]: \n[14/12/2026 10:15:02] SOLICITA-AP: (10:15:02) c:\\x\\intpos.001\r",
  };
  for (const auto& text : texts) TraceLine(text);
  logview::EntryReader reader(Config().log_file);
  std::vector<std::string> read;
  while (auto e = reader.Next()) {
    std::string all = e->text;
    for (const auto& line : e->more) all += "\r\n" + line;
    read.push_back(all);
  }
  EXPECT_EQ(read, texts);
  // A person reading the file finds no forged stamp at the start of a line either.
  const std::string log = Log();
  std::size_t stamps = 0;
  for (std::size_t at = 0; (at = log.find("\n[", at)) != std::string::npos; ++at) ++stamps;
  EXPECT_EQ(stamps + 1, texts.size()) << log;
}

// A failed append leaves nothing of its entry: the file is cut back, the entry kept and written,
// whole and after a line that tells of the gap, once the log takes entries again. Where the cut
// itself fails, the part left ends on a line of its own and the reader passes over it. Either way
// every request is read once, with its own code.
TEST_F(LogLifecycle, AFailedAppendLeavesNoPartOfAnEntry) {
  struct Case {
    const char* what;
    std::function<void(LogLifecycle&, const std::function<void()>&)> failing;  // runs the step with appends failing
    const char* gap;
  };
  const std::vector<Case> cases = {
#ifndef _WIN32
      {"the file system is full: the write falls short and is cut back",
       [](LogLifecycle&, const std::function<void()>& step) {
         struct rlimit before {};
         ::getrlimit(RLIMIT_FSIZE, &before);
         const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
         struct stat st {};
         ::stat(LogLifecycle::NativeLog().c_str(), &st);
         const struct rlimit tight = {static_cast<rlim_t>(st.st_size + 40), before.rlim_max};
         ::setrlimit(RLIMIT_FSIZE, &tight);
         step();
         ::setrlimit(RLIMIT_FSIZE, &before);
         ::signal(SIGXFSZ, old_handler);
       },
       "] LOG: 2 entrada(s) gravada(s) com atraso (falha na gravacao)\r\n"},
#endif
      {"the write falls short and the file cannot be cut back",
       [](LogLifecycle& t, const std::function<void()>& step) {
         struct Torn : platform::PlatformWrapper {
           using PlatformWrapper::PlatformWrapper;
           platform::OpenResult OpenLog(const std::string& p, std::unique_ptr<platform::LogFile>& f) override {
             const platform::OpenResult r = target_.OpenLog(p, f);
             if (r == platform::OpenResult::kOk) f = std::make_unique<Half>(std::move(f), &first);
             return r;
           }
           bool first = true;
           struct Half : platform::LogFile {
             Half(std::unique_ptr<platform::LogFile> f, bool* t) : file(std::move(f)), tore(t) {}
             // The first append falls short and cannot be cut back; the rest go in.
             platform::AppendResult Append(const std::string& d) override {
               if (!*tore) return file->Append(d);
               *tore = false;
               file->Append(d.substr(0, d.size() / 2));
               return platform::AppendResult::kTorn;
             }
             bool Current() override { return false; }
             std::unique_ptr<platform::LogFile> file;
             bool* tore;
           };
         } torn(t.sys_);
         platform::SetCurrent(&torn);
         step();
         platform::SetCurrent(&t.sys_);
       },
       "] LOG: 1 entrada(s) gravada(s) com atraso (falha na gravacao); a entrada anterior ficou incompleta\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(root_.Native(Config().log_file));
    Request("000-000=00\r\n000-001=AUT\r\n090-000=A\r\n");
    Tick();
    Collect();
    v002_.answer_code = "51";
    c.failing(*this, [&] {
      Request("000-000=00\r\n000-001=CNF\r\n090-000=B\r\n");
      Tick();
      Collect();
    });
    v002_.answer_code = "00";
    Request("000-000=05\r\n000-001=ELE\r\n090-000=C\r\n");
    Tick();
    Collect();
    const std::string log = Log();
    EXPECT_NE(log.find(c.gap), std::string::npos) << log;
    // Every line is a whole line of an entry: a stamp, a continuation, or the empty line after one.
    std::vector<std::string> requests;
    ASSERT_TRUE(logview::ReadRequests(Config().log_file, "20261214", [](int) { return false; },
                                      [&](logview::Request&& r) {
                                        requests.push_back(r.function + " " + r.code + " " + logview::StateName(r.state));
                                        return true;
                                      }));
    EXPECT_EQ(requests, (std::vector<std::string>{"AUT 00 published", "CNF 51 published", "ELE 00 published"})) << log;
  }
}

// The reader over files it must not trust: it never follows a link, never waits on a pipe, keeps
// no more of an endless line than travix ever writes in one, and changes nothing.
TEST_F(LogLifecycle, TheReaderOpensOnlyRegularFilesAndBoundsWhatItKeeps) {
#ifdef _WIN32
  GTEST_SKIP() << "links and named pipes are made on Linux";
#else
  const std::string folder = Config().log_file.substr(0, Config().log_file.find_last_of('\\') + 1);
  root_.Write("c:\\secret.txt", "[01/12/2026 09:00:00] SOLICITA-AP: (09:00:00) c:\\segredo\r\n");
  std::filesystem::create_symlink(root_.Native("c:\\secret.txt"), root_.Native(folder + "20261201-TRAVIX.LOG"));
  ASSERT_EQ(::mkfifo(root_.Native(folder + "20261202-TRAVIX.LOG").c_str(), 0600), 0);
  for (const char* day : {"2026-12-01", "2026-12-02"}) {
    const LogRun run = testing::RunLog({"--date", day, "--json"});
    EXPECT_EQ(run.out.find("segredo"), std::string::npos) << day << run.out;
    EXPECT_TRUE(run.Lines().empty()) << day << run.out;
  }
  for (const char* name : {"20261201-TRAVIX.LOG", "20261202-TRAVIX.LOG"}) {
    const LogRun run = testing::RunLog({"--file", folder + name});
    EXPECT_NE(run.status, 0) << name;
  }
  // A line of 24 MB without a line end: what is kept of it stays within the bound.
  const std::string huge = folder + "20261203-TRAVIX.LOG";
  {
    std::ofstream out(root_.Native(huge), std::ios::binary);
    out << "[03/12/2026 09:00:00] RESPOSTA-WS: \r\n";
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 24; ++i) out << chunk;
    out << "\r\n[03/12/2026 09:00:01] depois\r\n";
  }
  logview::EntryReader reader(huge);
  const auto first = reader.Next();
  ASSERT_TRUE(first);
  ASSERT_EQ(first->more.size(), 1u);
  EXPECT_LE(first->more[0].size(), 2 * kTraceEntryLimit + 256);
  EXPECT_TRUE(first->cut);
  const auto second = reader.Next();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->text, "depois");
#endif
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

// However deep an answer nests, and however often its payload is escaped inside itself, what show
// prints stays within a small multiple of the answer.
TEST(LogPrettyXml, DeepNestingStaysBounded) {
  const auto nested = [](int depth, const std::string& open, const std::string& close) {
    std::string xml;
    for (int i = 0; i < depth; ++i) xml += open;
    xml += "x";
    for (int i = 0; i < depth; ++i) xml += close;
    return xml;
  };
  std::string escaped = "<d>x</d>";
  for (int i = 0; i < 40; ++i) {
    std::string next;
    for (char c : escaped) next += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
    escaped = "<e>" + next + "</e>";
  }
  for (const std::string& xml : {nested(5000, "<a>", "</a>"), nested(2000, "<ns:element>", "</ns:element>"), escaped}) {
    const std::string shown = logview::PrettyXml(xml, 4);
    EXPECT_LE(shown.size(), 16 * xml.size()) << xml.substr(0, 40);
    EXPECT_NE(shown.find('x'), std::string::npos);
  }
}

// The JSON escapes the C1 control characters, which the table shows as "?".
TEST_F(LogLifecycle, JsonEscapesC1Controls) {
  v002_.answer_message = "Erro\x81\x8D\x8F\x90\x9D fim";
  Request("000-000=00\r\n000-001=AUT\r\n");
  Tick();
  const std::string json = Json(1);
  EXPECT_NE(json.find("Erro\\u0081\\u008d\\u008f\\u0090\\u009d fim"), std::string::npos) << json;
  for (unsigned char c = 0x80; c <= 0x9F; ++c) {
    EXPECT_EQ(json.find(std::string("\xC2") + static_cast<char>(c)), std::string::npos) << static_cast<int>(c);
  }
}

}  // namespace
}  // namespace travix

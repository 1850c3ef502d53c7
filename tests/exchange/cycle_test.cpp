// The request cycle through configuration, claim, dispatch, response publication and trace log,
// served by fake clients.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "exchange/trace.h"
#include "util/tsinifiles.h"
#include "support/cycle_fixture.h"
#include "support/wine.h"

namespace travix {
namespace {

using Lines = std::vector<std::string>;
using testing::CycleFixture;

const std::string kIdle = "Verificando Arquivo de Solicita\xE7\xE3o...";

std::string Pid() { return std::to_string(platform::Current().WindowHandle()); }

class Configuration : public ::testing::Test {
 protected:
  testing::TempRoot root_;
};

TEST_F(Configuration, FreshStartWritesEveryDefaultInOrder) {
  LoadConfiguration();
  EXPECT_EQ(root_.Read("c:\\windows\\TRAVIX.ini"),
            "[Geral]\r\nCaption=Comunicador VARDELO\r\nDiretorio Envio=c:\\plandor\\travix\\Req\r\n"
            "Diretorio Resposta=c:\\plandor\\travix\\Resp\r\nArquivo TRN=intpos.001\r\nTrace Log=S\r\n");
  const Settings& s = Config();
  EXPECT_EQ(s.request_folder, "c:\\plandor\\travix\\Req\\");
  EXPECT_EQ(s.response_folder, "c:\\plandor\\travix\\Resp\\");
  EXPECT_EQ(s.log_file.substr(0, 29), "C:\\windows\\system32\\LOGPBM\\20");
  EXPECT_EQ(s.log_file.substr(35), "-TRAVIX.LOG");
  for (const char* folder : {"c:\\plandor\\travix\\Req", "c:\\plandor\\travix\\Resp", "C:\\windows\\system32\\LOGPBM"}) {
    EXPECT_TRUE(root_.platform().FolderExists(folder)) << folder;
  }
}

TEST_F(Configuration, SettingsAreUsedTrimmedButKeptAsWritten) {
  root_.Write("c:\\windows\\TRAVIX.ini",
              "[Geral]\r\nDiretorio Envio=\"d:\\pos\\out \"\r\nTrace Log=s\r\nCaption=Loja 1\r\n");
  LoadConfiguration();
  EXPECT_EQ(Config().request_folder, "d:\\pos\\out\\");
  EXPECT_EQ(Config().title, "Loja 1");
  EXPECT_FALSE(Config().TraceOn());
  EXPECT_TRUE(root_.platform().FolderExists("d:\\pos\\out"));
  EXPECT_FALSE(root_.platform().FolderExists("C:\\windows\\system32\\LOGPBM"));
  // Wine's profile functions drop the blank at the end of a value they write; Windows keeps it.
  const std::string kept = testing::UnderWine() ? "Diretorio Envio=d:\\pos\\out\r\n" : "Diretorio Envio=d:\\pos\\out \r\n";
  EXPECT_NE(root_.Read("c:\\windows\\TRAVIX.ini").find(kept), std::string::npos)
      << root_.Read("c:\\windows\\TRAVIX.ini");
}

TEST_F(Configuration, AnUnwritableSettingsFileStopsStartUp) {
  root_.Write("c:\\windows\\TRAVIX.ini", "[Geral]\r\n");
  root_.SetReadOnly("c:\\windows\\TRAVIX.ini", true);
  EXPECT_THROW(LoadConfiguration(), IniWriteError);
}

class RequestCycle : public CycleFixture {};

TEST_F(RequestCycle, AnEmptyFolderShowsOnlyTheSearchLine) {
  Tick();
  EXPECT_EQ(StatusLines(), Lines{kIdle});
  EXPECT_TRUE(Cycle().idle);
  EXPECT_TRUE(v002_.calls.empty());
}

TEST_F(RequestCycle, ARequestIsClaimedServedAndAnsweredOnce) {
  Request("000-000=00\r\n000-001=AUT\r\n001-001=123\r\n090-003=Segredo#1\r\n");
  Tick();
  EXPECT_EQ(v002_.calls, (Lines{"002:parse", "002:send", "002:write"}));
  EXPECT_EQ(Response(), "000-000=00\r\n000-001=AUT\r\n001-001=" + Pid() + "\r\n001-010=002\r\n009-000=00\r\n"
                        "030-000=APROVADO\r\n");
  EXPECT_EQ(root_.Read(Config().request_folder + "intpos.tmp"),
            "000-000=00\r\n000-001=AUT\r\n001-001=123\r\n090-003=Segredo#1\r\n");
  EXPECT_FALSE(root_.Exists(Config().request_folder + "intpos.001"));
  EXPECT_FALSE(root_.Exists(Config().response_folder + "intpos.wrk"));
  EXPECT_NE(Ini().find("[Farmacia Popular]\r\nVersao=002\r\n"), std::string::npos);
  EXPECT_EQ(StatusLines(), (Lines{kIdle, "Verificando PBM..."}));
  EXPECT_TRUE(Cycle().current_request.empty());
  EXPECT_EQ(LayOutRec()[TLayOut::lay010_000], "Farmacia Popular");

  const std::string log = Log();
  EXPECT_EQ(log.find("Segredo#1"), std::string::npos);
  EXPECT_NE(log.find("[14/12/2026 10:15:02] SOLICITA-AP: (10:15:02) c:\\plandor\\travix\\Req\\intpos.001\r\n"
                     "   000-000=00&000-001=AUT&001-001=123&090-003=" + std::string(kPasswordMask) + "&\r\n"),
            std::string::npos);
  EXPECT_NE(log.find("[14/12/2026 10:15:02] RESPOSTA-AP: (10:15:02) c:\\plandor\\travix\\Resp\\intpos.001\r\n"
                     "   000-000=00&000-001=AUT&001-001=" + Pid() + "&001-010=002&009-000=00&030-000=APROVADO&\r\n\r\n"),
            std::string::npos);

  // The point-of-sale program left the response there: the next one replaces it.
  Request("000-000=00\r\n000-001=CNF\r\n");
  Tick();
  EXPECT_NE(Response().find("000-001=CNF"), std::string::npos);
}

TEST_F(RequestCycle, TheRequestsOwnVersionSendsAndAnswers) {
  SetIni("Farmacia Popular", "Versao", "002");
  Request("000-000=00\r\n000-001=AUT\r\n001-010=001\r\n");
  Tick();
  EXPECT_EQ(v002_.calls, Lines{"002:parse"});
  EXPECT_EQ(v001_.calls, (Lines{"001:send", "001:write"}));
  EXPECT_NE(Response().find("001-010=001"), std::string::npos);
}

TEST_F(RequestCycle, OutcomesAndWhetherTheyGetAResponse) {
  const struct {
    const char* name;
    const char* request;
    const char* versao;  // "Versao" of Farmacia Popular, when set
    bool response;
    const char* code;
    Lines status;
  } cases[] = {
      {"network 98", "000-000=98\r\n000-001=AUT\r\n", nullptr, false, "-999020",
       {kIdle, "Verificando PBM...", "", "Rede Invalida"}},
      {"function only", "000-001=AUT\r\n", nullptr, false, "-999505",
       {kIdle, "Verificando PBM...", "", "Arquivo de Solicitacao Invalido"}},
      {"network 05 without function", "000-000=05\r\n", nullptr, true, "-999505",
       {kIdle, "Verificando PBM...", "", "Arquivo de Solicitacao Invalido"}},
      {"network 00 without function", "000-000=00\r\n000-001= \r\n", nullptr, true, "-999505",
       {kIdle, "Verificando PBM...", "", "Arquivo de Solicitacao Invalido"}},
      {"unknown version", "000-000=00\r\n000-001=AUT\r\n", "003", false, "?", {kIdle, "Verificando PBM..."}},
      {"blanks around =", "000-000 = 00\r\n000-001=AUT\r\n", nullptr, false, "-999505",
       {kIdle, "Verificando PBM...", "", "Arquivo de Solicitacao Invalido"}},
      {"last network wins", "000-000=05\r\n000-000=00\r\n000-001=AUT\r\n;000-000=05\r\n", nullptr, true, "00",
       {kIdle, "Verificando PBM..."}},
      {"reader refuses", "000-000=05\r\n000-001=ELE\r\n", nullptr, true, "-999901", {kIdle, "Verificando PBM..."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetIni("Farmacia Popular", "Versao", c.versao ? c.versao : "002");
    pl_.parse_result = std::string(c.name) != "reader refuses";
    root_.platform().RemoveFile(Config().response_folder + "intpos.001");
    Request(c.request);
    Tick();
    EXPECT_EQ(HasResponse(), c.response);
    EXPECT_EQ(LayOutRec()[TLayOut::lay009_000], c.code);
    EXPECT_EQ(StatusLines(), c.status);
    if (c.response) {
      EXPECT_NE(Response().find(std::string("009-000=") + c.code + "\r\n"), std::string::npos);
    }
    EXPECT_TRUE(root_.Exists(Config().request_folder + "intpos.tmp"));  // the claim stays
  }
}

TEST_F(RequestCycle, ARequestStillBeingWrittenIsClaimedOnceItsWriterCloses) {
  Request("000-000=00\r\n000-001=AUT\r\n");
  std::ofstream writer(root_.Native(Config().request_folder + "intpos.001"), std::ios::binary | std::ios::app);
  ASSERT_TRUE(writer.is_open());
  for (int i = 0; i < 2; ++i) {
    Tick();
    EXPECT_EQ(StatusLines(), (Lines{kIdle, "Verificando PBM...", "Erro ao Renomear Para Arquivo Temporario"}));
    EXPECT_EQ(LayOutRec()[TLayOut::lay009_000], "-999010");
    EXPECT_FALSE(HasResponse());
  }
  writer << "090-000=1\r\n";
  writer.close();
  ASSERT_TRUE(writer);
  Tick();
  EXPECT_NE(Response().find("009-000=00"), std::string::npos);
  EXPECT_NE(root_.Read(Config().request_folder + "intpos.tmp").find("090-000=1"), std::string::npos);
}

TEST_F(RequestCycle, AnUnwritableSettingsFileFailsTheRequestNotTheProgram) {
  Request("000-000=00\r\n000-001=AUT\r\n");
  root_.SetReadOnly(Config().ini_file, true);
  Tick();
  EXPECT_EQ(StatusLines(), (Lines{kIdle, "Verificando PBM...", "", "Erro Desconhecido"}));
  EXPECT_NE(Response().find("009-000=-999901\r\n030-000=Unable to write to C:\\windows\\TRAVIX.ini\r\n"),
            std::string::npos);
  root_.SetReadOnly(Config().ini_file, false);
  Request("000-000=00\r\n000-001=AUT\r\n");
  Tick();
  EXPECT_NE(Response().find("009-000=00\r\n"), std::string::npos);
}

TEST_F(RequestCycle, ErrorOverridesReplaceEveryOutcome) {
  SetIni("Geral", "DSV ERRO CD", "99");
  SetIni("Geral", "DSV ERRO MSG", "Fora");
  Request("000-000=00\r\n000-001=AUT\r\n");
  Tick();
  EXPECT_NE(Response().find("009-000=99\r\n030-000=Fora\r\n"), std::string::npos);
  SetIni("Geral", "DSV ERRO CD", "  ");  // blank: no override for the code
  Request("000-000=00\r\n000-001=AUT\r\n");
  Tick();
  EXPECT_NE(Response().find("009-000=00\r\n030-000=Fora\r\n"), std::string::npos);
}

TEST_F(RequestCycle, MessagesAreMadeSafeForTheExchangeFile) {
  const std::string long_message(300, 'm');
  const struct {
    std::string message;
    std::string line;
  } cases[] = {
      {"Erro=1\r\nTente", "030-000=Erro->1|Tente"},
      {long_message, "030-000=" + long_message.substr(0, 255)},
      {std::string("a\0b", 3), "030-000=a[000]b"},
  };
  for (const auto& c : cases) {
    v002_.answer_message = c.message;
    Request("000-000=00\r\n000-001=AUT\r\n");
    Tick();
    EXPECT_NE(Response().find(c.line + "\r\n"), std::string::npos) << c.line;
  }
}

TEST_F(RequestCycle, WildcardNamesTakeTheFirstFileListed) {
  SetIni("Geral", "Arquivo TRN", "intpos.*");
  LoadConfiguration();
  Request("000-000=00\r\n000-001=CNF\r\n", "intpos.002");
  Request("000-000=00\r\n000-001=AUT\r\n", "INTPOS.001");
  Tick();
  EXPECT_NE(Response("INTPOS.001").find("000-001=AUT"), std::string::npos);
  Tick();
  EXPECT_NE(Response("intpos.002").find("000-001=CNF"), std::string::npos);
}

TEST_F(RequestCycle, AVanishedRequestFolderIsNoRequest) {
  std::error_code ec;
  std::filesystem::remove_all(root_.Native(Config().request_folder), ec);
  Tick();
  EXPECT_EQ(StatusLines(), Lines{kIdle});
  EXPECT_TRUE(Cycle().idle);
}

TEST_F(RequestCycle, AHugeRequestIsServed) {
  std::string big = "000-000=00\r\n000-001=AUT\r\n";
  while (big.size() < (50u << 20)) big += "902-001=7891234567890\r\n";
  Request(big);
  Tick();
  EXPECT_NE(Response().find("009-000=00"), std::string::npos);
}

TEST_F(RequestCycle, AResponseThatCannotBeReplacedIsNeverOverwritten) {
  // The point-of-sale program holds the last response open for 10 s and more.
  root_.Write(Config().response_folder + "intpos.001", "old");
  std::ifstream reader(root_.Native(Config().response_folder + "intpos.001"), std::ios::binary);
  ASSERT_TRUE(reader.is_open());
  Request("000-000=00\r\n000-001=AUT\r\n");
  Tick();
  reader.close();
  EXPECT_EQ(Response(), "old");
  EXPECT_NE(root_.Read(Config().response_folder + "intpos.wrk").find("009-000=00"), std::string::npos);
}

class TraceLog : public CycleFixture {};

TEST_F(TraceLog, OffMeansNoFile) {
  Config().trace_switch = "N";
  TraceLine("x");
  EXPECT_FALSE(root_.Exists(Config().log_file));
  Config().trace_switch = "S";
  TraceLine("x\r\n   y");
  TraceLine("z");
  EXPECT_EQ(Log(), "[14/12/2026 10:15:02] x\r\n   y\r\n[14/12/2026 10:15:02] z\r\n");
}

TEST_F(TraceLog, PasswordsAreMaskedInExchangeText) {
  EXPECT_EQ(MaskExchangePassword("090-000=1\r\n090-003=abc=def\r\n 090-003 =x\r\n090-0031=y"),
            "090-000=1\r\n090-003=********\r\n 090-003 =********\r\n090-0031=y");
}

TEST_F(TraceLog, CleanupRunsOncePerDay) {
  const std::string folder = "C:\\windows\\system32\\LOGPBM\\";
  for (const char* name : {"20261113-TRAVIX.LOG", "20261114-TRAVIX.LOG", "notes.log"}) root_.Write(folder + name, "");
  sys_.SetNow(2026, 12, 14);
  SetIni("Geral", "Data", "20261214");
  CleanOldLogs();
  EXPECT_TRUE(root_.Exists(folder + "20261113-TRAVIX.LOG"));  // it ran today already
  sys_.SetNow(2026, 12, 15);  // cut-off 20261115
  CleanOldLogs();
  EXPECT_FALSE(root_.Exists(folder + "20261113-TRAVIX.LOG"));
  EXPECT_FALSE(root_.Exists(folder + "20261114-TRAVIX.LOG"));
  EXPECT_TRUE(root_.Exists(folder + "notes.log"));
  EXPECT_NE(Ini().find("Data=20261215\r\n"), std::string::npos);
}

}  // namespace
}  // namespace travix

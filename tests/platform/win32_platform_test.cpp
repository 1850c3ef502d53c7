// SPDX-License-Identifier: Apache-2.0
// The Windows platform on the real Win32 functions, in a sandbox folder: path mapping, listing,
// the rename and sharing rules the request cycle relies on, INI files, and the single-instance
// mutex.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

#include "platform/console.h"
#include "platform/win32/win32_platform.h"
#include "support/temp_root.h"
#include "support/wine.h"

namespace travix::platform {
namespace {

using testing::TempRoot;

TEST(MapWin32Path, MapsDrivesIntoTheSandbox) {
  const struct {
    const char* path;
    const char* mapped;
  } cases[] = {
      {"c:\\plandor\\travix\\Req\\intpos.001", "R:\\box\\c\\plandor\\travix\\Req\\intpos.001"},
      {"D:\\pos", "R:\\box\\d\\pos"},
      {"d:", "R:\\box\\d\\"},
      {"\\windows", "R:\\box\\c\\windows"},
      {"\\\\srv\\share\\a", "R:\\box\\unc\\srv\\share\\a"},
      {"c:/a/b", "R:\\box\\c\\a\\b"},
      {"relative\\x", "relative\\x"},
  };
  for (const auto& c : cases) EXPECT_EQ(MapWin32Path("R:\\box", c.path), c.mapped) << c.path;
  EXPECT_EQ(MapWin32Path("", "c:/a/b"), "c:\\a\\b");  // the real machine: only separators change
}

TEST(Win32Platform, RealMachineFoldersComeFromWindows) {
  auto sys = MakeWin32Platform({});
  char windows[MAX_PATH] = "", system[MAX_PATH] = "";
  ::GetWindowsDirectoryA(windows, MAX_PATH);
  ::GetSystemDirectoryA(system, MAX_PATH);
  EXPECT_EQ(sys->WindowsFolder(), windows);
  EXPECT_EQ(sys->SystemFolder(), system);
  EXPECT_EQ(sys->ExecutableName(), "travix_platform_tests.exe");
}

class Win32PlatformTest : public ::testing::Test {
 protected:
  TempRoot root_;
  Platform& sys_ = root_.platform();
};

TEST_F(Win32PlatformTest, ListMatchesMasksWithoutCaseAndSortsByName) {
  for (const char* name : {"intpos.001", "INTPOS.002", "intpos.0011", "b.txt", "a.TXT"}) {
    root_.Write(std::string("c:\\x\\") + name, "");
  }
  ASSERT_TRUE(sys_.CreateFolder("c:\\x\\intpos.dir"));
  const struct {
    const char* mask;
    std::vector<std::string> names;
  } cases[] = {
      {"intpos.00?", {"intpos.001", "INTPOS.002"}},
      {"*.001", {"intpos.001"}},  // not intpos.0011, whatever its short name
      {"*.txt", {"a.TXT", "b.txt"}},
      {"intpos.*", {"intpos.001", "intpos.0011", "INTPOS.002", "intpos.dir"}},
      {"none.*", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    for (const auto& e : sys_.List(std::string("c:\\x\\") + c.mask)) names.push_back(e.name);
    EXPECT_EQ(names, c.names) << c.mask;
  }
  EXPECT_TRUE(sys_.List("c:\\missing\\*.*").empty());
}

TEST_F(Win32PlatformTest, RenameNeverReplacesAndWaitsForTheWriter) {
  root_.Write("c:\\x\\a.001", "new");
  root_.Write("c:\\x\\b.001", "old");
  EXPECT_FALSE(sys_.RenameFile("c:\\x\\a.001", "c:\\x\\b.001"));
  EXPECT_EQ(root_.Read("c:\\x\\b.001"), "old");
  {
    std::ofstream writer(root_.Native("c:\\x\\a.001"), std::ios::app);
    ASSERT_TRUE(writer.is_open());
    EXPECT_FALSE(sys_.RenameFile("c:\\x\\a.001", "c:\\x\\a.tmp"));  // still being written
  }
  EXPECT_TRUE(sys_.RenameFile("c:\\x\\a.001", "c:\\x\\a.tmp"));
  EXPECT_EQ(root_.Read("c:\\x\\a.tmp"), "new");
  EXPECT_FALSE(sys_.RenameFile("c:\\x\\missing", "c:\\x\\m2"));
}

TEST_F(Win32PlatformTest, ReadPlainFileReadsOnlyARegularFileUpToTheLimit) {
  root_.Write("c:\\x\\small.001", "abc");
  root_.Write("c:\\x\\exact.001", "0123456789");
  root_.Write("c:\\x\\large.001", "0123456789X");
  ASSERT_TRUE(sys_.CreateFolder("c:\\x\\folder.001"));
  const struct {
    const char* path;
    ReadResult result;
    const char* read;
  } cases[] = {
      {"c:\\x\\small.001", ReadResult::kOk, "abc"},
      {"c:\\x\\exact.001", ReadResult::kOk, "0123456789"},
      {"c:\\x\\large.001", ReadResult::kTooLarge, "0123456789"},
      {"c:\\x\\folder.001", ReadResult::kNotPlain, ""},
      {"c:\\x\\missing.001", ReadResult::kNotFound, ""},
      {"c:\\nofolder\\a.001", ReadResult::kNotFound, ""},
  };
  for (const auto& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(sys_.ReadPlainFile(c.path, 10, out), c.result) << c.path;
    EXPECT_EQ(out, c.read) << c.path;
  }
}

// A symbolic link (a reparse point) planted in a shared folder is never followed: not read, not
// written through, and claimed as the link itself.
TEST_F(Win32PlatformTest, ALinkIsNeverFollowed) {
  root_.Write("c:\\x\\secret.txt", "090-001=ONLY-THE-OWNER");
  const std::string link = root_.Native("c:\\x\\intpos.001");
  if (!::CreateSymbolicLinkA(link.c_str(), root_.Native("c:\\x\\secret.txt").c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "no symbolic link can be made here (error " << ::GetLastError()
                 << "): Windows needs the privilege or developer mode";
  }
  const DWORD attributes = ::GetFileAttributesA(link.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    GTEST_SKIP() << "the link made here is no reparse point (Wine keeps it as a host link)";
  }
  std::string out;
  EXPECT_EQ(sys_.ReadPlainFile("c:\\x\\intpos.001", 100, out), ReadResult::kNotPlain);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(sys_.FileExists("c:\\x\\intpos.001"));
  EXPECT_FALSE(sys_.CreateNewFile("c:\\x\\intpos.001", "written through"));
  EXPECT_EQ(sys_.ClaimFile("c:\\x\\intpos.001", "c:\\x\\intpos.tmp"), ClaimResult::kClaimed);
  EXPECT_EQ(root_.Read("c:\\x\\secret.txt"), "090-001=ONLY-THE-OWNER");
  EXPECT_TRUE(sys_.FileExists("c:\\x\\secret.txt"));
}

TEST_F(Win32PlatformTest, CreateNewFileNeverWritesOverAName) {
  root_.Write("c:\\x\\taken.wrk", "old");
  root_.Write("c:\\x\\readonly.wrk", "kept");
  root_.SetReadOnly("c:\\x\\readonly.wrk", true);
  ASSERT_TRUE(sys_.CreateFolder("c:\\x\\folder.wrk"));
  const struct {
    const char* path;
    bool created;
    const char* left;  // what the name holds afterwards (for a file)
  } cases[] = {
      {"c:\\x\\new.wrk", true, "009-000=00\r\n"},
      {"c:\\x\\taken.wrk", false, "old"},
      {"c:\\x\\readonly.wrk", false, "kept"},
      {"c:\\x\\folder.wrk", false, nullptr},
      {"c:\\nofolder\\a.wrk", false, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sys_.CreateNewFile(c.path, "009-000=00\r\n"), c.created) << c.path;
    if (c.left) {
      EXPECT_EQ(root_.Read(c.path), c.left) << c.path;
    }
  }
  EXPECT_TRUE(sys_.FolderExists("c:\\x\\folder.wrk"));
}

// The claim rename: busy while the point-of-sale program still writes the request, refused
// for anything that is not a file or when the claimed name is taken.
TEST_F(Win32PlatformTest, ClaimFileWaitsForTheWriter) {
  root_.Write("c:\\x\\held.001", "000-000=00\r\n");
  root_.Write("c:\\x\\done.001", "000-000=00\r\n000-001=AUT\r\n");
  root_.Write("c:\\x\\taken.001", "new");
  root_.Write("c:\\x\\taken.tmp", "old");
  ASSERT_TRUE(sys_.CreateFolder("c:\\x\\folder.001"));
  std::ofstream writer(root_.Native("c:\\x\\held.001"), std::ios::binary | std::ios::app);
  ASSERT_TRUE(writer.is_open());
  const struct {
    const char* from;
    ClaimResult result;
  } cases[] = {
      {"c:\\x\\held.001", ClaimResult::kBusy},
      {"c:\\x\\done.001", ClaimResult::kClaimed},
      {"c:\\x\\taken.001", ClaimResult::kFailed},
      {"c:\\x\\folder.001", ClaimResult::kFailed},
      {"c:\\x\\missing.001", ClaimResult::kFailed},
  };
  for (const auto& c : cases) {
    const std::string to = std::string(c.from).substr(0, std::string(c.from).size() - 3) + "tmp";
    EXPECT_EQ(sys_.ClaimFile(c.from, to), c.result) << c.from;
    EXPECT_EQ(sys_.FileExists(to), c.result == ClaimResult::kClaimed || std::string(c.from) == "c:\\x\\taken.001")
        << c.from;
  }
  EXPECT_EQ(root_.Read("c:\\x\\done.tmp"), "000-000=00\r\n000-001=AUT\r\n");
  EXPECT_EQ(root_.Read("c:\\x\\taken.tmp"), "old");
  EXPECT_TRUE(sys_.FileExists("c:\\x\\held.001"));
  writer << "000-001=AUT\r\n";
  writer.close();
  EXPECT_EQ(sys_.ClaimFile("c:\\x\\held.001", "c:\\x\\held.tmp"), ClaimResult::kClaimed);
  EXPECT_EQ(root_.Read("c:\\x\\held.tmp"), "000-000=00\r\n000-001=AUT\r\n");
}

TEST_F(Win32PlatformTest, StampChangesWithSizeAndWriteTime) {
  EXPECT_EQ(sys_.Stamp("c:\\x\\a.txt"), std::nullopt);
  root_.Write("c:\\x\\a.txt", "12345");
  const auto first = sys_.Stamp("c:\\x\\a.txt");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size, 5u);
  EXPECT_NE(first->write_time, 0u);
  EXPECT_EQ(sys_.Stamp("c:\\x\\a.txt"), first);  // unchanged while nobody writes
  std::ofstream(root_.Native("c:\\x\\a.txt"), std::ios::binary | std::ios::app) << "678";
  const auto second = sys_.Stamp("c:\\x\\a.txt");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->size, 8u);
  EXPECT_GE(second->write_time, first->write_time);
  EXPECT_EQ(sys_.Stamp("c:\\x"), std::nullopt);  // a folder
}

// The wait between cycles ends when a request is renamed into the folder, and tells its name. A
// file written in place never ends it: its writer may open it again to write the rest. The long
// interval is no time limit: if the notice were missed, the wait would end at it as kTimer and the
// expectation fail.
TEST_F(Win32PlatformTest, ARequestRenamedIntoTheFolderWakesTheWaitBetweenCycles) {
  sys_.CreateFolder("c:");  // the drive of the sandbox, when no test made it yet
  ASSERT_TRUE(sys_.CreateFolder("c:\\req"));
  const auto watch = sys_.WatchFolder("c:\\req\\intpos.*");
  ASSERT_NE(watch, nullptr);
  EXPECT_TRUE(watch->Drain().empty());  // nothing happened yet
  const struct {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> arrived;  // nothing: the wait runs its course
  } cases[] = {
      {"written in one go", [&] { root_.Write("c:\\req\\INTPOS.001", "000-000=00\r\n"); }, {}},
      {"another name", [&] { root_.Write("c:\\req\\other.txt", "x"); }, {}},
      {"written under another name and renamed in", [&] {
         root_.Write("c:\\req\\x.w", "000-000=00\r\n");
         ASSERT_TRUE(::MoveFileA(root_.Native("c:\\req\\x.w").c_str(), root_.Native("c:\\req\\intpos.002").c_str()));
       }, {"intpos.002"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    std::vector<std::string> arrived;
    const bool expected = !c.arrived.empty();
    EXPECT_EQ(WaitBetweenCycles(expected ? 60000 : 200, watch.get(), &arrived), expected ? Wake::kFolder : Wake::kTimer);
    EXPECT_EQ(arrived, c.arrived);
  }
  EXPECT_EQ(WaitBetweenCycles(20, nullptr), Wake::kTimer);
  EXPECT_EQ(sys_.WatchFolder("c:\\missing\\intpos.001"), nullptr);
}

TEST_F(Win32PlatformTest, ReadOnlyFilesResistDeleteUntilTheirAttributesAreReset) {
  root_.Write("c:\\x\\ro.txt", "x");
  root_.SetReadOnly("c:\\x\\ro.txt", true);
  EXPECT_FALSE(sys_.RemoveFile("c:\\x\\ro.txt"));
  EXPECT_FALSE(sys_.WriteFile("c:\\x\\ro.txt", "y"));
  EXPECT_TRUE(sys_.ResetAttributes("c:\\x\\ro.txt"));
  EXPECT_TRUE(sys_.RemoveFile("c:\\x\\ro.txt"));
  EXPECT_FALSE(sys_.FileExists("c:\\x\\ro.txt"));
}

TEST_F(Win32PlatformTest, ExclusiveOpenShutsOutEveryOtherOpener) {
  std::unique_ptr<File> first, second;
  EXPECT_EQ(sys_.OpenExclusive("c:\\x\\log.txt", first), OpenResult::kNotFound);
  root_.Write("c:\\x\\other.txt", "");
  ASSERT_EQ(sys_.CreateExclusive("c:\\x\\log.txt", first), OpenResult::kOk);
  EXPECT_EQ(first->Write("line 1\r\n"), 8u);
  EXPECT_EQ(sys_.OpenExclusive("c:\\x\\log.txt", second), OpenResult::kBusy);
  EXPECT_EQ(sys_.CreateExclusive("c:\\x\\log.txt", second), OpenResult::kBusy);
  EXPECT_FALSE(sys_.ReadFile("c:\\x\\log.txt").has_value());  // not even for reading
  first.reset();
  ASSERT_EQ(sys_.OpenExclusive("c:\\x\\log.txt", second), OpenResult::kOk);
  ASSERT_TRUE(second->SeekToEnd());
  second->Write("line 2\r\n");
  std::string all;
  ASSERT_TRUE(second->ReadAll(all));
  EXPECT_EQ(all, "line 1\r\nline 2\r\n");
  second.reset();
  ASSERT_EQ(sys_.CreateExclusive("c:\\x\\log.txt", second), OpenResult::kOk);  // emptied
  ASSERT_TRUE(second->ReadAll(all));
  EXPECT_EQ(all, "");
}

TEST_F(Win32PlatformTest, IniFilesFollowThePrivateProfileRules) {
  const std::string ini = sys_.WindowsFolder() + "\\TRAVIX.ini";
  EXPECT_EQ(ini, "C:\\windows\\TRAVIX.ini");
  EXPECT_EQ(sys_.IniRead(ini, "Geral", "Caption"), "");
  ASSERT_TRUE(sys_.IniWrite(ini, "Geral", "Caption", "Loja 1"));
  ASSERT_TRUE(sys_.IniWrite(ini, "Geral", "Trace Log", "S"));
  ASSERT_TRUE(sys_.IniWrite(ini, "geral", "caption", "Loja 2"));  // replaced where it stands
  EXPECT_EQ(root_.Read(ini), "[Geral]\r\nCaption=Loja 2\r\nTrace Log=S\r\n");
  root_.Write(ini, "[Geral]\r\nQuoted = \"  a b  \" \r\nLong=" + std::string(3000, 'x') + "\r\n");
  EXPECT_EQ(sys_.IniRead(ini, "GERAL", "quoted"), "  a b  ");
  EXPECT_EQ(sys_.IniRead(ini, "Geral", "Long").size(), 2047u);
  root_.SetReadOnly(ini, true);
  EXPECT_FALSE(sys_.IniWrite(ini, "Geral", "Caption", "x"));
  // A write that would leave the text as it is is no write, and so no failure.
  root_.SetReadOnly(ini, false);
  root_.Write(ini, "[Geral]\r\nCaption=Loja 2\r\n");
  root_.SetReadOnly(ini, true);
  EXPECT_TRUE(sys_.IniWrite(ini, "geral", "caption", "Loja 2"));
  EXPECT_FALSE(sys_.IniWrite(ini, "Geral", "Trace Log", "S"));
  EXPECT_EQ(root_.Read(ini), "[Geral]\r\nCaption=Loja 2\r\n");
}

// The settings file holds passwords: a new one is for the running account and the
// administrators only, whatever the folder would hand down.
TEST_F(Win32PlatformTest, ANewIniFileIsForTheAccountAndAdministratorsOnly) {
  const std::string ini = sys_.WindowsFolder() + "\\TRAVIX.ini";
  ASSERT_TRUE(sys_.IniWrite(ini, "Geral", "Acesso", "segredo"));
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_EQ(::GetNamedSecurityInfoA(root_.Native(ini).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &dacl, nullptr, &sd),
            ERROR_SUCCESS);
  ASSERT_NE(dacl, nullptr);
  HANDLE token = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  unsigned char user_buf[256];
  DWORD size = 0;
  ASSERT_TRUE(::GetTokenInformation(token, TokenUser, user_buf, sizeof user_buf, &size));
  ::CloseHandle(token);
  PSID user = reinterpret_cast<TOKEN_USER*>(user_buf)->User.Sid;
  unsigned char admins_buf[SECURITY_MAX_SID_SIZE];
  DWORD admins_size = sizeof admins_buf;
  ASSERT_TRUE(::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins_buf, &admins_size));
  unsigned char system_buf[SECURITY_MAX_SID_SIZE];
  DWORD system_size = sizeof system_buf;
  ASSERT_TRUE(::CreateWellKnownSid(WinLocalSystemSid, nullptr, system_buf, &system_size));
  ACL_SIZE_INFORMATION info{};
  ASSERT_TRUE(::GetAclInformation(dacl, &info, sizeof info, AclSizeInformation));
  // Wine keeps no access list of its own on a file system without extended attributes: it shows
  // one made from the Unix permissions (the owner, and the system account). What matters holds
  // there too: nobody but the account, the administrators (and the system) may open the file.
  if (!testing::UnderWine()) {
    EXPECT_EQ(info.AceCount, 2u);
  }
  for (DWORD i = 0; i < info.AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
    ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    PSID sid = &ace->SidStart;
    char* text = nullptr;
    ::ConvertSidToStringSidA(sid, &text);
    const bool expected = ::EqualSid(sid, user) || ::EqualSid(sid, admins_buf) ||
                          (testing::UnderWine() && ::EqualSid(sid, system_buf));
    EXPECT_TRUE(expected) << "ACE " << i << " grants access to " << text;
    ::LocalFree(text);
  }
  ::LocalFree(sd);
  EXPECT_EQ(sys_.IniRead(ini, "Geral", "Acesso"), "segredo");  // and the program still reads it
}

TEST_F(Win32PlatformTest, OneInstanceLockPerNameAndAnAbandonedOneIsTakenOver) {
  auto first = sys_.AcquireInstanceLock("Comunicador VARDELO");
  ASSERT_NE(first, nullptr);
  // Another thread stands for another copy: a mutex is owned by a thread.
  bool other_got_it = true, other_name = false;
  std::thread([&] {
    other_got_it = sys_.AcquireInstanceLock("Comunicador VARDELO") != nullptr;
    other_name = sys_.AcquireInstanceLock("Loja 2") != nullptr;
  }).join();
  EXPECT_FALSE(other_got_it);
  EXPECT_TRUE(other_name);  // a different caption does not exclude
  first.reset();
  // A copy that ends without releasing leaves the mutex abandoned: the next one takes it.
  std::unique_ptr<InstanceLock> kept;
  std::thread([&] { kept = sys_.AcquireInstanceLock("Comunicador VARDELO"); }).join();
  ASSERT_NE(kept, nullptr);
  EXPECT_NE(sys_.AcquireInstanceLock("Comunicador VARDELO"), nullptr);
}

TEST_F(Win32PlatformTest, ClockAndFileTimes) {
  const std::uint32_t t0 = sys_.TickCount();
  sys_.Sleep(50);
  // GetTickCount moves in steps of the system timer (up to about 16 ms): a 50 ms sleep reads as
  // at least 50 ms less one step.
  EXPECT_GE(sys_.TickCount() - t0, 50u - 16u);
  root_.Write("c:\\x\\f.txt", "");
  const std::uint64_t created = sys_.CreationTime("c:\\x\\f.txt");
  ASSERT_NE(created, 0u);
  const auto local = sys_.FileTimeToLocal(created);
  ASSERT_TRUE(local.has_value());
  const LocalTime now = sys_.Now();
  EXPECT_EQ(local->year, now.year);
  EXPECT_EQ(local->utc_offset_minutes, now.utc_offset_minutes);
  EXPECT_EQ(sys_.CreationTime("c:\\x\\missing"), 0u);
}

}  // namespace
}  // namespace travix::platform

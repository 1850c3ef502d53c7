// SPDX-License-Identifier: Apache-2.0
// Settings access, bounded-wait file operations and old file deletion.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/temp_root.h"
#include "util/utilities.h"

namespace travix {
namespace {

// Checks settings access, file operations that wait a limited time for a busy file, and deletion
// of old files. It all runs on a throw-away root, with the Windows folder created before each
// test. File contents are compared byte for byte, so blanks and line ends count. The deletion
// tests move the controlled clock to decide which files are old.
class UtilFiles : public ::testing::Test {
 protected:
  testing::TempRoot root_;
  testing::ControlledPlatform sys_{root_.platform()};
  const std::string ini_ = "c:\\windows\\TRAVIX.ini";
  void SetUp() override { ASSERT_TRUE(SAuxiliar().ForceFolders("c:\\windows")); }
};

TEST_F(UtilFiles, IniValueModes) {
  // The variable carries the default in and the result out. As neither file nor key exists yet,
  // "RW" keeps "N" and writes it.
  std::string v = "N";
  SIniFiles().IniValue("Geral", "Trace Log", v, ini_, "RW");
  EXPECT_EQ(v, "N");
  EXPECT_EQ(root_.Read(ini_), "[Geral]\r\nTrace Log=N\r\n");

  root_.Write(ini_, "[Geral]\r\nTrace Log=\r\nCaption=  abc  \r\n");
  v = "S";
  SIniFiles().IniValue("geral", "trace log", v, ini_, "RW");  // empty: default, written back
  EXPECT_EQ(v, "S");
  v = "x";
  // "WR" also reads before it writes: the value comes back without its blanks, and the file then
  // holds it that way.
  SIniFiles().IniValue("Geral", "Caption", v, ini_, "WR");
  EXPECT_EQ(v, "abc");
  EXPECT_EQ(root_.Read(ini_), "[Geral]\r\nTrace Log=S\r\nCaption=abc\r\n");

  v = "default";
  SIniFiles().IniValue("Geral", "Missing", v, ini_, "R");
  EXPECT_EQ(v, "default");
  SIniFiles().IniValue("Geral", "Caption", v, ini_, "r");  // lower case counts for nothing
  EXPECT_EQ(v, "default");
  v = "";
  // "W" alone does not read first, so the empty text replaces "abc" in the file.
  SIniFiles().IniValue("Geral", "Caption", v, ini_, "W");
  EXPECT_EQ(root_.Read(ini_), "[Geral]\r\nTrace Log=S\r\nCaption=\r\n");

  const std::string other = "c:\\windows\\other.ini";
  v = "d";
  SIniFiles().IniValue("Geral", "K", v, other, "R");
  EXPECT_FALSE(root_.Exists(other));  // a read creates nothing
}

TEST_F(UtilFiles, IniValueWriteFailureNamesTheFile) {
  std::string v = "x";
  root_.SetReadOnly("c:\\windows", false);
  // Written back without its blanks: the text would change.
  root_.Write(ini_, "[Geral]\r\nCaption= kept \r\n");
  // Marked only after the content is in place, since the mark would also stop the test's own
  // write.
  root_.SetReadOnly(ini_, true);
  try {
    SIniFiles().IniValue("Geral", "Caption", v, ini_, "RW");
    FAIL() << "no error raised";
  } catch (const IniWriteError& e) {
    EXPECT_STREQ(e.what(), "Unable to write to c:\\windows\\TRAVIX.ini");
  }
  EXPECT_EQ(v, "kept");  // the read step's result
}

TEST_F(UtilFiles, OpenFileWaitWaitsForTheHolder) {
  TSFiles::Handle holder, handle;
  ASSERT_TRUE(SFiles().CreateFileWait(holder, "c:\\windows\\x.log", 1000));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    holder.reset();
  });
  // The clock starts after the thread does, so part of its 200 ms may already be gone. The check
  // below therefore asks for 150 ms only.
  const auto start = std::chrono::steady_clock::now();
  const bool opened = SFiles().OpenFileWait(handle, "c:\\windows\\x.log", 10000);
  const auto waited = std::chrono::steady_clock::now() - start;
  // Joined before the checks, because destroying a std::thread that is still joinable ends the
  // program.
  release.join();
  EXPECT_TRUE(opened);
  EXPECT_NE(handle, nullptr);
  EXPECT_GE(waited, std::chrono::milliseconds(150));  // it did wait for the holder

  TSFiles::Handle second;
  EXPECT_FALSE(SFiles().OpenFileWait(second, "c:\\windows\\x.log", 100));  // still held: gives up
  EXPECT_EQ(second, nullptr);
  EXPECT_FALSE(SFiles().OpenFileWait(second, "c:\\windows\\missing.log", 50));
  handle.reset();
  // The file is free again by now, so only the zero time limit can make this fail.
  EXPECT_FALSE(SFiles().OpenFileWait(second, "c:\\windows\\x.log", 0));  // no attempt at all
}

TEST_F(UtilFiles, CreateAndWriteWait) {
  root_.Write("c:\\windows\\y.log", "old content");
  TSFiles::Handle h;
  // Creating over an existing file drops its old content, as the final comparison shows.
  ASSERT_TRUE(SFiles().CreateFileWait(h, "c:\\windows\\y.log", 1000));
  // Writing an empty text succeeds and adds nothing.
  EXPECT_TRUE(SFiles().WriteFileWait(*h, "", 1000));
  EXPECT_TRUE(SFiles().WriteFileWait(*h, "new\r\n", 1000));
  h.reset();
  EXPECT_EQ(root_.Read("c:\\windows\\y.log"), "new\r\n");
}

TEST_F(UtilFiles, DeleteOldFilesByModes) {
  sys_.SetNow(2027, 1, 31);  // 30 days back: 20270101
  const std::string dir = "c:\\windows\\system32\\LOGPBM\\";
  // Against the limit 20270101, a file dated 20261231 goes and one dated on the limit itself
  // stays. In these cases mode 3 finds the date at the start of the name, while modes 1 and 2 find
  // six or eight digits at its end. A name without a date, such as readme.log, is kept in mode 3.
  const struct {
    const char* name;
    char mode;
    bool kept;
  } cases[] = {
      {"20261231-TRAVIX.LOG", '3', false}, {"20270101-TRAVIX.LOG", '3', true},
      {"20270130-TRAVIX.log", '3', true},  {"readme.log", '3', true},
      {"notes.txt", '3', true},  // does not match the mask
      {"app-261231.log", '1', false},      {"app-270101.log", '1', true},
      {"app-20261231.log", '2', false},    {"app-20270101.log", '2', true},
      {"2026.log", 'x', false},            {"20270102.log", 'x', true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, because the call in an earlier round may have deleted some of
    // them.
    for (const auto& other : cases) root_.Write(dir + other.name, "");
    // The mask is the case's own name, so one call touches one file; notes.txt gets "*.log"
    // instead, to show that a file outside the mask stays.
    SFiles().DeleteOldFiles(dir + (c.name == std::string("notes.txt") ? "*.log" : c.name), c.mode, 30);
    EXPECT_EQ(root_.Exists(dir + c.name), c.kept);
  }
  // Mode 3 over the whole folder resets attributes of kept files too, and leaves sub-folders.
  ASSERT_TRUE(SAuxiliar().ForceFolders(dir + "old.log"));
  root_.Write(dir + "20200101-x.log", "");
  root_.SetReadOnly(dir + "20270130-TRAVIX.log", true);
  root_.SetReadOnly(dir + "20200101-x.log", true);
  SFiles().DeleteOldFiles(dir + "*.log", '3', 30);
  EXPECT_FALSE(root_.Exists(dir + "20200101-x.log"));
  // This folder's name fits the mask too, yet it must survive.
  EXPECT_TRUE(sys_.FolderExists(dir + "old.log"));
  EXPECT_FALSE(root_.IsReadOnly(dir + "20270130-TRAVIX.log"));
}

TEST_F(UtilFiles, DeleteOldFilesByCreationTime) {
  const std::string dir = "c:\\logs\\";
  root_.Write(dir + "a.log", "");
  sys_.SetNow(2200, 1, 1);  // everything created today is far older than 30 days then
  SFiles().DeleteOldFiles(dir + "*.log", '9', 30);
  EXPECT_FALSE(root_.Exists(dir + "a.log"));
  root_.Write(dir + "b.log", "");
  // With the clock back in 2000, the limit falls before the file's creation, so it counts as new
  // and stays.
  sys_.SetNow(2000, 1, 1);
  SFiles().DeleteOldFiles(dir + "*.log", '9', 30);
  EXPECT_TRUE(root_.Exists(dir + "b.log"));
}

}  // namespace
}  // namespace travix

// SPDX-License-Identifier: Apache-2.0
// The Linux platform: path mapping, masks, and the Windows file behaviours the exchange relies on.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/posix/posix_platform.h"
#include "support/temp_root.h"

namespace travix::platform {
namespace {

using testing::TempRoot;

TEST(MapPath, MapsDrivesOntoTheRootAndKeepsPosixPaths) {
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"c:\\plandor\\travix\\Req\\", "/r/c/plandor/travix/Req/"},
      {"C:\\WINDOWS\\travix.ini", "/r/c/WINDOWS/travix.ini"},
      {"D:", "/r/d/"},
      {"e:data\\x", "/r/e/data/x"},
      {"\\temp\\x", "/r/c/temp/x"},
      {"\\\\server\\share\\f", "/r/unc/server/share/f"},
      {"/var/spool/travix/Req/", "/var/spool/travix/Req/"},
      {"relative\\name.txt", "relative/name.txt"},
      {"c:/mixed\\separators", "/r/c/mixed/separators"},
      {"\\", "/r/c/"},
  };
  for (const auto& c : cases) EXPECT_EQ(MapPath("/r", c.path), c.expected) << c.path;
}

TEST(MatchesMask, WildcardsIgnoreLetterCase) {
  const struct {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"intpos.001", "intpos.001", true},  {"INTPOS.001", "intpos.001", true},
      {"intpos.002", "intpos.001", false}, {"intpos.001", "intpos.*", true},
      {"intpos.tmp", "intpos*.*", true},   {"intposX.wrk", "intpos*.*", true},
      {"other.001", "intpos*.*", false},   {"noext", "*.*", true},
      {"a.b.c", "*.c", true},              {"abc", "a?c", true},
      {"ac", "a?c", false},                {"20261214-x.LOG", "*.log", true},
      {"notes.log", "*.log", true},        {"x.log.bak", "*.log", false},
      {"\xC7\xC3O.TXT", "\xE7\xE3o.txt", true},  // accented letters fold too
      {"", "*", true},                     {"abc", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

TEST(Codepage, EveryByteGoesToUtf8AndBack) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
  EXPECT_EQ(Cp1252ToUtf8("Solicita\xE7\xE3o \x80"), "Solicita\xC3\xA7\xC3\xA3o \xE2\x82\xAC");
  EXPECT_EQ(Utf8ToCp1252("\xE4\xB8\xAD \xC3"), "? ?");  // not in the code page; cut sequence
  EXPECT_EQ(Utf8ToCp1252("\xC0\xAF"), "??");            // overlong form
  EXPECT_TRUE(AnsiSameText("A\xE7\xC3O", "a\xC7\xE3o"));
}

// Whether a folder is on a local file system, where a folder watch tells of every change.
bool LocalFolder(const std::string& native) {
  struct statfs fs {};
  if (::statfs(native.c_str(), &fs) != 0) return false;
  for (const unsigned long local : {0xEF53UL, 0x58465342UL, 0x9123683EUL, 0x01021994UL, 0xF2F52010UL, 0x794C7630UL}) {
    if (static_cast<unsigned long>(fs.f_type) == local) return true;
  }
  return false;
}

class PlatformFiles : public ::testing::Test {
 protected:
  TempRoot root_;
  Platform& sys_ = root_.platform();
};

TEST_F(PlatformFiles, ListsMatchingEntriesInNameOrder) {
  root_.Write("c:\\req\\intpos.002", "");
  root_.Write("c:\\req\\INTPOS.001", "");
  root_.Write("c:\\req\\other.txt", "");
  ASSERT_TRUE(sys_.CreateFolder("c:\\req\\intpos.dir"));
  // Links count as what they point to: a folder through a link is a folder.
  ASSERT_EQ(::symlink(root_.Native("c:\\req\\intpos.dir").c_str(), root_.Native("c:\\req\\intpos.ld").c_str()), 0);
  ASSERT_EQ(::symlink(root_.Native("c:\\req\\intpos.002").c_str(), root_.Native("c:\\req\\intpos.lf").c_str()), 0);
  ASSERT_EQ(::symlink(root_.Native("c:\\req\\nothing").c_str(), root_.Native("c:\\req\\intpos.ln").c_str()), 0);
  const auto entries = sys_.List("c:\\req\\intpos.*");
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0].name, "INTPOS.001");
  EXPECT_EQ(entries[1].name, "intpos.002");
  EXPECT_EQ(entries[2].name, "intpos.dir");
  EXPECT_TRUE(entries[2].is_folder);
  EXPECT_FALSE(entries[0].is_folder);
  EXPECT_EQ(entries[3].name, "intpos.ld");
  EXPECT_TRUE(entries[3].is_folder);
  EXPECT_EQ(entries[4].name, "intpos.lf");
  EXPECT_FALSE(entries[4].is_folder);
  EXPECT_EQ(entries[5].name, "intpos.ln");
  EXPECT_FALSE(entries[5].is_folder);
  EXPECT_TRUE(sys_.List("c:\\missing\\*.*").empty());
}

TEST_F(PlatformFiles, RenameNeverReplacesAnExistingTarget) {
  root_.Write("c:\\f\\a.001", "new");
  root_.Write("c:\\f\\a.tmp", "old");
  EXPECT_FALSE(sys_.RenameFile("c:\\f\\a.001", "c:\\f\\a.tmp"));
  EXPECT_EQ(root_.Read("c:\\f\\a.tmp"), "old");
  EXPECT_TRUE(sys_.RemoveFile("c:\\f\\a.tmp"));
  EXPECT_TRUE(sys_.RenameFile("c:\\f\\a.001", "c:\\f\\a.tmp"));
  EXPECT_EQ(root_.Read("c:\\f\\a.tmp"), "new");
  EXPECT_FALSE(root_.Exists("c:\\f\\a.001"));
  EXPECT_FALSE(sys_.RenameFile("c:\\f\\missing", "c:\\f\\x"));
}

// A child process that keeps a file open (for writing or reading) until told to go.
class Holder {
 public:
  // `user`: the account the child opens the file as (0: as this process).
  Holder(const std::string& native, int flags, uid_t user = 0) {
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      if (user != 0 && ::setuid(user) != 0) ::_exit(1);
      const int fd = ::open(native.c_str(), flags);
      char c = fd >= 0 ? 'y' : 'n';
      (void)!::write(ready[1], &c, 1);
      (void)!::read(go[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    go_ = go[1];
    char c = 0;
    ok_ = ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
  }
  ~Holder() { Release(); }
  bool ok() const { return ok_; }
  void Release() {
    if (pid_ <= 0) return;
    ::close(go_);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool ok_ = false;
};

// The point-of-sale program and travix under two accounts, neither root: travix cannot take a
// lease on the other account's file nor see its open files, so it cannot tell whether the file is
// still being written. It must not take it then.
TEST_F(PlatformFiles, AWriterUnderAnotherAccountStopsTheClaim) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the two accounts";
  constexpr uid_t kPointOfSale = 65534, kTravix = 65533;
  root_.Write("c:\\req\\intpos.001", "000-000=00\r\n");
  for (const std::string& p : {root_.root(), root_.Native("c:"), root_.Native("c:\\req")}) {
    ASSERT_EQ(::chmod(p.c_str(), 0777), 0);
  }
  const std::string file = root_.Native("c:\\req\\intpos.001");
  ASSERT_EQ(::chown(file.c_str(), kPointOfSale, kPointOfSale), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  // Runs the claim and the rename as travix's account; both outcomes come back in the exit code.
  const auto as_travix = [&] {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::setuid(kTravix) != 0) ::_exit(99);
      const int claim = static_cast<int>(sys_.ClaimFile("c:\\req\\intpos.001", "c:\\req\\intpos.tmp"));
      const bool renamed = sys_.RenameFile("c:\\req\\intpos.001", "c:\\req\\intpos.tmp");
      ::_exit(claim * 2 + (renamed ? 1 : 0));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  {
    Holder writer(file, O_WRONLY | O_APPEND, kPointOfSale);
    ASSERT_TRUE(writer.ok());
    EXPECT_EQ(as_travix(), static_cast<int>(ClaimResult::kUnchecked) * 2);  // neither claimed nor renamed
    EXPECT_TRUE(root_.Exists("c:\\req\\intpos.001"));
  }
  // Run as the same account as the point-of-sale program, travix sees the writer close.
  {
    Holder writer(file, O_WRONLY | O_APPEND, kPointOfSale);
    ASSERT_TRUE(writer.ok());
    EXPECT_EQ(sys_.ClaimFile("c:\\req\\intpos.001", "c:\\req\\intpos.tmp"), ClaimResult::kBusy);
  }
  EXPECT_EQ(sys_.ClaimFile("c:\\req\\intpos.001", "c:\\req\\intpos.tmp"), ClaimResult::kClaimed);
}

// The calls that stand for a sequence of others give what that sequence gives: natively, with one
// look or one opening for several steps, and through a wrapper, as the sequence itself.
class CombinedCalls : public PlatformFiles, public ::testing::WithParamInterface<bool> {
 protected:
  Platform& Under() { return GetParam() ? static_cast<Platform&>(sequence_) : sys_; }
  PlatformWrapper sequence_{sys_};
};
INSTANTIATE_TEST_SUITE_P(NativeAndSequence, CombinedCalls, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Sequence" : "Native"; });

TEST_P(CombinedCalls, RemoveFileIfStampDeletesOnlyTheFileAsItWas) {
  Platform& sys = Under();
  const std::string path = "c:\\req\\intpos.tmp";
  root_.Write(path, "answered");
  const FileStamp stamp = *sys_.Stamp(path);
  FileStamp other = stamp;
  other.size += 1;
  EXPECT_EQ(sys.RemoveFileIfStamp(path, other), RemoveIfResult::kChanged);
  EXPECT_TRUE(root_.Exists(path));
  {
    Holder reader(root_.Native(path), O_RDONLY);
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(sys.RemoveFileIfStamp(path, stamp), RemoveIfResult::kFailed);
    EXPECT_TRUE(root_.Exists(path));
  }
  EXPECT_EQ(sys.RemoveFileIfStamp(path, stamp), RemoveIfResult::kRemoved);
  EXPECT_FALSE(root_.Exists(path));
  EXPECT_EQ(sys.RemoveFileIfStamp(path, stamp), RemoveIfResult::kMissing);
  ASSERT_TRUE(sys_.CreateFolder(path));
  EXPECT_EQ(sys.RemoveFileIfStamp(path, stamp), RemoveIfResult::kChanged);
  EXPECT_EQ(sys_.KindOf(path), EntryKind::kFolder);
}

TEST_P(CombinedCalls, ClaimAndReadReadsTheFileItClaimed) {
  Platform& sys = Under();
  const std::string from = "c:\\req\\intpos.001", to = "c:\\req\\intpos.tmp";
  root_.Write(from, "000-000=00\r\n");
  std::string out = "stale";
  ReadResult read = ReadResult::kError;
  std::optional<FileStamp> stamp;
  {
    Holder writer(root_.Native(from), O_WRONLY | O_APPEND);
    ASSERT_TRUE(writer.ok());
    EXPECT_EQ(sys.ClaimAndRead(from, to, 100, out, read, stamp), ClaimResult::kBusy);
    EXPECT_TRUE(root_.Exists(from));
    EXPECT_FALSE(root_.Exists(to));
  }
  ASSERT_EQ(sys.ClaimAndRead(from, to, 100, out, read, stamp), ClaimResult::kClaimed);
  EXPECT_EQ(read, ReadResult::kOk);
  EXPECT_EQ(out, "000-000=00\r\n");
  EXPECT_EQ(stamp, sys_.Stamp(to));
  EXPECT_FALSE(root_.Exists(from));

  root_.Write(from, "000-000=05\r\n");
  EXPECT_EQ(sys.ClaimAndRead(from, to, 100, out, read, stamp), ClaimResult::kFailed);  // the name is taken
  EXPECT_EQ(root_.Read(to), "000-000=00\r\n");
  ASSERT_TRUE(sys_.RemoveFile(to));
  ASSERT_EQ(sys.ClaimAndRead(from, to, 5, out, read, stamp), ClaimResult::kClaimed);
  EXPECT_EQ(read, ReadResult::kTooLarge);
  EXPECT_EQ(out, "000-0");

  // A link is claimed as the link itself, and never read through.
  ASSERT_TRUE(sys_.RemoveFile(to));
  root_.Write("c:\\secret", "not for the log");
  ASSERT_EQ(::symlink(root_.Native("c:\\secret").c_str(), root_.Native(from).c_str()), 0);
  ASSERT_EQ(sys.ClaimAndRead(from, to, 100, out, read, stamp), ClaimResult::kClaimed);
  EXPECT_EQ(read, ReadResult::kNotPlain);
  EXPECT_EQ(out, "");
  EXPECT_EQ(sys_.KindOf(to), EntryKind::kOther);
}

TEST_P(CombinedCalls, CreateNewFileAsRenamesOnlyANewFileToAFreeName) {
  Platform& sys = Under();
  const std::string work = "c:\\resp\\intpos.wrk", response = "c:\\resp\\intpos.001";
  ASSERT_TRUE(sys_.CreateFolder("c:"));
  ASSERT_TRUE(sys_.CreateFolder("c:\\resp"));
  EXPECT_EQ(sys.CreateNewFileAs(work, response, "one"), CreateAsResult::kRenamed);
  EXPECT_EQ(root_.Read(response), "one");
  EXPECT_FALSE(root_.Exists(work));
  struct stat st {};
  ASSERT_EQ(::stat(root_.Native(response).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0027, 0u);
  // The response not yet collected: written, and left under its own name.
  EXPECT_EQ(sys.CreateNewFileAs(work, response, "two"), CreateAsResult::kWritten);
  EXPECT_EQ(root_.Read(response), "one");
  EXPECT_EQ(root_.Read(work), "two");
  // The work name taken: nothing is written through it.
  EXPECT_EQ(sys.CreateNewFileAs(work, "c:\\resp\\intpos.002", "three"), CreateAsResult::kNotWritten);
  EXPECT_EQ(root_.Read(work), "two");
  EXPECT_FALSE(root_.Exists("c:\\resp\\intpos.002"));
}

// Whether files may be created in a folder is asked with the effective ids (the account a checker
// runs as, e.g. under a set-user-id switch), and creates, opens and changes nothing there.
TEST_F(PlatformFiles, MayCreateFilesInAsksWithTheEffectiveIdsAndTouchesNothing) {
  root_.Write("c:\\req\\intpos.001", "kept");
  const std::string folder = root_.Native("c:\\req");
  EXPECT_TRUE(MayCreateFilesIn(folder));
  EXPECT_FALSE(MayCreateFilesIn(root_.Native("c:\\req\\intpos.001")));  // a file
  EXPECT_FALSE(MayCreateFilesIn(root_.Native("c:\\missing")));
  // Asked as another effective user: the real user stays root when run as root, so only a check with
  // the effective ids tells that this account may not write.
  const auto as_other = [&] {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::geteuid() == 0 && ::seteuid(65534) != 0) ::_exit(99);
      ::_exit(MayCreateFilesIn(folder) ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  for (const std::string& p : {root_.root(), root_.Native("c:")}) ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  EXPECT_EQ(as_other(), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  EXPECT_EQ(as_other(), 1);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  const auto entries = sys_.List("c:\\req\\*.*");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "intpos.001");
  EXPECT_EQ(root_.Read("c:\\req\\intpos.001"), "kept");
}

// What another account can leave in an exchange folder, as the reading of a request meets it.
TEST_F(PlatformFiles, OnlyRegularFilesAreReadAndNeverFollowed) {
  root_.Write("c:\\req\\plain", "000-000=00\r\n");
  root_.Write("c:\\secret", "root only");
  const auto native = [&](const char* name) { return root_.Native(std::string("c:\\req\\") + name); };
  ASSERT_EQ(::symlink(root_.Native("c:\\secret").c_str(), native("link").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", native("zero").c_str()), 0);
  ASSERT_EQ(::mkfifo(native("fifo").c_str(), 0666), 0);
  ASSERT_TRUE(sys_.CreateFolder("c:\\req\\folder"));
  const struct {
    const char* name;
    std::size_t limit;
    ReadResult result;
    std::string content;
  } cases[] = {
      {"plain", 100, ReadResult::kOk, "000-000=00\r\n"},
      {"plain", 12, ReadResult::kOk, "000-000=00\r\n"},
      {"plain", 5, ReadResult::kTooLarge, "000-0"},
      {"missing", 100, ReadResult::kNotFound, ""},
      {"link", 100, ReadResult::kNotPlain, ""},
      {"zero", 100, ReadResult::kNotPlain, ""},
      {"fifo", 100, ReadResult::kNotPlain, ""},  // opening it for reading would wait for a writer
      {"folder", 100, ReadResult::kNotPlain, ""},
  };
  for (const auto& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(sys_.ReadPlainFile(std::string("c:\\req\\") + c.name, c.limit, out), c.result) << c.name;
    EXPECT_EQ(out, c.content) << c.name;
  }
}

TEST_F(PlatformFiles, NewFilesAreNeverWrittenThroughAnExistingName) {
  root_.Write("c:\\victim", "untouched");
  root_.Write("c:\\resp\\old.wrk", "old");
  ASSERT_EQ(::symlink(root_.Native("c:\\victim").c_str(), root_.Native("c:\\resp\\link.wrk").c_str()), 0);
  ASSERT_EQ(::symlink(root_.Native("c:\\created").c_str(), root_.Native("c:\\resp\\dangling.wrk").c_str()), 0);
  ASSERT_EQ(::mkfifo(root_.Native("c:\\resp\\fifo.wrk").c_str(), 0666), 0);
  for (const char* name : {"old.wrk", "link.wrk", "dangling.wrk", "fifo.wrk"}) {
    EXPECT_FALSE(sys_.CreateNewFile(std::string("c:\\resp\\") + name, "new")) << name;
  }
  EXPECT_EQ(root_.Read("c:\\victim"), "untouched");
  EXPECT_EQ(root_.Read("c:\\resp\\old.wrk"), "old");
  EXPECT_FALSE(root_.Exists("c:\\created"));

  ASSERT_TRUE(sys_.CreateNewFile("c:\\resp\\new.wrk", "new"));
  EXPECT_EQ(root_.Read("c:\\resp\\new.wrk"), "new");
  struct stat st {};
  ASSERT_EQ(::stat(root_.Native("c:\\resp\\new.wrk").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0027, 0u);  // customers' data: nothing for other accounts
}

TEST_F(PlatformFiles, RenameWaitsForTheWriterToCloseTheFile) {
  root_.Write("c:\\req\\intpos.001", "000-000=00\r\n");
  Holder writer(root_.Native("c:\\req\\intpos.001"), O_WRONLY | O_APPEND);
  ASSERT_TRUE(writer.ok());
  EXPECT_FALSE(sys_.RenameFile("c:\\req\\intpos.001", "c:\\req\\intpos.tmp"));
  EXPECT_TRUE(root_.Exists("c:\\req\\intpos.001"));
  writer.Release();
  EXPECT_TRUE(sys_.RenameFile("c:\\req\\intpos.001", "c:\\req\\intpos.tmp"));
}

TEST_F(PlatformFiles, AReaderDoesNotStopARenameButStopsADelete) {
  root_.Write("c:\\resp\\intpos.001", "x");
  Holder reader(root_.Native("c:\\resp\\intpos.001"), O_RDONLY);
  ASSERT_TRUE(reader.ok());
  EXPECT_FALSE(sys_.RemoveFile("c:\\resp\\intpos.001"));
  EXPECT_TRUE(sys_.RenameFile("c:\\resp\\intpos.001", "c:\\resp\\intpos.old"));
  reader.Release();
  EXPECT_TRUE(sys_.RemoveFile("c:\\resp\\intpos.old"));
  EXPECT_FALSE(sys_.RemoveFile("c:\\resp\\intpos.old"));
}

TEST_F(PlatformFiles, ReadOnlyFilesAreNeitherWrittenNorDeletedUntilReset) {
  root_.Write("c:\\f\\ro.txt", "keep");
  ASSERT_EQ(::chmod(root_.Native("c:\\f\\ro.txt").c_str(), 0444), 0);
  std::unique_ptr<File> file;
  EXPECT_FALSE(sys_.RemoveFile("c:\\f\\ro.txt"));
  EXPECT_FALSE(sys_.WriteFile("c:\\f\\ro.txt", "lost"));
  EXPECT_EQ(sys_.OpenExclusive("c:\\f\\ro.txt", file), OpenResult::kError);
  EXPECT_EQ(root_.Read("c:\\f\\ro.txt"), "keep");
  EXPECT_TRUE(sys_.ResetAttributes("c:\\f\\ro.txt"));
  EXPECT_TRUE(sys_.RemoveFile("c:\\f\\ro.txt"));
}

TEST_F(PlatformFiles, ExclusiveOpenShutsOutASecondOpener) {
  std::unique_ptr<File> first, second;
  EXPECT_EQ(sys_.OpenExclusive("c:\\log\\a.log", first), OpenResult::kNotFound);
  ASSERT_TRUE(sys_.CreateFolder("c:"));
  ASSERT_TRUE(sys_.CreateFolder("c:\\log"));
  ASSERT_EQ(sys_.CreateExclusive("c:\\log\\a.log", first), OpenResult::kOk);
  EXPECT_EQ(first->Write("line 1\r\n"), 8u);
  EXPECT_EQ(sys_.OpenExclusive("c:\\log\\a.log", second), OpenResult::kBusy);
  EXPECT_EQ(sys_.CreateExclusive("c:\\log\\a.log", second), OpenResult::kBusy);
  EXPECT_EQ(root_.Read("c:\\log\\a.log"), "line 1\r\n");  // a refused create empties nothing
  first.reset();
  ASSERT_EQ(sys_.OpenExclusive("c:\\log\\a.log", second), OpenResult::kOk);
  ASSERT_TRUE(second->SeekToEnd());
  second->Write("line 2\r\n");
  std::string all;
  ASSERT_TRUE(second->ReadAll(all));
  EXPECT_EQ(all, "line 1\r\nline 2\r\n");
  second.reset();
  ASSERT_EQ(sys_.CreateExclusive("c:\\log\\a.log", first), OpenResult::kOk);
  first.reset();
  EXPECT_EQ(root_.Read("c:\\log\\a.log"), "");  // create empties an existing file
}

// The wait between cycles ends when a matching file is renamed or moved into the watched folder,
// and tells its name. A file written in place never ends it, not even when its writer closes it:
// the writer may open it again to write the rest. The long interval is no time limit: if the watch
// missed the file, the wait would end at it as kTimer and the expectation fail.
TEST_F(PlatformFiles, ARequestRenamedIntoTheFolderWakesTheWaitBetweenCycles) {
  ASSERT_TRUE(root_.platform().CreateFolder("c:"));
  ASSERT_TRUE(root_.platform().CreateFolder("c:\\req"));
  ASSERT_TRUE(root_.platform().CreateFolder("c:\\out"));
  const auto watch = sys_.WatchFolder("c:\\req\\intpos.*");
  ASSERT_NE(watch, nullptr);
  // On a local file system the watch also tells whether a matching file may have come in by any
  // way (Changed); elsewhere it cannot tell, and always says so.
  const bool local = LocalFolder(root_.Native("c:\\req"));
  EXPECT_TRUE(watch->Changed());  // the first tick looks
  int writer = -1;
  const struct {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> arrived;  // nothing: the wait runs its course
    bool changed;
  } cases[] = {
      {"written in one go", [&] { root_.Write("c:\\req\\INTPOS.001", "000-000=00\r\n"); }, {}, true},
      {"another name", [&] { root_.Write("c:\\req\\other.txt", "x"); }, {}, false},
      {"still open", [&] {
         writer = ::open(root_.Native("c:\\req\\intpos.003").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
         ASSERT_GE(writer, 0);
         ASSERT_EQ(::write(writer, "x", 1), 1);
       }, {}, true},
      {"then closed", [&] { ::close(writer); }, {}, false},
      {"written elsewhere and renamed in", [&] {
         root_.Write("c:\\req\\temp.w", "000-000=00\r\n");
         ASSERT_EQ(::rename(root_.Native("c:\\req\\temp.w").c_str(), root_.Native("c:\\req\\intpos.002").c_str()), 0);
       }, {"intpos.002"}, true},
      {"moved in from another folder", [&] {
         root_.Write("c:\\out\\x", "000-000=00\r\n");
         ASSERT_EQ(::rename(root_.Native("c:\\out\\x").c_str(), root_.Native("c:\\req\\Intpos.004").c_str()), 0);
       }, {"Intpos.004"}, true},
      {"renamed to another name", [&] {
         ASSERT_EQ(::rename(root_.Native("c:\\req\\intpos.002").c_str(), root_.Native("c:\\req\\other.tmp").c_str()), 0);
       }, {}, false},
      {"deleted", [&] { ASSERT_EQ(::unlink(root_.Native("c:\\req\\other.tmp").c_str()), 0); }, {}, false},
      // The watch follows the folder it was made on: once that has gone, every tick must look.
      {"the folder moved away", [&] {
         ASSERT_EQ(::rename(root_.Native("c:\\req").c_str(), root_.Native("c:\\old").c_str()), 0);
         ASSERT_TRUE(sys_.CreateFolder("c:\\req"));
       }, {}, true},
      {"and after", [] {}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    std::vector<std::string> arrived;
    const bool expected = !c.arrived.empty();
    EXPECT_EQ(WaitBetweenCycles(expected ? 60000 : 50, watch.get(), &arrived), expected ? Wake::kFolder : Wake::kTimer);
    EXPECT_EQ(arrived, c.arrived);
    EXPECT_EQ(watch->Changed(), c.changed || !local);
  }
  EXPECT_EQ(sys_.WatchFolder("c:\\missing\\intpos.001"), nullptr);
}

// Listed again, an unchanged folder gives the same entries; any entry made, removed or renamed
// shows at once, however soon after the last listing.
TEST_F(PlatformFiles, AFolderListedAgainShowsEveryChange) {
  root_.Write("c:\\req\\intpos.001", "x");
  const auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : sys_.ListAgain("c:\\req\\intpos.*")) out.push_back(e.name);
    return out;
  };
  // Settled: the folder's times two seconds and more in the past, as a quiet folder's are.
  const auto settle = [&] {
    const timespec past[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 10, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, root_.Native("c:\\req").c_str(), past, 0), 0);
  };
  EXPECT_EQ(names(), std::vector<std::string>{"intpos.001"});
  EXPECT_EQ(names(), std::vector<std::string>{"intpos.001"});
  const struct {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> listed;
  } cases[] = {
      {"written", [&] { root_.Write("c:\\req\\intpos.002", "x"); }, {"intpos.001", "intpos.002"}},
      {"renamed", [&] {
         ASSERT_EQ(::rename(root_.Native("c:\\req\\intpos.002").c_str(), root_.Native("c:\\req\\intpos.003").c_str()), 0);
       }, {"intpos.001", "intpos.003"}},
      {"removed", [&] { ASSERT_TRUE(sys_.RemoveFile("c:\\req\\intpos.001")); }, {"intpos.003"}},
      {"a folder in its place", [&] { ASSERT_TRUE(sys_.CreateFolder("c:\\req\\intpos.001")); }, {"intpos.001", "intpos.003"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settle();
    names();  // listed while settled: kept
    c.act();
    EXPECT_EQ(names(), c.listed);
  }
  // The folder replaced under its name.
  settle();
  names();
  ASSERT_EQ(::rename(root_.Native("c:\\req").c_str(), root_.Native("c:\\old").c_str()), 0);
  root_.Write("c:\\req\\intpos.009", "x");
  EXPECT_EQ(names(), std::vector<std::string>{"intpos.009"});
  ASSERT_EQ(::rename(root_.Native("c:\\req").c_str(), root_.Native("c:\\gone").c_str()), 0);
  EXPECT_TRUE(names().empty());
}

TEST_F(PlatformFiles, StampChangesWithSizeAndWriteTime) {
  EXPECT_EQ(sys_.Stamp("c:\\f\\a.txt"), std::nullopt);
  root_.Write("c:\\f\\a.txt", "12345");
  const auto first = sys_.Stamp("c:\\f\\a.txt");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size, 5u);
  EXPECT_EQ(sys_.Stamp("c:\\f\\a.txt"), first);
  // Same size, later write time.
  const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, root_.Native("c:\\f\\a.txt").c_str(), times, 0), 0);
  EXPECT_NE(sys_.Stamp("c:\\f\\a.txt"), first);
  EXPECT_EQ(sys_.Stamp("c:\\f"), std::nullopt);
}

TEST_F(PlatformFiles, IniFileIsPrivateAndReplacedWhole) {
  const std::string ini = "c:\\windows\\travix.ini";
  EXPECT_FALSE(sys_.IniWrite(ini, "Geral", "Caption", "x"));  // no folder yet
  root_.Write("c:\\windows\\keep.txt", "");
  EXPECT_EQ(sys_.IniRead(ini, "Geral", "Caption"), "");
  ASSERT_TRUE(sys_.IniWrite(ini, "Geral", "Caption", "Comunicador VARDELO"));
  ASSERT_TRUE(sys_.IniWrite(ini, "Geral", "Trace Log", "S"));
  EXPECT_EQ(sys_.IniRead(ini, "GERAL", "caption"), "Comunicador VARDELO");
  struct stat st {};
  ASSERT_EQ(::stat(root_.Native(ini).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing is left beside it.
  EXPECT_EQ(sys_.List("c:\\windows\\*").size(), 2u);
  // An administrator's looser mode is kept; a read-only file refuses the write.
  ASSERT_EQ(::chmod(root_.Native(ini).c_str(), 0640), 0);
  ASSERT_TRUE(sys_.IniWrite(ini, "Geral", "Caption", "Other"));
  ASSERT_EQ(::stat(root_.Native(ini).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(::chmod(root_.Native(ini).c_str(), 0440), 0);
  EXPECT_FALSE(sys_.IniWrite(ini, "Geral", "Caption", "Refused"));
  EXPECT_EQ(sys_.IniRead(ini, "Geral", "Caption"), "Other");
}

// The settings file is written a dozen times per request, mostly with the value it already holds;
// such a write must not touch the disk, and a read must still see every outside change.
TEST_F(PlatformFiles, IniWritesThatChangeNothingLeaveTheFileAlone) {
  const std::string ini = "c:\\windows\\travix.ini";
  root_.Write(ini, "; kept\n[Geral]\r\nCaption=Loja\r\n");
  const auto identity = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(root_.Native(ini).c_str(), &st), 0);
    return std::pair(st.st_ino, st.st_mtim.tv_nsec + st.st_mtim.tv_sec * 1000000000L);
  };
  // The LF line end is not the file's text as a write leaves it: the first write replaces it.
  ASSERT_TRUE(sys_.IniWrite(ini, "Geral", "Caption", "Loja"));
  EXPECT_EQ(root_.Read(ini), "; kept\r\n[Geral]\r\nCaption=Loja\r\n");
  const auto written = identity();
  ASSERT_TRUE(sys_.IniWrite(ini, "geral", "CAPTION", "Loja"));
  EXPECT_EQ(identity(), written);  // not replaced, not rewritten
  ASSERT_TRUE(sys_.IniWrite(ini, "Geral", "Caption", "Loja 2"));
  EXPECT_NE(identity(), written);
  EXPECT_EQ(sys_.IniRead(ini, "Geral", "Caption"), "Loja 2");

  // Outside edits: in place with the same size and a new time, and by replacing the file.
  const int fd = ::open(root_.Native(ini).c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "Loja 3", 6, std::string("; kept\r\n[Geral]\r\nCaption=").size()), 6);
  ::close(fd);
  const timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, root_.Native(ini).c_str(), later, 0), 0);
  EXPECT_EQ(sys_.IniRead(ini, "Geral", "Caption"), "Loja 3");
  root_.Write("c:\\windows\\new.ini", "[Geral]\r\nCaption=Loja 4\r\n");
  ASSERT_EQ(::rename(root_.Native("c:\\windows\\new.ini").c_str(), root_.Native(ini).c_str()), 0);
  EXPECT_EQ(sys_.IniRead(ini, "Geral", "Caption"), "Loja 4");
  ASSERT_TRUE(sys_.IniWrite(ini, "Geral", "Caption", "Loja 4"));
  EXPECT_EQ(root_.Read(ini), "[Geral]\r\nCaption=Loja 4\r\n");
  ASSERT_EQ(::unlink(root_.Native(ini).c_str()), 0);
  EXPECT_EQ(sys_.IniRead(ini, "Geral", "Caption"), "");
  // A read-only file takes a write that would change nothing (no write at all), and refuses one
  // that would change its text.
  ASSERT_TRUE(sys_.IniWrite(ini, "Geral", "Caption", "Loja 5"));
  ASSERT_EQ(::chmod(root_.Native(ini).c_str(), 0400), 0);
  EXPECT_TRUE(sys_.IniWrite(ini, "Geral", "Caption", "Loja 5"));
  EXPECT_TRUE(sys_.IniWrite(ini, "geral", "CAPTION", "Loja 5"));
  EXPECT_FALSE(sys_.IniWrite(ini, "Geral", "Caption", "Loja 6"));
  EXPECT_FALSE(sys_.IniWrite(ini, "Geral", "Trace Log", "S"));
  EXPECT_EQ(root_.Read(ini), "[Geral]\r\nCaption=Loja 5\r\n");
}

// A cycle holds the settings file: one look, then its own reads and writes trust it; another
// program's edit made meanwhile counts from the next look, which is never later than the next hold.
TEST_F(PlatformFiles, AHeldIniFileIsLookedAtOncePerHold) {
  const std::string ini = "c:\\windows\\travix.ini";
  const auto edit = [&](const std::string& text) {  // an administrator replacing the file
    root_.Write("c:\\windows\\new.ini", text);
    ASSERT_EQ(::rename(root_.Native("c:\\windows\\new.ini").c_str(), root_.Native(ini).c_str()), 0);
  };
  edit("[Geral]\r\nCaption=Loja 1\r\n");
  sys_.HoldIniFiles(true);
  EXPECT_EQ(sys_.IniRead(ini, "Geral", "Caption"), "Loja 1");
  edit("[Geral]\r\nCaption=Loja 2\r\n");
  EXPECT_EQ(sys_.IniRead(ini, "Geral", "Caption"), "Loja 1");  // as looked at
  // A write that changes the file looks first: the edit is kept, and read from then on.
  ASSERT_TRUE(sys_.IniWrite(ini, "Geral", "Trace Log", "S"));
  EXPECT_EQ(root_.Read(ini), "[Geral]\r\nCaption=Loja 2\r\nTrace Log=S\r\n");
  EXPECT_EQ(sys_.IniRead(ini, "Geral", "Caption"), "Loja 2");
  sys_.HoldIniFiles(false);

  edit("[Geral]\r\nCaption=Loja 3\r\n");
  EXPECT_EQ(sys_.IniRead(ini, "Geral", "Caption"), "Loja 3");  // not held: every read looks
  sys_.HoldIniFiles(true);
  edit("[Geral]\r\nCaption=Loja 4\r\n");
  EXPECT_EQ(sys_.IniRead(ini, "Geral", "Caption"), "Loja 4");  // a new hold looks again
  ASSERT_EQ(::chmod(root_.Native(ini).c_str(), 0400), 0);
  sys_.HoldIniFiles(true);
  EXPECT_FALSE(sys_.IniWrite(ini, "Geral", "Caption", "Loja 5"));  // read-only, seen by the look
  sys_.HoldIniFiles(false);
}

TEST_F(PlatformFiles, InstanceLockIsExclusiveAndDiesWithItsProcess) {
  auto first = sys_.AcquireInstanceLock("Comunicador VARDELO");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(sys_.AcquireInstanceLock("Comunicador VARDELO"), nullptr);
  EXPECT_NE(sys_.AcquireInstanceLock("Another/../caption"), nullptr);  // names don't collide
  first.reset();
  // A holder that dies without releasing leaves the lock to the next one.
  const pid_t child = ::fork();
  if (child == 0) {
    auto lock = sys_.AcquireInstanceLock("Comunicador VARDELO");
    ::_exit(lock ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(sys_.AcquireInstanceLock("Comunicador VARDELO"), nullptr);
}

// A file published again with the same text may only have its time renewed: while it is still the
// file published, as it was written. Anything else there is left alone, and published over.
TEST_F(PlatformFiles, OnlyThePublishedFileAsWrittenIsRenewed) {
  const std::string path = "c:\\metrics\\travix.prom";
  ASSERT_TRUE(sys_.CreateFolder("c:"));
  ASSERT_TRUE(sys_.CreateFolder("c:\\metrics"));
  const auto written = [&] {
    struct stat st {};
    EXPECT_EQ(::lstat(root_.Native(path).c_str(), &st), 0);
    return std::pair(st.st_ino, st.st_mtim.tv_sec * 1000000000L + st.st_mtim.tv_nsec);
  };
  const timespec past[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  EXPECT_FALSE(sys_.RenewPublished(path));  // never published
  const struct {
    const char* what;
    std::function<void()> act;  // after the file is published, backdated
    bool renewed;
  } cases[] = {
      {"as written", [] {}, true},
      {"edited in place", [&] {
         root_.Write(path, "other text");
         ASSERT_EQ(::utimensat(AT_FDCWD, root_.Native(path).c_str(), past, 0), 0);
       }, false},
      {"replaced", [&] {
         root_.Write("c:\\metrics\\new", "a");
         ASSERT_EQ(::rename(root_.Native("c:\\metrics\\new").c_str(), root_.Native(path).c_str()), 0);
       }, false},
      {"removed", [&] { ASSERT_EQ(::unlink(root_.Native(path).c_str()), 0); }, false},
      {"a link in its place", [&] {
         ASSERT_EQ(::unlink(root_.Native(path).c_str()), 0);
         ASSERT_EQ(::symlink(root_.Native("c:\\metrics\\target").c_str(), root_.Native(path).c_str()), 0);
       }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(sys_.PublishFile(path, "a"));
    ASSERT_EQ(::utimensat(AT_FDCWD, root_.Native(path).c_str(), past, 0), 0);
    // What the platform recorded is the backdated file no more: published again, as written.
    ASSERT_TRUE(sys_.PublishFile(path, "a"));
    const auto before = written();
    c.act();
    const auto seen = ::access(root_.Native(path).c_str(), F_OK) == 0 ? root_.Read(path) : std::string("(none)");
    EXPECT_EQ(sys_.RenewPublished(path), c.renewed);
    if (c.renewed) {
      EXPECT_EQ(written().first, before.first);
      EXPECT_GE(written().second, before.second);
    }
    EXPECT_EQ(::access(root_.Native(path).c_str(), F_OK) == 0 ? root_.Read(path) : std::string("(none)"), seen);
  }
}

TEST_F(PlatformFiles, WriteFileAndCreationTime) {
  ASSERT_TRUE(sys_.CreateFolder("c:"));
  ASSERT_TRUE(sys_.WriteFile("c:\\out.txt", std::string("a\0b", 3)));
  EXPECT_EQ(sys_.ReadFile("c:\\out.txt"), std::string("a\0b", 3));
  EXPECT_FALSE(sys_.ReadFile("c:\\none.txt").has_value());
  const std::uint64_t created = sys_.CreationTime("c:\\out.txt");
  const auto local = sys_.FileTimeToLocal(created);
  const auto now = sys_.Now();
  ASSERT_TRUE(local.has_value());
  EXPECT_EQ(local->year, now.year);
  EXPECT_EQ(sys_.CreationTime("c:\\none.txt"), 0u);
}

TEST(Regional, FromTheProcessLocaleElseBrazilian) {
  const struct {
    const char* lc_all;
    char decimal;
    char thousands;
  } cases[] = {{"", ',', '.'}, {"C", ',', '.'}, {"POSIX", ',', '.'}, {"C.UTF-8", ',', '.'},
               {"xx_NOT.INSTALLED", ',', '.'}};
  ::unsetenv("LC_NUMERIC");
  ::unsetenv("LANG");
  for (const auto& c : cases) {
    ::setenv("LC_ALL", c.lc_all, 1);
    const auto regional = MakePosixPlatform({"/nonexistent", "t"})->Regional();
    EXPECT_EQ(regional.decimal_separator, c.decimal) << c.lc_all;
    EXPECT_EQ(regional.thousands_separator, c.thousands) << c.lc_all;
    EXPECT_EQ(regional.long_time_format, "HH:mm:ss") << c.lc_all;
  }
  ::unsetenv("LC_ALL");
}

TEST(Regional, ANamedLocaleGivesItsSeparatorsAndTimeFormat) {
  // Compile a real locale into a private folder (glibc finds it through LOCPATH).
  TempRoot scratch;
  const std::string folder = scratch.root() + "/locales";
  // localedef exits non-zero for mere warnings; the compiled locale is what counts.
  const std::string command = "mkdir -p " + folder + " && localedef -i en_US -f UTF-8 " + folder + "/en_US.UTF-8 >/dev/null 2>&1; test -f " +
                              folder + "/en_US.UTF-8/LC_NUMERIC";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ::setenv("LOCPATH", folder.c_str(), 1);
  ::setenv("LC_ALL", "en_US.UTF-8", 1);
  const auto regional = MakePosixPlatform({"/nonexistent", "t"})->Regional();
  ::unsetenv("LC_ALL");
  ::unsetenv("LOCPATH");
  EXPECT_EQ(regional.decimal_separator, '.');
  EXPECT_EQ(regional.thousands_separator, ',');
  EXPECT_EQ(regional.long_time_format, "hh:mm:ss tt");
}

}  // namespace
}  // namespace travix::platform

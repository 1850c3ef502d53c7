// SPDX-License-Identifier: Apache-2.0
// The one door to the operating system. Every layer above reaches files, folders, INI files, the
// clock, locks and regional settings only through `Platform`, so that the Windows and the Linux
// build share everything else and tests can run against a temporary root or inject faults.
//
// Paths are given in the program's own (Windows) form: "c:\plandor\travix\Req\intpos.001",
// backslashes as separators. Each implementation maps them onto its file system; the Linux one maps
// drive X: to $TRAVIX_ROOT/x (see posix/posix_platform.cpp). No operation throws: failures are
// reported through the result, as each comment states.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace travix::platform {

// A broken-down local date and time, with the offset from UTC in force at that moment.
struct LocalTime {
  int year = 0, month = 0, day = 0;  // month 1..12, day 1..31
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  int utc_offset_minutes = 0;  // local = UTC + offset
};

// The regional settings that number and time formatting depend on.
struct RegionalSettings {
  char decimal_separator = ',';
  char thousands_separator = '.';
  std::string long_time_format = "HH:mm:ss";  // Windows picture syntax (h, hh, H, HH, mm, ss, tt)
};

// One entry of a folder listing.
struct FolderEntry {
  std::string name;  // file name without folder, as stored
  bool is_folder = false;
};

// An open file, held without sharing: while it is open no other opener (in this or another
// process) gets it. Closed when destroyed.
class File {
 public:
  virtual ~File() = default;
  // Writes all of `data` at the current position. Returns the number of bytes written (less than
  // data.size() on failure).
  virtual std::size_t Write(const std::string& data) = 0;
  // Moves the position to the end of the file. False on failure.
  virtual bool SeekToEnd() = 0;
  // Reads the whole file from its start into `out`. False on failure.
  virtual bool ReadAll(std::string& out) = 0;
  // Moves the position to the end of the file and tells where that is; nothing on failure.
  virtual std::optional<std::uint64_t> End() { return std::nullopt; }
  // Cuts the file back to `size` bytes, the position with it. False on failure.
  virtual bool CutTo(std::uint64_t /*size*/) { return false; }
};

// What became of an append to a log.
enum class AppendResult {
  kOk,      // written whole
  kFailed,  // nothing of it stays in the file (a short write was cut back)
  kTorn,    // part of it stays: the write fell short and the file could not be cut back
};

// A log that travix appends whole entries to (the trace log).
class LogFile {
 public:
  virtual ~LogFile() = default;
  // Appends `data` at the end of the file as a whole, or leaves the file as it was: a failed or
  // short write is cut back to where the file ended before it.
  virtual AppendResult Append(const std::string& data) = 0;
  // Whether this opening may take the next entry: the log's path still names the file it holds.
  // False where a log is held only for one entry at a time.
  virtual bool Current() = 0;
  // Whether the opening is kept between entries at all, without looking at the file: false where a
  // log is held only for one entry at a time. A kept opening is asked Current() before each entry.
  virtual bool Kept() { return false; }
};

// What a path names, looked at without following a link.
enum class EntryKind {
  kMissing,
  kFile,    // a regular file
  kFolder,  // a folder that is no link
  kOther,   // a link (a reparse point on Windows: symbolic link, junction, mount point), pipe,
            // device or socket
};

// Outcome of opening a file without sharing.
enum class OpenResult {
  kOk,
  kNotFound,  // the file does not exist (or the folder is missing)
  kBusy,      // another opener holds it
  kError,     // anything else (permissions, not a file, ...)
};

// Outcome of reading a file found in a folder that another program writes into.
enum class ReadResult {
  kOk,
  kNotFound,  // nothing of that name (or the folder is missing)
  kNotPlain,  // a link (a reparse point on Windows), folder, pipe, device or socket: never opened
  kTooLarge,  // bigger than the limit; the first `limit` bytes were read
  kError,     // anything else (permissions, read error)
};

// Outcome of claiming a file by renaming it.
enum class ClaimResult {
  kClaimed,    // renamed
  kBusy,       // another process still has it open for writing: try again later
  kUnchecked,  // whether a writer still has it open cannot be told (no rights to see the other
               // account's processes): not renamed, since a half-written file must never be taken
  kFailed,     // missing, a folder, the target exists, or the rename failed
};

// Size and last-write time of a file. A writer that is still at it shows in them changing.
struct FileStamp {
  std::uint64_t size = 0;
  std::uint64_t write_time = 0;  // Windows file time (100 ns since 1601-01-01 UTC)
  bool operator==(const FileStamp&) const = default;
};

// What became of a file deleted only while it is still as it was (RemoveFileIfStamp).
enum class RemoveIfResult {
  kRemoved,  // it was the file, and it is gone
  kMissing,  // nothing there (or nothing that can be looked at)
  kChanged,  // something else is there (another stamp, or a folder): left as it is
  kFailed,   // it was the file, but it was not deleted (held, read-only, ...)
};

// What became of a new file that was to be renamed into place (CreateNewFileAs).
enum class CreateAsResult {
  kRenamed,     // written whole and renamed to the target
  kWritten,     // written whole, but not renamed: it stays under its own name
  kNotWritten,  // as a failed CreateNewFile: nothing stays under the name
};

// Notice of requests renamed or moved into one folder, so that a waiting loop can take them at once
// instead of at its next tick. Only names matching the watch's mask count. A file that arrives by
// rename is complete by construction (the careful writer's way); a file written in place is not
// reported at all, even when its writer closes it: a writer may close it and open it again to
// write the rest, so such a file is left to the loop's regular tick. The timer also stays the
// fallback for a folder that sends no notices (some network shares) and for notices that were lost.
class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
  // What the native wait waits on: a readable file descriptor on Linux, an event handle on Windows.
  virtual std::intptr_t Handle() const = 0;
  // Takes every pending notice without blocking; the names (without folder, matching the mask) of
  // the files renamed or moved into the folder since the last call, in the order they came.
  virtual std::vector<std::string> Drain() = 0;
  // Whether a file matching the mask may have come into the folder since the last call, as far as
  // the notices taken by Drain tell: one created there or moved in, notices lost, or the folder
  // itself moved, deleted or unmounted (true from then on). Always true where the watch cannot
  // tell for sure (the default; a network share, whose other machines send no notices).
  virtual bool Changed() { return true; }
};

// Held by the running instance; released when destroyed or when the process dies.
class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // ---- machine folders ---------------------------------------------------------------------
  // The Windows folder and the system folder, in the program's path form, without a trailing
  // backslash (as GetWindowsDirectory/GetSystemDirectory give them).
  virtual std::string WindowsFolder() = 0;
  virtual std::string SystemFolder() = 0;
  // The running executable's file name without folder, e.g. "TRAVIX.exe" or "travix".
  virtual std::string ExecutableName() = 0;
  // The native path that a program path maps to (for messages and diagnostics).
  virtual std::string NativePath(const std::string& path) = 0;

  // ---- folders and files -------------------------------------------------------------------
  // A file (not a folder) is there; a link (a reparse point) counts as itself, even when dangling.
  virtual bool FileExists(const std::string& path) = 0;
  virtual bool FolderExists(const std::string& path) = 0;  // a folder is there
  // What the entry itself is, never what a link points to: for folders and files that travix
  // keeps or deletes in places that others may write into.
  virtual EntryKind KindOf(const std::string& path) = 0;
  // Creates one folder whose parent exists. False when it could not be created (also when it
  // exists already).
  virtual bool CreateFolder(const std::string& path) = 0;
  // Lists the entries of the folder of `pattern` whose names match its last component, a mask with
  // `*` and `?` compared without regard to letter case ("." and ".." never listed). The order is
  // by name, case-insensitively, so that a wildcard request name picks files predictably. An
  // unreadable or missing folder lists nothing.
  virtual std::vector<FolderEntry> List(const std::string& pattern) = 0;
  // List, for a folder looked at again and again (the request folder at every tick). Where the
  // platform can tell for sure that the folder's entries have not changed since it last listed the
  // same pattern this way, that listing is given again without the folder being read.
  virtual std::vector<FolderEntry> ListAgain(const std::string& pattern) { return List(pattern); }
  // Deletes a file. False when it was not deleted (missing, held, read-only, a folder).
  virtual bool RemoveFile(const std::string& path) = 0;
  // RemoveFile, but only while what Stamp gives for the path is still `stamp`: one look at the
  // file tells both whether it is still the one and whether it may go.
  virtual RemoveIfResult RemoveFileIfStamp(const std::string& path, const FileStamp& stamp);
  // Renames a file. Never replaces an existing target, and fails while another process still has
  // the source open for writing (the writer has not finished it), or when that cannot be told.
  // False on any failure.
  virtual bool RenameFile(const std::string& from, const std::string& to) = 0;
  // Renames a request file that another program wrote, as RenameFile does, but only when it can be
  // told that no writer has it open any more (fails closed). A link or other non-regular entry is
  // renamed as it stands (the link itself, never its target) and refused when it is read.
  virtual ClaimResult ClaimFile(const std::string& from, const std::string& to) = 0;
  // ClaimFile, then ReadPlainFileStamped of the claimed file (`read`, `out` and `stamp` are set
  // only when it was claimed). Where the platform can, the file is read through the opening that
  // found no writer, so that what was checked is what is read, with one opening for both.
  virtual ClaimResult ClaimAndRead(const std::string& from, const std::string& to, std::size_t limit,
                                   std::string& out, ReadResult& read, std::optional<FileStamp>& stamp);
  // Resets a file's attributes to normal (clears read-only). Only a regular file, never through a
  // link. False on failure.
  virtual bool ResetAttributes(const std::string& path) = 0;
  // Creation time of a file as a Windows file time (100 ns since 1601-01-01 UTC); 0 when unknown.
  virtual std::uint64_t CreationTime(const std::string& path) = 0;
  // Size and last-write time of a file; nothing when it is missing or a folder.
  virtual std::optional<FileStamp> Stamp(const std::string& path) = 0;
  // Starts watching the folder of `pattern` for finished files whose names match its last
  // component (a mask as for List). Nothing when the folder cannot be watched: the timer alone
  // then finds the requests.
  virtual std::unique_ptr<FolderWatch> WatchFolder(const std::string& pattern) = 0;

  // Reads a whole file. Nothing when it cannot be opened or read.
  virtual std::optional<std::string> ReadFile(const std::string& path) = 0;
  // Reads up to `limit` bytes of a file from byte `offset` into `out` (empty at or past its end),
  // opening it for that one read and sharing it with every other opener, so that a reader of a
  // file another program appends to (the trace log) holds it only for the read. Only a regular
  // file is read, never through a link, and never a pipe or device (which could block). False when
  // the file cannot be opened or read, or is no regular file.
  virtual bool ReadRange(const std::string& path, std::uint64_t offset, std::size_t limit, std::string& out);
  // Reads a file from a folder that another program can write into (the exchange folders): never
  // follows a link, never waits on a pipe or device, reads only a regular file, and at most `limit`
  // bytes of it. `out` holds what was read (for kTooLarge, the first `limit` bytes).
  virtual ReadResult ReadPlainFile(const std::string& path, std::size_t limit, std::string& out) = 0;
  // ReadPlainFile, giving in `stamp` also what Stamp gives for the path as it is looked at before
  // the read: one look at the file for both.
  virtual ReadResult ReadPlainFileStamped(const std::string& path, std::size_t limit, std::string& out,
                                          std::optional<FileStamp>& stamp) {
    stamp = Stamp(path);
    return ReadPlainFile(path, limit, out);
  }
  // Creates a new file with `data`, readable by its owner and group only, flushed to the disk.
  // Fails when anything (a file, a link, a pipe) already has the name, so that a name planted in a
  // shared folder is never written through. False on any failure.
  virtual bool CreateNewFile(const std::string& path, const std::string& data) = 0;
  // CreateNewFile(path, data), then RenameFile(path, target). Where the platform can, the check
  // that no other process has the new file open for writing is made on the file's own opening
  // before it is closed, without opening it again.
  virtual CreateAsResult CreateNewFileAs(const std::string& path, const std::string& target, const std::string& data);
  // Creates or replaces a file with `data` and flushes it to the disk before returning, so that a
  // later rename never publishes an empty or partial file after a power cut. False on failure.
  virtual bool WriteFile(const std::string& path, const std::string& data) = 0;

  // Replaces `path` as a whole with a new file of `data`, readable by everyone (on Linux 0644):
  // written as a temporary beside it (the name with ".tmp" added), which is created as a new file
  // only, never through a name found there (a link or file planted in the folder is removed, not
  // written through), then renamed over `path`. A reader sees the old file or the new one, never
  // a part. Not flushed to the disk: for files rewritten often whose loss costs nothing (the
  // metrics file). False on any failure, leaving no temporary behind.
  virtual bool PublishFile(const std::string& path, const std::string& data) = 0;
  // Renews the modification time of the file that this platform's last PublishFile of `path`
  // wrote, while the path still names that file as it was written (the same file, size and write
  // time): what publishing the same text again would leave, in one call. False, changing nothing,
  // otherwise (and where the platform keeps no record): then it is to be published again.
  virtual bool RenewPublished(const std::string& /*path*/) { return false; }

  // Opens an existing file for reading and writing without sharing.
  virtual OpenResult OpenExclusive(const std::string& path, std::unique_ptr<File>& out) = 0;
  // Creates a file, or empties an existing one, for reading and writing without sharing.
  virtual OpenResult CreateExclusive(const std::string& path, std::unique_ptr<File>& out) = 0;

  // Opens a log for appending whole entries, creating it (readable by owner and group) when missing;
  // a link, pipe, folder or read-only file is refused (kError). On Windows the file is held
  // without sharing, as by OpenExclusive (kBusy while another program holds it), for one entry:
  // another program reads it between entries. On Linux no one else's lock is honoured, so a reader
  // never delays or stops an entry; travix's own appends are serialised among themselves, and the
  // opening may be kept for the next entries while Current() holds.
  virtual OpenResult OpenLog(const std::string& path, std::unique_ptr<LogFile>& out);

  // ---- INI files (private-profile semantics) -----------------------------------------------
  // Reads `key` of `section` (both compared without regard to case). The value comes back without
  // surrounding blanks and without one pair of enclosing quotes, cut to 2047 characters; empty when
  // the file, section or key is missing or unreadable.
  virtual std::string IniRead(const std::string& file, const std::string& section,
                              const std::string& key) = 0;
  // Writes `key`=`value` into `section`, creating the file, section and key as needed and
  // replacing an existing key where it stands; every other line is kept. False when the file
  // cannot be written.
  virtual bool IniWrite(const std::string& file, const std::string& section,
                        const std::string& key, const std::string& value) = 0;
  // Removes what an IniWrite killed half-way left beside `file` (a temporary copy, which may hold
  // passwords). Called once at start-up by the running instance; nothing to do where IniWrite
  // leaves no temporaries.
  virtual void RemoveStaleIniTemporaries(const std::string& /*file*/) {}
  // While held, a settings file is looked at once and later reads trust that look (and this
  // program's own writes): one request's thirty-odd reads cost one look at the file. Another
  // program's edit made while held is read from the next hold, or from the next read after the
  // hold is let go; a write that changes the file always looks first, so such an edit is never
  // written over. Nothing to do where reads are not kept.
  virtual void HoldIniFiles(bool /*hold*/) {}

  // ---- clock -------------------------------------------------------------------------------
  virtual std::uint32_t TickCount() = 0;  // milliseconds since an arbitrary start; wraps
  virtual void Sleep(std::uint32_t milliseconds) = 0;
  virtual LocalTime Now() = 0;  // current local date and time
  // A Windows file time (UTC) as local date and time. Nothing when it cannot be converted.
  virtual std::optional<LocalTime> FileTimeToLocal(std::uint64_t file_time) = 0;

  // ---- process -----------------------------------------------------------------------------
  virtual RegionalSettings Regional() = 0;
  // Takes the machine-wide single-instance lock of this name. Nothing when another running
  // process holds it; a lock left by a process that died is taken over.
  virtual std::unique_ptr<InstanceLock> AcquireInstanceLock(const std::string& name) = 0;
  // The number written as the application window's handle.
  virtual std::uint64_t WindowHandle() = 0;
};

// The platform in use. Starts as the native one for this build; tests may put their own in place.
Platform& Current();
// Replaces the platform in use (nullptr restores the native one). Not thread-safe: call before
// anything else runs, as tests and start-up do.
void SetCurrent(Platform* platform);
// The native platform of this build, created on first use.
Platform& Native();

// Forwards every call to another platform; tests derive from it to inject faults. The calls that
// stand for a sequence of others (ClaimAndRead, RemoveFileIfStamp, CreateNewFileAs) are not
// forwarded: they run as that sequence of this wrapper's own calls; nor is ListAgain, which runs
// as this wrapper's List, nor RenewPublished (a wrapper keeps no record: it publishes again).
class PlatformWrapper : public Platform {
 public:
  explicit PlatformWrapper(Platform& target) : target_(target) {}
  std::string WindowsFolder() override { return target_.WindowsFolder(); }
  std::string SystemFolder() override { return target_.SystemFolder(); }
  std::string ExecutableName() override { return target_.ExecutableName(); }
  std::string NativePath(const std::string& p) override { return target_.NativePath(p); }
  bool FileExists(const std::string& p) override { return target_.FileExists(p); }
  bool FolderExists(const std::string& p) override { return target_.FolderExists(p); }
  EntryKind KindOf(const std::string& p) override { return target_.KindOf(p); }
  bool CreateFolder(const std::string& p) override { return target_.CreateFolder(p); }
  std::vector<FolderEntry> List(const std::string& p) override { return target_.List(p); }
  bool RemoveFile(const std::string& p) override { return target_.RemoveFile(p); }
  bool RenameFile(const std::string& a, const std::string& b) override {
    return target_.RenameFile(a, b);
  }
  ClaimResult ClaimFile(const std::string& a, const std::string& b) override {
    return target_.ClaimFile(a, b);
  }
  bool ResetAttributes(const std::string& p) override { return target_.ResetAttributes(p); }
  std::uint64_t CreationTime(const std::string& p) override { return target_.CreationTime(p); }
  std::optional<FileStamp> Stamp(const std::string& p) override { return target_.Stamp(p); }
  std::unique_ptr<FolderWatch> WatchFolder(const std::string& p) override {
    return target_.WatchFolder(p);
  }
  std::optional<std::string> ReadFile(const std::string& p) override {
    return target_.ReadFile(p);
  }
  bool ReadRange(const std::string& p, std::uint64_t offset, std::size_t limit, std::string& out) override {
    return target_.ReadRange(p, offset, limit, out);
  }
  ReadResult ReadPlainFile(const std::string& p, std::size_t limit, std::string& out) override {
    return target_.ReadPlainFile(p, limit, out);
  }
  bool CreateNewFile(const std::string& p, const std::string& d) override {
    return target_.CreateNewFile(p, d);
  }
  bool WriteFile(const std::string& p, const std::string& d) override {
    return target_.WriteFile(p, d);
  }
  bool PublishFile(const std::string& p, const std::string& d) override {
    return target_.PublishFile(p, d);
  }
  OpenResult OpenExclusive(const std::string& p, std::unique_ptr<File>& f) override {
    return target_.OpenExclusive(p, f);
  }
  OpenResult CreateExclusive(const std::string& p, std::unique_ptr<File>& f) override {
    return target_.CreateExclusive(p, f);
  }
  OpenResult OpenLog(const std::string& p, std::unique_ptr<LogFile>& f) override { return target_.OpenLog(p, f); }
  std::string IniRead(const std::string& f, const std::string& s, const std::string& k) override {
    return target_.IniRead(f, s, k);
  }
  bool IniWrite(const std::string& f, const std::string& s, const std::string& k,
                const std::string& v) override {
    return target_.IniWrite(f, s, k, v);
  }
  void RemoveStaleIniTemporaries(const std::string& f) override { target_.RemoveStaleIniTemporaries(f); }
  void HoldIniFiles(bool hold) override { target_.HoldIniFiles(hold); }
  std::uint32_t TickCount() override { return target_.TickCount(); }
  void Sleep(std::uint32_t ms) override { target_.Sleep(ms); }
  LocalTime Now() override { return target_.Now(); }
  std::optional<LocalTime> FileTimeToLocal(std::uint64_t t) override {
    return target_.FileTimeToLocal(t);
  }
  RegionalSettings Regional() override { return target_.Regional(); }
  std::unique_ptr<InstanceLock> AcquireInstanceLock(const std::string& n) override {
    return target_.AcquireInstanceLock(n);
  }
  std::uint64_t WindowHandle() override { return target_.WindowHandle(); }

 protected:
  Platform& target_;
};

// Matches a file name against a mask of `*` and `?`, without regard to letter case (Windows-1252
// letters included), as Windows file masks do for the names this program uses.
bool MatchesMask(const std::string& name, const std::string& mask);

// Whether a name from a folder listing is a plain name: not empty, not "." or "..", and without a
// backslash or a slash. Any other name, joined to its folder, would name another path (on Linux a
// file name may hold a backslash), so it is never used as a path.
bool IsPlainName(const std::string& name);

// Gives the memory that the allocator keeps free back to the system: after a request of a
// thousand items the megabyte-sized texts it held are free but still the process's.
void ReleaseFreeMemory();
// Before a large request of `size` (in a unit the caller keeps to: its lines): makes as much of the
// allocator's memory present, in one step, as the last large request used per unit of its size,
// rather than fault it in page by page as the request first touches it. ReleaseFreeMemory, after
// the request, learns how much it used and gives the memory back. Linux only; elsewhere nothing.
void PrepareMemory(std::size_t size);

}  // namespace travix::platform

// SPDX-License-Identifier: Apache-2.0
// The Linux implementation of the platform. Windows behaviours that the program relies on are
// reproduced here: rename never replaces and fails while the writer still has the file open, files
// opened "without sharing" take an exclusive lock, the read-only attribute is the owner's write bit.
#include "platform/posix/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/codepage.h"
#include "platform/ini_text.h"

namespace travix::platform {

// ---- path mapping --------------------------------------------------------------------------

std::string MapPath(const std::string& root, const std::string& path) {
  // Made in one string: every file operation maps its path.
  std::string out;
  std::size_t from = 0;  // where the program path's rest begins
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    out.reserve(root.size() + path.size() + 3);
    out.append(root).append(1, '/').append(1, static_cast<char>(std::tolower(static_cast<unsigned char>(path[0]))));
    if (path.size() == 2 || (path[2] != '\\' && path[2] != '/')) out += '/';
    from = 2;
  } else if (path.rfind("\\\\", 0) == 0) {
    out.reserve(root.size() + path.size() + 3);
    out.append(root).append("/unc/");
    from = 2;
  } else if (path.rfind("\\", 0) == 0) {
    out.reserve(root.size() + path.size() + 2);
    out.append(root).append("/c");
  }
  // POSIX absolute, or relative to the working folder, as it is.
  const std::size_t rest = out.size();
  out.append(path, from, std::string::npos);
  std::replace(out.begin() + static_cast<std::ptrdiff_t>(rest), out.end(), '\\', '/');
  return out;
}

std::string DefaultRoot() {
  if (const char* r = std::getenv("TRAVIX_ROOT"); r && *r) return r;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.travix";
}

namespace {

bool ReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// An open file descriptor, closed when it goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAllFd(int fd, std::string& out) {
  out.clear();
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// What can be told about other processes' use of a file.
enum class Use {
  kNone,     // no other process has it open (for writing, when only writers count)
  kHeld,     // some process has it open
  kUnknown,  // a process that could hold it cannot be looked into
};

// What a process's status tells: its effective user, and whether it has a memory map. One without
// (a kernel thread, or a process that has exited and waits to be collected) holds no open file.
// One raw read: the whole status is made at the first read anyway.
struct ProcessStatus {
  uid_t user = 0;
  bool mapped = false;
};
std::optional<ProcessStatus> ReadProcessStatus(int proc, const std::string& pid) {
  Fd fd(::openat(proc, (pid + "/status").c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  char buf[4096];
  const ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  buf[n] = '\0';
  const char* line = std::strstr(buf, "\nUid:");
  unsigned long real = 0, effective = 0;
  if (!line || std::sscanf(line + 1, "Uid: %lu %lu", &real, &effective) != 2) return std::nullopt;
  return ProcessStatus{static_cast<uid_t>(effective), std::strstr(buf, "\nVmSize:") != nullptr};
}

// The processes that hold no file (see ProcessStatus), remembered from one scan to the next: on a
// quiet machine they are most of the processes, and a claim would otherwise read each one's status
// every time. Such a process stays what it is until its number is reused; a reused number brings
// a new /proc entry, told apart by its inode and change time.
class IdleProcesses {
 public:
  struct Entry {
    ino_t ino;
    std::int64_t ctime_ns;
    bool operator==(const Entry&) const = default;
  };
  static Entry Of(const struct stat& st) {
    return {st.st_ino, static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
  }
  // Starts a scan: what the last one saw is what this one may skip.
  void Begin() {
    last_.swap(seen_);
    seen_.clear();
  }
  bool Skip(const std::string& pid, const Entry& e) {
    const auto it = last_.find(pid);
    if (it == last_.end() || !(it->second == e)) return false;
    seen_.emplace(pid, e);
    return true;
  }
  void Remember(const std::string& pid, const Entry& e) { seen_.emplace(pid, e); }
  // A scan stopped before the end keeps everything known, seen in it or not.
  void EndEarly() { seen_.insert(last_.begin(), last_.end()); }

 private:
  std::unordered_map<std::string, Entry> last_, seen_;
};

// Whether process `pid` has the file open (for writing, when `writers_only`), through a descriptor
// other than `probe_fd` of this process.
Use ProcessUse(const std::string& pid, const struct stat& target, int probe_fd, bool writers_only) {
  const std::string fd_dir = "/proc/" + pid + "/fd";
  DIR* fds = ::opendir(fd_dir.c_str());
  if (!fds) return errno == ENOENT ? Use::kNone : Use::kUnknown;
  const bool self = pid == std::to_string(::getpid());
  Use use = Use::kNone;
  while (const dirent* f = ::readdir(fds)) {
    if (f->d_name[0] == '.') continue;
    struct stat st {};
    if (::stat((fd_dir + "/" + f->d_name).c_str(), &st) != 0 || st.st_dev != target.st_dev ||
        st.st_ino != target.st_ino) {
      continue;
    }
    if (self && std::to_string(probe_fd) == f->d_name) continue;  // our own probe
    if (!writers_only) {
      use = Use::kHeld;
      break;
    }
    // fdinfo's "flags:" line holds the open flags in octal.
    std::FILE* info = std::fopen(("/proc/" + pid + "/fdinfo/" + f->d_name).c_str(), "r");
    if (!info) continue;
    char line[128];
    while (std::fgets(line, sizeof line, info)) {
      unsigned long flags = 0;
      if (std::sscanf(line, "flags: %lo", &flags) == 1) {
        if ((flags & O_ACCMODE) != O_RDONLY) use = Use::kHeld;
        break;
      }
    }
    std::fclose(info);
    if (use == Use::kHeld) break;
  }
  ::closedir(fds);
  return use;
}

// Whether some process other than this probe has the file open: for writing only, or at all.
// A file lease answers this in one call. Where leases are not available (a file of another account
// without CAP_LEASE, a file system without leases) the open descriptors of the processes that can
// hold the file are looked at: those running as the file's owner (who wrote it) and as root, and
// no others, so the cost does not grow with the rest of the machine. The scan stops at the first
// holder. A process of the owner whose descriptors this process may not see makes the answer
// unknown; so does a root process when the file belongs to root. (A root process writing another
// account's request file is no setup travix serves.) A link or other non-regular entry has no
// holders that matter: it is renamed or deleted as the entry itself.
// `entry` is what the caller's lstat of the path found a moment before: the entry is opened only
// when that was a regular file, and what was opened is looked at again (a lease is given on a
// regular file only). `granted`, when given, receives the opening when a lease answered kNone.
Use OpenElsewhere(const std::string& native, const struct stat& entry, bool writers_only, Fd* granted = nullptr) {
  if (!S_ISREG(entry.st_mode)) return Use::kNone;
  Fd fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY));
  if (fd.get() < 0) return errno == ENOENT || errno == ELOOP ? Use::kNone : Use::kUnknown;
  // A read lease is refused while anyone has the file open for writing; a write lease while
  // anyone (this descriptor aside) has it open at all. Either is given only on a regular file,
  // so a lease granted also tells that what was opened is one.
  const int lease = writers_only ? F_RDLCK : F_WRLCK;
  if (::fcntl(fd.get(), F_SETLEASE, lease) == 0) {
    ::fcntl(fd.get(), F_SETLEASE, F_UNLCK);
    if (granted) granted->reset(fd.release());
    return Use::kNone;
  }
  const int refused = errno;
  struct stat target {};
  if (::fstat(fd.get(), &target) != 0) return Use::kUnknown;
  if (!S_ISREG(target.st_mode)) return Use::kNone;
  if (refused == EAGAIN || refused == EBUSY) return Use::kHeld;

  static std::mutex idle_mutex;
  static IdleProcesses idle;
  const std::lock_guard<std::mutex> lock(idle_mutex);
  DIR* proc = ::opendir("/proc");
  if (!proc) return Use::kUnknown;
  const int proc_fd = ::dirfd(proc);
  const uid_t owner = target.st_uid;
  const bool root = ::geteuid() == 0;
  idle.Begin();
  Use use = Use::kNone;
  while (use != Use::kHeld) {
    const dirent* p = ::readdir(proc);
    if (!p) break;
    if (!std::isdigit(static_cast<unsigned char>(p->d_name[0]))) continue;
    const std::string pid = p->d_name;
    struct stat ps {};
    if (::fstatat(proc_fd, p->d_name, &ps, 0) != 0) continue;  // gone
    uid_t user = ps.st_uid;
    if (user != owner && user != 0) continue;
    const IdleProcesses::Entry id = IdleProcesses::Of(ps);
    if (idle.Skip(pid, id)) continue;
    // A process that may not be dumped shows as root's: its status names its user.
    if (user == 0 && owner != 0) {
      const auto status = ReadProcessStatus(proc_fd, pid);
      if (!status) continue;
      if (!status->mapped) {
        idle.Remember(pid, id);
        continue;
      }
      if (status->user != owner && status->user != 0) continue;
      user = status->user;
      if (user == 0 && !root) continue;  // root's descriptors are out of sight, and do not count
    }
    const Use found = ProcessUse(pid, target, fd.get(), writers_only);
    if (found == Use::kUnknown && user != owner) continue;  // root's, for a file that is not root's
    if (found != Use::kNone) use = found;
  }
  if (use == Use::kHeld) idle.EndEarly();
  ::closedir(proc);
  return use;
}

// Reads at most `limit` bytes of the regular file open as `fd`, whose fstat gave `st`.
ReadResult ReadOpened(int fd, const struct stat& st, std::size_t limit, std::string& out) {
  out.reserve(std::min<std::size_t>(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)), limit));
  char buf[65536];
  for (;;) {
    const std::size_t room = limit - out.size();
    // One byte past the limit tells a file of exactly `limit` bytes from a longer one.
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, room + 1));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadResult::kError;
    if (n == 0) return ReadResult::kOk;
    if (static_cast<std::size_t>(n) > room) {
      out.append(buf, room);
      return ReadResult::kTooLarge;
    }
    out.append(buf, static_cast<std::size_t>(n));
    // A read of a regular file falls short only at its end: with the size it had when opened
    // read, no further read is needed to find the end.
    const std::size_t asked = std::min(sizeof buf, room + 1);
    if (static_cast<std::size_t>(n) < asked && out.size() >= static_cast<std::size_t>(std::max<off_t>(st.st_size, 0))) {
      return ReadResult::kOk;
    }
  }
}

class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  std::size_t Write(const std::string& data) override {
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::write(fd_.get(), data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }
  bool SeekToEnd() override { return ::lseek(fd_.get(), 0, SEEK_END) >= 0; }
  std::optional<std::uint64_t> End() override {
    const off_t at = ::lseek(fd_.get(), 0, SEEK_END);
    if (at < 0) return std::nullopt;
    return static_cast<std::uint64_t>(at);
  }
  bool CutTo(std::uint64_t size) override {
    return ::ftruncate(fd_.get(), static_cast<off_t>(size)) == 0 && ::lseek(fd_.get(), static_cast<off_t>(size), SEEK_SET) >= 0;
  }
  int fd() const { return fd_.get(); }
  bool ReadAll(std::string& out) override {
    return ::lseek(fd_.get(), 0, SEEK_SET) == 0 && ReadAllFd(fd_.get(), out);
  }

 private:
  Fd fd_;
};

// The trace log, appended to without any lock on the log itself: a lock there (flock or a record
// lock) can be taken by any account that may read the file, and would make travix wait on it or
// drop entries. travix's own appends are serialised by a lock file of its own beside the log
// (readable and writable by its owner only, so no other account can open, let alone lock it) and,
// within the process, by a mutex. Under that lock the place where the entry began is where a
// short write is cut back to.
class PosixLog final : public LogFile {
 public:
  PosixLog(int fd, std::string native, dev_t dev, ino_t ino, int lock_fd)
      : fd_(fd), native_(std::move(native)), dev_(dev), ino_(ino), lock_(lock_fd) {}
  AppendResult Append(const std::string& data) override {
    const std::lock_guard<std::mutex> in_process(Mutex());
    const bool locked = Lock();
    AppendResult result = AppendResult::kFailed;
    const std::size_t done = WriteSome(data);
    if (done == data.size()) {
      result = AppendResult::kOk;
    } else if (done == 0) {
      result = AppendResult::kFailed;
    } else {
      // Each write of an append-only descriptor leaves its position at the end of what it wrote:
      // the entry began `done` bytes before.
      const off_t end = ::lseek(fd_.get(), 0, SEEK_CUR);
      const bool cut = end >= static_cast<off_t>(done) && ::ftruncate(fd_.get(), end - static_cast<off_t>(done)) == 0;
      result = cut ? AppendResult::kFailed : AppendResult::kTorn;
    }
    if (locked) ::flock(lock_.get(), LOCK_UN);
    return result;
  }
  bool Kept() override { return true; }
  bool Current() override {
    struct stat st {};
    return ::lstat(native_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == dev_ && st.st_ino == ino_ &&
           !ReadOnly(st);
  }

  // The lock file beside the log, or -1 when none of travix's own can be had: it must be a regular
  // file of this account that no one else may open. Without one the appends of this process are
  // still serialised, and each goes in with one write.
  static int OpenLockFile(const std::string& native_log) {
    const std::string folder = native_log.substr(0, native_log.find_last_of('/') + 1);
    Fd fd(::open((folder + ".travix-log.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                 0600));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 0077) != 0) {
      return -1;
    }
    return fd.release();
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  // Another travix process holds the lock only while it writes one entry; one that stays stopped
  // while holding it is not waited for beyond a second.
  bool Lock() {
    if (lock_.get() < 0) return false;
    for (int tries = 0; tries < 1000; ++tries) {
      if (::flock(lock_.get(), LOCK_EX | LOCK_NB) == 0) return true;
      if (errno != EWOULDBLOCK && errno != EINTR) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  std::size_t WriteSome(const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::write(fd_.get(), data.data() + done, data.size() - done);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }
  Fd fd_;
  std::string native_;
  dev_t dev_;
  ino_t ino_;
  Fd lock_;
};

// Whether the file system that `folder` is on is this machine's own: every change to its folders
// is made through this kernel, which tells of it, and stamps it with this machine's clock.
bool LocalFileSystem(const std::string& folder) {
  struct statfs fs {};
  if (::statfs(folder.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // f2fs
    case 0x794C7630:  // overlay
      return true;
    default:
      return false;
  }
}

// inotify on one folder: IN_MOVED_TO, a file renamed or moved in, is reported by name. A file
// written in place (its closes included) is left to the cycle's tick, which IN_CREATE tells of
// (Changed), as it does of the folder itself going (IN_MOVE_SELF, IN_DELETE_SELF, and the
// IN_IGNORED and IN_UNMOUNT that follow) and of a full queue. The descriptor is non-blocking, so
// Drain never waits.
class InotifyWatch final : public FolderWatch {
 public:
  // `local`: the folder is on a local file system (LocalFileSystem), where the notices tell of
  // every change; elsewhere Changed is always true.
  InotifyWatch(int fd, std::string mask, bool local) : fd_(fd), mask_(std::move(mask)), broken_(!local) {}
  bool Changed() override { return std::exchange(changed_, false) || broken_; }
  std::intptr_t Handle() const override { return fd_.get(); }
  std::vector<std::string> Drain() override {
    std::vector<std::string> names;
    alignas(inotify_event) char buf[8192];
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        // A full queue (IN_Q_OVERFLOW) loses names: the tick finds whatever they were, and from
        // then on every tick looks, as it does once the folder itself has gone.
        if (e->mask & (IN_Q_OVERFLOW | IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED | IN_UNMOUNT)) broken_ = true;
        if (!(e->mask & (IN_MOVED_TO | IN_CREATE)) || e->len == 0) continue;
        const std::string name = e->name;  // NUL-padded
        if (!MatchesMask(name, mask_)) continue;
        changed_ = true;
        if (!(e->mask & IN_MOVED_TO) || std::find(names.begin(), names.end(), name) != names.end()) continue;
        names.push_back(name);
      }
      // A read gives every notice waiting that fits: one that left room for the longest notice
      // took them all. One coming later makes the descriptor readable again for the next wait.
      if (static_cast<std::size_t>(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buf) break;
    }
    return names;
  }

 private:
  Fd fd_;
  std::string mask_;
  bool changed_ = true;  // the first tick looks
  bool broken_;
};

class PosixLock final : public InstanceLock {
 public:
  explicit PosixLock(int fd) : fd_(fd) {}

 private:
  Fd fd_;
};

LocalTime FromTm(const std::tm& tm, int millisecond) {
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = std::min(tm.tm_sec, 59);  // a leap second reads as :59
  t.millisecond = millisecond;
  t.utc_offset_minutes = static_cast<int>(tm.tm_gmtoff / 60);
  return t;
}

// A strftime time format as a Windows time picture.
std::string TimePicture(const std::string& fmt) {
  std::string out;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%' || i + 1 == fmt.size()) {
      out += fmt[i];
      continue;
    }
    switch (fmt[++i]) {
      case 'H': out += "HH"; break;
      case 'k': out += "H"; break;
      case 'I': out += "hh"; break;
      case 'l': out += "h"; break;
      case 'M': out += "mm"; break;
      case 'S': out += "ss"; break;
      case 'p': case 'P': out += "tt"; break;
      case 'T': out += "HH:mm:ss"; break;
      case 'R': out += "HH:mm"; break;
      case 'r': out += "hh:mm:ss tt"; break;
      case '%': out += '%'; break;
      default: break;  // no Windows equivalent: dropped
    }
  }
  return out.empty() ? "HH:mm:ss" : out;
}

class PosixPlatform final : public Platform {
 public:
  explicit PosixPlatform(PosixOptions o)
      : root_(std::move(o.root)), exe_(std::move(o.executable_name)), make_windows_folders_(o.make_windows_folders) {
    if (exe_.empty()) {
      char buf[4096];
      const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
      std::string path = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "travix";
      exe_ = path.substr(path.find_last_of('/') + 1);
    }
  }

  // A fresh machine root gets its Windows folders on first use, as every Windows machine has them.
  std::string WindowsFolder() override {
    if (make_windows_folders_) MakeFolders(Map("C:\\windows"));
    return "C:\\windows";
  }
  std::string SystemFolder() override {
    if (make_windows_folders_) MakeFolders(Map("C:\\windows\\system32"));
    return "C:\\windows\\system32";
  }
  std::string ExecutableName() override { return exe_; }
  std::string NativePath(const std::string& path) override { return Map(path); }

  // A link counts as the entry it is, not as its target: a dangling link planted under a name is
  // still there (to be deleted), not missing.
  bool FileExists(const std::string& path) override {
    struct stat st {};
    return ::lstat(Map(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  }
  bool FolderExists(const std::string& path) override {
    struct stat st {};
    return ::stat(Map(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  EntryKind KindOf(const std::string& path) override {
    // A trailing separator would make lstat look through a link to a folder.
    std::string native = Map(path);
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    struct stat st {};
    if (::lstat(native.c_str(), &st) != 0) return EntryKind::kMissing;
    if (S_ISREG(st.st_mode)) return EntryKind::kFile;
    return S_ISDIR(st.st_mode) ? EntryKind::kFolder : EntryKind::kOther;
  }
  bool CreateFolder(const std::string& path) override {
    return ::mkdir(Map(path).c_str(), 0755) == 0;
  }

  std::vector<FolderEntry> List(const std::string& pattern) override { return ListNative(Map(pattern), nullptr); }

  // List of a native pattern. `looked_through`, when given, tells whether some entry's kind was
  // told by what a link points to (which can change without the folder changing).
  static std::vector<FolderEntry> ListNative(const std::string& native, bool* looked_through) {
    if (looked_through) *looked_through = false;
    const auto slash = native.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : native.substr(0, slash + 1);
    const std::string mask = slash == std::string::npos ? native : native.substr(slash + 1);
    std::vector<FolderEntry> entries;
    // Read as opendir does, without its look at the folder: the regular tick lists the request
    // folder once a second.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_DIRECTORY));
    if (dir.get() < 0) return entries;
    alignas(dirent64) char buf[32768];
    for (;;) {
      const ssize_t n = ::getdents64(dir.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const dirent64*>(buf + at);
        at += e->d_reclen;
        const std::string name = e->d_name;
        if (name == "." || name == ".." || !MatchesMask(name, mask)) continue;
        // A folder through a link counts as a folder: only a link, or an entry whose kind the file
        // system does not tell, is looked at.
        bool is_folder = e->d_type == DT_DIR;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
          struct stat st {};
          is_folder = ::stat((folder + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
          if (looked_through) *looked_through = true;
        }
        entries.push_back({name, is_folder});
      }
    }
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
      const auto ua = AnsiUpperCase(a.name), ub = AnsiUpperCase(b.name);
      return ua != ub ? ua < ub : a.name < b.name;
    });
    return entries;
  }

  // An entry made, removed or renamed sets the folder's write and change times to the time of the
  // change (the change time nobody can set): a folder whose times (and identity, size and link
  // count) are as they were when it was last listed holds the same entries. That is trusted only
  // where the folder's times are this machine's own (a local file system; a network share's may be
  // cached, or the server's) and only for a listing made when the write time was already
  // kSettledNs old, so that a change made later, even within the same tick of the file system's
  // clock, cannot leave the times as they were.
  // An entry whose kind a link told is not trusted either: where the link points can change.
  std::vector<FolderEntry> ListAgain(const std::string& pattern) override {
    const std::string native = Map(pattern);
    const auto slash = native.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : native.substr(0, slash + 1);
    const std::lock_guard<std::mutex> lock(listed_mutex_);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      listed_.reset();
      return ListNative(native, nullptr);
    }
    const FolderIdentity identity = FolderIdentityOf(st);
    if (listed_ && listed_->native == native && listed_->identity == identity) return listed_->entries;
    bool looked_through = false;
    std::vector<FolderEntry> entries = ListNative(native, &looked_through);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t settled = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec - kSettledNs;
    if (!looked_through && identity.mtime_ns <= settled && LocalTimes(st.st_dev, folder)) {
      listed_ = Listed{native, identity, entries};
    } else {
      listed_.reset();
    }
    return entries;
  }

  bool RemoveFile(const std::string& path) override {
    const std::string native = Map(path);
    struct stat st {};
    return ::lstat(native.c_str(), &st) == 0 && RemoveLooked(native, st);
  }

  RemoveIfResult RemoveFileIfStamp(const std::string& path, const FileStamp& stamp) override {
    const std::string native = Map(path);
    struct stat st {};
    if (::lstat(native.c_str(), &st) != 0) return RemoveIfResult::kMissing;
    const auto now = StampOf(st);  // nothing for a folder
    if (!now || !(*now == stamp)) return RemoveIfResult::kChanged;
    return RemoveLooked(native, st) ? RemoveIfResult::kRemoved : RemoveIfResult::kFailed;
  }

  // Deletes the entry that lstat found as `st` a moment before.
  static bool RemoveLooked(const std::string& native, const struct stat& st) {
    if (S_ISDIR(st.st_mode) || ReadOnly(st)) return false;
    // A delete does not fail closed: on Linux it never harms a process that still has the file.
    if (OpenElsewhere(native, st, /*writers_only=*/false) == Use::kHeld) return false;
    return ::unlink(native.c_str()) == 0;
  }

  bool RenameFile(const std::string& from, const std::string& to) override {
    const std::string src = Map(from), dst = Map(to);
    struct stat st {};
    if (::lstat(src.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    if (OpenElsewhere(src, st, /*writers_only=*/true) != Use::kNone) return false;  // fails closed
    return RenameNoReplace(src, dst);
  }

  ClaimResult ClaimFile(const std::string& from, const std::string& to) override {
    const std::string src = Map(from), dst = Map(to);
    struct stat st {};
    if (::lstat(src.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return ClaimResult::kFailed;
    switch (OpenElsewhere(src, st, /*writers_only=*/true)) {
      case Use::kHeld: return ClaimResult::kBusy;
      case Use::kUnknown: return ClaimResult::kUnchecked;
      case Use::kNone: break;
    }
    return RenameNoReplace(src, dst) ? ClaimResult::kClaimed : ClaimResult::kFailed;
  }

  ClaimResult ClaimAndRead(const std::string& from, const std::string& to, std::size_t limit, std::string& out,
                           ReadResult& read, std::optional<FileStamp>& stamp) override {
    const std::string src = Map(from), dst = Map(to);
    struct stat st {};
    if (::lstat(src.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return ClaimResult::kFailed;
    Fd checked;  // the opening whose lease found no writer
    switch (OpenElsewhere(src, st, /*writers_only=*/true, &checked)) {
      case Use::kHeld: return ClaimResult::kBusy;
      case Use::kUnknown: return ClaimResult::kUnchecked;
      case Use::kNone: break;
    }
    if (!RenameNoReplace(src, dst)) return ClaimResult::kFailed;
    // Read through that opening while it is the file the name held when looked at, and is still
    // linked (the rename took it); otherwise the claimed name is read as it stands.
    struct stat held {};
    if (checked.get() >= 0 && ::fstat(checked.get(), &held) == 0 && S_ISREG(held.st_mode) && held.st_dev == st.st_dev &&
        held.st_ino == st.st_ino && held.st_nlink > 0) {
      out.clear();
      stamp = StampOf(held);
      read = ReadOpened(checked.get(), held, limit, out);
      return ClaimResult::kClaimed;
    }
    checked.reset(-1);
    read = ReadPlainFileStamped(to, limit, out, stamp);
    return ClaimResult::kClaimed;
  }

  static bool RenameNoReplace(const std::string& src, const std::string& dst) {
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) {
      return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without RENAME_NOREPLACE: a hard link refuses an existing target too.
    if (::link(src.c_str(), dst.c_str()) != 0) return false;
    ::unlink(src.c_str());
    return true;
  }

  // Never through a link: a link planted where travix cleans up must not make it change the mode
  // of a file elsewhere.
  bool ResetAttributes(const std::string& path) override {
    const std::string native = Map(path);
    struct stat st {};
    if (::lstat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::fchmodat(AT_FDCWD, native.c_str(), (st.st_mode & 07777) | S_IWUSR, AT_SYMLINK_NOFOLLOW) == 0;
  }

  std::uint64_t CreationTime(const std::string& path) override {
    struct statx sx {};
    if (::statx(AT_FDCWD, Map(path).c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0) return 0;
    // Without a birth time (some file systems) the modification time stands in.
    const auto& ts = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
    const std::int64_t ticks =
        (static_cast<std::int64_t>(ts.tv_sec) + 11644473600LL) * 10000000LL + ts.tv_nsec / 100;
    return ticks > 0 ? static_cast<std::uint64_t>(ticks) : 0;
  }

  ReadResult ReadPlainFile(const std::string& path, std::size_t limit, std::string& out) override {
    std::optional<FileStamp> stamp;
    return ReadPlainFileStamped(path, limit, out, stamp);
  }
  ReadResult ReadPlainFileStamped(const std::string& path, std::size_t limit, std::string& out,
                                  std::optional<FileStamp>& stamp) override {
    out.clear();
    stamp.reset();
    const std::string native = Map(path);
    // Looked at before it is opened: opening a pipe or a device can block or act on the device.
    struct stat st {};
    if (::lstat(native.c_str(), &st) != 0) {
      return errno == ENOENT || errno == ENOTDIR ? ReadResult::kNotFound : ReadResult::kError;
    }
    stamp = StampOf(st);
    if (!S_ISREG(st.st_mode)) return ReadResult::kNotPlain;
    // And again on what was opened, in case the entry was swapped in between.
    Fd fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
      if (errno == ENOENT) return ReadResult::kNotFound;
      return errno == ELOOP || errno == ENXIO ? ReadResult::kNotPlain : ReadResult::kError;
    }
    if (::fstat(fd.get(), &st) != 0) return ReadResult::kError;
    if (!S_ISREG(st.st_mode)) return ReadResult::kNotPlain;
    return ReadOpened(fd.get(), st, limit, out);
  }

  bool CreateNewFile(const std::string& path, const std::string& data) override {
    Fd fd;
    return CreateNew(Map(path), data, fd);
  }

  CreateAsResult CreateNewFileAs(const std::string& path, const std::string& target, const std::string& data) override {
    const std::string native = Map(path);
    Fd fd;
    if (!CreateNew(native, data, fd)) return CreateAsResult::kNotWritten;
    // A write lease on this very opening is given only while no one else has the file open at
    // all, so surely no writer: the rename needs no other look. Otherwise (a reader has it, or no
    // leases here) the rename looks as RenameFile always does.
    bool alone = false;
    if (::fcntl(fd.get(), F_SETLEASE, F_WRLCK) == 0) {
      ::fcntl(fd.get(), F_SETLEASE, F_UNLCK);
      alone = true;
    }
    ::close(fd.release());
    const bool renamed = alone ? RenameNoReplace(native, Map(target)) : RenameFile(path, target);
    return renamed ? CreateAsResult::kRenamed : CreateAsResult::kWritten;
  }

  // Creates `native` as a new file with `data`, flushed to the disk, left open in `fd`.
  static bool CreateNew(const std::string& native, const std::string& data, Fd& fd) {
    fd.reset(::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640));
    if (fd.get() < 0) return false;
    if (WriteAll(fd.get(), data.data(), data.size()) && ::fsync(fd.get()) == 0) return true;
    ::unlink(native.c_str());  // never leave a partial file under the name
    fd.reset(-1);
    return false;
  }

  std::optional<FileStamp> Stamp(const std::string& path) override {
    struct stat st {};
    if (::lstat(Map(path).c_str(), &st) != 0) return std::nullopt;
    return StampOf(st);
  }
  // What Stamp gives for an entry looked at: nothing for a folder.
  static std::optional<FileStamp> StampOf(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    const std::int64_t ticks = (static_cast<std::int64_t>(st.st_mtim.tv_sec) + 11644473600LL) * 10000000LL +
                               st.st_mtim.tv_nsec / 100;
    return FileStamp{static_cast<std::uint64_t>(st.st_size), ticks > 0 ? static_cast<std::uint64_t>(ticks) : 0};
  }

  std::unique_ptr<FolderWatch> WatchFolder(const std::string& pattern) override {
    const std::string native = Map(pattern);
    const auto slash = native.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : native.substr(0, slash);
    const std::string mask = slash == std::string::npos ? native : native.substr(slash + 1);
    Fd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    constexpr std::uint32_t kEvents = IN_MOVED_TO | IN_CREATE | IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;
    if (fd.get() < 0 || ::inotify_add_watch(fd.get(), folder.c_str(), kEvents) < 0) return nullptr;
    return std::make_unique<InotifyWatch>(fd.release(), mask, LocalFileSystem(folder));
  }

  std::optional<std::string> ReadFile(const std::string& path) override {
    Fd fd(::open(Map(path).c_str(), O_RDONLY | O_CLOEXEC));
    std::string data;
    if (fd.get() < 0 || !ReadAllFd(fd.get(), data)) return std::nullopt;
    return data;
  }

  // No lock is taken: the trace log's writer locks it only against another writer.
  bool ReadRange(const std::string& path, std::uint64_t offset, std::size_t limit, std::string& out) override {
    out.clear();
    // A log named by whoever runs the reader, in a folder others may write into: only a regular
    // file, never through a link, never a pipe or device that would block the open or the read.
    Fd fd(::open(Map(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    out.resize(limit);
    std::size_t got = 0;
    while (got < limit) {
      const ssize_t n = ::pread(fd.get(), out.data() + got, limit - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return true;
  }

  bool WriteFile(const std::string& path, const std::string& data) override {
    const std::string native = Map(path);
    struct stat st {};
    if (::stat(native.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || ReadOnly(st))) return false;
    Fd fd(::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640));
    return fd.get() >= 0 && WriteAll(fd.get(), data.data(), data.size()) && ::fsync(fd.get()) == 0;
  }

  bool PublishFile(const std::string& path, const std::string& data) override {
    const std::string native = Map(path);
    const std::string temp = native + ".tmp";
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int raw = ::open(temp.c_str(), kFlags, 0644);
    // A name left there (by a crash, or planted) is removed and the file made once more; unlink
    // removes the name itself, never what a link points to.
    if (raw < 0 && errno == EEXIST && ::unlink(temp.c_str()) == 0) raw = ::open(temp.c_str(), kFlags, 0644);
    if (raw < 0) return false;
    bool written;
    struct stat st {};
    {
      const Fd fd(raw);
      // Readable by everyone whatever the umask: the exporter that reads it runs as its own user.
      written = ::fchmod(fd.get(), 0644) == 0 && WriteAll(fd.get(), data.data(), data.size()) && ::fstat(fd.get(), &st) == 0;
    }
    const std::lock_guard<std::mutex> lock(published_mutex_);
    published_.erase(native);
    // rename() replaces the name itself, a link included, never a link's target.
    if (written && ::rename(temp.c_str(), native.c_str()) == 0) {
      published_[native] = PublishedAs(st);
      return true;
    }
    ::unlink(temp.c_str());
    return false;
  }

  bool RenewPublished(const std::string& path) override {
    const std::string native = Map(path);
    const std::lock_guard<std::mutex> lock(published_mutex_);
    const auto it = published_.find(native);
    struct stat st {};
    if (it == published_.end() || ::lstat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(PublishedAs(st) == it->second)) {
      return false;
    }
    timespec now[2] = {};
    ::clock_gettime(CLOCK_REALTIME, &now[0]);
    now[1] = now[0];
    if (::utimensat(AT_FDCWD, native.c_str(), now, AT_SYMLINK_NOFOLLOW) != 0) return false;
    // As a new write would have it; a file system that keeps coarser times shows another time at
    // the next look, and the file is then published again.
    it->second.mtime_ns = static_cast<std::int64_t>(now[1].tv_sec) * 1000000000 + now[1].tv_nsec;
    return true;
  }

  OpenResult OpenExclusive(const std::string& path, std::unique_ptr<File>& out) override {
    return OpenLocked(path, O_RDWR, out);
  }
  OpenResult OpenLog(const std::string& path, std::unique_ptr<LogFile>& out) override {
    out.reset();
    const std::string native = Map(path);
    // Only a regular file, never through a link (the log's folder may be writable by others),
    // never a pipe that would block the open.
    struct stat st {};
    if (::lstat(native.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || ReadOnly(st))) return OpenResult::kError;
    // A new log holds customers' data: owner and group only.
    Fd fd(::open(native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0640));
    if (fd.get() < 0) return errno == ENOENT ? OpenResult::kNotFound : OpenResult::kError;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return OpenResult::kError;
    out = std::make_unique<PosixLog>(fd.release(), native, st.st_dev, st.st_ino, PosixLog::OpenLockFile(native));
    return OpenResult::kOk;
  }
  OpenResult CreateExclusive(const std::string& path, std::unique_ptr<File>& out) override {
    const OpenResult r = OpenLocked(path, O_RDWR | O_CREAT, out);
    if (r == OpenResult::kOk && !TruncateOpen(*out)) {
      out.reset();
      return OpenResult::kError;
    }
    return r;
  }

  // The file is read once and then only when it changed: the cycle asks for some thirty values
  // per request, and an administrator's edit still counts from the next one.
  std::string IniRead(const std::string& file, const std::string& section,
                      const std::string& key) override {
    const std::lock_guard<std::mutex> lock(ini_mutex_);
    IniCached* cached = IniContent(Map(file));
    if (!cached) return {};
    // A request asks for the same thirty-odd values each time: each is looked up once per version
    // of the text.
    std::string asked = section;
    asked.append(1, '\0').append(key);
    const auto known = cached->lookups.find(asked);
    if (known != cached->lookups.end()) return known->second;
    std::string value = IniLookup(cached->content, section, key).value_or("");
    cached->lookups.emplace(std::move(asked), value);
    return value;
  }

  // Every write replaces the whole file in one rename, so a crash leaves the old file or the new
  // one, never a truncated one. A write that would leave the text as it is does nothing at all: no
  // rename, no flush to the disk, and so it succeeds on a read-only file too (an administrator may
  // lock a complete settings file). A new file is readable by its owner only: it holds passwords.
  bool IniWrite(const std::string& file, const std::string& section, const std::string& key,
                const std::string& value) override {
    const std::lock_guard<std::mutex> lock(ini_mutex_);
    const std::string native = Map(file);
    // A write that changes nothing may trust the hold; one that changes the file looks at it
    // first, so that it never writes over an edit made since the last look.
    if (IniCached* held = IniContent(native)) {
      // A write that left this version of the text as it was does so again.
      std::string write = section;
      write.append(1, '\0').append(key).append(1, '\0').append(value);
      if (held->unchanged_by.count(write) != 0) return true;
      if (IniUpdate(held->content, section, key, value) == held->content) {
        held->unchanged_by.insert(std::move(write));
        return true;
      }
    }
    mode_t mode = 0600;
    const IniCached* current = IniContent(native, /*trust_hold=*/false);
    std::string updated = IniUpdate(current ? current->content : std::string(), section, key, value);
    if (current) {
      if (updated == current->content) return true;
      if ((current->mode & S_IWUSR) == 0) return false;  // read-only, and a change is needed
      mode = current->mode & 07777;
    } else if (struct stat st {}; ::stat(native.c_str(), &st) == 0) {
      return false;  // there, but a folder or unreadable
    }
    std::string temp = native + ".XXXXXX";
    Fd fd(::mkstemp(temp.data()));
    if (fd.get() < 0) return false;
    const bool ok = ::fchmod(fd.get(), mode) == 0 &&
                    WriteAll(fd.get(), updated.data(), updated.size()) && ::fsync(fd.get()) == 0 &&
                    ::close(fd.release()) == 0 && ::rename(temp.c_str(), native.c_str()) == 0;
    if (!ok) {
      ::unlink(temp.c_str());
      ini_cache_.erase(native);
      return false;
    }
    // What we wrote is what the next read finds, unless someone changed it meanwhile.
    if (struct stat st {}; ::stat(native.c_str(), &st) == 0) {
      ini_cache_[native] = {IniIdentity(st), st.st_mode, std::move(updated), ini_hold_};
    } else {
      ini_cache_.erase(native);
    }
    return true;
  }

  void HoldIniFiles(bool hold) override {
    const std::lock_guard<std::mutex> lock(ini_mutex_);
    ini_hold_ = hold;
    for (auto& entry : ini_cache_) entry.second.looked = false;
  }

  // IniWrite's temporaries are the file's name, a dot and six letters or digits (mkstemp).
  void RemoveStaleIniTemporaries(const std::string& file) override {
    const std::string native = Map(file);
    const auto slash = native.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : native.substr(0, slash);
    const std::string base = native.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name.size() != base.size() + 6 || name.compare(0, base.size(), base) != 0) continue;
      if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(base.size()), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; })) {
        continue;
      }
      const std::string path = folder + "/" + name;
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
        ::unlink(path.c_str());
      }
    }
    ::closedir(dir);
  }

  std::uint32_t TickCount() override {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u);
  }
  void Sleep(std::uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  LocalTime Now() override {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    ::localtime_r(&ts.tv_sec, &tm);
    return FromTm(tm, static_cast<int>(ts.tv_nsec / 1000000));
  }
  std::optional<LocalTime> FileTimeToLocal(std::uint64_t file_time) override {
    const auto seconds = static_cast<std::int64_t>(file_time / 10000000ULL) - 11644473600LL;
    const time_t t = static_cast<time_t>(seconds);
    std::tm tm{};
    if (!::localtime_r(&t, &tm)) return std::nullopt;
    return FromTm(tm, static_cast<int>((file_time / 10000ULL) % 1000ULL));
  }

  // Read once, like the regional settings a Windows program takes at start-up.
  RegionalSettings Regional() override {
    if (!regional_) regional_ = ReadRegional();
    return *regional_;
  }

  static RegionalSettings ReadRegional() {
    RegionalSettings r;  // the Brazilian defaults
    const char* name = nullptr;
    for (const char* var : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
      const char* v = std::getenv(var);
      if (v && *v) {
        name = v;
        break;
      }
    }
    // "C", "POSIX" and their variants ("C.UTF-8") name no region: keep the defaults.
    const std::string locale_name = name ? name : "";
    if (locale_name.empty() || locale_name == "POSIX" || locale_name == "C" ||
        locale_name.rfind("C.", 0) == 0) {
      return r;
    }
    locale_t loc = ::newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, name, static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return r;
    const std::string radix = ::nl_langinfo_l(RADIXCHAR, loc);
    const std::string thousands = ::nl_langinfo_l(THOUSEP, loc);
    const std::string time_fmt = ::nl_langinfo_l(T_FMT, loc);
    ::freelocale(loc);
    if (radix.size() == 1) r.decimal_separator = radix[0];
    // A locale without a one-byte thousands separator gets the usual partner of its decimal one.
    r.thousands_separator = thousands.size() == 1 ? thousands[0]
                            : r.decimal_separator == ',' ? '.'
                                                         : ',';
    r.long_time_format = TimePicture(time_fmt);
    return r;
  }

  std::unique_ptr<InstanceLock> AcquireInstanceLock(const std::string& name) override {
    // One lock file per name under the machine root; the name is encoded so that no caption can
    // reach outside that folder.
    const std::string folder = root_ + "/.locks";
    ::mkdir(root_.c_str(), 0755);
    ::mkdir(folder.c_str(), 0755);
    std::string encoded;
    for (unsigned char c : name) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == ' ') {
        encoded += static_cast<char>(c);
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        encoded += hex;
      }
    }
    Fd fd(::open((folder + "/" + encoded + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    // A lock that cannot even be created does not stop the program (as a failed CreateMutex).
    if (fd.get() < 0) return std::make_unique<PosixLock>(-1);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return nullptr;
    return std::make_unique<PosixLock>(fd.release());
  }

  // The process number, asked once per process (a child made by fork asks again).
  std::uint64_t WindowHandle() override {
    static std::atomic<pid_t> pid{0};
    static const bool forget_in_child = [] { return ::pthread_atfork(nullptr, nullptr, [] { pid = 0; }) == 0; }();
    if (!forget_in_child) return static_cast<std::uint64_t>(::getpid());
    if (pid == 0) pid = ::getpid();
    return static_cast<std::uint64_t>(pid.load());
  }

 private:
  std::string Map(const std::string& path) const { return MapPath(root_, path); }

  static void MakeFolders(const std::string& native) {
    for (std::size_t i = 1; i <= native.size(); ++i) {
      if (i == native.size() || native[i] == '/') ::mkdir(native.substr(0, i).c_str(), 0755);
    }
  }

  OpenResult OpenLocked(const std::string& path, int flags, std::unique_ptr<File>& out) {
    out.reset();
    const std::string native = Map(path);
    // Only a regular file, never through a link (the trace log's folder may be writable by
    // others), never a pipe that would block the open.
    struct stat st {};
    if (::lstat(native.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || ReadOnly(st))) {
      return OpenResult::kError;
    }
    // New files (the trace log) hold customers' data: owner and group only.
    Fd fd(::open(native.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0640));
    if (fd.get() < 0) return errno == ENOENT ? OpenResult::kNotFound : OpenResult::kError;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return OpenResult::kError;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      return errno == EWOULDBLOCK ? OpenResult::kBusy : OpenResult::kError;
    }
    out = std::make_unique<PosixFile>(fd.release());
    return OpenResult::kOk;
  }

  // What tells one state of a folder's entries from another (ListAgain).
  struct FolderIdentity {
    dev_t dev;
    ino_t ino;
    off_t size;
    nlink_t links;
    std::int64_t mtime_ns, ctime_ns;
    bool operator==(const FolderIdentity&) const = default;
  };
  static FolderIdentity FolderIdentityOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_nlink,
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
  }
  struct Listed {
    std::string native;  // the pattern, mapped
    FolderIdentity identity;
    std::vector<FolderEntry> entries;
  };
  // Two seconds: far beyond any local file system's clock tick.
  static constexpr std::int64_t kSettledNs = 2000000000;

  // Whether the file system of device `dev` (which `folder` is on) keeps its folders' times on this
  // machine: asked once per device.
  bool LocalTimes(dev_t dev, const std::string& folder) {
    if (!local_ || local_->first != dev) local_ = std::pair(dev, LocalFileSystem(folder));
    return local_->second;
  }

  // What tells one version of a settings file from another: a replacement brings a new inode, an
  // edit in place a new size or modification (or change) time.
  struct IniStat {
    dev_t dev;
    ino_t ino;
    off_t size;
    std::int64_t mtime_ns, ctime_ns;
    bool operator==(const IniStat&) const = default;
  };
  struct IniCached {
    IniStat stat;
    mode_t mode;
    std::string content;
    bool looked;  // looked at during the current hold
    // Of this text: the values read ("section\0key" to value), and the writes that change nothing
    // ("section\0key\0value"). A new text comes with none.
    std::unordered_map<std::string, std::string> lookups = {};
    std::unordered_set<std::string> unchanged_by = {};
  };
  static IniStat IniIdentity(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size,
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
  }
  // A settings file as last read, from the cache while the file is unchanged (during a hold, once
  // it was looked at, without looking again unless `trust_hold` is false); nothing when it cannot
  // be read.
  IniCached* IniContent(const std::string& native, bool trust_hold = true) {
    const auto it = ini_cache_.find(native);
    if (trust_hold && ini_hold_ && it != ini_cache_.end() && it->second.looked) return &it->second;
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
      if (it != ini_cache_.end()) ini_cache_.erase(it);
      return nullptr;
    }
    const IniStat identity = IniIdentity(st);
    if (it != ini_cache_.end() && it->second.stat == identity) {
      it->second.mode = st.st_mode;  // a chmod changes the change time, but be sure
      it->second.looked = ini_hold_;
      return &it->second;
    }
    // Looked at before reading: a change in between makes the next look read again.
    Fd fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC));
    std::string data;
    if (fd.get() < 0 || !ReadAllFd(fd.get(), data)) {
      if (it != ini_cache_.end()) ini_cache_.erase(it);
      return nullptr;
    }
    IniCached& cached = ini_cache_[native];
    cached = {identity, st.st_mode, std::move(data), ini_hold_};
    return &cached;
  }

  static bool TruncateOpen(File& file) {
    return ::ftruncate(static_cast<PosixFile&>(file).fd(), 0) == 0;
  }

  std::string root_;
  std::string exe_;
  bool make_windows_folders_;
  std::optional<RegionalSettings> regional_;
  std::mutex ini_mutex_;
  std::unordered_map<std::string, IniCached> ini_cache_;  // by native path
  bool ini_hold_ = false;
  // A file as PublishFile left it.
  struct Published {
    dev_t dev;
    ino_t ino;
    off_t size;
    std::int64_t mtime_ns;
    bool operator==(const Published&) const = default;
  };
  static Published PublishedAs(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  }
  std::mutex published_mutex_;
  std::unordered_map<std::string, Published> published_;  // by native path
  std::mutex listed_mutex_;
  std::optional<Listed> listed_;                   // ListAgain's last listing
  std::optional<std::pair<dev_t, bool>> local_;  // LocalTimes' last answer
};

}  // namespace

std::unique_ptr<Platform> MakePosixPlatform(PosixOptions options) {
  return std::make_unique<PosixPlatform>(std::move(options));
}

bool MayCreateFilesIn(const std::string& folder) {
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

Platform& Native() {
  static const std::unique_ptr<Platform> native = MakePosixPlatform({DefaultRoot(), {}});
  return *native;
}

}  // namespace travix::platform

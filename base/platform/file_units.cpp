#include "platform/file_units.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>

namespace tavro::platform {
namespace {

struct OpenFile {
  std::FILE* stream = nullptr;
  std::string name;
};

// Ordered so that CloseAllUnits flushes in unit order; the table holds a handful of entries at most.
std::map<int, OpenFile>& Table() {
  static std::map<int, OpenFile> table;
  return table;
}

bool IsStandardUnit(int unit) { return unit == kStderrUnit || unit == kStdinUnit || unit == kStdoutUnit; }

const std::string kNoName;

}  // namespace

bool IsUnitOpen(int unit) { return IsStandardUnit(unit) || Table().count(unit) != 0; }

bool OpenUnit(int unit, std::string_view name, OpenMode mode) {
  if (unit < 0 || IsStandardUnit(unit) || IsUnitOpen(unit)) return false;
  const std::string path(name);
  if (mode == OpenMode::WriteReplaceLocked) {
    // O_NONBLOCK: a FIFO of that name with no reader must fail the open (and so be skipped) instead of
    // holding the process; regular files ignore the flag, and it is cleared again below.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) return false;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || fcntl(fd, F_SETFL, 0) != 0 ||
        flock(fd, LOCK_EX | LOCK_NB) != 0 || ftruncate(fd, 0) != 0) {
      ::close(fd);
      return false;
    }
    std::FILE* stream = fdopen(fd, "wb");
    if (stream == nullptr) {
      ::close(fd);
      return false;
    }
    Table()[unit] = OpenFile{stream, path};
    return true;
  }
  // O_NONBLOCK keeps the open itself from waiting: opening a FIFO would otherwise hold the process until
  // another one opens its other end. It is cleared again once the file is open.
  int flags = O_CLOEXEC | O_NONBLOCK;
  const char* how = "rb";
  if (mode == OpenMode::ReadExisting) {
    flags |= O_RDONLY;
  } else {
    flags |= O_WRONLY | O_CREAT | (mode == OpenMode::WriteNew ? O_EXCL : O_TRUNC);
    how = "wb";
  }
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return false;
  struct stat info {};
  bool usable = fstat(fd, &info) == 0 && fcntl(fd, F_SETFL, 0) == 0;
  if (usable && mode == OpenMode::ReadExisting && !S_ISREG(info.st_mode)) {
    // Only a regular file is read: a directory opens but cannot be read, and a FIFO or a device such as
    // /dev/zero may never end. errno tells the caller which it was.
    errno = S_ISDIR(info.st_mode) ? EISDIR : ENOTSUP;
    usable = false;
  }
  std::FILE* stream = usable ? fdopen(fd, how) : nullptr;
  if (stream == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  // Large buffers: grid files are written and read in millions of short lines.
  std::setvbuf(stream, nullptr, _IOFBF, 1 << 20);
  Table()[unit] = OpenFile{stream, path};
  return true;
}

bool CloseUnit(int unit) {
  auto& table = Table();
  const auto it = table.find(unit);
  if (it == table.end()) return false;
  const bool hadError = std::ferror(it->second.stream) != 0;
  const bool closed = std::fclose(it->second.stream) == 0;
  table.erase(it);
  return closed && !hadError;
}

void CloseAllUnits() {
  auto& table = Table();
  for (auto& [unit, file] : table) std::fclose(file.stream);
  table.clear();
  std::fflush(stdout);
  std::fflush(stderr);
}

std::FILE* UnitStream(int unit) {
  if (unit == kStderrUnit) return stderr;
  if (unit == kStdinUnit) return stdin;
  if (unit == kStdoutUnit) return stdout;
  const auto it = Table().find(unit);
  return it == Table().end() ? nullptr : it->second.stream;
}

const std::string& UnitFileName(int unit) {
  const auto it = Table().find(unit);
  return it == Table().end() ? kNoName : it->second.name;
}

bool ReadUnitLine(int unit, std::string& line) {
  std::FILE* stream = UnitStream(unit);
  line.clear();
  if (stream == nullptr) return false;
  // Character by character rather than by C-string chunks: a NUL byte in the file is then kept as a character
  // of its line instead of cutting the chunk short and gluing the line to the next one.
  int c = 0;
  bool any = false;
  while ((c = getc_unlocked(stream)) != EOF) {
    any = true;
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

bool RewindUnit(int unit) {
  std::FILE* stream = UnitStream(unit);
  if (stream == nullptr) return false;
  std::rewind(stream);
  return true;
}

namespace {
std::string g_failingWrites;  // test support: the file whose writes fail

bool WritesFail(int unit) { return !g_failingWrites.empty() && UnitFileName(unit) == g_failingWrites; }
}  // namespace

void FailWritesForTesting(std::string_view name) { g_failingWrites = name; }

bool FlushUnit(int unit, int& error) {
  error = 0;
  std::FILE* stream = UnitStream(unit);
  if (stream == nullptr) {
    error = EBADF;
    return false;
  }
  if (WritesFail(unit)) {
    error = ENOSPC;
    return false;
  }
  errno = 0;
  if (std::fflush(stream) != 0 || std::ferror(stream) != 0) {
    error = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

bool WriteUnitLine(int unit, std::string_view text) {
  std::FILE* stream = UnitStream(unit);
  if (stream == nullptr) return false;
  if (WritesFail(unit)) {
    errno = ENOSPC;
    return false;
  }
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stream) != text.size()) return false;
  return std::fputc('\n', stream) != EOF;
}

bool FileExists(std::string_view name) {
  struct stat info {};
  return stat(std::string(name).c_str(), &info) == 0;
}

bool RemoveFile(std::string_view name) { return ::unlink(std::string(name).c_str()) == 0; }

std::string ResolveWriteTarget(std::string_view name) {
  std::string path(name);
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;  // a link that leads nowhere: the link itself is replaced
  path = resolved;
  std::free(resolved);
  return path;
}

bool IsSpecialFile(std::string_view name) {
  struct stat info {};
  return stat(std::string(name).c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

namespace {

// Registers an open descriptor as a write stream on `unit`, with the large buffer of OpenUnit.
bool AdoptWriteDescriptor(int unit, int fd, const std::string& name, int& error) {
  std::FILE* stream = fdopen(fd, "wb");
  if (stream == nullptr) {
    error = errno;
    return false;
  }
  std::setvbuf(stream, nullptr, _IOFBF, 1 << 20);
  Table()[unit] = OpenFile{stream, name};
  return true;
}

// mkstemp on `pattern` (ending in XXXXXX); the descriptor, or -1 with errno set.
int MakeUnique(std::string& pattern) { return ::mkostemp(pattern.data(), O_CLOEXEC); }

// A new named temporary file beside `path` (in `directory`, "" or ending in '/'): "<path>.tmp-XXXXXX", or,
// where the target's own name is close to the file-system limit, a short hidden name beside it. Its name goes
// into `name` (cleared on failure); returns the descriptor, or -1 with errno set.
int MakeTemporaryBeside(const std::string& path, const std::string& directory, std::string& name) {
  name = path + ".tmp-XXXXXX";
  int fd = MakeUnique(name);
  if (fd < 0 && errno == ENAMETOOLONG) {
    name = directory + ".tavro-XXXXXX";
    fd = MakeUnique(name);
  }
  if (fd < 0) {
    const int error = errno;
    name.clear();
    errno = error;
  }
  return fd;
}

bool g_namedTemporariesOnly = false;

// The named temporary file that a SIGINT, SIGTERM or SIGHUP must remove before the process dies. The path is
// kept in a fixed buffer: the handler may only make async-signal-safe calls (unlink, sigaction, raise).
char g_cleanupPath[PATH_MAX] = {};
volatile std::sig_atomic_t g_cleanupArmed = 0;
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previousActions[3];

void RemoveOnSignal(int signalNumber) {
  if (g_cleanupArmed != 0) ::unlink(g_cleanupPath);
  g_cleanupArmed = 0;
  // The signal then does what it would have done: the default action ends the process with that signal.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
  raise(signalNumber);
}

void ArmCleanup(const std::string& path) {
  if (path.size() >= sizeof g_cleanupPath) return;  // cannot happen: the name was made by mkstemp
  std::memcpy(g_cleanupPath, path.c_str(), path.size() + 1);
  g_cleanupArmed = 1;
  struct sigaction action {};
  action.sa_handler = RemoveOnSignal;
  sigemptyset(&action.sa_mask);
  for (std::size_t k = 0; k < std::size(kCleanupSignals); ++k)
    sigaction(kCleanupSignals[k], &action, &g_previousActions[k]);
}

void DisarmCleanup() {
  if (g_cleanupArmed == 0) return;
  g_cleanupArmed = 0;
  for (std::size_t k = 0; k < std::size(kCleanupSignals); ++k)
    sigaction(kCleanupSignals[k], &g_previousActions[k], nullptr);
}

// The mode the finished file gets: that of the file it replaces, or the one the umask gives a new file, so
// that it looks like a file written in place.
mode_t TargetMode(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// Gives the file `from` the name `to`. With `replace`, an existing `to` is replaced in one step. Without it
// an existing `to` is never touched: the call fails with EEXIST, also when `to` appears while the call runs
// (on file systems without hard links or RENAME_NOREPLACE the last check and the rename are two steps).
bool MoveNamed(const std::string& source, const std::string& destination, bool replace, int& error) {
  error = 0;
  if (replace) {
    if (std::rename(source.c_str(), destination.c_str()) == 0) return true;
    error = errno;
    return false;
  }
  // A hard link fails when the name exists, atomically; the source name is then dropped.
  if (::link(source.c_str(), destination.c_str()) == 0) {
    ::unlink(source.c_str());
    return true;
  }
  error = errno;
  if (error == EEXIST) return false;
  if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != EMLINK && error != ENOSYS)
    return false;
  // No hard links on this file system (FAT, some network mounts): ask the kernel for a rename that refuses to
  // replace.
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  error = errno;
  if (error != EINVAL && error != ENOSYS && error != ENOTSUP && error != EOPNOTSUPP) return false;
  // Neither is available: check, then rename. Another process could create the name in between; nothing
  // better is possible there.
  if (FileExists(destination)) {
    error = EEXIST;
    return false;
  }
  if (std::rename(source.c_str(), destination.c_str()) == 0) return true;
  error = errno;
  return false;
}

// Gives the unnamed file open on `fd` the name `name` (fails with EEXIST when the name exists).
bool LinkUnnamed(int fd, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno == EEXIST) return false;
  // Without /proc, a process that may read any file (root) can still link the descriptor itself.
  return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

}  // namespace

bool OpenUnitTemporary(int unit, std::string_view target, std::string& temporaryName, int& error) {
  error = 0;
  if (unit < 0 || IsStandardUnit(unit) || IsUnitOpen(unit)) {
    error = EBADF;
    return false;
  }
  if (target.empty()) {
    error = ENOENT;
    return false;
  }
  const std::string path(target);
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);

  const int fd = MakeTemporaryBeside(path, directory, temporaryName);
  if (fd < 0) {
    error = errno;
    return false;
  }
  if (::fchmod(fd, TargetMode(path)) != 0 || !AdoptWriteDescriptor(unit, fd, temporaryName, error)) {
    if (error == 0) error = errno;
    ::close(fd);
    ::unlink(temporaryName.c_str());
    temporaryName.clear();
    return false;
  }
  return true;
}

bool SyncUnit(int unit, int& error) {
  error = 0;
  const auto it = Table().find(unit);
  if (it == Table().end()) {
    error = EBADF;
    return false;
  }
  std::FILE* stream = it->second.stream;
  if (std::ferror(stream) != 0) {
    error = EIO;
    return false;
  }
  if (std::fflush(stream) != 0 || ::fsync(fileno(stream)) != 0) {
    error = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

bool MoveFile(std::string_view from, std::string_view to, bool replace, int& error) {
  return MoveNamed(std::string(from), std::string(to), replace, error);
}

void UseNamedTemporaryFilesForTesting(bool named) { g_namedTemporariesOnly = named; }

AtomicOutput::~AtomicOutput() { Discard(); }

void AtomicOutput::Discard() {
  if (m_unit >= 0 && Table().count(m_unit) != 0) CloseUnit(m_unit);
  m_unit = -1;
  if (m_fd >= 0) ::close(m_fd);  // an unnamed file goes with its last descriptor
  m_fd = -1;
  if (!m_temporary.empty()) {
    ::unlink(m_temporary.c_str());
    DisarmCleanup();
    m_temporary.clear();
  }
}

bool AtomicOutput::Open(int unit, std::string_view target, int& error) {
  error = 0;
  if (unit < 0 || IsStandardUnit(unit) || IsUnitOpen(unit) || m_unit >= 0) {
    error = EBADF;
    return false;
  }
  if (target.empty()) {
    error = ENOENT;
    return false;
  }
  m_target = std::string(target);
  const std::size_t slash = m_target.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : m_target.substr(0, slash + 1);
  const mode_t mode = TargetMode(m_target);

  int fd = -1;
  if (!g_namedTemporariesOnly) {
    fd = ::open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    // Without O_TMPFILE on this file system (or kernel) the named file below takes over; a directory that is
    // missing or may not be written into fails either way.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS) {
      error = errno;
      return false;
    }
    // Linking it into place needs /proc (or root); without it the named file is the safer choice.
    if (fd >= 0 && ::access("/proc/self/fd", X_OK) != 0 && ::geteuid() != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd >= 0) {
    m_fd = ::dup(fd);
  } else {
    fd = MakeTemporaryBeside(m_target, directory, m_temporary);
    if (fd < 0) {
      error = errno;
      return false;
    }
    ArmCleanup(m_temporary);
  }
  // Both kinds are created with a restricted mode (the umask, or mkstemp's owner-only one); the finished file
  // gets the target's.
  if ((m_temporary.empty() && m_fd < 0) || ::fchmod(fd, mode) != 0 ||
      !AdoptWriteDescriptor(unit, fd, m_temporary.empty() ? m_target : m_temporary, error)) {
    if (error == 0) error = errno != 0 ? errno : EIO;
    ::close(fd);
    Discard();
    return false;
  }
  m_unit = unit;
  return true;
}

bool AtomicOutput::Finish(int& error) {
  if (!SyncUnit(m_unit, error)) {
    // A unit that was never opened has nothing of ours to throw away.
    if (error != EBADF) Discard();
    return false;
  }
  const int unit = m_unit;
  m_unit = -1;
  if (!CloseUnit(unit)) {
    error = errno != 0 ? errno : EIO;
    Discard();
    return false;
  }
  return true;
}

bool AtomicOutput::Publish(bool replace, int& error) {
  error = 0;
  if (m_fd < 0 && m_temporary.empty()) {
    error = EBADF;
    return false;
  }
  if (m_fd < 0) {
    const bool moved = MoveNamed(m_temporary, m_target, replace, error);
    if (moved) {
      DisarmCleanup();
      m_temporary.clear();
    }
    Discard();
    return moved;
  }

  // An unnamed file: linked straight to the target when it may not replace one (the link then refuses an
  // existing name atomically), else linked to a fresh name beside the target and renamed over it.
  bool done = false;
  if (!replace) {
    done = LinkUnnamed(m_fd, m_target);
    if (!done) error = errno;
  } else {
    const std::size_t slash = m_target.rfind('/');
    std::string base = m_target + ".tmp-";
    bool shortened = false;
    for (int attempt = 0; attempt < 100 && !done; ++attempt) {
      const std::string name = base + std::to_string(::getpid()) + "-" + std::to_string(attempt);
      if (!LinkUnnamed(m_fd, name)) {
        error = errno;
        if (error == ENAMETOOLONG && !shortened) {
          shortened = true;
          // The target's own name is close to the file-system limit: a short hidden name beside it.
          base = (slash == std::string::npos ? std::string() : m_target.substr(0, slash + 1)) + ".tavro-";
          continue;
        }
        if (error == EEXIST) continue;
        break;
      }
      // Between the link and the rename the file has a name; a signal there must not leave it behind.
      m_temporary = name;
      ArmCleanup(m_temporary);
      done = MoveNamed(m_temporary, m_target, true, error);
      if (done) {
        DisarmCleanup();
        m_temporary.clear();
      }
      break;  // renamed, or failed for a reason another name would not change (Discard removes the name)
    }
  }
  Discard();
  return done;
}

bool IsReadOnlyFile(std::string_view name) {
  const std::string path(name);
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (::access(path.c_str(), W_OK) != 0) return errno == EACCES || errno == EROFS;
  return (info.st_mode & 0222) == 0;
}

namespace {

// pwrite of the whole range, through short writes and interruptions.
bool WriteAllAt(int fd, const char* data, std::size_t size, std::int64_t offset, int& error) {
  while (size > 0) {
    const ssize_t written = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    if (written == 0) {
      error = EIO;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
    offset += written;
  }
  return true;
}

}  // namespace

PositionedOutput::~PositionedOutput() {
  if (m_directFd >= 0) ::close(m_directFd);
}

bool PositionedOutput::Begin(int unit, std::int64_t size, int& error) {
  error = 0;
  std::FILE* stream = IsStandardUnit(unit) ? nullptr : UnitStream(unit);
  if (stream == nullptr) {
    error = EBADF;
    return false;
  }
  const int fd = fileno(stream);
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  m_failing = WritesFail(unit);
  errno = 0;
  if (std::fflush(stream) != 0 || std::ferror(stream) != 0) {
    error = errno != 0 ? errno : EIO;
    return false;
  }
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (position < 0) {
    error = errno;
    return false;
  }
  m_unit = unit;
  m_fd = fd;
  m_start = position;
  m_size = size;
  // A second descriptor of the same file, reopened through /proc (the file may have no name), for the direct
  // writes; where that or direct writes are not possible, everything goes through the page cache.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  m_directFd = ::open(self.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
  if (m_directFd >= 0 && size > 0) {
    // Blocks reserved for the whole region: a full disk shows here, before anything is written, and the
    // direct writes land inside the file instead of each extending it (which a file system does one at a
    // time). A file system that cannot reserve just skips this.
    if (::fallocate(fd, 0, position, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS &&
        errno != EINVAL) {
      error = errno;
      return false;
    }
  }
  return true;
}

bool PositionedOutput::Write(const char* data, std::size_t size, std::int64_t offset, int& error) const {
  error = 0;
  if (m_failing) {
    error = ENOSPC;
    return false;
  }
  const auto address = reinterpret_cast<std::uintptr_t>(data);
  if (m_directFd >= 0 && !m_directRefused.load(std::memory_order_relaxed) && size >= kAlignment &&
      offset % static_cast<std::int64_t>(kAlignment) == 0 && address % kAlignment == 0) {
    const std::size_t whole = size / kAlignment * kAlignment;
    int directError = 0;
    if (WriteAllAt(m_directFd, data, whole, offset, directError)) {
      data += whole;
      size -= whole;
      offset += static_cast<std::int64_t>(whole);
    } else if (directError == EINVAL) {
      // The file system or the device wants other alignments (or none): nothing was written, and the page
      // cache takes this piece and every later one.
      m_directRefused.store(true, std::memory_order_relaxed);
    } else {
      error = directError;
      return false;
    }
  }
  return WriteAllAt(m_fd, data, size, offset, error);
}

bool PositionedOutput::End(int& error) {
  error = 0;
  std::FILE* stream = UnitStream(m_unit);
  if (stream == nullptr) {
    error = EBADF;
    return false;
  }
  if (fseeko(stream, static_cast<off_t>(m_start + m_size), SEEK_SET) != 0) {
    error = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

}  // namespace tavro::platform

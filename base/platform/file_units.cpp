#include "platform/file_units.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  if (name.find('\0') != std::string_view::npos) {
    // The system would take the name only up to the NUL, and open another file than the one named.
    errno = EINVAL;
    return false;
  }
  const std::string path(name);
  if (mode == OpenMode::WriteReplaceLocked) {
    // O_NONBLOCK: a FIFO of that name with no reader must fail the open (and so be skipped) instead of
    // holding the process; regular files ignore the flag, and it is cleared again below. O_NOFOLLOW: a
    // symbolic link planted under the name would make the run empty whatever file it leads to.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0644);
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

bool AdoptWriteDescriptor(int unit, int fd, std::string_view name, int& error) {
  error = 0;
  if (unit < 0 || IsStandardUnit(unit) || IsUnitOpen(unit)) {
    error = EBADF;
    return false;
  }
  std::FILE* stream = fdopen(fd, "wb");
  if (stream == nullptr) {
    error = errno;
    return false;
  }
  std::setvbuf(stream, nullptr, _IOFBF, 1 << 20);
  Table()[unit] = OpenFile{stream, std::string(name)};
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
  errno = 0;
  if (std::fflush(stream) != 0 || ::fsync(fileno(stream)) != 0) {
    error = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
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

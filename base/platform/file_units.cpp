#include "platform/file_units.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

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

bool WriteUnitLine(int unit, std::string_view text) {
  std::FILE* stream = UnitStream(unit);
  if (stream == nullptr) return false;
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

  temporaryName = path + ".tmp-XXXXXX";
  int fd = MakeUnique(temporaryName);
  if (fd < 0 && errno == ENAMETOOLONG) {
    // The target's own name is close to the file-system limit: fall back to a short hidden name beside it.
    temporaryName = directory + ".tavro-XXXXXX";
    fd = MakeUnique(temporaryName);
  }
  if (fd < 0) {
    error = errno;
    temporaryName.clear();
    return false;
  }

  // mkstemp creates the file readable by its owner only; the finished file should look like one written in
  // place, so it takes the mode of the file it replaces, or the mode the umask gives a new file.
  struct stat info {};
  mode_t mode = 0;
  if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    mode = info.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = static_cast<mode_t>(0666 & ~mask);
  }
  if (::fchmod(fd, mode) != 0 || !AdoptWriteDescriptor(unit, fd, temporaryName, error)) {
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
  error = 0;
  const std::string source(from);
  const std::string destination(to);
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

}  // namespace tavro::platform

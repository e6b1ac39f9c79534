#include "platform/file_units.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ftruncate(fd, 0) != 0) {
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
  const char* how = "rb";
  if (mode == OpenMode::WriteReplace) how = "wb";
  if (mode == OpenMode::WriteNew) how = "wbx";
  std::FILE* stream = std::fopen(path.c_str(), how);
  if (stream == nullptr) return false;
  if (mode == OpenMode::ReadExisting) {
    // A directory opens for reading on Linux but cannot be read; refuse it here like a missing file.
    struct stat info {};
    if (fstat(fileno(stream), &info) != 0 || S_ISDIR(info.st_mode)) {
      std::fclose(stream);
      return false;
    }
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
  char chunk[4096];
  bool any = false;
  while (std::fgets(chunk, sizeof chunk, stream) != nullptr) {
    any = true;
    std::string_view piece(chunk);
    if (!piece.empty() && piece.back() == '\n') {
      piece.remove_suffix(1);
      if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
      line.append(piece);
      return true;
    }
    line.append(piece);
  }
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

}  // namespace tavro::platform

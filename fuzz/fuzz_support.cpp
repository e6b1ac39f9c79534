#include "fuzz_support.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <system_error>

#include "enter_data/enter_data.hpp"
#include "global_data/global_data.hpp"
#include "platform/atomic_output.hpp"
#include "platform/parallel.hpp"

// Where the sanitizers write their reports. libFuzzer's -close_fd_mask=2 silences the target's standard
// error but keeps this channel, so a broken check is still told there. Absent from builds without a
// sanitizer.
extern "C" __attribute__((weak)) void __sanitizer_report_error_summary(const char* summary);

// Once per process, before the first input: a decimal-comma locale, as in the test runs, so that number text
// that depends on the locale shows up (the program itself never sets one).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) std::setlocale(LC_ALL, "C.UTF-8");
  std::setlocale(LC_MESSAGES, "C");
  // netCDF outputs carry the time of their run in their history: a fixed one, so that two runs of an input
  // can be compared byte for byte.
  setenv("SOURCE_DATE_EPOCH", "1798249262", 1);
  return 0;
}

namespace tavro::fuzz {
namespace {

// Where the scratch directory in memory goes: $TMPDIR when set, else /dev/shm when there is one, else the
// system's temporary directory. Every input replaces and truncates a few files, which on a disk file system
// waits for the disk (ext4 flushes a truncated file when it is closed) and would make the fuzzing crawl; in
// memory it costs nothing.
std::filesystem::path MemoryParent() {
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') return tmp;
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

// Where the scratch directory on disk goes: $TAVRO_FUZZ_DISK_DIR when set, else /var/tmp (on disk in every
// common layout, where /tmp may be in memory), else the working directory.
std::filesystem::path DiskParent() {
  if (const char* dir = std::getenv("TAVRO_FUZZ_DISK_DIR"); dir != nullptr && *dir != '\0') return dir;
  std::error_code error;
  if (std::filesystem::is_directory("/var/tmp", error) && access("/var/tmp", W_OK) == 0) return "/var/tmp";
  return std::filesystem::current_path();
}

std::filesystem::path MakeScratch(const std::filesystem::path& parent) {
  std::string pattern = (parent / "tavro-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("tavro fuzz: cannot make a scratch directory");
    std::abort();
  }
  return std::filesystem::path(pattern);
}

const std::filesystem::path& MemoryScratch();
const std::filesystem::path& DiskScratch();

void RemoveScratchDirs() {
  std::error_code ignored;
  std::filesystem::remove_all(MemoryScratch(), ignored);
  std::filesystem::remove_all(DiskScratch(), ignored);
}

const std::filesystem::path& MemoryScratch() {
  static const std::filesystem::path dir = MakeScratch(MemoryParent());
  return dir;
}

const std::filesystem::path& DiskScratch() {
  static const std::filesystem::path dir = MakeScratch(DiskParent());
  return dir;
}

// The scratch directory of the input running now; null for the one in memory.
const std::filesystem::path* g_current = nullptr;

// A byte of a name: what a file name in an options file or on a command line is made of.
bool NameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-' || c == '/';
}

bool NameStaysInside(std::string_view name) {
  if (name.front() == '/') return false;
  std::int64_t depth = 0;
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t end = name.find('/', at);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view step = name.substr(at, end - at);
    if (step == "..") {
      if (--depth < 0) return false;
    } else if (!step.empty() && step != ".") {
      ++depth;
    }
    at = end + 1;
  }
  return true;
}

// One index pair, read as the grid module reads it; false when the key is missing or does not read.
bool ReadPair(std::int32_t id, std::string_view key, std::array<std::int32_t, 2>& pair) {
  GetDataOptions options;
  options.keyword = key;
  options.searchType = FromFile;
  std::int32_t flag = 0;
  return GetData(std::span<std::int32_t>(pair), id, flag, options) == STATUS_OK && flag == 2;
}

}  // namespace

const std::filesystem::path& ScratchDir() {
  // Both made before the first input, so that neither appears in the middle of a run. The exit handler that
  // removes them is registered once both names exist: handlers and static objects go in the reverse order
  // of their making, so it runs while both names are still there.
  static const bool removedAtExit = [] {
    static_cast<void>(MemoryScratch());
    static_cast<void>(DiskScratch());
    return std::atexit(RemoveScratchDirs) == 0;
  }();
  static_cast<void>(removedAtExit);
  return g_current != nullptr ? *g_current : MemoryScratch();
}

ScratchFor::ScratchFor(std::string_view input) {
  // FNV-1a: inputs that differ in any byte spread over both directories.
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : input) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  m_onDisk = hash % 8 == 0;
  static_cast<void>(ScratchDir());
  g_current = m_onDisk ? &DiskScratch() : nullptr;
  platform::UseNamedTemporaryFilesForTesting(m_onDisk);
}

ScratchFor::~ScratchFor() {
  g_current = nullptr;
  platform::UseNamedTemporaryFilesForTesting(false);
}

bool NamesStayInside(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (!NameByte(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && NameByte(text[end])) ++end;
    if (!NameStaysInside(text.substr(at, end - at))) return false;
    at = end;
  }
  return true;
}

std::vector<std::string_view> SplitAt(std::string_view input, std::string_view separator, std::size_t most) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  std::size_t at = 0;
  while (parts.size() + 1 < most) {
    at = input.find(separator, at);
    if (at == std::string_view::npos) break;
    if (at != 0 && input[at - 1] != '\n') {
      ++at;
      continue;
    }
    parts.push_back(input.substr(from, at - from));
    at += separator.size();
    from = at;
  }
  parts.push_back(input.substr(from));
  return parts;
}

void FirstLine(std::string_view input, std::string_view& line, std::string_view& rest) {
  const std::size_t end = input.find('\n');
  line = input.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
}

std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ' || line[at] == '\t') {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    words.emplace_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

bool SmallGridFile(std::string_view name, std::int64_t maxSide, std::int64_t maxCells) {
  try {
    std::int32_t id = 0;
    ConstructEnterData(id, name);
    std::array<std::int32_t, 2> rows{};
    std::array<std::int32_t, 2> columns{};
    bool small = true;
    if (ReadPair(id, "ILB_IUB", rows) && ReadPair(id, "JLB_JUB", columns)) {
      const std::int64_t r = std::int64_t{rows[1]} - rows[0] + 1;
      const std::int64_t c = std::int64_t{columns[1]} - columns[0] + 1;
      small = r <= maxSide && c <= maxSide && (r <= 0 || c <= 0 || r * c <= maxCells);
    }
    KillEnterData(id);
    return small;
  } catch (const Stop&) {
    // Every program stops on this file the same way, before building anything.
    ResetTavro();
    return true;
  }
}

void ClearScratchDir() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(ScratchDir(), error)) {
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

void WriteScratchFile(std::string_view name, std::string_view bytes) {
  std::ofstream out(ScratchDir() / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "tavro fuzz: cannot write %.*s in the scratch directory\n",
                 static_cast<int>(name.size()), name.data());
    std::abort();
  }
}

std::string ReadScratchFile(std::string_view name) {
  std::ifstream in(ScratchDir() / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ScratchEntries() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(ScratchDir(), error))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

InScratchDir::InScratchDir() : m_previous(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (m_previous < 0 || chdir(ScratchDir().c_str()) != 0) {
    std::perror("tavro fuzz: cannot enter the scratch directory");
    std::abort();
  }
}

InScratchDir::~InScratchDir() {
  if (fchdir(m_previous) != 0) {
    std::perror("tavro fuzz: cannot go back to the working directory");
    std::abort();
  }
  close(m_previous);
}

ThreadCount::ThreadCount(std::int32_t threads) { platform::SetParallelThreads(threads); }

ThreadCount::~ThreadCount() { platform::SetParallelThreads(0); }

void CheckFailed(const char* condition, const char* file, int line, std::string_view detail) {
  char text[512];
  std::snprintf(text, sizeof text, "tavro fuzz: check failed at %s:%d: %s (%.*s)", file, line, condition,
                static_cast<int>(detail.size()), detail.data());
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
  if (__sanitizer_report_error_summary != nullptr) __sanitizer_report_error_summary(text);
  std::abort();
}

}  // namespace tavro::fuzz

#include "fuzz_support.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

// Where the sanitizers write their reports. libFuzzer's -close_fd_mask=2 silences the target's standard
// error but keeps this channel, so a broken check is still told there. Absent from builds without a
// sanitizer.
extern "C" __attribute__((weak)) void __sanitizer_report_error_summary(const char* summary);

// Once per process, before the first input: a decimal-comma locale, as in the test runs, so that number text
// that depends on the locale shows up (the program itself never sets one).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) std::setlocale(LC_ALL, "C.UTF-8");
  std::setlocale(LC_MESSAGES, "C");
  return 0;
}

namespace tavro::fuzz {
namespace {

void RemoveScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(ScratchDir(), ignored);
}

// Where the scratch directory goes: $TMPDIR when set, else /dev/shm when there is one, else the system's
// temporary directory. Every input replaces and truncates a few files, which on a disk file system waits for
// the disk (ext4 flushes a truncated file when it is closed) and would make the fuzzing crawl; in memory it
// costs nothing.
std::filesystem::path ScratchParent() {
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') return tmp;
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

}  // namespace

const std::filesystem::path& ScratchDir() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (ScratchParent() / "tavro-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("tavro fuzz: cannot make a scratch directory");
      std::abort();
    }
    return std::filesystem::path(pattern);
  }();
  static const bool removedAtExit = std::atexit(RemoveScratchDir) == 0;
  static_cast<void>(removedAtExit);
  return dir;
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

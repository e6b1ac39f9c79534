#include "support/temp_dir.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace tavro::test {
namespace {

// Directories still alive in this process. A forked child (the tests of file locks held by another process)
// ends through exit(), which skips destructors; the atexit hook removes what the child made, so runs leave no
// litter in /tmp. Each entry remembers the process that made it: a forked child inherits the list and must
// not remove its parent's directories.
struct LiveDir {
  std::filesystem::path path;
  pid_t owner;
};

std::vector<LiveDir>& LiveDirs() {
  static std::vector<LiveDir> dirs;
  return dirs;
}

void RemoveLiveDirs() {
  std::error_code ec;
  for (const auto& dir : LiveDirs())
    if (dir.owner == getpid()) std::filesystem::remove_all(dir.path, ec);
}

void Track(const std::filesystem::path& dir) {
  // The list must exist before the hook is registered, so that it is destroyed after the hook has run.
  LiveDirs();
  static const bool registered = std::atexit(RemoveLiveDirs) == 0;
  (void)registered;
  LiveDirs().push_back(LiveDir{dir, getpid()});
}

void Untrack(const std::filesystem::path& dir) {
  auto& dirs = LiveDirs();
  dirs.erase(std::remove_if(dirs.begin(), dirs.end(), [&](const LiveDir& live) { return live.path == dir; }),
             dirs.end());
}

}  // namespace

TempDir::TempDir(bool enter) {
  std::string templ = (std::filesystem::temp_directory_path() / "tavro-test-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("cannot create a temporary directory");
  m_path = templ;
  Track(m_path);
  if (enter) {
    m_previous = std::filesystem::current_path();
    std::filesystem::current_path(m_path);
    m_entered = true;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  if (m_entered) std::filesystem::current_path(m_previous, ec);
  std::filesystem::remove_all(m_path, ec);
  Untrack(m_path);
}

std::filesystem::path TempDir::Write(std::string_view name, std::string_view content) const {
  const auto file = m_path / name;
  std::ofstream out(file, std::ios::binary);
  out << content;
  return file;
}

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> FileNames(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Shell(const std::string& command) {
  std::string out;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  return out;
}

}  // namespace tavro::test

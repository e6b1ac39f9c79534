// A fresh temporary directory for one test, removed afterwards; optionally the working directory meanwhile.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::test {

class TempDir {
 public:
  // Creates a new directory under the system temporary directory. With `enter`, it also becomes the working
  // directory until the object dies (the code under test writes its logs into the working directory).
  explicit TempDir(bool enter = true);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

  // Writes `content` to the file `name` inside the directory and returns its path.
  std::filesystem::path Write(std::string_view name, std::string_view content) const;

 private:
  std::filesystem::path m_path;
  std::filesystem::path m_previous;
  bool m_entered = false;
};

// The names of the entries of `dir`, sorted.
std::vector<std::string> FileNames(const std::filesystem::path& dir);

// Whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& file);

// Standard output of a shell command; empty when it cannot be started.
std::string Shell(const std::string& command);

}  // namespace tavro::test

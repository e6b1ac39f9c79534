#include "support/temp_dir.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavro::test {

TempDir::TempDir(bool enter) {
  std::string templ = (std::filesystem::temp_directory_path() / "tavro-test-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("cannot create a temporary directory");
  m_path = templ;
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

}  // namespace tavro::test

// A private folder per test, removed afterwards, with small helpers to lay out files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lirn_test {

class TempProject {
 public:
  TempProject();
  ~TempProject();
  TempProject(const TempProject&) = delete;
  TempProject& operator=(const TempProject&) = delete;

  const std::filesystem::path& root() const { return m_root; }
  // Writes a file below the root, creating its folders; rel uses '/'.
  void write(std::string_view rel, std::string_view content) const;
  std::string read(std::string_view rel) const;
  bool exists(std::string_view rel) const;
  void remove(std::string_view rel) const;

 private:
  std::filesystem::path m_root;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);

}  // namespace lirn_test

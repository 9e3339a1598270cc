// A folder chain whose full path is longer than the system allows in one path, so that opening
// the deepest folder by its path fails even for root. Built and removed with *at() calls.
#pragma once

#include <filesystem>
#include <string>

namespace lirn_test {

class DeepFolder {
 public:
  // Creates `levels` nested folders of 200-character names below parent/name.
  DeepFolder(const std::filesystem::path& parent, const std::string& name, int levels);
  ~DeepFolder();
  DeepFolder(const DeepFolder&) = delete;
  DeepFolder& operator=(const DeepFolder&) = delete;

  // Adds a file in the deepest folder.
  void add_file(const std::string& name) const;

 private:
  std::filesystem::path m_top;
  int m_levels;
};

}  // namespace lirn_test

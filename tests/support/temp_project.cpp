/*
 * Gives each test a new folder in the system temporary directory and deletes that folder, with
 * everything below it, on destruction. The member functions take paths relative to the root and
 * pass them to the free read_file and write_file helpers or to std::filesystem. Failing to create
 * the folder or to write a file throws, while the destructor, exists and remove swallow errors
 * through error_code.
 */
#include "support/temp_project.hpp"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace lirn_test {

namespace fs = std::filesystem;

TempProject::TempProject() {
  std::random_device rd;
  // create_directory returns false when the name is taken, so a collision just draws another
  // number; after 100 misses, construction throws.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("nuvek-test-" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      // canonical resolves links in the temporary path, so root() is absolute and contains no
      // symlinks.
      m_root = fs::canonical(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempProject::~TempProject() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable so removal succeeds.
  for (auto it = fs::recursive_directory_iterator(m_root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Symlinked folders are skipped because permissions follows links and could change a target
    // outside the root.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  // The iterator never visits the root itself, so the root is made writable here.
  fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(m_root, ec);
}

void TempProject::write(std::string_view rel, std::string_view content) const {
  write_file(m_root / fs::path(std::string(rel)), content);
}

std::string TempProject::read(std::string_view rel) const { return read_file(m_root / fs::path(std::string(rel))); }

bool TempProject::exists(std::string_view rel) const {
  std::error_code ec;
  // symlink_status makes a dangling link count as existing.
  return fs::exists(fs::symlink_status(m_root / fs::path(std::string(rel)), ec));
}

void TempProject::remove(std::string_view rel) const {
  std::error_code ec;
  fs::remove_all(m_root / fs::path(std::string(rel)), ec);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, std::string_view content) {
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path());
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // The stream is checked once, after writing; a file that failed to open also leaves it false.
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

}  // namespace lirn_test

// Shared by the fuzz targets: a private scratch repository that lives as long as the process,
// for the readers that take a folder rather than bytes.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace lirn_fuzz {

// A fresh folder holding an empty `.lirn/objects`, removed when the process exits.
inline const std::filesystem::path& scratch_repo() {
  static const std::filesystem::path root = [] {
    // In memory when the system offers it: every input is written to a file, and a disk would
    // make the file system, not the parser, the bottleneck.
    const std::filesystem::path base =
        ::access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / "nuvek-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::filesystem::create_directories(std::filesystem::path(pattern) / ".lirn" / "objects");
    static std::filesystem::path removed_at_exit = pattern;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removed_at_exit, ec);
    });
    return std::filesystem::path(pattern);
  }();
  return root;
}

// Replaces a file's bytes (no atomic rename: only this process reads it).
inline void put_file(const std::filesystem::path& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::perror("fopen");
    std::abort();
  }
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    std::perror("fwrite");
    std::abort();
  }
  std::fclose(file);
}

inline std::string_view as_view(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace lirn_fuzz

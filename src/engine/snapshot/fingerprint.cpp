#include "engine/snapshot/fingerprint.hpp"

#include <sys/stat.h>

namespace lirn_gui_lib::engine::snapshot {

void hash_file_metadata(std::string_view repo_path, const WorkdirFile& file, SipHasher13& hasher,
                        std::uint64_t& count) {
  if (!file.meta) {
    return;
  }
  ++count;
  hasher.write(repo_path);
  hasher.write_u8(0xFF);
  hasher.write_u64_le(file.meta->size);
  hasher.write_u128_le(modified_nanos_wide(*file.meta));
  if (file.kind == EntryKind::Link) {
    // The link's own size and time stay as they are when the file behind it changes. One more
    // stat per link, and links are few; no file is opened.
    struct stat target {};
    if (::stat(file.full_path.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
      const FileMeta behind{static_cast<std::uint64_t>(target.st_size), static_cast<std::int64_t>(target.st_mtim.tv_sec),
                            static_cast<std::uint32_t>(target.st_mtim.tv_nsec)};
      hasher.write_u64_le(behind.size);
      hasher.write_u128_le(modified_nanos_wide(behind));
    }
  }
}

std::uint64_t workdir_fingerprint(const std::filesystem::path& root) {
  return workdir_fingerprint(root, ignore::IgnoreRules::load(root), {}, {});
}

std::uint64_t workdir_fingerprint(const std::filesystem::path& root, const ignore::IgnoreRules& rules,
                                  const FolderOpened& before_reading,
                                  const std::function<void(const WorkdirFile&)>& before_hashing) {
  SipHasher13 hasher;
  std::uint64_t count = 0;
  (void)walk_workdir(
      root, rules, k_fingerprint_walk,
      [&](WorkdirFile& file) -> Status {
        if (before_hashing) {
          before_hashing(file);
        }
        hash_file_metadata(file.path, file, hasher, count);
        return {};
      },
      before_reading);  // the fingerprint walk skips what it cannot read, so it never fails
  hasher.write_u64_le(count);
  return hasher.finish();
}

}  // namespace lirn_gui_lib::engine::snapshot

#include "commands/maintenance.hpp"

#include <algorithm>
#include <system_error>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "commands/path_text.hpp"
#include "commands/reachability.hpp"
#include "engine/repo/record_writer.hpp"
#include "engine/workdir/ignore.hpp"
#include "engine/store/store.hpp"

namespace lirn_gui_lib::commands {

namespace fs = std::filesystem;
namespace store = engine::store;
using engine::repo::RecordWriter;
using nlohmann::ordered_json;

namespace {

constexpr std::size_t k_largest_kept = 8;

RepoLargeFile large_file(std::string path, std::uint64_t size) {
  return {std::move(path), size, store::format_size(size)};
}

// Largest first, equal sizes by path in byte order; only the first few are kept.
std::vector<RepoLargeFile> largest_first(std::vector<RepoLargeFile> files) {
  const auto order = [](const RepoLargeFile& a, const RepoLargeFile& b) {
    if (a.size != b.size) {
      return a.size > b.size;
    }
    return a.path < b.path;
  };
  const std::size_t kept = std::min(files.size(), k_largest_kept);
  std::partial_sort(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(kept), files.end(), order);
  files.resize(kept);
  return files;
}

std::uint64_t size_or_zero(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

// Every regular file of the project folder except those under .lirn and those the ignore rules
// name by their own path, name or a component. Ignored folders are still entered: a rule that
// names a folder by a path of several components does not hide the files below it. Links are
// listed by nothing and never entered; folders that cannot be listed are skipped.
std::vector<RepoLargeFile> workdir_files(const fs::path& root) {
  const auto rules = engine::ignore::IgnoreRules::load(root);
  std::vector<RepoLargeFile> files;
  std::vector<fs::path> folders{root};
  while (!folders.empty()) {
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code type_ec;
      const fs::file_type type = it->symlink_status(type_ec).type();
      if (type_ec) {
        continue;
      }
      const std::string rel = relative_path_text(it->path().lexically_relative(root));
      if (rel == ".lirn" || rel.rfind(".lirn/", 0) == 0) {
        continue;  // never listed, so never worth walking
      }
      if (type == fs::file_type::directory) {
        folders.push_back(it->path());
        continue;
      }
      if (type != fs::file_type::regular || rules.is_ignored(rel)) {
        continue;
      }
      files.push_back(large_file(rel, size_or_zero(it->path())));
    }
  }
  return files;
}

}  // namespace

ordered_json to_json(const RepoLargeFile& file) {
  return RecordWriter().add("path", file.path).add("size", file.size).add("size_display", file.size_display).done();
}

ordered_json to_json(const RepoMaintenance& report) {
  return RecordWriter()
      .add("object_count", report.object_count)
      .add("total_size", report.total_size)
      .add("total_size_display", report.total_size_display)
      .add("reachable_object_count", report.reachable_object_count)
      .add("unreachable_object_count", report.unreachable_object_count)
      .add("unreachable_size", report.unreachable_size)
      .add("unreachable_size_display", report.unreachable_size_display)
      .add_records("largest_objects", report.largest_objects)
      .add_records("large_workdir_files", report.large_workdir_files)
      .done();
}

ordered_json to_json(const GcResult& result) {
  return RecordWriter()
      .add("removed_count", result.removed_count)
      .add("removed_size", result.removed_size)
      .add("removed_size_display", result.removed_size_display)
      .done();
}

Result<RepoMaintenance> repo_maintenance_impl(const fs::path& root) {
  if (!holds_repository(root)) {
    return LirnError::not_a_repository();
  }
  const auto listed = list_object_hashes(root);
  const auto reachable = compute_reachable_objects(root);

  RepoMaintenance report;
  std::vector<RepoLargeFile> objects;
  objects.reserve(listed.size());
  for (const auto& id : listed) {
    const std::uint64_t size = size_or_zero(store::object_path(root, id));
    if (reachable.count(id) == 0) {
      ++report.unreachable_object_count;
      report.unreachable_size += size;
    }
    objects.push_back(large_file(object_report_path(id), size));
  }
  // The store's own count: every regular file under objects, a leftover temporary file of an
  // interrupted write included, so these figures agree with the version graph's statistics.
  std::tie(report.object_count, report.total_size) = store::count_objects(root);
  report.total_size_display = store::format_size(report.total_size);
  report.reachable_object_count = reachable.size();
  report.unreachable_size_display = store::format_size(report.unreachable_size);
  report.largest_objects = largest_first(std::move(objects));
  report.large_workdir_files = largest_first(workdir_files(root));
  return report;
}

}  // namespace lirn_gui_lib::commands

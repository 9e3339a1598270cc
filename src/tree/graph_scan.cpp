#include "tree/graph_scan.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/store/object.hpp"
#include "engine/repo/object_names.hpp"
#include "engine/store/store.hpp"

namespace lirn_gui_lib::tree::graph {

namespace fs = std::filesystem;
using engine::ObjectType;

namespace {

// Reading a large store is dominated by opening and inflating many small files, which
// overlaps well; beyond a handful of threads the disk, not the CPU, is the limit.
constexpr unsigned k_max_threads = 8;
constexpr std::size_t k_files_per_thread = 512;

bool is_directory_entry(const fs::directory_entry& entry) {
  std::error_code ec;
  // symlink_status: a link to a folder is not a shard, and is never followed.
  return entry.symlink_status(ec).type() == fs::file_type::directory && !ec;
}

// Lists one folder: every entry, or the Io error of the listing.
Result<std::vector<fs::directory_entry>> list_folder(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    entries.push_back(*it);
  }
  if (ec) {
    return LirnError::io(ec);
  }
  return entries;
}

struct Candidate {
  std::string id;
  fs::path file;
};

// Runs work(i) for every i below count on a few threads; the calling thread takes part, so the
// work is done even when no thread can be started. The first exception is passed on after all
// threads are joined, as if the work had run on the calling thread alone.
void run_parallel(std::size_t count, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  auto drain = [&] {
    try {
      for (std::size_t i = next++; i < count; i = next++) {
        work(i);
      }
    } catch (...) {
      const std::lock_guard<std::mutex> guard(failure_mutex);
      if (!failure) {
        failure = std::current_exception();
      }
      next = count;  // the others stop after their current item
    }
  };
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t wanted =
      std::min<std::size_t>({std::min(hardware, k_max_threads), count / k_files_per_thread + 1});
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < wanted; ++t) {
    try {
      threads.emplace_back(drain);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running (and this one) finish the work
    }
  }
  drain();
  for (std::thread& thread : threads) {
    thread.join();
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

// What one candidate file turned out to be.
struct Finding {
  std::optional<ObjectType> type;  // set only for a commit or tree that was read
  engine::CommitData commit;
  std::optional<PreparedTree> tree;
};

Finding examine(const fs::path& root, const Candidate& candidate) {
  Finding finding;
  const auto peeked = engine::store::peek_object_type_at(candidate.file);
  if (!peeked || !*peeked) {
    return finding;
  }
  const ObjectType type = **peeked;
  if (type != ObjectType::Commit && type != ObjectType::Tree) {
    return finding;
  }
  auto object = engine::store::read_object(root, candidate.id);
  if (type == ObjectType::Commit) {
    if (!object) {
      return finding;
    }
    auto commit = engine::object::parse_commit(object->second);
    if (commit) {
      finding.type = ObjectType::Commit;
      finding.commit = std::move(*commit);
    }
    return finding;
  }
  finding.type = ObjectType::Tree;
  if (object) {
    auto entries = engine::object::parse_tree(object->second);
    if (entries) {
      finding.tree = prepare_tree(std::move(*entries));
    }
  }
  return finding;
}

}  // namespace

Result<StoreScan> scan_store(const fs::path& root) {
  const fs::path objects = engine::store::lirn_path(root) / "objects";
  std::error_code ec;
  // Unreadable metadata means no store (and so no versions), not a failure.
  if (const fs::file_status status = fs::status(objects, ec); ec || !fs::exists(status)) {
    return StoreScan{};
  }
  LIRN_ASSIGN_OR_RETURN(const auto shards, list_folder(objects));
  std::vector<Candidate> candidates;
  for (const fs::directory_entry& shard : shards) {
    const std::string shard_name = shard.path().filename().string();
    if (!engine::repo::is_object_shard_name(shard_name) || !is_directory_entry(shard)) {
      continue;
    }
    LIRN_ASSIGN_OR_RETURN(const auto files, list_folder(shard.path()));
    for (const fs::directory_entry& file : files) {
      std::string name = file.path().filename().string();
      if (engine::repo::is_object_file_name(name) && !is_directory_entry(file)) {
        candidates.push_back(Candidate{shard_name + name, file.path()});
      }
    }
  }

  std::vector<Finding> findings(candidates.size());
  run_parallel(candidates.size(), [&](std::size_t i) { findings[i] = examine(root, candidates[i]); });

  StoreScan scan;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    Finding& finding = findings[i];
    if (finding.type == ObjectType::Commit) {
      scan.versions.push_back(ScannedVersion{std::move(candidates[i].id), std::move(finding.commit)});
    } else if (finding.type == ObjectType::Tree) {
      scan.trees.push_back(ScannedTree{std::move(candidates[i].id), std::move(finding.tree)});
    }
  }
  return scan;
}

}  // namespace lirn_gui_lib::tree::graph

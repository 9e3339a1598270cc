// The version graph the page draws: every version object in the store (reachable or not), its
// parents and children, its annotations and how many files it changed against its first parent,
// plus a few statistics of the store. No layout and no numbering: those are the page's business.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "error.hpp"

namespace lirn_gui_lib::tree::graph {

// One version. Field order is the order of the JSON keys.
struct CommitNode {
  std::string hash;        // shard folder name + file name of the object file (not hashed again)
  std::string short_hash;  // first 7 characters
  std::string tree_hash;
  std::vector<std::string> parents;  // as stored; may name ids that have no node
  std::int64_t timestamp = 0;
  std::string message;                // the description override when there is one
  std::vector<std::string> children;  // nodes naming this one as any parent, by ascending timestamp
  bool is_current = false;
  bool is_disabled = false;
  // Files against the first parent when it is a node whose tree can be walked, else against
  // nothing (every file added). All 0 when the version's own tree cannot be walked.
  std::uint64_t added_count = 0;
  std::uint64_t modified_count = 0;
  std::uint64_t deleted_count = 0;
  std::uint64_t change_count = 0;
  bool operator==(const CommitNode&) const = default;
};

// Field order is the order of the JSON keys.
struct CommitGraph {
  std::vector<CommitNode> nodes;  // ascending timestamp, then ascending hash (bytes)
  std::string current_hash;       // CURRENT as read; "" when none, kept even when no node has it
  std::uint64_t object_count = 0;
  std::uint64_t total_size = 0;
  std::string total_size_display;
  bool operator==(const CommitGraph&) const = default;
};

// What the long-running program has learnt from the object files of the repositories it drew:
// each file's kind under its stamp, each version's commit text and change counts, which trees
// are walkable. Object files are named by the hash of their content, so what was learnt holds
// while the file keeps its stamp; a file that changed or went away is read again, and what rested
// on a tree that changed or went away is worked out again. Holds at most `byte_budget` bytes (an
// estimate) over all repositories, dropping the least recently drawn first. Thread-safe: calls for
// one repository take turns, calls for different ones run side by side.
class GraphCache {
 public:
  static constexpr std::size_t k_default_budget = std::size_t{256} << 20;
  explicit GraphCache(std::size_t byte_budget = k_default_budget);
  ~GraphCache();
  GraphCache(const GraphCache&) = delete;
  GraphCache& operator=(const GraphCache&) = delete;

  // The one the command uses.
  static GraphCache& shared();
  // The estimate of what is held now, over all repositories.
  std::size_t bytes_held() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
  friend Result<CommitGraph> build_commit_graph(const std::filesystem::path& root, GraphCache& cache);
  friend Result<std::string> build_commit_graph_text(const std::filesystem::path& root, GraphCache& cache);
};

// Builds the graph of root's repository. Takes no lock on the repository and writes nothing to it.
//
// Only files named like objects count as versions (a two-hex-digit folder holding a
// sixty-two-hex-digit file). Unreadable, damaged or foreign files, unreadable trees, missing
// parents and damaged annotation files leave things out; they never fail the call. A folder
// without `.lirn/objects` gives an empty graph. The only failure is an Io error from listing
// `.lirn/objects` or one of its shard folders.
//
// May run while another thread or process writes the store; it sees the object files present
// when each folder is listed. Uses a few short-lived threads of its own to read the store.
//
// The answer is the same whatever the cache holds: the cache only spares reading and working out
// again what cannot have changed.
Result<CommitGraph> build_commit_graph(const std::filesystem::path& root, GraphCache& cache);
// The same with GraphCache::shared().
Result<CommitGraph> build_commit_graph(const std::filesystem::path& root);

// to_json_text of build_commit_graph's answer, written straight from what the cache holds: a
// repeat call on a long history then copies no node.
Result<std::string> build_commit_graph_text(const std::filesystem::path& root, GraphCache& cache);
Result<std::string> build_commit_graph_text(const std::filesystem::path& root);

}  // namespace lirn_gui_lib::tree::graph

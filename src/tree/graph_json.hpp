// JSON form of the version graph for the page: compact, snake_case keys in field order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tree/graph.hpp"

namespace lirn_gui_lib::tree::graph {

nlohmann::ordered_json to_json(const CommitNode& node);
nlohmann::ordered_json to_json(const CommitGraph& graph);

// The same as to_json(graph) dumped compactly with invalid UTF-8 replaced, written straight as
// text: a long history is over a hundred thousand JSON values, and building them costs more than
// the rest of a repeat call.
std::string to_json_text(const CommitGraph& graph);

// What the annotations make of a node's message, is_current and is_disabled.
struct NodeAnnotations {
  const std::string* message = nullptr;
  bool is_current = false;
  bool is_disabled = false;
};
// The same for a graph given in parts, each node's annotated fields taken from annotate (called
// from several threads at once).
std::string to_json_text(const std::vector<CommitNode>& nodes,
                         const std::function<NodeAnnotations(const CommitNode&)>& annotate,
                         const std::string& current_hash, std::uint64_t object_count, std::uint64_t total_size,
                         const std::string& total_size_display);

}  // namespace lirn_gui_lib::tree::graph

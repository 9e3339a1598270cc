#include "tree/graph_json.hpp"

namespace lirn_gui_lib::tree::graph {

nlohmann::ordered_json to_json(const CommitNode& node) {
  auto out = nlohmann::ordered_json::object();
  out["hash"] = node.hash;
  out["short_hash"] = node.short_hash;
  out["tree_hash"] = node.tree_hash;
  out["parents"] = node.parents;
  out["timestamp"] = node.timestamp;
  out["message"] = node.message;
  out["children"] = node.children;
  out["is_current"] = node.is_current;
  out["is_disabled"] = node.is_disabled;
  out["added_count"] = node.added_count;
  out["modified_count"] = node.modified_count;
  out["deleted_count"] = node.deleted_count;
  out["change_count"] = node.change_count;
  return out;
}

nlohmann::ordered_json to_json(const CommitGraph& graph) {
  auto out = nlohmann::ordered_json::object();
  auto& nodes = out["nodes"] = nlohmann::ordered_json::array();
  for (const CommitNode& node : graph.nodes) {
    nodes.push_back(to_json(node));
  }
  out["current_hash"] = graph.current_hash;
  out["object_count"] = graph.object_count;
  out["total_size"] = graph.total_size;
  out["total_size_display"] = graph.total_size_display;
  return out;
}

}  // namespace lirn_gui_lib::tree::graph

// JSON form of the version graph for the page: compact, snake_case keys in field order.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "tree/graph.hpp"

namespace lirn_gui_lib::tree::graph {

nlohmann::ordered_json to_json(const CommitNode& node);
nlohmann::ordered_json to_json(const CommitGraph& graph);

// The same as to_json(graph) dumped compactly with invalid UTF-8 replaced, written straight as
// text: a long history is over a hundred thousand JSON values, and building them costs more than
// the rest of a repeat call.
std::string to_json_text(const CommitGraph& graph);

}  // namespace lirn_gui_lib::tree::graph

// JSON form of the version graph for the page: compact, snake_case keys in field order.
#pragma once

#include <nlohmann/json.hpp>

#include "tree/graph.hpp"

namespace lirn_gui_lib::tree::graph {

nlohmann::ordered_json to_json(const CommitNode& node);
nlohmann::ordered_json to_json(const CommitGraph& graph);

}  // namespace lirn_gui_lib::tree::graph

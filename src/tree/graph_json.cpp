/*
 * Turns a version graph into JSON in two ways: as a library JSON tree whose keys follow the field
 * order, or as text written by hand with the same keys in the same order. The text path cuts the
 * nodes into fixed-size pieces, writes the pieces side by side through parallel_for, and then
 * joins them behind a fixed head and ahead of the store statistics. A node's message and flags
 * come from a callback rather than from the node itself, so they can come from somewhere other
 * than the node.
 */
#include "tree/graph_json.hpp"

#include "tree/graph_scan.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>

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

namespace lirn_gui_lib::tree::graph {

namespace {

// Ids and most descriptions are printable ASCII, copied as they are; any other string is written
// by the JSON library itself, so escapes and the replacement of invalid UTF-8 stay its own.
void put_string(std::string& out, const std::string& text) {
  // A char between 0x20 and 0x7e, other than quote and backslash, needs no escape. A byte above
  // 0x7f fails one of the two range tests whether char is signed or not, so any non-ASCII text
  // goes to the library.
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
  });
  if (plain) {
    out += '"';
    out += text;
    out += '"';
  } else {
    // The text is written without indentation and without forcing ASCII. Invalid UTF-8 is replaced
    // instead of throwing, so a damaged description still gives output.
    out += nlohmann::ordered_json(text).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
}

template <typename Number>
void put_number(std::string& out, Number value) {
  // Twenty-four characters hold the longest int64 or uint64 in decimal, which is twenty characters
  // with a sign, so to_chars cannot run out of room here.
  char digits[24];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
  out.append(digits, end);
}

void put_strings(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) {
      out += ',';
    }
    put_string(out, texts[i]);
  }
  out += ']';
}

void put_node(std::string& out, const CommitNode& node, const NodeAnnotations& annotated) {
  out += R"({"hash":)";
  put_string(out, node.hash);
  out += R"(,"short_hash":)";
  put_string(out, node.short_hash);
  out += R"(,"tree_hash":)";
  put_string(out, node.tree_hash);
  out += R"(,"parents":)";
  put_strings(out, node.parents);
  out += R"(,"timestamp":)";
  put_number(out, node.timestamp);
  out += R"(,"message":)";
  // The callback must return a pointer that is not null and that stays alive until the write is
  // done.
  put_string(out, *annotated.message);
  out += R"(,"children":)";
  put_strings(out, node.children);
  out += R"(,"is_current":)";
  out += annotated.is_current ? "true" : "false";
  out += R"(,"is_disabled":)";
  out += annotated.is_disabled ? "true" : "false";
  out += R"(,"added_count":)";
  put_number(out, node.added_count);
  out += R"(,"modified_count":)";
  put_number(out, node.modified_count);
  out += R"(,"deleted_count":)";
  put_number(out, node.deleted_count);
  out += R"(,"change_count":)";
  put_number(out, node.change_count);
  out += '}';
}

}  // namespace

std::string to_json_text(const CommitGraph& graph) {
  // The node's own message and flags act as its annotations.
  return to_json_text(
      graph.nodes,
      [](const CommitNode& node) { return NodeAnnotations{&node.message, node.is_current, node.is_disabled}; },
      graph.current_hash, graph.object_count, graph.total_size, graph.total_size_display);
}

std::string to_json_text(const std::vector<CommitNode>& nodes,
                         const std::function<NodeAnnotations(const CommitNode&)>& annotate,
                         const std::string& current_hash, std::uint64_t object_count, std::uint64_t total_size,
                         const std::string& total_size_display) {
  // Written in pieces side by side, then joined: a long history's text is megabytes.
  constexpr std::size_t k_nodes_per_piece = 1024;
  // This is a ceiling division. For example, 2500 nodes give 3 pieces of 1024, 1024 and 452, and
  // no nodes give no pieces and an empty array.
  const std::size_t pieces = (nodes.size() + k_nodes_per_piece - 1) / k_nodes_per_piece;
  std::vector<std::string> texts(pieces);
  // The second argument grows by one for every 4096 nodes, so 10000 nodes give 3. Since pieces run
  // at the same time, annotate may be called from several threads at once.
  parallel_for(pieces, nodes.size() / 4096 + 1, [&](std::size_t piece) {
    const std::size_t begin = piece * k_nodes_per_piece;
    const std::size_t end = std::min(nodes.size(), begin + k_nodes_per_piece);
    // Annotations are taken first, so the size guess can count each message, and annotate runs
    // once per node.
    std::vector<NodeAnnotations> annotated(end - begin);
    // About what each node takes: one allocation up front.
    std::size_t guess = 0;
    for (std::size_t i = begin; i < end; ++i) {
      annotated[i - begin] = annotate(nodes[i]);
      const CommitNode& node = nodes[i];
      // About 300 bytes cover the keys, flags and numbers. The guess only sizes the reserve, so a
      // wrong guess costs a reallocation and nothing else.
      guess += 300 + node.hash.size() + node.tree_hash.size() + annotated[i - begin].message->size();
      for (const std::string& id : node.parents) {
        guess += 3 + id.size();
      }
      for (const std::string& id : node.children) {
        guess += 3 + id.size();
      }
    }
    std::string& text = texts[piece];
    text.reserve(guess);
    for (std::size_t i = begin; i < end; ++i) {
      // The test uses the global index, so every piece after the first starts with a comma, and
      // plain concatenation then gives a valid array.
      if (i != 0) {
        text += ',';
      }
      put_node(text, nodes[i], annotated[i - begin]);
    }
  });
  // The 256 spare bytes cover the fixed keys and the two numbers.
  std::size_t size = 256 + current_hash.size() + total_size_display.size();
  for (const std::string& text : texts) {
    size += text.size();
  }
  std::string out;
  out.reserve(size);
  out += R"({"nodes":[)";
  for (const std::string& text : texts) {
    out += text;
  }
  out += R"(],"current_hash":)";
  put_string(out, current_hash);
  out += R"(,"object_count":)";
  put_number(out, object_count);
  out += R"(,"total_size":)";
  put_number(out, total_size);
  out += R"(,"total_size_display":)";
  put_string(out, total_size_display);
  out += '}';
  return out;
}

}  // namespace lirn_gui_lib::tree::graph

#include "tree/tree_changes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/store/object.hpp"

namespace {

namespace graph = lirn_gui_lib::tree::graph;
namespace object = lirn_gui_lib::engine::object;

// Entries named as text, so that trees prepared with different name tables compare.
struct Named {
  std::string name;
  std::uint32_t object;
  bool is_tree;
  bool operator==(const Named&) const = default;
};

std::vector<Named> named(const graph::PreparedTree& tree, const graph::NameTable& names) {
  std::vector<Named> out;
  for (const auto& entry : tree.entries) {
    out.push_back({std::string(names.name(entry.name)), entry.object, entry.is_tree});
  }
  return out;
}

// Reading a tree's text straight must give what parsing it into entries and preparing those
// gives, for every text parse_tree accepts or refuses.
TEST(PrepareTreeText, MatchesParsingThenPreparing) {
  const std::string a(64, 'a');
  const std::string b(64, 'b');
  graph::KnownIds known;
  known.find = [&](std::string_view id) -> std::optional<std::uint32_t> {
    return id == a ? std::optional<std::uint32_t>(7) : std::nullopt;
  };
  const std::vector<std::string> texts = {
      "",
      "\n\n",
      "blob " + a + " x\ntree " + b + " y\n",
      "tree " + b + " y\nblob " + a + " x\n",                 // out of order
      "blob " + a + " dup\nblob " + b + " dup\n",              // a name twice
      "blob " + a + " with  blanks \n",                        // blanks kept in the name
      "blob " + a + " x\r\nblob " + b + " y\r\n",              // CRLF
      "blob " + a + " x\r\nblob " + b + " y\r",                // a carriage return at the very end
      "blob " + a + " x\n\n\nblob " + b + " y\n\n",            // empty lines
      "blob " + a + " a/b\n",                                  // a slash in a name
      "blob " + a + " \n",                                     // an empty name
      "odd " + a + " x\n",                                     // another kind
      "blob  x\n",                                             // an empty id
      "blob " + a + "\n",                                      // two pieces: refused
      "blob " + a + " x\nbroken\n",                            // refused
      "blob " + a + " \xff\n",                                 // not UTF-8: refused
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    graph::NameTable by_text_names;
    graph::NameTable by_entries_names;
    const auto by_text = graph::prepare_tree_text(text, by_text_names, known);
    const auto parsed = object::parse_tree(text);
    ASSERT_EQ(by_text.has_value(), parsed.ok());
    if (!parsed.ok()) {
      continue;
    }
    const graph::PreparedTree by_entries = graph::prepare_tree(*parsed, by_entries_names, known);
    EXPECT_EQ(by_text->regular, by_entries.regular);
    EXPECT_EQ(named(*by_text, by_text_names), named(by_entries, by_entries_names));
    EXPECT_EQ(by_text->unknown_ids, by_entries.unknown_ids);
  }
}

}  // namespace

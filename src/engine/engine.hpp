// Types shared by the whole engine: object kinds, tree entries, versions, tree changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace lirn_gui_lib::engine {

// Raw bytes. A std::string because object contents, texts and file contents move between the
// same APIs; the name says which is meant.
using Bytes = std::string;

enum class ObjectType : std::uint8_t { Blob, Tree, Commit, Delta };

// "blob", "tree", "commit", "delta": the word in object headers and messages.
std::string_view type_word(ObjectType type);
// "Blob", "Tree", "Commit", "Delta": only where a message prints the type itself.
std::string_view debug_name(ObjectType type);

struct TreeEntry {
  std::string kind;  // "blob" or "tree"
  std::string hash;
  std::string name;
  bool operator==(const TreeEntry&) const = default;
};

struct CommitData {
  std::string tree;
  std::vector<std::string> parents;
  std::string message;
  std::int64_t timestamp = 0;
  bool operator==(const CommitData&) const = default;
};

enum class ChangeKind : std::uint8_t { Added, Modified, Deleted };
std::string_view change_kind_name(ChangeKind kind);

struct TreeDiffEntry {
  std::string path;
  ChangeKind kind;
  bool operator==(const TreeDiffEntry&) const = default;
};

}  // namespace lirn_gui_lib::engine

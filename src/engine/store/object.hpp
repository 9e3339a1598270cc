// Object framing, ids, and the text formats of trees and commits. Nothing here touches the disk.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine.hpp"

namespace lirn_gui_lib::engine::object {

// "{type word} {content length}\0{content}"
Bytes build_raw_bytes(ObjectType type, std::string_view content);
// The id of the framed bytes: 64 lowercase hex characters.
std::string hash_object(ObjectType type, std::string_view content);
// SHA-256 of the bytes as 64 lowercase hex characters.
std::string hash_content(std::string_view bytes);
// Splits an inflated object file into its type and content. The length field is not read.
Result<std::pair<ObjectType, Bytes>> parse_raw_object(std::string_view raw);
// The header check of parse_raw_object alone: the type and where the content starts (just past
// the first zero byte), so a reader can keep the content in the buffer it inflated into.
Result<std::pair<ObjectType, std::size_t>> parse_raw_header(std::string_view raw);
// The type whose word is exactly word ("blob", "tree", "commit", "delta"); absent otherwise.
std::optional<ObjectType> type_from_word(std::string_view word);
// The type word of a header (the bytes before its zero byte) and where its blank stands.
// InvalidObject "invalid UTF-8 in header", "invalid header: {header}" or "unknown type: {word}".
Result<std::pair<ObjectType, std::size_t>> parse_header_type(std::string_view header);

Bytes build_tree_content(const std::vector<TreeEntry>& entries);
Result<std::vector<TreeEntry>> parse_tree(std::string_view content);

// A tree entry as views into the tree's content, which must outlive it.
struct TreeEntryView {
  std::string_view kind;
  std::string_view hash;
  std::string_view name;
};
// parse_tree without a heap object per entry (a folder of a hundred thousand files would cost
// more as entries than as text): the same entries in the same order, and the same failures.
Result<std::vector<TreeEntryView>> parse_tree_views(std::string_view content);
// The same into out (its old entries dropped), for a caller that parses many trees into one list.
Status parse_tree_views_into(std::string_view content, std::vector<TreeEntryView>& out);

Bytes build_commit_content(const CommitData& commit);
Result<CommitData> parse_commit(std::string_view content);

}  // namespace lirn_gui_lib::engine::object

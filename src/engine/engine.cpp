/*
 * Maps the engine's object and change enums to their text: lowercase words for object headers and
 * messages, capitalized names for debug output.
 */
#include "engine/engine.hpp"

namespace lirn_gui_lib::engine {

std::string_view type_word(ObjectType type) {
  switch (type) {
    case ObjectType::Blob: return "blob";
    case ObjectType::Tree: return "tree";
    case ObjectType::Commit: return "commit";
    case ObjectType::Delta: return "delta";
  }
  // Reached only for a value outside the named cases, such as one cast from a stray byte; it falls
  // back to the first kind.
  return "blob";
}

std::string_view debug_name(ObjectType type) {
  switch (type) {
    case ObjectType::Blob: return "Blob";
    case ObjectType::Tree: return "Tree";
    case ObjectType::Commit: return "Commit";
    case ObjectType::Delta: return "Delta";
  }
  return "Blob";
}

std::string_view change_kind_name(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Added: return "Added";
    case ChangeKind::Modified: return "Modified";
    case ChangeKind::Deleted: return "Deleted";
  }
  return "Added";
}

}  // namespace lirn_gui_lib::engine

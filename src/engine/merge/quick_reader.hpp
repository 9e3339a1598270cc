// Small objects read in one call each. A merge of a long crossed history reads thousands of
// commits and trees, and the store's general read (path objects, checks, a stream for the
// framing) costs more than the read itself.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/engine.hpp"

namespace lirn_gui_lib::engine::merge {

class QuickReader {
 public:
  explicit QuickReader(const std::filesystem::path& root);
  ~QuickReader();
  QuickReader(const QuickReader&) = delete;
  QuickReader& operator=(const QuickReader&) = delete;

  // The content of object `id` when it is stored whole as a `type`, in a file smaller than the
  // reader's buffer, and its framing states exactly what it holds. Absent for anything else (a
  // missing file, a delta, a large object, damage of any kind): the caller then reads it through
  // the store, which also reports what is wrong.
  std::optional<Bytes> read(const std::string& id, ObjectType type);

 private:
  int m_objects;  // the objects folder, opened once
  std::array<char, 16 * 1024> m_buffer{};
};

}  // namespace lirn_gui_lib::engine::merge

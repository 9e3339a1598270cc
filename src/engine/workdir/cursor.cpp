#include "engine/workdir/cursor.hpp"

#include "engine/fd.hpp"
#include "engine/store/store.hpp"
#include "engine/text.hpp"
#include "engine/utf8.hpp"

namespace lirn_gui_lib::engine::cursor {

namespace {
std::filesystem::path current_file(const std::filesystem::path& root) { return root / ".lirn" / "CURRENT"; }
}  // namespace

std::string read_current(const std::filesystem::path& root) {
  // Only a regular file is read: a FIFO or device would block, and a link could show the text
  // of a file outside the repository and make it the parent of the next version.
  const auto content = read_regular_file(current_file(root), Links::Refuse);
  if (!content || !engine::is_valid_utf8(*content)) {
    return {};
  }
  return std::string(text::trim(*content));
}

Status write_current(const std::filesystem::path& root, std::string_view id) {
  std::string content(id);
  content += '\n';
  return store::write_file_atomic(current_file(root), content);
}

}  // namespace lirn_gui_lib::engine::cursor

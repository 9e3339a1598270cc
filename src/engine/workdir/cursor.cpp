#include "engine/workdir/cursor.hpp"

#include <fstream>
#include <sstream>

#include "engine/store/store.hpp"
#include "engine/text.hpp"
#include "engine/utf8.hpp"

namespace lirn_gui_lib::engine::cursor {

namespace {
std::filesystem::path current_file(const std::filesystem::path& root) { return root / ".lirn" / "CURRENT"; }
}  // namespace

std::string read_current(const std::filesystem::path& root) {
  std::error_code ec;
  // Only a regular file is read: a FIFO or device at this path would block or misbehave.
  if (!std::filesystem::is_regular_file(current_file(root), ec)) {
    return {};
  }
  std::ifstream in(current_file(root), std::ios::binary);
  if (!in) {
    return {};
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) {
    return {};
  }
  const std::string content = bytes.str();
  if (!engine::is_valid_utf8(content)) {
    return {};
  }
  return std::string(text::trim(content));
}

Status write_current(const std::filesystem::path& root, std::string_view id) {
  std::string content(id);
  content += '\n';
  return store::write_file_atomic(current_file(root), content);
}

}  // namespace lirn_gui_lib::engine::cursor

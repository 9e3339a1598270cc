#include "engine/repo/commit_message.hpp"

#include "engine/text.hpp"
#include "engine/utf8.hpp"

namespace lirn_gui_lib::engine::repo {

std::string commit_message_line(std::string_view message) {
  // A commit whose text is not UTF-8 cannot be read back at all, so ill-formed bytes become U+FFFD.
  std::string out = engine::is_valid_utf8(message) ? std::string(message) : text::to_utf8_lossy(message);
  for (char& c : out) {
    if (c == '\r' || c == '\n') {
      c = ' ';
    }
  }
  return out;
}

}  // namespace lirn_gui_lib::engine::repo

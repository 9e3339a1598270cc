// The one place a message becomes commit text.
#pragma once

#include <string>
#include <string_view>

namespace lirn_gui_lib::engine::repo {

// The message as it may be written into a commit object: every carriage return and line feed
// becomes a blank, and bytes that are not UTF-8 become U+FFFD. Commit text is read line by line, so a message line starting with "tree ",
// "parent " or "timestamp " would otherwise rewrite the version when it is read back. Every
// writer of commits (save, safety save, merge) passes its message through this.
std::string commit_message_line(std::string_view message);

}  // namespace lirn_gui_lib::engine::repo

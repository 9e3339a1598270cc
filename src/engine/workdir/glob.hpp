// The glob patterns of the ignore file. Hand-written because fnmatch differs from these rules:
// here `*` and `?` cross "/", `**` is valid only as a whole component and may match no folder,
// `[^x]` is a plain set, there are no `[:class:]` names and no backslash escapes, and a broken
// pattern (unclosed "[", "***", "**" inside a component) matches nothing at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lirn_gui_lib::engine::glob {

// One compiled pattern. Matching always covers the whole text, character by character (UTF-8
// code points), case-sensitively; a leading "." needs no literal ".".
class Pattern {
 public:
  // Absent when the pattern has a syntax error.
  static std::optional<Pattern> compile(std::string_view pattern);
  bool matches(std::string_view text) const;
  // The same on text already decoded into code points (see decode_utf8).
  bool matches(std::u32string_view text) const;

  struct Range {
    char32_t first;
    char32_t last;
  };
  enum class TokenKind { Char, AnyChar, AnySequence, AnyFolders, Within, Except };
  struct Token {
    TokenKind kind;
    char32_t ch = 0;
    std::vector<Range> ranges;
  };

 private:
  explicit Pattern(std::vector<Token> tokens) : m_tokens(std::move(tokens)) {}
  std::vector<Token> m_tokens;
};

// UTF-8 to code points; an ill-formed byte becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);

}  // namespace lirn_gui_lib::engine::glob

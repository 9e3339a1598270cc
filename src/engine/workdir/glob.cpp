/*
 * Compiles ignore-file glob patterns into token lists and matches whole texts against them code
 * point by code point. compile decodes the pattern, turns "?", "*", "**", bracket sets and
 * literals into tokens and rejects broken syntax. matches decodes the text the same way and runs
 * Matcher, a memoised recursive search over (token index, text position) that reuses one table per
 * thread across calls.
 */
#include "engine/workdir/glob.hpp"

#include <cstdint>

namespace lirn_gui_lib::engine::glob {

namespace {

// Looser than text.cpp: overlong forms, surrogates and leads up to F7 decode to whatever their
// bits give; only a byte that cannot lead, a truncated sequence or a missing continuation byte
// becomes U+FFFD, and then only that one byte is consumed.
std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = 1;
    char32_t c = b0;
    if (b0 >= 0xC0 && b0 < 0xE0) {
      len = 2;
      c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 < 0xF0) {
      len = 3;
      c = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 < 0xF8) {
      len = 4;
      c = b0 & 0x07;
    } else if (b0 >= 0x80) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    if (i + len > s.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    bool ok = true;
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (b & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(c);
    i += len;
  }
  return out;
}

// The inside of a bracket: "a-z" is a range, a "-" first or last is itself.
std::vector<Pattern::Range> parse_set(const char32_t* begin, const char32_t* end) {
  std::vector<Pattern::Range> ranges;
  const char32_t* p = begin;
  while (p < end) {
    // "a-z" gives {a, z}; "-a" gives {-, -} and {a, a}; "a-" gives {a, a} and {-, -}, since fewer
    // than three remain. A reversed range such as "z-a" matches nothing, because in_set needs
    // first <= c <= last.
    if (end - p >= 3 && p[1] == U'-') {
      ranges.push_back({p[0], p[2]});
      p += 3;
    } else {
      ranges.push_back({p[0], p[0]});
      ++p;
    }
  }
  return ranges;
}

bool in_set(const std::vector<Pattern::Range>& ranges, char32_t c) {
  for (const auto& r : ranges) {
    if (r.first <= c && c <= r.last) {
      return true;
    }
  }
  return false;
}

class Matcher {
 public:
  Matcher(const std::vector<Pattern::Token>& tokens, std::u32string_view text, std::vector<std::int8_t>& memo)
      : m_tokens(tokens), m_text(text), m_memo(memo) {
    // One slot per (token, position), both ends included: 0 is unknown, 1 a match, -1 no match.
    // Assigning clears what the previous call on this thread left.
    m_memo.assign((tokens.size() + 1) * (text.size() + 1), 0);
  }

  bool run(std::size_t ti, std::size_t pos) {
    // Memoised on (token, position) so patterns with many "*" stay polynomial.
    std::int8_t& memo = m_memo[ti * (m_text.size() + 1) + pos];
    if (memo != 0) {
      return memo > 0;
    }
    const bool result = compute(ti, pos);
    memo = result ? 1 : -1;
    return result;
  }

 private:
  bool compute(std::size_t ti, std::size_t pos) {
    if (ti == m_tokens.size()) {
      return pos == m_text.size();
    }
    const Pattern::Token& tok = m_tokens[ti];
    switch (tok.kind) {
      case Pattern::TokenKind::AnySequence:
        // Tries every split, from the empty one to the whole rest; "/" is not special here.
        for (std::size_t p = pos; p <= m_text.size(); ++p) {
          if (run(ti + 1, p)) {
            return true;
          }
        }
        return false;
      case Pattern::TokenKind::AnyFolders:
        // Zero folders, or everything up to and including some later "/". As the last token it
        // takes the rest of the text.
        if (ti + 1 == m_tokens.size()) {
          return true;
        }
        if (run(ti + 1, pos)) {
          return true;
        }
        for (std::size_t p = pos; p < m_text.size(); ++p) {
          if (m_text[p] == U'/' && run(ti + 1, p + 1)) {
            return true;
          }
        }
        return false;
      default:
        break;
    }
    // Every remaining kind consumes exactly one character, so none can match at the end of the
    // text.
    if (pos == m_text.size()) {
      return false;
    }
    const char32_t c = m_text[pos];
    bool ok = false;
    switch (tok.kind) {
      case Pattern::TokenKind::Char: ok = c == tok.ch; break;
      case Pattern::TokenKind::AnyChar: ok = true; break;
      case Pattern::TokenKind::Within: ok = in_set(tok.ranges, c); break;
      case Pattern::TokenKind::Except: ok = !in_set(tok.ranges, c); break;
      default: break;
    }
    return ok && run(ti + 1, pos + 1);
  }

  const std::vector<Pattern::Token>& m_tokens;
  std::u32string_view m_text;
  std::vector<std::int8_t>& m_memo;
};

}  // namespace

std::optional<Pattern> Pattern::compile(std::string_view pattern) {
  const std::u32string chars = decode(pattern);
  const std::size_t n = chars.size();
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = chars[i];
    if (c == U'?') {
      tokens.push_back({TokenKind::AnyChar, 0, {}});
      ++i;
    } else if (c == U'*') {
      const std::size_t start = i;
      while (i < n && chars[i] == U'*') {
        ++i;
      }
      const std::size_t count = i - start;
      // "***" or longer is a syntax error.
      if (count > 2) {
        return std::nullopt;
      }
      if (count == 1) {
        tokens.push_back({TokenKind::AnySequence, 0, {}});
        // i is already past the star.
        continue;
      }
      // "**" must be a whole component: at the start or after "/", and at the end or before "/".
      if (start != 0 && chars[start - 1] != U'/') {
        return std::nullopt;
      }
      if (i < n && chars[i] != U'/') {
        return std::nullopt;
      }
      if (i < n) {
        ++i;  // the "/" belongs to the folders matched (possibly none)
      }
      if (tokens.empty() || tokens.back().kind != TokenKind::AnyFolders) {
        tokens.push_back({TokenKind::AnyFolders, 0, {}});
      }
    } else if (c == U'[') {
      // A "]" right after "[" or "[!" is a member, not the end.
      const bool negated = i + 1 < n && chars[i + 1] == U'!';
      const std::size_t first = i + (negated ? 2 : 1);
      // close starts one past first, so the character at first is a member even when it is "]": in
      // "[]a]" the set is "]" and "a".
      std::size_t close = first + 1;
      while (close < n && chars[close] != U']') {
        ++close;
      }
      // first >= n means "[" or "[!" ends the pattern; close >= n means no closing "]".
      if (first >= n || close >= n) {
        return std::nullopt;
      }
      tokens.push_back({negated ? TokenKind::Except : TokenKind::Within, 0,
                        parse_set(chars.data() + first, chars.data() + close)});
      i = close + 1;
    } else {
      // Anything else, "]" and "!" outside a bracket included, is a literal.
      tokens.push_back({TokenKind::Char, c, {}});
      ++i;
    }
  }
  return Pattern(std::move(tokens));
}

// Decodes on every call; ignore.cpp decodes a path once and uses the overload below for each
// pattern.
bool Pattern::matches(std::string_view text) const { return matches(std::u32string_view(decode(text))); }

bool Pattern::matches(std::u32string_view text) const {
  // Reused between calls on one thread: a walk tests every path against every pattern.
  thread_local std::vector<std::int8_t> memo;
  Matcher matcher(m_tokens, text, memo);
  return matcher.run(0, 0);
}

// The same decoder as matches uses, so a text decoded here matches exactly as its bytes would.
std::u32string decode_utf8(std::string_view text) { return decode(text); }

}  // namespace lirn_gui_lib::engine::glob

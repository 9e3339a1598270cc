// The arguments of calls that the page sends in pieces, held by call number until the call that
// names them. Long arguments travel so because the page's engine encodes and sends each channel
// message in one task of its main thread: megabytes in one message would hold the window.
// A template over the text type, so that it is tested without Qt and the bridge keeps the
// pieces as the channel gives them (a piece converted alone could lose half a surrogate pair).
#pragma once

#include <map>
#include <optional>
#include <utility>

namespace lirn_gui_lib::host {

template <typename Text>
class ArgPieces {
 public:
  // Piece `index` of call `call`. Piece 0 starts the call afresh (a page loaded again numbers its
  // calls from 1 again); a piece out of order spoils the call, whose joining then fails.
  void add(int call, int index, Text piece) {
    if (index == 0) {
      m_calls[call] = Held{std::move(piece), 1};
      return;
    }
    auto it = m_calls.find(call);
    if (it == m_calls.end()) {
      return;
    }
    if (it->second.pieces != index) {
      m_calls.erase(it);
      return;
    }
    it->second.text += piece;
    it->second.pieces++;
  }

  // The joined pieces of `call` when exactly `count` arrived in order; nullopt otherwise. The
  // call's pieces are let go either way.
  std::optional<Text> take(int call, int count) {
    auto it = m_calls.find(call);
    if (it == m_calls.end()) {
      return std::nullopt;
    }
    Held held = std::move(it->second);
    m_calls.erase(it);
    if (held.pieces != count) {
      return std::nullopt;
    }
    return std::move(held.text);
  }

  // Calls whose pieces are held.
  std::size_t held() const { return m_calls.size(); }

 private:
  struct Held {
    Text text;
    int pieces = 0;
  };
  std::map<int, Held> m_calls;
};

}  // namespace lirn_gui_lib::host

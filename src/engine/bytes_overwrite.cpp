#include "engine/bytes_overwrite.hpp"

#include <string>

namespace lirn_gui_lib::engine {

#if defined(__GLIBCXX__) && _GLIBCXX_USE_CXX11_ABI
// The standard library's string has no public way before C++23 (resize_and_overwrite) to set
// its length without filling; its own length setter is reached through an explicit
// instantiation, which the language exempts from access checks. This is the only place that
// relies on the library's internals.
// A named namespace, not an anonymous one: clang wants the explicit instantiation in the
// template's own namespace.
namespace string_length {
void set_length(std::string& s, std::size_t n);
template <void (std::string::*Setter)(std::size_t)>
struct LengthSetter {
  friend void set_length(std::string& s, std::size_t n) { (s.*Setter)(n); }
};
template struct LengthSetter<&std::string::_M_set_length>;
}  // namespace string_length
using string_length::set_length;

void resize_for_overwrite(Bytes& bytes, std::size_t n) {
  if (n <= bytes.size()) {
    bytes.resize(n);
    return;
  }
  bytes.reserve(n);
  set_length(bytes, n);
}
#else
void resize_for_overwrite(Bytes& bytes, std::size_t n) { bytes.resize(n); }
#endif

}  // namespace lirn_gui_lib::engine

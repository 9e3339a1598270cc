// The streaming side of zlib, for reading only the first bytes of an object file.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/engine.hpp"

namespace lirn_gui_lib::engine::store {

// Inflates compressed as a zlib stream in one step and returns at most max_out of the first
// inflated bytes; the empty text when the stream is broken before anything came out.
Bytes inflate_head(std::string_view compressed, std::size_t max_out);

}  // namespace lirn_gui_lib::engine::store

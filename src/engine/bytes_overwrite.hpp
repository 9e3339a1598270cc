// Growing a byte buffer that the caller is about to overwrite whole, without writing zeros first:
// for large objects the zero fill costs a full pass over memory (and its page faults) for
// nothing.
#pragma once

#include <cstddef>

#include "engine/engine.hpp"

namespace lirn_gui_lib::engine {

// Makes bytes n long. The bytes past its old length are unspecified until the caller writes
// them; the caller must write every one of them before reading any.
void resize_for_overwrite(Bytes& bytes, std::size_t n);

}  // namespace lirn_gui_lib::engine

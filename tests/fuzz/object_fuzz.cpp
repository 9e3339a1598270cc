// Object files as a damaged or crafted store may hold them: the bytes are inflated and framed
// directly, then stored as the file of an object (beside a whole blob and a delta naming it as
// their base) and read through the store, delta chains included.
#include <cstdint>
#include <cstdlib>

#include "engine/store/object.hpp"
#include "engine/store/store.hpp"
#include "fuzz/fuzz_support.hpp"

namespace engine = lirn_gui_lib::engine;

namespace {

const std::string k_fuzzed_id(64, 'a');
const std::string k_pointing_id(64, 'b');

void prepare_store() {
  static bool ready = [] {
    const auto& root = lirn_fuzz::scratch_repo();
    // An object whose delta base is the fuzzed object, so each input is also read as a base.
    std::string payload = k_fuzzed_id;
    payload.push_back('\0');
    payload += std::string("\x00\x00\x03xyz", 6);
    if (!engine::store::write_raw_object(root, engine::ObjectType::Delta, k_pointing_id, payload).ok()) {
      std::abort();
    }
    std::filesystem::create_directories(engine::store::object_dir(root, k_fuzzed_id));
    return true;
  }();
  (void)ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  prepare_store();
  const std::string_view bytes = lirn_fuzz::as_view(data, size);
  (void)engine::object::parse_raw_object(bytes);
  auto inflated = engine::store::zlib_decompress(bytes);
  if (inflated.ok()) {
    (void)engine::object::parse_raw_object(*inflated);
  }
  // Input starting with 'Z' is compressed first, so the framing and delta readers behind the
  // inflate see the rest of it rather than only what happens to inflate.
  std::string stored(bytes);
  if (!bytes.empty() && bytes[0] == 'Z') {
    auto compressed = engine::store::zlib_compress(bytes.substr(1));
    if (!compressed.ok()) {
      std::abort();
    }
    stored = *compressed;
  }
  const auto& root = lirn_fuzz::scratch_repo();
  lirn_fuzz::put_file(engine::store::object_path(root, k_fuzzed_id), stored);
  (void)engine::store::read_raw_object(root, k_fuzzed_id);
  (void)engine::store::read_object_with_chain(root, k_fuzzed_id);
  (void)engine::store::read_object_with_chain(root, k_pointing_id);
  (void)engine::store::peek_object_type_at(engine::store::object_path(root, k_fuzzed_id));
  return 0;
}

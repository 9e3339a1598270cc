#include "engine/store/delta.hpp"

#include <algorithm>

#include "engine/store/object.hpp"
#include "engine/store/store.hpp"

namespace lirn_gui_lib::engine::delta {

namespace {
constexpr int k_max_varint_bytes = 10;
}  // namespace

void write_varint(Bytes& out, std::uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7f) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

Result<std::uint64_t> read_varint(std::string_view& cursor) {
  std::uint64_t value = 0;
  for (int i = 0; i < k_max_varint_bytes; ++i) {
    if (cursor.empty()) {
      return LirnError::invalid_object("unexpected EOF in varint");
    }
    const auto byte = static_cast<std::uint8_t>(cursor.front());
    cursor.remove_prefix(1);
    if (i == k_max_varint_bytes - 1) {
      // Only one bit of a tenth group fits in 64 bits.
      if ((byte & 0x80) != 0) {
        return LirnError::invalid_object("varint too large");
      }
      return value | (static_cast<std::uint64_t>(byte & 1) << 63);
    }
    value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
    if ((byte & 0x80) == 0) {
      return value;
    }
  }
  return value;  // not reached: the tenth byte always returns
}

std::pair<std::uint64_t, std::uint64_t> common_affix(std::string_view a, std::string_view b) {
  const std::size_t shorter = std::min(a.size(), b.size());
  const auto diff = std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(shorter), b.begin());
  const auto prefix = static_cast<std::size_t>(diff.first - a.begin());
  // The suffix may not reach into the prefix of either string.
  const std::size_t room = shorter - prefix;
  std::size_t suffix = 0;
  while (suffix < room && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
    ++suffix;
  }
  return {prefix, suffix};
}

Bytes encode_delta(std::string_view base, std::string_view content) {
  const auto [prefix, suffix] = common_affix(base, content);
  Bytes out;
  write_varint(out, prefix);
  write_varint(out, suffix);
  out.append(content.substr(prefix, content.size() - prefix - suffix));
  return out;
}

Status apply_delta_into(std::string_view base, std::string_view delta, Bytes& out) {
  LIRN_ASSIGN_OR_RETURN(const std::uint64_t prefix, read_varint(delta));
  LIRN_ASSIGN_OR_RETURN(const std::uint64_t suffix, read_varint(delta));
  // Written so that prefix + suffix cannot overflow.
  if (prefix > base.size() || suffix > base.size() - prefix) {
    return LirnError::delta_affix(prefix, suffix, base.size());
  }
  out.clear();
  out.reserve(prefix + delta.size() + suffix);
  out.append(base.substr(0, prefix));
  out.append(delta);
  out.append(base.substr(base.size() - suffix));
  return {};
}

Result<Bytes> apply_delta(std::string_view base, std::string_view delta) {
  Bytes out;
  LIRN_TRY(apply_delta_into(base, delta, out));
  return out;
}

namespace {

// The delta decision, whatever stores the result: put(type, id, content) writes one object.
// The base is asked for only once the content is known to be new: finding it can cost reads.
template <typename BaseOf, typename Exists, typename Put>
Result<std::string> store_blob_with_delta(const std::filesystem::path& root, std::string_view content,
                                          const BaseOf& base_of, const Exists& exists, const Put& put) {
  const std::string id = object::hash_object(ObjectType::Blob, content);
  if (exists(id)) {
    return id;
  }
  const std::string base_id = base_of();
  if (base_id.empty() || base_id == id) {
    return put(ObjectType::Blob, id, content);
  }
  // A base larger than any file stored as a delta (the file was large before) is not read:
  // holding it would take memory in proportion to it. Stored whole instead, as a blob always
  // may be.
  auto base_size = store::stored_content_size(root, base_id);
  if (!base_size || *base_size > k_max_delta_file_size) {
    return put(ObjectType::Blob, id, content);
  }
  // A base that cannot be read never fails a save: the content is stored whole instead.
  auto base = store::read_object_with_chain(root, base_id);
  if (!base || base->delta_links >= k_max_delta_chain) {
    return put(ObjectType::Blob, id, content);
  }
  const Bytes delta = encode_delta(base->content, content);
  if (base_id.size() + delta.size() + 7 < (content.size() * 7) / 10) {
    Bytes payload(base_id);
    payload += '\0';
    payload += delta;
    return put(ObjectType::Delta, id, payload);
  }
  return put(ObjectType::Blob, id, content);
}

}  // namespace

Result<std::string> write_blob_with_delta(const std::filesystem::path& root, std::string_view content,
                                          std::string_view base_id) {
  return store_blob_with_delta(
      root, content, [&] { return std::string(base_id); },
      [&](const std::string& id) {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::status(store::object_path(root, id), ec));
      },
      [&](ObjectType type, const std::string& id, std::string_view bytes) {
        return store::write_raw_object(root, type, id, bytes);
      });
}

Result<std::string> write_blob_with_delta(store::ObjectBatch& batch, std::string_view content,
                                          std::string_view base_id) {
  return write_blob_with_delta(batch, content, [&] { return std::string(base_id); });
}

Result<std::string> write_blob_with_delta(store::ObjectBatch& batch, std::string_view content,
                                          const std::function<std::string()>& base_of) {
  return store_blob_with_delta(
      batch.root(), content, base_of, [&](const std::string& id) { return batch.has_object(id); },
      [&](ObjectType type, const std::string& id, std::string_view bytes) {
        return batch.write_raw_object(type, id, bytes);
      });
}

}  // namespace lirn_gui_lib::engine::delta

#include "engine/snapshot/snapshot_index.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "engine/fd.hpp"
#include "engine/snapshot/walk.hpp"
#include "engine/text.hpp"
#include "engine/utf8.hpp"

namespace lirn_gui_lib::engine::snapshot {

namespace {

using nlohmann::json;

// Reads index.json without building a document, checking its shape as it goes. A SAX reader
// because the document reader lets a repeated key silently replace the first.
class IndexReader : public nlohmann::json_sax<json> {
 public:
  SnapshotIndex index;
  bool saw_files = false;

  bool null() override { return scalar(Value::Other); }
  bool boolean(bool) override { return scalar(Value::Other); }
  bool number_integer(number_integer_t v) override {
    if (v < 0) {
      return scalar(Value::Other);
    }
    m_number = static_cast<std::uint64_t>(v);
    return scalar(Value::Unsigned);
  }
  bool number_unsigned(number_unsigned_t v) override {
    m_number = v;
    return scalar(Value::Unsigned);
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(Value::Other); }
  bool string(string_t& s) override {
    m_string = std::move(s);
    return scalar(Value::String);
  }
  bool binary(binary_t&) override { return scalar(Value::Other); }

  bool start_object(std::size_t) override {
    if (m_skip > 0) {
      ++m_skip;
      return true;
    }
    switch (m_depth) {
      case 0: m_depth = 1; return true;
      case 1:
        if (m_key != Key::Files) {
          m_skip = 1;
          return true;
        }
        m_depth = 2;
        return true;
      case 2:
        m_depth = 3;
        m_entry = {};
        m_have_len = m_have_time = m_have_hash = false;
        return true;
      default:
        if (m_key != Key::Unknown) {
          return false;  // a known key holding an object
        }
        m_skip = 1;
        return true;
    }
  }

  bool end_object() override {
    if (m_skip > 0) {
      --m_skip;
      return true;
    }
    switch (m_depth) {
      case 3:
        if (!m_have_len || !m_have_time || !m_have_hash) {
          return false;
        }
        index.files.insert_or_assign(std::move(m_path), std::move(m_entry));
        m_depth = 2;
        return true;
      case 2: m_depth = 1; return true;
      case 1: m_depth = 0; return saw_files;
      default: return false;
    }
  }

  bool start_array(std::size_t) override {
    if (m_skip > 0 || (m_depth == 1 && m_key != Key::Files) || (m_depth == 3 && m_key == Key::Unknown)) {
      ++m_skip;
      return true;
    }
    return false;
  }
  bool end_array() override {
    --m_skip;
    return true;
  }

  bool key(string_t& k) override {
    if (m_skip > 0) {
      return true;
    }
    if (m_depth == 1) {
      if (k == "files") {
        if (saw_files) {
          return false;
        }
        saw_files = true;
        m_key = Key::Files;
      } else {
        m_key = Key::Unknown;
      }
      return true;
    }
    if (m_depth == 2) {
      m_path = std::move(k);
      return true;
    }
    // depth 3: the fields of one entry; a repeated known field refuses the whole index.
    bool* seen = nullptr;
    if (k == "len") {
      m_key = Key::Len;
      seen = &m_have_len;
    } else if (k == "modified_nanos") {
      m_key = Key::ModifiedNanos;
      seen = &m_have_time;
    } else if (k == "blob_hash") {
      m_key = Key::BlobHash;
      seen = &m_have_hash;
    } else {
      m_key = Key::Unknown;
      return true;
    }
    if (*seen) {
      return false;
    }
    *seen = true;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Value { Unsigned, String, Other };
  enum class Key { Files, Len, ModifiedNanos, BlobHash, Unknown };

  bool scalar(Value value) {
    if (m_skip > 0) {
      return true;
    }
    switch (m_depth) {
      case 0: return false;                       // the document is not an object
      case 1: return m_key != Key::Files;         // "files" must hold an object
      case 2: return false;                       // an entry must be an object
      default: break;
    }
    switch (m_key) {
      case Key::Len:
        m_entry.len = m_number;
        return value == Value::Unsigned;
      case Key::ModifiedNanos:
        m_entry.modified_nanos = m_number;
        return value == Value::Unsigned;
      case Key::BlobHash:
        m_entry.blob_hash = std::move(m_string);
        return value == Value::String;
      default: return true;
    }
  }

  int m_depth = 0;
  int m_skip = 0;  // nesting depth inside a value that is ignored
  Key m_key = Key::Unknown;
  std::string m_path;
  SnapshotIndexEntry m_entry;
  bool m_have_len = false;
  bool m_have_time = false;
  bool m_have_hash = false;
  std::uint64_t m_number = 0;
  std::string m_string;
};

}  // namespace

std::filesystem::path snapshot_index_path(const std::filesystem::path& root) {
  return root / ".lirn" / "index.json";
}

std::optional<MetadataSignature> file_metadata_signature_for_path(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return std::nullopt;
  }
  const FileMeta meta{static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                      static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
  return MetadataSignature{meta.size, modified_nanos(meta)};
}

Result<std::string> serialize_snapshot_index(
    const std::vector<std::pair<std::string, SnapshotIndexEntry>>& entries) {
  // Written member by member: a document object finds each new key by a linear search, which
  // turns tens of thousands of files into billions of comparisons. The library still does every
  // string's escaping (and refuses text that is not UTF-8).
  const auto quoted = [](const std::string& text) {
    return nlohmann::ordered_json(text).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
  };
  try {
    std::string out = "{\"files\":{";
    bool first = true;
    for (const auto& [path, entry] : entries) {
      if (!first) {
        out += ',';
      }
      first = false;
      out += quoted(path);
      out += ":{\"len\":";
      out += std::to_string(entry.len);
      out += ",\"modified_nanos\":";
      out += std::to_string(entry.modified_nanos);
      out += ",\"blob_hash\":";
      out += quoted(entry.blob_hash);
      out += '}';
    }
    out += "}}";
    return out;
  } catch (const std::exception& e) {
    return LirnError::other(std::string("serialize snapshot index: ") + e.what());
  }
}

std::optional<SnapshotIndex> parse_snapshot_index(std::string_view text) {
  if (!engine::is_valid_utf8(text)) {
    return std::nullopt;
  }
  IndexReader reader;
  try {
    if (!json::sax_parse(text, &reader, json::input_format_t::json, true)) {
      return std::nullopt;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!reader.saw_files) {
    return std::nullopt;
  }
  return std::move(reader.index);
}

SnapshotIndex load_snapshot_index(const std::filesystem::path& root) {
  const auto bytes = read_regular_file(snapshot_index_path(root), Links::Refuse);
  if (!bytes) {
    return {};
  }
  auto index = parse_snapshot_index(*bytes);
  return index ? std::move(*index) : SnapshotIndex{};
}

}  // namespace lirn_gui_lib::engine::snapshot

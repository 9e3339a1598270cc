#include "engine/snapshot/snapshot_index.hpp"

#include <sys/stat.h>

#include <cstdint>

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

namespace {

// JSON string text exactly as the library writes it (UTF-8 kept, control bytes escaped with
// lower-case hex), without building a value per string: an index holds two strings per file.
void append_quoted(std::string& out, std::string_view text) {
  static constexpr char k_hex[] = "0123456789abcdef";
  out += '"';
  // Paths rarely hold anything to escape: plain runs go in whole rather than byte by byte (an
  // index of 60,000 entries was written in 32 ms, now 19).
  for (;;) {
    std::size_t plain = 0;
    while (plain < text.size() && static_cast<unsigned char>(text[plain]) >= 0x20 && text[plain] != '"' &&
           text[plain] != '\\') {
      ++plain;
    }
    out.append(text.data(), plain);
    text.remove_prefix(plain);
    if (text.empty()) {
      break;
    }
    const char c = text.front();
    text.remove_prefix(1);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:  // any other control byte
        out += "\\u00";
        out += k_hex[(c >> 4) & 0xf];
        out += k_hex[c & 0xf];
    }
  }
  out += '"';
}

void append_number(std::string& out, std::uint64_t value) {
  char digits[20];
  char* end = digits + sizeof digits;
  char* at = end;
  do {
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  out.append(at, end);
}

}  // namespace

namespace {

// A row's path and blob id, whichever way the row holds them.
std::string_view path_of(const SnapshotIndexRow& row) { return *row.first; }
std::string_view blob_of(const SnapshotIndexRow& row) { return row.second->blob_hash; }
std::uint64_t len_of(const SnapshotIndexRow& row) { return row.second->len; }
std::uint64_t nanos_of(const SnapshotIndexRow& row) { return row.second->modified_nanos; }
std::string_view path_of(const IndexEntryView& row) { return row.path; }
std::string_view blob_of(const IndexEntryView& row) { return row.blob_hash; }
std::uint64_t len_of(const IndexEntryView& row) { return row.len; }
std::uint64_t nanos_of(const IndexEntryView& row) { return row.modified_nanos; }

template <typename Row>
Status check_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    if (!engine::is_valid_utf8(path_of(row)) || !engine::is_valid_utf8(blob_of(row))) {
      // The library's own refusal, with its own text.
      try {
        (void)nlohmann::json(std::string(path_of(row))).dump(-1, ' ', false, json::error_handler_t::strict);
        (void)nlohmann::json(std::string(blob_of(row))).dump(-1, ' ', false, json::error_handler_t::strict);
      } catch (const std::exception& e) {
        return LirnError::other(std::string("serialize snapshot index: ") + e.what());
      }
      return LirnError::other("serialize snapshot index: invalid UTF-8");
    }
  }
  return {};
}

// Appends the text of the checked rows to `out`, handing it to `flush` (which empties it) each
// time it holds `piece` bytes or more, and at the end.
template <typename Row>
Status emit_rows(const std::vector<Row>& rows, std::string& out, std::size_t piece,
                 const std::function<Status(std::string&)>& flush) {
  out += "{\"files\":{";
  bool first = true;
  for (const Row& row : rows) {
    if (!first) {
      out += ',';
    }
    first = false;
    append_quoted(out, path_of(row));
    out += ":{\"len\":";
    append_number(out, len_of(row));
    out += ",\"modified_nanos\":";
    append_number(out, nanos_of(row));
    out += ",\"blob_hash\":";
    append_quoted(out, blob_of(row));
    out += '}';
    if (out.size() >= piece) {
      LIRN_TRY(flush(out));
    }
  }
  out += "}}";
  return flush(out);
}

template <typename Row>
Status write_rows(const std::vector<Row>& rows, const std::function<Status(std::string_view)>& write) {
  LIRN_TRY(check_rows(rows));
  // One buffer reused for every piece: the whole text in fresh memory cost a page fault for
  // every 4 KiB of it, dearer than the bytes themselves.
  constexpr std::size_t k_piece = std::size_t{1} << 20;
  try {
    std::string out;
    out.reserve(k_piece + 4096);
    return emit_rows(rows, out, k_piece, [&](std::string& text) -> Status {
      LIRN_TRY(write(text));
      text.clear();
      return {};
    });
  } catch (const std::exception& e) {
    return LirnError::other(std::string("serialize snapshot index: ") + e.what());
  }
}

}  // namespace

Result<std::string> serialize_snapshot_index_rows(const std::vector<SnapshotIndexRow>& rows) {
  LIRN_TRY(check_rows(rows));
  try {
    std::string out;
    std::size_t size = 0;
    for (const auto& [path, entry] : rows) {
      size += path->size() + entry->blob_hash.size() + 80;
    }
    out.reserve(size + 4);
    LIRN_TRY(emit_rows(rows, out, std::string::npos, [](std::string&) -> Status { return {}; }));
    return out;
  } catch (const std::exception& e) {
    return LirnError::other(std::string("serialize snapshot index: ") + e.what());
  }
}

Status write_snapshot_index_rows(const std::vector<SnapshotIndexRow>& rows,
                                 const std::function<Status(std::string_view)>& write) {
  return write_rows(rows, write);
}

Status write_snapshot_index_views(const std::vector<IndexEntryView>& rows,
                                  const std::function<Status(std::string_view)>& write) {
  return write_rows(rows, write);
}

Result<std::string> serialize_snapshot_index(
    const std::vector<std::pair<std::string, SnapshotIndexEntry>>& entries) {
  std::vector<SnapshotIndexRow> rows;
  rows.reserve(entries.size());
  for (const auto& [path, entry] : entries) {
    rows.emplace_back(&path, &entry);
  }
  return serialize_snapshot_index_rows(rows);
}

namespace {

// Reads the index in exactly the compact form serialize_snapshot_index writes, which is what
// index.json holds unless someone edited it; anything else (blanks, escapes, other keys or
// orders) is left to the general reader. Hand-written because the general reader spends most of
// a large index's time in per-value callbacks. Absent means "not this form", never "invalid".
class CompactIndexReader {
 public:
  explicit CompactIndexReader(std::string_view text) : m_text(text) {}

  // Calls each(path, entry) for every entry in text order, the path viewing the text; false when
  // the text is not in the compact form (each may have been called for some entries by then).
  template <typename Each>
  bool read(Each each) {
    if (!literal("{\"files\":{")) {
      return false;
    }
    if (!literal("}")) {
      for (;;) {
        std::string_view path;
        IndexEntryView entry;
        if (!string(path) || !literal(":{\"len\":") || !number(entry.len) || !literal(",\"modified_nanos\":") ||
            !number(entry.modified_nanos) || !literal(",\"blob_hash\":") || !string(entry.blob_hash) ||
            !literal("}")) {
          return false;
        }
        entry.path = path;
        if (!each(entry)) {
          return false;
        }
        if (literal("}")) {
          break;
        }
        if (!literal(",")) {
          return false;
        }
      }
    }
    return literal("}") && m_at == m_text.size();
  }

  std::optional<SnapshotIndex> read() {
    SnapshotIndex index;
    // Room for every entry at once: growing the map step by step would move every entry
    // several times.
    index.files.reserve(m_text.size() / k_shortest_entry);
    const bool compact = read([&](const IndexEntryView& entry) {
      index.files.insert_or_assign(std::string(entry.path),
                                   SnapshotIndexEntry{entry.len, entry.modified_nanos, std::string(entry.blob_hash)});
      return true;
    });
    if (!compact) {
      return std::nullopt;
    }
    return index;
  }

 private:
  bool literal(std::string_view expected) {
    if (m_text.substr(m_at, expected.size()) != expected) {
      return false;
    }
    m_at += expected.size();
    return true;
  }

  // A string without escapes or control bytes (the text is known to be UTF-8 already).
  bool string(std::string_view& out) {
    if (!literal("\"")) {
      return false;
    }
    const std::size_t start = m_at;
    for (; m_at < m_text.size(); ++m_at) {
      const auto c = static_cast<unsigned char>(m_text[m_at]);
      if (c == '"') {
        out = m_text.substr(start, m_at - start);
        ++m_at;
        return true;
      }
      if (c == '\\' || c < 0x20) {
        return false;
      }
    }
    return false;
  }

  // An unsigned number as JSON writes it (no leading zeros), up to 2^64 - 1.
  bool number(std::uint64_t& out) {
    const std::size_t start = m_at;
    std::uint64_t value = 0;
    for (; m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9'; ++m_at) {
      const auto digit = static_cast<std::uint64_t>(m_text[m_at] - '0');
      if (value > (UINT64_MAX - digit) / 10) {
        return false;
      }
      value = value * 10 + digit;
    }
    const std::size_t length = m_at - start;
    if (length == 0 || (length > 1 && m_text[start] == '0')) {
      return false;
    }
    out = value;
    return true;
  }

  // The bytes of an entry with a one-letter name and a 64-digit id, its comma included.
  static constexpr std::size_t k_shortest_entry = 112;
  std::string_view m_text;
  std::size_t m_at = 0;
};

}  // namespace

std::optional<SnapshotIndex> parse_snapshot_index_generic(std::string_view text) {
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

std::optional<SnapshotIndex> parse_snapshot_index(std::string_view text) {
  if (!engine::is_valid_utf8(text)) {
    return std::nullopt;
  }
  try {
    if (auto compact = CompactIndexReader(text).read()) {
      return compact;
    }
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  return parse_snapshot_index_generic(text);
}

bool for_each_compact_index_entry(std::string_view text, const std::function<bool(const IndexEntryView&)>& each) {
  return engine::is_valid_utf8(text) && CompactIndexReader(text).read(each);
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

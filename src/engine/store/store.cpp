#include "engine/store/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_set>
#include <vector>

#include "engine/bytes_overwrite.hpp"
#include "engine/store/delta.hpp"
#include "engine/fd.hpp"
#include "engine/store/object.hpp"
#include "engine/store/temp_file.hpp"
#include "engine/store/zlib_codec.hpp"
#include "engine/utf8.hpp"

namespace lirn_gui_lib::engine::store {

namespace {

constexpr std::size_t k_min_prefix = 4;
constexpr std::size_t k_id_length = 64;

std::error_code last_error() { return {errno, std::system_category()}; }

// True when something is at path and its metadata can be read.
bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(fs::status(path, ec));
}

// The size of an object file just opened; anything but a regular file (a folder, a FIFO or a
// device planted in the store) is refused as reading it would fail.
Status look_at_object_file(const Fd& fd, struct stat& st) {
  if (::fstat(fd.get(), &st) != 0) {
    return LirnError::io(last_error());
  }
  if (S_ISDIR(st.st_mode)) {
    return LirnError::io(std::make_error_code(std::errc::is_a_directory));
  }
  if (!S_ISREG(st.st_mode)) {
    return LirnError::io(std::make_error_code(std::errc::invalid_argument));
  }
  return {};
}

// Opens an object file for reading, never through a link inside the repository folder.
// O_NONBLOCK keeps a FIFO planted in the store from blocking the reader.
Result<Fd> open_object_checked(const fs::path& path, struct stat& st) {
  Fd fd = open_object_file(path);
  if (!fd.valid()) {
    return LirnError::io(last_error());
  }
  LIRN_TRY(look_at_object_file(fd, st));
  return fd;
}

// Reads what is left of an open file; size is what fstat said. A read that stops short of the
// room given, right at that size, has met the file's end (an object file is renamed into the
// store whole and never written in place): only a file that changed size costs a second read.
Result<Bytes> read_rest(const Fd& fd, std::size_t size) {
  Bytes out;
  resize_for_overwrite(out, size + 1);
  ssize_t n = 0;
  do {
    n = ::read(fd.get(), out.data(), out.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    return LirnError::io(last_error());
  }
  if (static_cast<std::size_t>(n) == size) {
    out.resize(size);
    return out;
  }
  Bytes rest;
  if (!read_to_end(fd.get(), rest, out.size() - static_cast<std::size_t>(n))) {
    return LirnError::io(last_error());
  }
  out.resize(static_cast<std::size_t>(n));
  out += rest;
  return out;
}

// Reads a whole object file.
Result<Bytes> read_whole_file(const fs::path& path) {
  struct stat st {};
  LIRN_ASSIGN_OR_RETURN(const Fd fd, open_object_checked(path, st));
  return read_rest(fd, static_cast<std::size_t>(st.st_size));
}

struct StoredObject {
  std::string id;  // the id a prefix resolved to; empty when the text read was the file's name
  ObjectType type = ObjectType::Blob;
  Bytes content;
};

// Most object files are a few KiB (trees, commits, small files): read into a buffer each thread
// keeps, with room for that much.
constexpr std::size_t k_quick_read = 32 * 1024;

// An object file just opened, read and decoded. A read that stops short of the room given has
// met a regular file's end; when those bytes decode, the file's kind and size need no look of
// their own (a walk reads thousands of small trees, a system call each saved). Anything else
// (a large file, a read that fails, bytes that do not decode) looks at the file as
// open_object_checked does and ends as reading it whole would have.
Result<std::pair<ObjectType, Bytes>> read_decoded(const Fd& fd) {
  thread_local std::unique_ptr<char[]> quick;  // not zero-filled: each read overwrites it
  if (!quick) {
    quick.reset(new char[k_quick_read]);
  }
  ssize_t n = 0;
  do {
    n = ::read(fd.get(), quick.get(), k_quick_read);
  } while (n < 0 && errno == EINTR);
  const int read_error = errno;
  if (n >= 0 && static_cast<std::size_t>(n) < k_quick_read) {
    auto decoded = decode_object_file(std::string_view(quick.get(), static_cast<std::size_t>(n)));
    if (decoded) {
      return decoded;
    }
  }
  struct stat st {};
  LIRN_TRY(look_at_object_file(fd, st));
  if (n < 0) {
    return LirnError::io(std::error_code(read_error, std::system_category()));
  }
  if (static_cast<std::size_t>(n) < k_quick_read) {
    return decode_object_file(std::string_view(quick.get(), static_cast<std::size_t>(n)));  // its failure
  }
  // The rest goes after the bytes read so far, in one buffer sized by the file's size.
  Bytes whole(quick.get(), k_quick_read);
  if (!read_to_end(fd.get(), whole, static_cast<std::size_t>(st.st_size), k_quick_read)) {
    return LirnError::io(last_error());
  }
  return decode_object_file(whole);
}

// read_raw_object, also giving the full id the text resolved to.
Result<StoredObject> read_stored(const fs::path& root, std::string_view text) {
  // The file is opened straight away (a full id is the common case); only when that fails is it
  // asked whether anything is there, so the outcome is that of looking first and reading after.
  const bool named = text.size() >= 3 && is_hex_id_text(text);
  Fd fd = named ? open_object_id(root, text) : Fd();
  if (!fd.valid()) {
    const int open_error = named ? errno : ENOENT;
    const fs::path path = object_path(root, text);
    if (entry_exists(path)) {
      return LirnError::io(std::error_code(open_error, std::system_category()));
    }
    LIRN_ASSIGN_OR_RETURN(std::string id, resolve_hash_prefix(root, text));
    LIRN_ASSIGN_OR_RETURN(Bytes compressed, read_whole_file(object_path(root, id)));
    LIRN_ASSIGN_OR_RETURN(auto decoded, decode_object_file(compressed));
    return StoredObject{std::move(id), decoded.first, std::move(decoded.second)};
  }
  LIRN_ASSIGN_OR_RETURN(auto decoded, read_decoded(fd));
  return StoredObject{std::string(), decoded.first, std::move(decoded.second)};
}

// Objects whose file or content is at most this large are read and inflated in one piece (the
// faster inflater); larger ones are inflated piece by piece so memory stays bounded.
constexpr std::size_t k_whole_file_limit = 4 * 1024 * 1024;
constexpr std::uint64_t k_whole_content_limit = 8 * 1024 * 1024;
constexpr std::size_t k_stream_read = 256 * 1024;

// Opens the object file that text names (a full id or a prefix), as read_stored finds it.
Result<Fd> open_stored(const fs::path& root, std::string_view text, struct stat& st) {
  fs::path path = object_path(root, text);
  Result<Fd> opened = path.empty() ? Result<Fd>(LirnError::io(std::make_error_code(std::errc::no_such_file_or_directory)))
                                   : open_object_checked(path, st);
  if (!opened && !entry_exists(path)) {
    LIRN_ASSIGN_OR_RETURN(const std::string id, resolve_hash_prefix(root, text));
    opened = open_object_checked(object_path(root, id), st);
  }
  return opened;
}

struct DeltaLink {
  std::string base_id;  // as the delta object names it
  Bytes payload;        // the whole delta payload; the delta proper starts at delta_offset
  std::size_t delta_offset;
};

// The failure met at some depth of a chain, as each link above it would have wrapped it.
LirnError wrap_in_chain(const std::vector<DeltaLink>& links, std::size_t depth, const LirnError& inner) {
  std::vector<std::string_view> base_ids;
  base_ids.reserve(depth);
  for (std::size_t i = 0; i < depth; ++i) {
    base_ids.emplace_back(links[i].base_id);
  }
  return LirnError::delta_base_missing_chain(base_ids, inner);
}

}  // namespace

fs::path lirn_path(const fs::path& root) { return root / ".lirn"; }

bool is_hex_id_text(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

// Only hex reaches the filesystem, so an id can never name a path outside the store (or a
// device, or "..") even when it comes from a damaged file or a command argument. The empty
// path names nothing: every file-system call on it fails.
fs::path object_dir(const fs::path& root, std::string_view id) {
  if (id.size() < 2 || !is_hex_id_text(id)) {
    return {};
  }
  return lirn_path(root) / "objects" / std::string(id.substr(0, 2));
}

fs::path object_path(const fs::path& root, std::string_view id) {
  // Two characters would name the shard folder itself, not a file in it.
  if (id.size() < 3 || !is_hex_id_text(id)) {
    return {};
  }
  return object_dir(root, id) / std::string(id.substr(2));
}

bool repo_exists(const fs::path& root) { return entry_exists(lirn_path(root)); }

Result<std::string> write_raw_object(const fs::path& root, ObjectType type, std::string_view id,
                                     std::string_view content) {
  const fs::path path = object_path(root, id);
  if (path.empty()) {
    return LirnError::invalid_object("invalid object id: " + std::string(id));
  }
  if (entry_exists(path)) {
    return std::string(id);
  }
  LIRN_TRY(make_object_folder(root, id));
  LIRN_ASSIGN_OR_RETURN(const Bytes compressed, zlib_compress(object::build_raw_bytes(type, content)));
  LIRN_TRY(write_file_atomic(path, compressed));
  return std::string(id);
}

Result<std::string> write_object(const fs::path& root, ObjectType type, std::string_view content) {
  return write_raw_object(root, type, object::hash_object(type, content), content);
}

Result<std::pair<ObjectType, Bytes>> decode_object_file(std::string_view file_bytes) {
  if (auto small = inflate_small_object(file_bytes)) {
    return std::make_pair(small->first.type, std::move(small->second));
  }
  StatedHead head;
  LIRN_ASSIGN_OR_RETURN(Bytes raw, inflate_object(file_bytes, head));
  raw.erase(0, head.header_size);  // keep the inflated buffer instead of copying the content out
  return std::make_pair(head.type, std::move(raw));
}

Result<std::pair<ObjectType, Bytes>> read_raw_object(const fs::path& root, std::string_view id_or_prefix) {
  LIRN_ASSIGN_OR_RETURN(StoredObject stored, read_stored(root, id_or_prefix));
  return std::make_pair(stored.type, std::move(stored.content));
}

Result<std::pair<ObjectType, Bytes>> read_object(const fs::path& root, std::string_view id_or_prefix) {
  LIRN_ASSIGN_OR_RETURN(RebuiltObject object, read_object_with_chain(root, id_or_prefix));
  return std::make_pair(object.type, std::move(object.content));
}

// Walks the chain down to the first object stored whole, then applies the deltas upwards: no
// recursion, so a chain of any length fits the stack. A failure at some depth is reported as
// the nested "delta base ... not found" text that each link above it would have added.
Result<RebuiltObject> read_object_with_chain(const fs::path& root, std::string_view id_or_prefix) {
  std::string_view text = id_or_prefix;
  auto stored = read_stored(root, text);
  if (stored && stored->type != ObjectType::Delta) {
    // Most objects are stored whole: no chain to follow, nothing to keep for one.
    return RebuiltObject{stored->type, std::move(stored->content), 0};
  }
  std::vector<DeltaLink> links;
  std::unordered_set<std::string> seen;
  StoredObject bottom;
  for (;;) {
    if (!stored) {
      return wrap_in_chain(links, links.size(), stored.error());
    }
    std::string id = stored->id.empty() ? std::string(text) : std::move(stored->id);
    if (!seen.insert(id).second) {
      return LirnError::invalid_object("delta chain loops back to " + id);
    }
    if (stored->type != ObjectType::Delta) {
      bottom = std::move(*stored);
      break;
    }
    Bytes& payload = stored->content;
    const std::size_t nul = payload.find('\0');
    if (nul == Bytes::npos) {
      return wrap_in_chain(links, links.size(), LirnError::invalid_object("invalid delta: no null byte"));
    }
    if (!is_valid_utf8(std::string_view(payload).substr(0, nul))) {
      return wrap_in_chain(links, links.size(), LirnError::invalid_object("invalid delta base hash"));
    }
    links.push_back(DeltaLink{payload.substr(0, nul), std::move(payload), nul + 1});
    text = links.back().base_id;
    stored = read_stored(root, text);
  }

  // links[i] is the delta read at depth i; its base is the object at depth i + 1.
  Bytes content = std::move(bottom.content);
  Bytes scratch;
  for (std::size_t i = links.size(); i-- > 0;) {
    const std::string_view delta = std::string_view(links[i].payload).substr(links[i].delta_offset);
    auto applied = delta::apply_delta_into(content, delta, scratch);
    if (!applied) {
      return wrap_in_chain(links, i, applied.error());
    }
    std::swap(content, scratch);
    Bytes().swap(links[i].payload);  // free each payload as soon as it is applied
  }
  const ObjectType type = links.empty() ? bottom.type : ObjectType::Blob;
  return RebuiltObject{type, std::move(content), links.size()};
}

Result<ObjectType> stream_raw_object(const fs::path& root, std::string_view id_or_prefix,
                                     const ContentSink& on_content) {
  struct stat st {};
  LIRN_ASSIGN_OR_RETURN(const Fd fd, open_stored(root, id_or_prefix, st));
  if (static_cast<std::uint64_t>(st.st_size) <= k_whole_file_limit) {
    LIRN_ASSIGN_OR_RETURN(const Bytes compressed, read_rest(fd, static_cast<std::size_t>(st.st_size)));
    LIRN_ASSIGN_OR_RETURN(const StatedHead stated, read_stated_head(compressed));
    if (stated.content_size <= k_whole_content_limit) {
      StatedHead head;
      LIRN_ASSIGN_OR_RETURN(const Bytes raw, inflate_object(compressed, head));
      const std::string_view content = std::string_view(raw).substr(head.header_size);
      if (!content.empty()) {
        on_content(content);
      }
      return head.type;
    }
    bool given = false;
    const InputSource from_memory = [&]() -> Result<std::string_view> {
      if (given) {
        return std::string_view();
      }
      given = true;
      return std::string_view(compressed);
    };
    LIRN_ASSIGN_OR_RETURN(const StatedHead head, inflate_object_stream(from_memory, on_content));
    return head.type;
  }
  // Not zero-filled: each read overwrites what it hands on.
  const std::unique_ptr<char[]> buffer(new char[k_stream_read]);
  const InputSource from_file = [&]() -> Result<std::string_view> {
    for (;;) {
      const ssize_t n = ::read(fd.get(), buffer.get(), k_stream_read);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n < 0) {
        return LirnError::io(last_error());
      }
      return std::string_view(buffer.get(), static_cast<std::size_t>(n));
    }
  };
  LIRN_ASSIGN_OR_RETURN(const StatedHead head, inflate_object_stream(from_file, on_content));
  return head.type;
}

struct ObjectReader::State {
  Fd fd;
  z_stream z{};
  bool ready = false;
  std::unique_ptr<char[]> in{new char[k_stream_read]};  // not zero-filled: reads overwrite it
  bool input_ended = false;
  bool stream_ended = false;
  StatedHead head;
  std::string early;  // content that came out together with the header, not yet handed on
  std::uint64_t handed = 0;

  ~State() {
    if (ready) {
      inflateEnd(&z);
    }
  }

  Status refill() {
    if (z.avail_in != 0 || input_ended) {
      return {};
    }
    for (;;) {
      const ssize_t n = ::read(fd.get(), in.get(), k_stream_read);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n < 0) {
        return LirnError::io(last_error());
      }
      input_ended = n == 0;
      z.next_in = reinterpret_cast<Bytef*>(in.get());
      z.avail_in = static_cast<uInt>(n);
      return {};
    }
  }

  // Inflates up to len bytes into out; the count produced.
  Result<std::size_t> inflate_some(char* out, std::size_t len) {
    std::size_t produced = 0;
    while (produced == 0 && !stream_ended) {
      LIRN_TRY(refill());
      z.next_out = reinterpret_cast<Bytef*>(out);
      z.avail_out = static_cast<uInt>(std::min<std::size_t>(len, 1u << 30));
      const int rc = inflate(&z, Z_NO_FLUSH);
      produced = static_cast<std::size_t>(reinterpret_cast<char*>(z.next_out) - out);
      if (rc == Z_STREAM_END) {
        stream_ended = true;
      } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && !input_ended)) {
        return LirnError::decompress("corrupt deflate stream");
      }
    }
    return produced;
  }
};

ObjectReader::ObjectReader(std::unique_ptr<State> state) : m_state(std::move(state)) {}
ObjectReader::ObjectReader(ObjectReader&&) noexcept = default;
ObjectReader::~ObjectReader() = default;
ObjectType ObjectReader::type() const { return m_state->head.type; }
std::uint64_t ObjectReader::content_size() const { return m_state->head.content_size; }

Result<ObjectReader> ObjectReader::open(const fs::path& root, std::string_view id_or_prefix) {
  auto state = std::make_unique<State>();
  struct stat st {};
  LIRN_ASSIGN_OR_RETURN(state->fd, open_stored(root, id_or_prefix, st));
  if (inflateInit(&state->z) != Z_OK) {
    return LirnError::decompress("cannot allocate the decompressor");
  }
  state->ready = true;
  // The header: inflate until its zero byte is out, or as many bytes as any header may take.
  char head[k_stated_head_bytes];
  std::size_t have = 0;
  while (have < sizeof head && std::string_view(head, have).find('\0') == std::string_view::npos &&
         !state->stream_ended) {
    LIRN_ASSIGN_OR_RETURN(const std::size_t n, state->inflate_some(head + have, sizeof head - have));
    have += n;
  }
  LIRN_ASSIGN_OR_RETURN(state->head, parse_stated_head(std::string_view(head, have),
                                                       state->stream_ended && have < sizeof head));
  state->early.assign(head + state->head.header_size, have - state->head.header_size);
  if (state->early.size() > state->head.content_size) {
    return LirnError::decompress("corrupt deflate stream");
  }
  return ObjectReader(std::move(state));
}

Result<std::size_t> ObjectReader::read(char* out, std::size_t len) {
  State& s = *m_state;
  const auto corrupt = [] { return LirnError::decompress("corrupt deflate stream"); };
  std::size_t n = 0;
  if (!s.early.empty()) {
    n = std::min(len, s.early.size());
    std::memcpy(out, s.early.data(), n);
    s.early.erase(0, n);
  } else if (len > 0) {
    LIRN_ASSIGN_OR_RETURN(n, s.inflate_some(out, len));
  }
  s.handed += n;
  if (s.handed > s.head.content_size) {
    return corrupt();  // past the stated size: nothing more is inflated
  }
  if (n == 0 && len > 0) {
    // The end: the stream must have ended exactly at the stated size.
    if (!s.stream_ended || s.handed != s.head.content_size) {
      return corrupt();
    }
  }
  return n;
}

namespace {

// The framing of an object from the first read of its file.
Result<StatedHead> stated_head_of(const fs::path& root, std::string_view id_or_prefix) {
  struct stat st {};
  LIRN_ASSIGN_OR_RETURN(const Fd fd, open_stored(root, id_or_prefix, st));
  char buffer[1024];
  ssize_t n = 0;
  do {
    n = ::read(fd.get(), buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    return LirnError::io(last_error());
  }
  return read_stated_head(std::string_view(buffer, static_cast<std::size_t>(n)));
}

}  // namespace

Result<std::uint64_t> stored_content_size(const fs::path& root, std::string_view id_or_prefix) {
  LIRN_ASSIGN_OR_RETURN(const StatedHead head, stated_head_of(root, id_or_prefix));
  return head.content_size;
}

Result<std::uint64_t> rebuilt_content_size(const fs::path& root, std::string_view id_or_prefix) {
  LIRN_ASSIGN_OR_RETURN(const StatedHead stated, stated_head_of(root, id_or_prefix));
  if (stated.type != ObjectType::Delta) {
    return stated.content_size;
  }
  // Only small files are stored as deltas: reading the start of one costs little.
  LIRN_ASSIGN_OR_RETURN(ObjectReader reader, ObjectReader::open(root, id_or_prefix));
  // The payload starts with the base id, a zero byte and the two affix lengths.
  constexpr std::size_t k_payload_head = 160;
  char head[k_payload_head];
  std::size_t have = 0;
  while (have < sizeof head) {
    LIRN_ASSIGN_OR_RETURN(const std::size_t n, reader.read(head + have, sizeof head - have));
    if (n == 0) {
      break;
    }
    have += n;
  }
  std::string_view cursor(head, have);
  const std::size_t nul = cursor.find('\0');
  if (nul == std::string_view::npos) {
    return reader.content_size();
  }
  cursor.remove_prefix(nul + 1);
  auto prefix = delta::read_varint(cursor);
  auto suffix = prefix ? delta::read_varint(cursor) : prefix;
  if (!prefix || !suffix) {
    return reader.content_size();
  }
  const std::uint64_t own = reader.content_size() - (have - cursor.size());
  constexpr std::uint64_t k_most = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t taken = *prefix > k_most - *suffix ? k_most : *prefix + *suffix;
  return taken > k_most - own ? k_most : taken + own;
}

Result<std::string> resolve_hash_prefix(const fs::path& root, std::string_view prefix) {
  if (prefix.size() < k_min_prefix) {
    return LirnError::prefix_too_short(std::string(prefix));
  }
  if (!is_hex_id_text(prefix)) {
    return LirnError::object_not_found(std::string(prefix));
  }
  if (prefix.size() == k_id_length) {
    if (entry_exists(object_path(root, prefix))) {
      return std::string(prefix);
    }
    return LirnError::object_not_found(std::string(prefix));
  }
  std::error_code ec;
  fs::directory_iterator it(object_dir(root, prefix), ec);
  if (ec || !object_folder_is_plain(root, prefix)) {
    return LirnError::object_not_found(std::string(prefix));
  }
  const std::string_view rest = prefix.substr(2);
  std::vector<std::string> candidates;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only names that make a hex id count: temporary files and strays are no objects.
    if (name.compare(0, rest.size(), rest) == 0 && is_hex_id_text(name)) {
      candidates.push_back(std::string(prefix.substr(0, 2)) + name);
    }
  }
  if (ec) {
    return LirnError::io(ec);
  }
  if (candidates.empty()) {
    return LirnError::object_not_found(std::string(prefix));
  }
  if (candidates.size() > 1) {
    return LirnError::ambiguous_prefix(std::string(prefix), candidates.size());
  }
  return std::move(candidates.front());
}

}  // namespace lirn_gui_lib::engine::store

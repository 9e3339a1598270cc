#include "engine/repo/file_diff.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "engine/content_text.hpp"
#include "engine/workdir/cursor.hpp"
#include "engine/workdir/ignore.hpp"
#include "engine/store/blob_stream.hpp"
#include "engine/store/object.hpp"
#include "engine/parallel.hpp"
#include "engine/repo/lookup.hpp"
#include "engine/repo/parallel.hpp"
#include "engine/repo/repo_path.hpp"
#include "engine/snapshot/file_hash.hpp"
#include "engine/snapshot/scan.hpp"
#include "engine/snapshot/tree_walk.hpp"
#include "engine/snapshot/walk.hpp"
#include "engine/store/store.hpp"

namespace lirn_gui_lib::engine::repo {

namespace {

// A compared file that is not summarised piece by piece has both sides held whole in memory (and
// text sides line-diffed): larger ones are refused with a clear text before they are read,
// instead of exhausting memory.
constexpr std::uint64_t k_max_compared_size = k_max_page_content_size;

LirnError too_large_to_compare(std::string_view path, std::uint64_t size) {
  return LirnError::other("file too large to compare: " + std::string(path) + " (" + store::format_size(size) + ")");
}

Result<Bytes> read_blob(const fs::path& root, std::string_view id) {
  LIRN_ASSIGN_OR_RETURN(auto object, store::read_object(root, id));
  return std::move(object.second);
}

Result<snapshot::FlatTree> files_of_prefix(const fs::path& root, std::string_view prefix) {
  LIRN_ASSIGN_OR_RETURN(std::string id, store::resolve_hash_prefix(root, prefix));
  return commit_files(root, id);
}

LirnError no_changes(std::string_view path) { return LirnError::other("file has no changes: " + std::string(path)); }

ChangeType change_of(bool old_side, bool new_side) {
  return !old_side ? ChangeType::New : (!new_side ? ChangeType::Deleted : ChangeType::Modified);
}

std::optional<std::uint64_t> size_of(const std::optional<Bytes>& bytes) {
  return bytes ? std::optional<std::uint64_t>(bytes->size()) : std::nullopt;
}

// The part of a side that its summary carries: head_bytes from offset on.
std::optional<Bytes> head_of(const std::optional<Bytes>& bytes, std::uint64_t offset, std::size_t head_bytes) {
  if (!bytes) {
    return std::nullopt;
  }
  return offset < bytes->size() ? bytes->substr(offset, head_bytes) : Bytes();
}

// The summary of a binary file both of whose sides are in memory.
BinarySummary summarise(const std::optional<Bytes>& old_bytes, const std::optional<Bytes>& new_bytes,
                        std::size_t head_bytes) {
  BinarySummary summary;
  summary.old_size = size_of(old_bytes);
  summary.new_size = size_of(new_bytes);
  const std::string_view old_view = old_bytes ? std::string_view(*old_bytes) : std::string_view();
  const std::string_view new_view = new_bytes ? std::string_view(*new_bytes) : std::string_view();
  const std::size_t common = std::min(old_view.size(), new_view.size());
  const std::string_view old_common = old_view.substr(0, common);
  const std::string_view new_common = new_view.substr(0, common);
  summary.differing_bytes =
      count_differing_bytes(old_common, new_common) + (std::max(old_view.size(), new_view.size()) - common);
  if (!old_bytes || !new_bytes) {
    summary.first_difference = 0;
  } else if (const std::optional<std::size_t> at = first_differing_byte(old_common, new_common)) {
    summary.first_difference = *at;
  } else if (old_view.size() != new_view.size()) {
    summary.first_difference = common;
  }
  if (summary.first_difference) {
    summary.head_offset = binary_head_offset(*summary.first_difference, head_bytes);
  }
  summary.old_head = head_of(old_bytes, summary.head_offset, head_bytes);
  summary.new_head = head_of(new_bytes, summary.head_offset, head_bytes);
  return summary;
}

// The file's record from both sides' whole bytes: a summary when it counts as binary and is too
// large to travel whole, else each side as text or base64. Each side's UTF-8 test is made once.
FileDiff decide(std::string path, std::optional<Bytes> old_bytes, std::optional<Bytes> new_bytes,
                const BinaryLimits& limits) {
  FileDiff diff;
  diff.path = std::move(path);
  diff.change_type = change_of(old_bytes.has_value(), new_bytes.has_value());
  const auto is_text = [&](const std::optional<Bytes>& bytes) { return bytes && shown_as_text(diff.path, *bytes); };
  const bool old_text = is_text(old_bytes);
  const bool new_text = is_text(new_bytes);
  if (summarised_when_binary(diff.path, size_of(old_bytes), size_of(new_bytes), limits)) {
    const auto binary_side = [](const std::optional<Bytes>& bytes, bool text) {
      return bytes && (!text || has_control_character_near_start(*bytes));
    };
    if (binary_side(old_bytes, old_text) || binary_side(new_bytes, new_text)) {
      diff.summary = summarise(old_bytes, new_bytes, limits.head_bytes);
      return diff;
    }
  }
  if (old_bytes) {
    PreviewContent side = split_checked_content(std::move(*old_bytes), old_text);
    diff.old_content = std::move(side.text);
    diff.old_content_base64 = std::move(side.base64);
  }
  if (new_bytes) {
    PreviewContent side = split_checked_content(std::move(*new_bytes), new_text);
    diff.new_content = std::move(side.text);
    diff.new_content_base64 = std::move(side.base64);
  }
  return diff;
}

// The working file at a checked repository path, or absent when it is not there. Every folder on
// the way must be a real folder: a link to a folder is never followed, so the path cannot lead
// out of the project. The file itself may be a link to a regular file, read through as a save
// reads it. A folder or a special file there is Io.
Result<std::optional<snapshot::WorkdirFile>> find_working_file(const fs::path& root, const std::string& path) {
  std::string full = root.string();
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    full += '/';
    full.append(path, start, slash == std::string::npos ? std::string::npos : slash - start);
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) {
      return std::optional<snapshot::WorkdirFile>();
    }
    if (slash == std::string::npos) {
      snapshot::WorkdirFile file{path, full, snapshot::EntryKind::Regular, std::nullopt, true};
      if (S_ISLNK(st.st_mode)) {
        file.kind = snapshot::EntryKind::Link;
      } else if (S_ISDIR(st.st_mode)) {
        return LirnError::io(std::make_error_code(std::errc::is_a_directory));
      } else if (!S_ISREG(st.st_mode)) {
        return LirnError::io_text("not a regular file: " + full);
      }
      return std::optional<snapshot::WorkdirFile>(std::move(file));
    }
    if (!S_ISDIR(st.st_mode)) {
      return std::optional<snapshot::WorkdirFile>();
    }
    start = slash + 1;
  }
}

// Where one side of a compared file comes from: a stored blob, a working file, or nothing (the
// file is not on that side).
struct SideSource {
  const std::string* blob_id = nullptr;
  const snapshot::WorkdirFile* file = nullptr;
  bool present() const { return blob_id != nullptr || file != nullptr; }
};

// A size learnt without reading the content: a stored file's from its object's first bytes, a
// working file's from its metadata (a file that changes after that is read as it then is).
Result<std::optional<std::uint64_t>> side_size(const fs::path& root, const SideSource& side) {
  if (side.file != nullptr) {
    std::error_code ec;
    const std::uint64_t size = fs::file_size(side.file->full_path, ec);
    if (ec) {
      return LirnError::io(ec);
    }
    return std::optional<std::uint64_t>(size);
  }
  if (side.blob_id != nullptr) {
    LIRN_ASSIGN_OR_RETURN(const std::uint64_t size, store::rebuilt_content_size(root, *side.blob_id));
    return std::optional<std::uint64_t>(size);
  }
  return std::optional<std::uint64_t>();
}

Result<std::optional<Bytes>> read_side(const fs::path& root, const SideSource& side) {
  if (side.file != nullptr) {
    LIRN_ASSIGN_OR_RETURN(Bytes bytes, snapshot::read_workdir_file(*side.file));
    return std::optional<Bytes>(std::move(bytes));
  }
  if (side.blob_id != nullptr) {
    LIRN_ASSIGN_OR_RETURN(Bytes bytes, read_blob(root, *side.blob_id));
    return std::optional<Bytes>(std::move(bytes));
  }
  return std::optional<Bytes>();
}

// One side read piece by piece: a stored blob through the store's blob stream, a working file
// through its descriptor.
class SideStream {
 public:
  static Result<SideStream> open(const fs::path& root, const SideSource& side) {
    SideStream stream;
    if (side.file != nullptr) {
      LIRN_ASSIGN_OR_RETURN(snapshot::OpenedWorkdirFile opened, snapshot::open_workdir_file(*side.file));
      stream.m_fd = std::move(opened.fd);
      stream.m_size = opened.size;
      return stream;
    }
    LIRN_ASSIGN_OR_RETURN(store::BlobStream blob, store::BlobStream::open(root, *side.blob_id));
    stream.m_size = blob.size();
    stream.m_blob.emplace(std::move(blob));
    return stream;
  }

  // The size stated when the side was opened.
  std::uint64_t size() const { return m_size; }

  // Fills out with len bytes, fewer only at the side's end.
  Result<std::size_t> fill(char* out, std::size_t len) {
    if (m_blob) {
      return m_blob->fill(out, len);
    }
    std::size_t have = 0;
    while (have < len) {
      const ssize_t got = ::read(m_fd.get(), out + have, len - have);
      if (got < 0) {
        if (errno == EINTR) {
          continue;
        }
        return LirnError::io(std::error_code(errno, std::generic_category()));
      }
      if (got == 0) {
        break;
      }
      have += static_cast<std::size_t>(got);
    }
    return have;
  }

 private:
  SideStream() = default;
  std::optional<store::BlobStream> m_blob;
  Fd m_fd;
  std::uint64_t m_size = 0;
};

// A file's two sides opened for reading, with each one's first piece (empty for a side that is
// not there).
struct OpenedSides {
  std::optional<SideStream> old_stream;
  std::optional<SideStream> new_stream;
  Bytes old_piece;
  Bytes new_piece;
};

Status open_side(const fs::path& root, const SideSource& side, std::size_t piece_bytes,
                       std::optional<SideStream>& stream, Bytes& piece) {
  if (!side.present()) {
    return {};
  }
  LIRN_ASSIGN_OR_RETURN(SideStream opened, SideStream::open(root, side));
  stream.emplace(std::move(opened));
  piece.resize(piece_bytes);
  LIRN_ASSIGN_OR_RETURN(const std::size_t n, stream->fill(piece.data(), piece.size()));
  piece.resize(n);
  return {};
}

// Appends to head the bytes of a piece that starts at piece_offset and that lie within the
// window of head_bytes from window_offset on. Pieces come in order, so the head grows from the
// window's start without a gap.
void gather(Bytes& head, std::uint64_t window_offset, std::size_t head_bytes, std::uint64_t piece_offset,
            std::string_view piece) {
  const std::uint64_t want = window_offset + head.size();
  if (head.size() >= head_bytes || want < piece_offset || want >= piece_offset + piece.size()) {
    return;
  }
  head.append(piece.substr(want - piece_offset, head_bytes - head.size()));
}

// Compares the sides piece by piece from where their first pieces (of piece_bytes, fewer only at
// a side's end) left off: the summary, with no side ever held whole and each side read once. The
// heads begin a few rows before the first difference, which can lie near a piece's start: the
// bytes just before the current pieces are kept (the sides are equal up to the first difference,
// so one tail stands for both), and once it is found each head is gathered from that tail and
// the pieces that follow. A side that ends before the other leaves the rest of the longer one all
// differing, counted as it is read.
Result<BinarySummary> summarise_streams(OpenedSides& sides, std::size_t piece_bytes, std::size_t head_bytes) {
  BinarySummary summary;
  if (sides.old_stream) {
    summary.old_head = sides.old_piece.substr(0, head_bytes);
  }
  if (sides.new_stream) {
    summary.new_head = sides.new_piece.substr(0, head_bytes);
  }
  if (!sides.old_stream || !sides.new_stream) {
    // One side only: every one of its positions differs, and its stated size is all there is.
    const std::uint64_t size = sides.old_stream ? sides.old_stream->size() : sides.new_stream->size();
    (sides.old_stream ? summary.old_size : summary.new_size) = size;
    summary.differing_bytes = size;
    summary.first_difference = 0;
    return summary;
  }
  // The furthest before its first difference that a head can begin.
  constexpr std::size_t k_tail_bytes = (k_binary_head_rows_before + 1) * k_binary_head_row_bytes - 1;
  Bytes tail;
  Bytes& a = sides.old_piece;
  Bytes& b = sides.new_piece;
  std::uint64_t old_size = 0;
  std::uint64_t new_size = 0;
  for (;;) {
    const std::size_t common = std::min(a.size(), b.size());
    const std::string_view a_common = std::string_view(a).substr(0, common);
    const std::string_view b_common = std::string_view(b).substr(0, common);
    summary.differing_bytes +=
        count_differing_bytes(a_common, b_common) + (std::max(a.size(), b.size()) - common);
    if (!summary.first_difference) {
      // Both sides have come the same way so far, so their pieces start at the same offset.
      if (const std::optional<std::size_t> at = first_differing_byte(a_common, b_common)) {
        summary.first_difference = old_size + *at;
      } else if (a.size() != b.size()) {
        summary.first_difference = old_size + common;
      }
      if (summary.first_difference) {
        summary.head_offset = binary_head_offset(*summary.first_difference, head_bytes);
        if (summary.head_offset > 0) {
          // Past the first pieces, which hold the heads of a file changed near its start.
          for (Bytes* head : {&*summary.old_head, &*summary.new_head}) {
            head->clear();
            gather(*head, summary.head_offset, head_bytes, old_size - tail.size(), tail);
          }
        }
      } else if (a.size() >= k_tail_bytes) {
        tail.assign(a, a.size() - k_tail_bytes, k_tail_bytes);
      } else {
        tail += a;
        tail.erase(0, tail.size() - std::min(tail.size(), k_tail_bytes));
      }
    }
    if (summary.head_offset > 0) {
      gather(*summary.old_head, summary.head_offset, head_bytes, old_size, a);
      gather(*summary.new_head, summary.head_offset, head_bytes, new_size, b);
    }
    old_size += a.size();
    new_size += b.size();
    if (a.size() < piece_bytes && b.size() < piece_bytes) {
      break;  // both have ended
    }
    for (auto [piece, stream] : {std::pair{&a, &*sides.old_stream}, std::pair{&b, &*sides.new_stream}}) {
      if (piece->size() < piece_bytes) {
        piece->clear();  // this side has ended; the other goes on alone
        continue;
      }
      LIRN_ASSIGN_OR_RETURN(const std::size_t n, stream->fill(piece->data(), piece_bytes));
      piece->resize(n);
    }
  }
  summary.old_size = old_size;
  summary.new_size = new_size;
  return summary;
}

// Whether a file's two sides are read one after the other, or the old side on a thread of its
// own beside the new one.
enum class SideReads { InTurn, Beside };

// One file's record from where its two sides come from. A file that may be summarised (by its
// sizes) and whose extension or first pieces show it binary is compared piece by piece; any other
// file is read whole, which is refused for a side too large to hold.
Result<FileDiff> compare_file(const fs::path& root, const std::string& path, const SideSource& old_side,
                              const SideSource& new_side, const BinaryLimits& limits, SideReads reads) {
  LIRN_ASSIGN_OR_RETURN(const std::optional<std::uint64_t> old_size, side_size(root, old_side));
  LIRN_ASSIGN_OR_RETURN(const std::optional<std::uint64_t> new_size, side_size(root, new_side));
  if (summarised_when_binary(path, old_size, new_size, limits)) {
    OpenedSides sides;
    const std::size_t piece_bytes = std::max(limits.probe_bytes, limits.head_bytes);
    LIRN_TRY(open_side(root, old_side, piece_bytes, sides.old_stream, sides.old_piece));
    LIRN_TRY(open_side(root, new_side, piece_bytes, sides.new_stream, sides.new_piece));
    const auto shows_binary = [&](const Bytes& piece, const std::optional<SideStream>& stream) {
      return stream && piece_counts_as_binary(piece, piece.size() < piece_bytes);
    };
    if (has_binary_extension(path) || shows_binary(sides.old_piece, sides.old_stream) ||
        shows_binary(sides.new_piece, sides.new_stream)) {
      FileDiff diff;
      diff.path = path;
      diff.change_type = change_of(old_side.present(), new_side.present());
      LIRN_ASSIGN_OR_RETURN(diff.summary, summarise_streams(sides, piece_bytes, limits.head_bytes));
      return diff;
    }
  }
  for (const std::optional<std::uint64_t>& size : {old_size, new_size}) {
    if (size && *size > k_max_compared_size) {
      return too_large_to_compare(path, *size);
    }
  }
  std::optional<Bytes> old_bytes;
  std::optional<Bytes> new_bytes;
  if (reads == SideReads::Beside) {
    parallel::Beside<Result<std::optional<Bytes>>> old_read([&] { return read_side(root, old_side); });
    Result<std::optional<Bytes>> new_read = read_side(root, new_side);
    // The old side's failure is still the one reported first.
    LIRN_ASSIGN_OR_RETURN(old_bytes, old_read.get());
    LIRN_ASSIGN_OR_RETURN(new_bytes, std::move(new_read));
  } else {
    LIRN_ASSIGN_OR_RETURN(old_bytes, read_side(root, old_side));
    LIRN_ASSIGN_OR_RETURN(new_bytes, read_side(root, new_side));
  }
  return decide(path, std::move(old_bytes), std::move(new_bytes), limits);
}

// One changed file of a comparison before it is loaded.
struct Pending {
  const std::string* path;
  const std::string* old_id;                // null when the old side has no such file
  const std::string* new_id;                // null when the new side has no such file
  const snapshot::WorkdirFile* new_file;  // the working file standing for new_id, if any
};

SideSource old_source(const Pending& item) { return SideSource{item.old_id, nullptr}; }

SideSource new_source(const Pending& item) {
  return item.new_file != nullptr ? SideSource{nullptr, item.new_file} : SideSource{item.new_id, nullptr};
}

// Which of the sorted files are loaded, in order: each one that still fits the budget. A file that
// does not fit, or that is larger than a loaded file may be, is left out without costing anything,
// so that smaller files after it are still loaded.
Result<std::vector<std::size_t>> files_within(const fs::path& root, const std::vector<Pending>& pending,
                                              const DiffBudget& budget) {
  std::uint64_t used = 0;
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < pending.size() && chosen.size() < budget.files; ++i) {
    const Pending& item = pending[i];
    LIRN_ASSIGN_OR_RETURN(const std::optional<std::uint64_t> old_size, side_size(root, old_source(item)));
    LIRN_ASSIGN_OR_RETURN(const std::optional<std::uint64_t> new_size, side_size(root, new_source(item)));
    const std::uint64_t size = old_size.value_or(0);
    const std::uint64_t limit = std::min(budget.file_bytes, budget.content_bytes - used);
    if (size > limit || new_size.value_or(0) > limit - size) {
      continue;
    }
    used += size + new_size.value_or(0);
    chosen.push_back(i);
  }
  return chosen;
}

Result<FileDiff> load_pending(const fs::path& root, const Pending& item, const BinaryLimits& limits, SideReads reads) {
  return compare_file(root, *item.path, old_source(item), new_source(item), limits, reads);
}

// The tree of the commit an id prefix names (its object read as commit text, type not tested).
Result<std::string> tree_of_prefix(const fs::path& root, std::string_view prefix) {
  LIRN_ASSIGN_OR_RETURN(std::string id, store::resolve_hash_prefix(root, prefix));
  LIRN_ASSIGN_OR_RETURN(auto object, store::read_object(root, id));
  LIRN_ASSIGN_OR_RETURN(CommitData commit, object::parse_commit(object.second));
  return std::move(commit.tree);
}

// The working file at a path as the scan would list it, with its blob id; absent when the scan
// would not list it (unreadable files included).
std::optional<snapshot::ScannedId> scanned_file_at(const fs::path& root, const ignore::IgnoreRules& rules,
                                                   const std::string& path) {
  std::optional<snapshot::WorkdirFile> file = snapshot::find_workdir_file(root, rules, snapshot::k_scan_walk, path);
  if (!file) {
    return std::nullopt;
  }
  auto id = snapshot::hash_workdir_blob(*file);
  if (!id) {
    return std::nullopt;
  }
  return snapshot::ScannedId{std::move(*file), std::move(*id)};
}

// The files of a comparison at the given paths only, each loaded whole.
Result<std::vector<FileDiff>> diff_named_paths(const fs::path& root, std::string_view hash_a, std::string_view hash_b,
                                               std::vector<std::string> paths, const BinaryLimits& limits) {
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  std::optional<std::string> old_tree;
  if (!hash_a.empty()) {
    LIRN_ASSIGN_OR_RETURN(old_tree, tree_of_prefix(root, hash_a));
  }
  std::optional<std::string> new_tree;
  std::optional<ignore::IgnoreRules> rules;
  if (!hash_b.empty()) {
    LIRN_ASSIGN_OR_RETURN(new_tree, tree_of_prefix(root, hash_b));
  } else {
    rules = ignore::IgnoreRules::load(root);
  }
  struct Named {
    std::optional<std::string> old_id;
    std::optional<std::string> new_id;
    std::optional<snapshot::WorkdirFile> new_file;
  };
  std::vector<Named> named(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    Named& n = named[i];
    if (old_tree) {
      LIRN_ASSIGN_OR_RETURN(n.old_id, snapshot::find_tree_file(root, *old_tree, paths[i]));
    }
    if (new_tree) {
      LIRN_ASSIGN_OR_RETURN(n.new_id, snapshot::find_tree_file(root, *new_tree, paths[i]));
    } else if (auto scanned = scanned_file_at(root, *rules, paths[i])) {
      n.new_id = std::move(scanned->id);
      n.new_file = std::move(scanned->file);
    }
    if (n.old_id == n.new_id) {
      return no_changes(paths[i]);  // on both sides alike, or on neither
    }
  }
  std::vector<FileDiff> out;
  out.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const Named& n = named[i];
    const Pending item{&paths[i], n.old_id ? &*n.old_id : nullptr, n.new_id ? &*n.new_id : nullptr,
                       n.new_file ? &*n.new_file : nullptr};
    LIRN_ASSIGN_OR_RETURN(FileDiff diff, load_pending(root, item, limits, SideReads::Beside));
    out.push_back(std::move(diff));
  }
  return out;
}

}  // namespace

std::string_view change_type_name(ChangeType type) {
  switch (type) {
    case ChangeType::New: return "New";
    case ChangeType::Modified: return "Modified";
    case ChangeType::Deleted: return "Deleted";
  }
  return "Modified";
}

Result<std::vector<FileDiff>> cmd_diff(const fs::path& root, std::string_view hash_a, std::string_view hash_b,
                                       const DiffOptions& options) {
  if (!store::repo_exists(root)) {
    return LirnError::not_a_repository();
  }
  if (options.paths) {
    return diff_named_paths(root, hash_a, hash_b, *options.paths, options.binary);
  }
  // The two sides are read at the same time; A's failure is still the one reported first.
  parallel::Beside<Result<snapshot::FlatTree>> old_reader([&]() -> Result<snapshot::FlatTree> {
    if (hash_a.empty()) {
      return snapshot::FlatTree();
    }
    return files_of_prefix(root, hash_a);
  });
  // With no B, the working folder's files stand in for a version: their ids are what their
  // contents would be stored under.
  Result<snapshot::FlatTree> new_read = snapshot::FlatTree();
  std::vector<snapshot::ScannedId> scanned;
  if (!hash_b.empty()) {
    new_read = files_of_prefix(root, hash_b);
  } else {
    scanned = snapshot::scan_workdir_ids(root);
  }
  LIRN_ASSIGN_OR_RETURN(const snapshot::FlatTree old_map, old_reader.get());
  LIRN_ASSIGN_OR_RETURN(snapshot::FlatTree new_map, std::move(new_read));
  std::unordered_map<std::string_view, const snapshot::WorkdirFile*> scanned_files;
  if (hash_b.empty()) {
    scanned_files.reserve(scanned.size());
    for (snapshot::ScannedId& file : scanned) {
      new_map.insert_or_assign(file.file.path, std::move(file.id));
    }
    for (const snapshot::ScannedId& file : scanned) {
      scanned_files.insert_or_assign(file.file.path, &file.file);
    }
  }

  std::vector<Pending> pending;
  for (const auto& [path, id] : new_map) {
    const auto old = old_map.find(path);
    const snapshot::WorkdirFile* file = hash_b.empty() ? scanned_files.at(path) : nullptr;
    if (old == old_map.end()) {
      pending.push_back({&path, nullptr, &id, file});
    } else if (old->second != id) {
      pending.push_back({&path, &old->second, &id, file});
    }
  }
  for (const auto& [path, id] : old_map) {
    if (new_map.find(path) == new_map.end()) {
      pending.push_back({&path, &id, nullptr, nullptr});
    }
  }
  std::sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) { return *a.path < *b.path; });

  LIRN_ASSIGN_OR_RETURN(const std::vector<std::size_t> loaded, files_within(root, pending, options.budget));
  std::vector<std::optional<FileDiff>> diffs(loaded.size());
  std::vector<std::optional<LirnError>> failures(loaded.size());
  parallel_for(loaded.size(), [&](std::size_t i) {
    auto diff = load_pending(root, pending[loaded[i]], options.binary, SideReads::InTurn);
    if (!diff) {
      failures[i] = std::move(diff).error();
      return false;
    }
    diffs[i] = std::move(*diff);
    return true;
  });
  // Which read fails first is a matter of thread timing; the lowest path among the failures
  // found is reported.
  for (auto& failure : failures) {
    if (failure) {
      return std::move(*failure);
    }
  }
  std::vector<FileDiff> out;
  out.reserve(pending.size());
  std::size_t next_loaded = 0;
  for (std::size_t i = 0; i < pending.size(); ++i) {
    if (next_loaded < loaded.size() && loaded[next_loaded] == i) {
      out.push_back(std::move(*diffs[next_loaded++]));
      continue;
    }
    const Pending& item = pending[i];
    FileDiff diff;
    diff.path = *item.path;
    diff.change_type = change_of(item.old_id != nullptr, item.new_id != nullptr);
    diff.loaded = false;
    out.push_back(std::move(diff));
  }
  return out;
}

Result<FileDiff> cmd_working_file_diff(const fs::path& root, std::string_view file_path, const BinaryLimits& binary) {
  if (!store::repo_exists(root)) {
    return LirnError::not_a_repository();
  }
  LIRN_ASSIGN_OR_RETURN(std::string path, parse_repo_path(file_path));
  std::optional<std::string> old_id;
  const std::string current = cursor::read_current(root);
  if (!current.empty()) {
    LIRN_ASSIGN_OR_RETURN(snapshot::FlatTree files, commit_files(root, current));
    if (const auto it = files.find(path); it != files.end()) {
      old_id = it->second;
    }
  }
  LIRN_ASSIGN_OR_RETURN(const std::optional<snapshot::WorkdirFile> file, find_working_file(root, path));
  if (!old_id && !file) {
    return no_changes(path);
  }
  return compare_file(root, path, SideSource{old_id ? &*old_id : nullptr, nullptr},
                      SideSource{nullptr, file ? &*file : nullptr}, binary, SideReads::InTurn);
}

Result<FileDiff> cmd_commit_file_diff(const fs::path& root, std::string_view spec, std::string_view file_path,
                                      const BinaryLimits& binary) {
  if (!store::repo_exists(root)) {
    return LirnError::not_a_repository();
  }
  LIRN_ASSIGN_OR_RETURN(std::string id, resolve_target(root, spec));
  LIRN_ASSIGN_OR_RETURN(auto object, store::read_object(root, id));
  LIRN_ASSIGN_OR_RETURN(CommitData commit, object::parse_commit(object.second));
  LIRN_ASSIGN_OR_RETURN(std::string path, parse_repo_path(file_path));
  snapshot::FlatTree old_map;
  if (!commit.parents.empty()) {
    LIRN_ASSIGN_OR_RETURN(old_map, commit_files(root, commit.parents.front()));
  }
  LIRN_ASSIGN_OR_RETURN(snapshot::FlatTree new_map, snapshot::flatten_tree(root, commit.tree));
  const auto old_it = old_map.find(path);
  const auto new_it = new_map.find(path);
  const SideSource old_side{old_it != old_map.end() ? &old_it->second : nullptr, nullptr};
  const SideSource new_side{new_it != new_map.end() ? &new_it->second : nullptr, nullptr};
  if (!old_side.present() && !new_side.present()) {
    return LirnError::other("file did not change in commit: " + path);
  }
  return compare_file(root, path, old_side, new_side, binary, SideReads::InTurn);
}

Result<std::vector<TreeDiffEntry>> cmd_commit_changes(const fs::path& root, std::string_view prefix) {
  LIRN_ASSIGN_OR_RETURN(std::string id, store::resolve_hash_prefix(root, prefix));
  LIRN_ASSIGN_OR_RETURN(auto object, store::read_object(root, id));
  LIRN_ASSIGN_OR_RETURN(CommitData commit, object::parse_commit(object.second));
  std::optional<std::string> old_tree;
  if (!commit.parents.empty()) {
    LIRN_ASSIGN_OR_RETURN(auto parent_object, store::read_object(root, commit.parents.front()));
    LIRN_ASSIGN_OR_RETURN(CommitData parent, object::parse_commit(parent_object.second));
    old_tree = std::move(parent.tree);
  }
  return snapshot::diff_trees(root, old_tree, commit.tree);
}

}  // namespace lirn_gui_lib::engine::repo

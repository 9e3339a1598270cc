/*
 * Reads and rewrites the two annotation files in the store folder: a line list of disabled ids and
 * a JSON object of description overrides. Both readers pass read_annotation_file's bytes to a
 * parser and turn a missing, unreadable or malformed file into an empty result. The writers go
 * through read_for_change, which moves a damaged file aside before the caller changes the set or
 * map and hands its serialized text to store::write_file_atomic.
 */
#include "engine/repo/annotations.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "engine/workdir/cursor.hpp"
#include "engine/fd.hpp"
#include "engine/repo/lookup.hpp"
#include "engine/store/store.hpp"
#include "engine/text.hpp"
#include "engine/utf8.hpp"

namespace lirn_gui_lib::engine::repo {

namespace {

// What reading an annotation file gave: nothing there, something there that could not be read,
// or its bytes.
struct FileRead {
  // Missing only when lstat reported ENOENT; Unreadable covers every other failure, a non-regular
  // file included; Read carries the whole content.
  enum class State : std::uint8_t { Missing, Unreadable, Read } state = State::Missing;
  std::string bytes;
};

FileRead read_annotation_file(const fs::path& path) {
  FileRead out;
  struct stat st {};
  // lstat rather than stat, so a symbolic link counts as not regular and reads as Unreadable
  // instead of being followed.
  if (::lstat(path.c_str(), &st) != 0) {
    out.state = errno == ENOENT ? FileRead::State::Missing : FileRead::State::Unreadable;
    return out;
  }
  out.state = FileRead::State::Unreadable;
  // Only a regular file is opened: a FIFO here would block every reader.
  if (!S_ISREG(st.st_mode)) {
    return out;
  }
  // O_NOFOLLOW refuses a link put in place after the lstat, and O_NONBLOCK keeps the open from
  // waiting if a FIFO appears there in between.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) {
    return out;
  }
  std::string bytes;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      // An interrupted read is retried; any other error drops the bytes gathered so far and leaves
      // the state Unreadable.
      if (errno == EINTR) {
        continue;
      }
      return out;
    }
    if (n == 0) {
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  out.state = FileRead::State::Read;
  out.bytes = std::move(bytes);
  return out;
}

std::optional<std::set<std::string>> parse_disabled(std::string_view bytes) {
  // A single byte that is not UTF-8 rejects the whole file, which the readers then treat as empty
  // and the writers as damaged.
  if (!engine::is_valid_utf8(bytes)) {
    return std::nullopt;
  }
  std::set<std::string> ids;
  // Each line is trimmed, blank ones are skipped and the set merges duplicates; for example "a\n\n
  // b \na" gives {"a", "b"}.
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view line = text::trim(bytes.substr(0, end));
    if (!line.empty()) {
      ids.emplace(line);
    }
    // A last line without a line feed is still taken, after which the view is emptied to end the
    // loop.
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
  }
  return ids;
}

std::optional<std::map<std::string, std::string>> parse_overrides(std::string_view bytes) {
  if (!engine::is_valid_utf8(bytes)) {
    return std::nullopt;
  }
  // The document reader lets a repeated key replace the earlier one, which is the rule here.
  const nlohmann::json doc = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) {
    return std::nullopt;
  }
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : doc.items()) {
    // One value that is not a string, such as a number or null, rejects the whole file rather than
    // being skipped.
    if (!value.is_string()) {
      return std::nullopt;
    }
    out.emplace(key, value.get<std::string>());
  }
  return out;
}

// Moves a damaged annotation file aside as "<name>.bad" (or "<name>.bad.N" when taken) so the
// next write cannot destroy what a user or a repair tool might still recover from it.
Status keep_damaged_file(const fs::path& path) {
  fs::path kept = path;
  kept += ".bad";
  std::error_code ec;
  // Example: with "messages.json.bad" and "messages.json.bad.1" present, the loop tries ".bad.1",
  // then ".bad.2", and stops at the first name not found; any lookup error fails before the
  // rename.
  for (unsigned n = 1; fs::symlink_status(kept, ec).type() != fs::file_type::not_found; ++n) {
    if (ec) {
      return LirnError::other("cannot keep damaged " + path.string() + ": " + "IO error: " + os_error_text(ec));
    }
    kept = path;
    kept += ".bad." + std::to_string(n);
  }
  // A failed rename leaves the damaged file where it is and returns an error, so the caller writes
  // nothing over it.
  fs::rename(path, kept, ec);
  if (ec) {
    return LirnError::other("cannot keep damaged " + path.string() + " as " + kept.string() +
                            ": IO error: " + os_error_text(ec));
  }
  return {};
}

// Reads for a change: the current content, with a damaged file already moved aside so the
// caller starts from the empty state without losing it.
template <typename T, typename Parse>
Result<T> read_for_change(const fs::path& path, Parse parse) {
  const FileRead read = read_annotation_file(path);
  // A missing file needs no move: the change simply starts from an empty set or map.
  if (read.state == FileRead::State::Missing) {
    return T{};
  }
  if (read.state == FileRead::State::Read) {
    if (auto parsed = parse(read.bytes)) {
      return std::move(*parsed);
    }
  }
  // Reached for an Unreadable file or one the parser rejects; if the move fails, its error is
  // returned and the caller never writes.
  LIRN_TRY(keep_damaged_file(path));
  return T{};
}

}  // namespace

fs::path disabled_path(const fs::path& root) { return store::lirn_path(root) / "disabled"; }
fs::path messages_path(const fs::path& root) { return store::lirn_path(root) / "messages.json"; }

std::set<std::string> read_disabled_commits(const fs::path& root) {
  const FileRead read = read_annotation_file(disabled_path(root));
  // Missing and Unreadable both read as empty; a plain read never moves a file aside.
  if (read.state != FileRead::State::Read) {
    return {};
  }
  return parse_disabled(read.bytes).value_or(std::set<std::string>{});
}

bool is_commit_disabled(const fs::path& root, std::string_view id) {
  return read_disabled_commits(root).count(std::string(id)) > 0;
}

std::map<std::string, std::string> read_commit_message_overrides(const fs::path& root) {
  const FileRead read = read_annotation_file(messages_path(root));
  if (read.state != FileRead::State::Read) {
    return {};
  }
  return parse_overrides(read.bytes).value_or(std::map<std::string, std::string>{});
}

std::string serialize_disabled_commits(const std::set<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids) {
    out += id;
    out += '\n';
  }
  return out;
}

Result<std::string> serialize_commit_message_overrides(const std::map<std::string, std::string>& overrides) {
  // ordered_json keeps insertion order, so the keys come out in the map's byte order.
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  for (const auto& [id, message] : overrides) {
    doc[id] = message;
  }
  try {
    // dump throws when a key or value holds bytes that are not UTF-8; the catch turns that into an
    // error instead of an exception.
    return doc.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return LirnError::other(std::string("serialize commit messages: ") + e.what());
  }
}

Status cmd_set_commit_disabled(const fs::path& root, std::string_view spec, DisabledState state) {
  if (!store::repo_exists(root)) {
    return LirnError::not_a_repository();
  }
  LIRN_ASSIGN_OR_RETURN(const std::string id, resolve_target(root, spec));
  // Compared with the resolved full id, so any spec that names the current version is refused for
  // disabling.
  const std::string current = cursor::read_current(root);
  if (state == DisabledState::Disabled && id == current) {
    return LirnError::other("cannot disable the current version");
  }
  // The damaged-file move happens only after the current-version check, so a refused disable
  // leaves the file untouched.
  LIRN_ASSIGN_OR_RETURN(std::set<std::string> ids,
                        read_for_change<std::set<std::string>>(disabled_path(root), parse_disabled));
  if (state == DisabledState::Disabled) {
    ids.insert(id);
  } else {
    ids.erase(id);
  }
  // Written even when the insert or erase changed nothing, which leaves the file in the serialized
  // form.
  return store::write_file_atomic(disabled_path(root), serialize_disabled_commits(ids));
}

Result<CommitMessageResult> cmd_update_commit_message(const fs::path& root, std::string_view spec,
                                                      std::string_view text, const lock::LockTiming& timing) {
  if (!store::repo_exists(root)) {
    return LirnError::not_a_repository();
  }
  LIRN_ASSIGN_OR_RETURN(std::string id, resolve_target(root, spec));
  // This check and the empty-text check below come before the lock is taken, so these refusals
  // never wait on it.
  if (is_commit_disabled(root, id)) {
    return LirnError::other("cannot edit a disabled version");
  }
  std::string description(text::trim(text));
  if (description.empty()) {
    return LirnError::other("version description cannot be empty");
  }
  // The read, change and write of messages.json all happen while this lock is held.
  LIRN_ASSIGN_OR_RETURN(lock::RepoLock held, lock::RepoLock::acquire(root, timing));
  using Overrides = std::map<std::string, std::string>;
  LIRN_ASSIGN_OR_RETURN(Overrides overrides, read_for_change<Overrides>(messages_path(root), parse_overrides));
  overrides[id] = description;
  LIRN_ASSIGN_OR_RETURN(const std::string serialized, serialize_commit_message_overrides(overrides));
  LIRN_TRY(store::write_file_atomic(messages_path(root), serialized));
  // The lock's release failure is dropped by its destructor: the edit itself is done.
  return CommitMessageResult{std::move(id), std::move(description)};
}

}  // namespace lirn_gui_lib::engine::repo

// The one walk of the working folder, shared by the scan, the fingerprint, the snapshot and the
// status. Each of them differs only in the choices below; what is walked, in which order, and
// what is never touched is decided here once:
//  - depth first, each folder before its contents, entries in the order the file system lists
//    them (nothing sorted);
//  - symbolic links are never entered; `.lirn` and ignored folders are never entered;
//  - FIFOs, sockets and device files are never reported and never opened (they count as absent).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine.hpp"
#include "engine/fd.hpp"
#include "engine/workdir/ignore.hpp"

namespace lirn_gui_lib::engine::snapshot {

namespace fs = std::filesystem;

// Size and modification time of an entry as listed (a link's own, never its target's).
struct FileMeta {
  std::uint64_t size = 0;
  std::int64_t mtime_sec = 0;
  std::uint32_t mtime_nsec = 0;
};

// Nanoseconds since the epoch in 64 bits: saturating at the maximum, 0 before 1970.
std::uint64_t modified_nanos(const FileMeta& meta);
// The same in 128 bits (never saturates); 0 before 1970.
unsigned __int128 modified_nanos_wide(const FileMeta& meta);

enum class EntryKind : std::uint8_t { Regular, Link };

// One file the walk reports. Folders are never reported: every consumer skips them.
struct WorkdirFile {
  std::string path;       // repository path: '/'-separated, lossy UTF-8, backslashes as '/'
  std::string full_path;  // the path on disk, with the names exactly as listed
  EntryKind kind = EntryKind::Regular;
  std::optional<FileMeta> meta;  // absent when not asked for, or when it could not be read
  // False when some component of the on-disk path holds what a stored tree cannot carry: a line
  // feed or carriage return (tree text is line based), a backslash (it reads back as '/'), or
  // bytes that are not UTF-8 (they read back as U+FFFD). Such a path would be stored wrong or
  // collide with another one.
  bool name_storable = true;
};

// What a failure to list a folder or to identify an entry does.
enum class OnWalkError : std::uint8_t { Skip, Fail };
// Whether symbolic links are reported (as files, with their own metadata) or left out.
enum class LinkPolicy : std::uint8_t { AsFile, Skip };
// Whether the ignore file in the project folder is reported although the rules ignore it.
enum class RootIgnoreFile : std::uint8_t { Skip, Report };
// Whether each reported entry's metadata is read (one lstat per entry).
enum class NeedMetadata : std::uint8_t { No, Yes };

struct WalkChoices {
  OnWalkError errors;
  LinkPolicy links;
  RootIgnoreFile ignore_file;
  NeedMetadata metadata;
};

// The choices of the four operations that walk the working folder.
inline constexpr WalkChoices k_scan_walk{OnWalkError::Skip, LinkPolicy::AsFile, RootIgnoreFile::Skip,
                                         NeedMetadata::No};
inline constexpr WalkChoices k_fingerprint_walk{OnWalkError::Skip, LinkPolicy::AsFile,
                                                RootIgnoreFile::Report, NeedMetadata::Yes};
// The snapshot opens every file anyway and takes its size and time from the open file.
inline constexpr WalkChoices k_snapshot_walk{OnWalkError::Fail, LinkPolicy::AsFile, RootIgnoreFile::Skip,
                                             NeedMetadata::No};
inline constexpr WalkChoices k_status_walk{OnWalkError::Skip, LinkPolicy::AsFile, RootIgnoreFile::Skip,
                                           NeedMetadata::Yes};
// The strict status reads every file whole: it takes size and time from the open file instead.
inline constexpr WalkChoices k_strict_status_walk{OnWalkError::Skip, LinkPolicy::AsFile, RootIgnoreFile::Skip,
                                                  NeedMetadata::No};

// Called once per reported file, in walk order; a failure it returns ends the walk and is
// returned by walk_workdir. The file may be moved from.
using FileVisitor = std::function<Status(WorkdirFile& file)>;

// Told of each folder the walk enters, once it is open and before anything in it is read: the
// open folder (-1 when it could not be opened, with the errno value in open_error) and its
// repository path. Called on the threads that list folders, several at once.
using FolderOpened = std::function<void(int folder_fd, const std::string& repo_path, int open_error)>;

// Walks root. With OnWalkError::Fail the first folder that cannot be listed (or entry whose
// kind cannot be told) ends the walk with Walk "walk error: IO error for operation on {}: {}".
// Whatever the choices, an entry removed between the listing of its folder and the look at its
// metadata, and a sub-folder removed (or replaced by a file) before it is listed, are left out,
// as if the walk had come after the removal: files come and go while a folder is walked (editors
// and build tools write a temporary file and rename it).
Status walk_workdir(const fs::path& root, const ignore::IgnoreRules& rules, const WalkChoices& choices,
                    const FileVisitor& visit, const FolderOpened& before_reading = {});

// The repository path of the entry `name` (as listed) of the folder at repository path parent.
std::string child_repo_path(const std::string& parent, std::string_view name);

// The file walk_workdir would report at one repository path, found by looking only at the
// folders on the way to it: absent when the walk would not report it (a folder on the way that is
// a link, not a folder, `.lirn` or ignored; an ignored file; a special file; a link under
// LinkPolicy::Skip; a name no stored path can carry) or when something on the way cannot be
// looked at. The path must be '/'-separated without empty, "." or ".." components.
std::optional<WorkdirFile> find_workdir_file(const fs::path& root, const ignore::IgnoreRules& rules,
                                             const WalkChoices& choices, std::string_view repo_path);

// The descend filter: an entry that is not a real folder always passes; a real folder passes
// unless it is ".lirn", below ".lirn/", or ignored. The project folder itself has the path "".
bool should_descend_workdir_entry(std::string_view repo_path, bool is_real_folder,
                                  const ignore::IgnoreRules& rules);

// A reported file opened for reading, with its size when it was opened.
struct OpenedWorkdirFile {
  Fd fd;
  std::uint64_t size = 0;
  // Size and time read through the open descriptor (the target's, for a link).
  FileMeta meta;
};
// The folder one thread last opened a file in, kept open so that the next file there is opened
// by its name alone instead of by its whole path (files come folder by folder).
class OpenFolder {
 public:
  // The folder holding full_path (everything before its last '/'), opened once per folder.
  // Invalid when the folder cannot be opened: the caller then uses the whole path.
  int descriptor_for(std::string_view full_path);

 private:
  std::string m_path;
  Fd m_fd;
};

// Opens a reported file as read_workdir_file does, for a caller that reads it piece by piece.
// With `folder`, the file is opened relative to its folder's descriptor.
// With `gone`, a failure also tells whether the file is no longer there: it, or a folder on its
// path, was removed since the walk listed it, or such a folder was replaced by a file (its path
// then names nothing either). A link whose target is missing is not gone: it is there, dangling.
Result<OpenedWorkdirFile> open_workdir_file(const WorkdirFile& file, OpenFolder* folder = nullptr,
                                            bool* gone = nullptr);

// Reads a reported file whole, following a link to its target. Only regular files are opened:
// a link to a folder fails with EISDIR, a link to a FIFO, socket or device fails without opening
// it, and a regular entry replaced by a link or FIFO since it was listed fails too.
Result<Bytes> read_workdir_file(const WorkdirFile& file);

// A read buffer kept from one file to the next by one thread. Its bytes are never zero-filled
// (each one handed out was read from a file) and it is allocated again only for a larger file.
class ReadBuffer {
 public:
  ReadBuffer() = default;
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;
  ~ReadBuffer() { release(); }

  char* data() { return m_data; }
  std::size_t capacity() const { return m_capacity; }
  // Makes room for `size` bytes, keeping the first `keep`.
  void reserve(std::size_t size, std::size_t keep);
  // Gives back a buffer grown for an unusually large file.
  void trim();

 private:
  static constexpr std::size_t k_kept_capacity = 8u << 20;
  // From this size on the buffer's pages are put in place up front (see map_populated).
  static constexpr std::size_t k_populated_from = 1u << 20;
  void release();
  char* m_data = nullptr;
  std::size_t m_capacity = 0;
  bool m_populated = false;
};

// read_workdir_file into `buffer`: the bytes stay valid until the buffer is used again.
// `gone` as for open_workdir_file.
Result<std::string_view> read_workdir_file(const WorkdirFile& file, ReadBuffer& buffer,
                                           OpenFolder* folder = nullptr, bool* gone = nullptr);
// The same for a file already opened by open_workdir_file, read from its start.
Result<std::string_view> read_opened_workdir_file(const OpenedWorkdirFile& opened, ReadBuffer& buffer);

namespace test_hooks {
// Where the walk is about to look at the folder on disk: opening a folder to list it, or
// reading the metadata of one listed entry.
enum class WalkStep : std::uint8_t { OpenFolder, ReadMetadata };
using WalkStepHook = void (*)(WalkStep step, const std::string& full_path);
// For tests only: called on the listing thread just before each such step with the path it is
// about to look at, so that a test can remove it first. Null (the default) outside tests.
void set_walk_step_hook(WalkStepHook hook);
}  // namespace test_hooks

}  // namespace lirn_gui_lib::engine::snapshot

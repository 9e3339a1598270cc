#include "engine/zip_writer.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>

#include "engine/deflate_pipeline.hpp"
#include "engine/piece_deflate.hpp"

namespace lirn_gui_lib::engine::zip {

namespace {

// 1980-01-01 00:00:00 in MS-DOS form: time 0, date (year - 1980) << 9 | month << 5 | day.
constexpr zip_uint16_t k_dos_time = 0;
constexpr zip_uint16_t k_dos_date = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint32_t k_deflate_level = 6;
constexpr zip_uint32_t k_unix_regular_0644 = (S_IFREG | 0644u) << 16;

std::error_code errno_code(int e) { return {e, std::generic_category()}; }

// The archive file as libzip's read/write source. libzip's own file source writes a temporary
// file and renames it over the target when the archive is closed, which would replace a file
// created meanwhile under that name; writing into the file the caller created exclusively keeps
// the archive where it was claimed.
class FileSink {
 public:
  explicit FileSink(int fd) : m_fd(fd) { zip_error_init(&m_error); }
  ~FileSink() { zip_error_fini(&m_error); }
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  const std::optional<std::error_code>& write_failure() const { return m_write_failure; }

  static zip_int64_t callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    return static_cast<FileSink*>(user)->handle(data, len, cmd);
  }

 private:
  zip_int64_t fail(int zip_code, int sys_code) {
    zip_error_set(&m_error, zip_code, sys_code);
    return -1;
  }

  zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
            ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE,
            ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
            ZIP_SOURCE_REMOVE, ZIP_SOURCE_ACCEPT_EMPTY, -1);
      case ZIP_SOURCE_ACCEPT_EMPTY:
        return 1;  // the new, empty file is an archive with no entries yet
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = 0;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_OPEN:
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_READ:
      case ZIP_SOURCE_TELL:
        return 0;  // the original content is empty
      case ZIP_SOURCE_SEEK: {
        const zip_int64_t at = zip_source_seek_compute_offset(0, 0, data, len, &m_error);
        return at < 0 ? -1 : 0;
      }
      case ZIP_SOURCE_BEGIN_WRITE:
        m_position = 0;
        m_length = 0;
        return 0;
      case ZIP_SOURCE_WRITE: {
        const char* bytes = static_cast<const char*>(data);
        zip_uint64_t done = 0;
        while (done < len) {
          const ssize_t n = ::pwrite(m_fd, bytes + done, len - done, static_cast<off_t>(m_position + done));
          if (n < 0) {
            if (errno == EINTR) {
              continue;
            }
            m_write_failure = errno_code(errno);
            return fail(ZIP_ER_WRITE, errno);
          }
          done += static_cast<zip_uint64_t>(n);
        }
        m_position += len;
        m_length = std::max(m_length, m_position);
        return static_cast<zip_int64_t>(len);
      }
      case ZIP_SOURCE_SEEK_WRITE: {
        const zip_int64_t at = zip_source_seek_compute_offset(m_position, m_length, data, len, &m_error);
        if (at < 0) {
          return -1;
        }
        m_position = static_cast<zip_uint64_t>(at);
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(m_position);
      case ZIP_SOURCE_COMMIT_WRITE:
        if (::ftruncate(m_fd, static_cast<off_t>(m_length)) != 0) {
          m_write_failure = errno_code(errno);
          return fail(ZIP_ER_WRITE, errno);
        }
        return 0;
      case ZIP_SOURCE_ROLLBACK_WRITE:
      case ZIP_SOURCE_REMOVE:
        return 0;  // what was written stays: the file is the caller's
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&m_error, data, len);
      default:
        return fail(ZIP_ER_OPNOTSUPP, 0);
    }
  }

  int m_fd;
  zip_uint64_t m_position = 0;
  zip_uint64_t m_length = 0;
  zip_error_t m_error;
  std::optional<std::error_code> m_write_failure;
};

// The deflater of an archive's streamed entries, one after the other (libzip writes one entry at
// a time), made when the first of them is opened.
struct StreamedPieces {
  std::size_t piece_size;
  unsigned threads;
  std::unique_ptr<PieceDeflater> deflater;
};

// One entry as libzip reads it: data that is already deflated, so libzip copies it as it is. A
// streamed entry is deflated piece by piece on all cores while libzip reads it; its checksum and
// size are known, and reported, once its last piece is out.
class EntrySource {
 public:
  EntrySource(DeflatePipeline& pipeline, std::size_t index, StreamedPieces& pieces)
      : m_pipeline(pipeline), m_index(index), m_pieces(pieces) {
    zip_error_init(&m_error);
  }
  ~EntrySource() { zip_error_fini(&m_error); }
  EntrySource(const EntrySource&) = delete;
  EntrySource& operator=(const EntrySource&) = delete;

  static zip_int64_t callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    return static_cast<EntrySource*>(user)->handle(data, len, cmd);
  }

  const std::optional<LirnError>& read_failure() const { return m_failure; }

 private:
  zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
      case ZIP_SOURCE_STAT: {
        // libzip may ask again after the entry was written and its data released.
        if (!m_stat && !fetch()) {
          return -1;
        }
        *static_cast<zip_stat_t*>(data) = *m_stat;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_OPEN:
        if (m_done || !fetch()) {
          zip_error_set(&m_error, ZIP_ER_READ, 0);
          return -1;  // libzip reads each entry once; a second pass has nothing left
        }
        m_offset = 0;
        if (m_entry->streamed) {
          try {
            if (!m_pieces.deflater) {
              m_pieces.deflater = std::make_unique<PieceDeflater>(m_pieces.piece_size, m_pieces.threads);
            }
          } catch (const std::bad_alloc&) {
            m_failure = LirnError::other("zip write file: out of memory");
            zip_error_set(&m_error, ZIP_ER_MEMORY, 0);
            return -1;
          }
          m_deflater = m_pieces.deflater.get();
          m_deflater->start(m_entry->streamed->read);
        }
        return 0;
      case ZIP_SOURCE_READ: {
        if (m_entry->streamed) {
          return read_streamed(static_cast<char*>(data), static_cast<std::size_t>(len));
        }
        const PageBuffer& bytes = m_entry->data;
        const std::size_t n = std::min<std::size_t>(len, bytes.size() - m_offset);
        std::memcpy(data, bytes.data() + m_offset, n);
        m_offset += n;
        return static_cast<zip_int64_t>(n);
      }
      case ZIP_SOURCE_CLOSE:
        if (m_deflater != nullptr) {
          m_deflater->stop();  // before the reader it uses goes with the entry
          m_deflater = nullptr;
        }
        if (m_entry != nullptr) {
          m_entry = nullptr;
          m_done = true;
          m_pipeline.release(m_index);
        }
        return 0;
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&m_error, data, len);
      default:
        zip_error_set(&m_error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  // Copies the next deflated bytes of a streamed entry; at its end, completes what STAT reports.
  zip_int64_t read_streamed(char* out, std::size_t len) {
    std::size_t given = 0;
    while (given < len && !m_streamed_to_end) {
      if (m_pending.empty()) {
        auto piece = m_deflater->next();
        if (!piece) {
          m_failure = std::move(piece).error();
          zip_error_set(&m_error, ZIP_ER_READ, 0);
          return -1;
        }
        if (piece->empty()) {
          m_streamed_to_end = true;
          m_stat->size = m_deflater->size();
          m_stat->crc = m_deflater->crc();
          m_stat->valid |= ZIP_STAT_CRC;
          break;
        }
        m_pending = *piece;
      }
      const std::size_t n = std::min(len - given, m_pending.size());
      std::memcpy(out + given, m_pending.data(), n);
      m_pending.remove_prefix(n);
      given += n;
    }
    return static_cast<zip_int64_t>(given);
  }

  // Waits for the deflated entry and keeps what STAT reports about it.
  bool fetch() {
    if (m_entry != nullptr) {
      return true;
    }
    m_entry = m_pipeline.wait(m_index);
    if (m_entry == nullptr) {
      zip_error_set(&m_error, ZIP_ER_READ, 0);
      return false;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (m_entry->streamed) {
      // Deflated as libzip reads it: the size its object states (which sets the entry's ZIP64
      // form as for any entry of that size), the checksum once it has all been read.
      st.size = m_entry->streamed->size;
      st.comp_method = ZIP_CM_DEFLATE;
      st.encryption_method = ZIP_EM_NONE;
      st.valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
      m_stat = st;
      return true;
    }
    st.size = m_entry->size;
    st.comp_size = m_entry->data.size();
    st.crc = m_entry->crc;
    st.comp_method = ZIP_CM_DEFLATE;
    st.encryption_method = ZIP_EM_NONE;
    st.valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    m_stat = st;
    return true;
  }

  DeflatePipeline& m_pipeline;
  std::size_t m_index;
  StreamedPieces& m_pieces;
  PieceDeflater* m_deflater = nullptr;  // deflating this streamed entry, while libzip reads it
  std::string_view m_pending;           // deflated bytes not yet copied out
  bool m_streamed_to_end = false;
  std::optional<LirnError> m_failure;  // a streamed entry's read failure
  const Deflated* m_entry = nullptr;
  std::optional<zip_stat_t> m_stat;
  std::size_t m_offset = 0;
  bool m_done = false;
  zip_error_t m_error;
};

struct ArchiveCloser {
  void operator()(zip_t* za) const { zip_discard(za); }
};

// An archive with no entries: libzip leaves such a file empty, which no reader accepts, so its
// one record is written here (end of central directory: signature and eighteen zero bytes).
Status write_empty_archive(int fd) {
  static constexpr char k_end_record[22] = {'P', 'K', 5, 6};
  if (::pwrite(fd, k_end_record, sizeof k_end_record, 0) != static_cast<ssize_t>(sizeof k_end_record) ||
      ::ftruncate(fd, sizeof k_end_record) != 0) {
    return LirnError::other("zip finish: " + os_error_text(errno_code(errno)));
  }
  return {};
}

}  // namespace

Status write_zip_archive(int fd, const std::vector<ZipEntry>& entries, const ContentSource& content,
                         const EntryPlanner& plan, const ArchiveOptions& options) {
  if (entries.empty()) {
    return write_empty_archive(fd);
  }
  // The sink, the pipeline, the pieces' deflater and the entry sources must outlive the archive:
  // libzip calls them until the archive is closed or discarded, so they are declared before it.
  // The deflater goes before the pipeline, whose entries hold the readers it may still be using.
  FileSink sink(fd);
  DeflatePipeline pipeline(entries.size(), content, &plan, PipelineLimits{options.workers, options.bytes_in_flight});
  StreamedPieces pieces{options.piece_size, options.workers, nullptr};
  std::vector<std::unique_ptr<EntrySource>> sources;
  sources.reserve(entries.size());
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* sink_source = zip_source_function_create(&FileSink::callback, &sink, &error);
  if (sink_source == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return LirnError::other("zip start file: " + text);
  }
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(sink_source, ZIP_CREATE, &error));
  if (!archive) {
    zip_source_free(sink_source);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return LirnError::other("zip start file: " + text);
  }
  zip_error_fini(&error);

  zip_t* za = archive.get();
  const auto start_failure = [&] { return LirnError::other(std::string("zip start file: ") + zip_strerror(za)); };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    sources.push_back(std::make_unique<EntrySource>(pipeline, i, pieces));
    zip_source_t* source = zip_source_function(za, &EntrySource::callback, sources.back().get());
    if (source == nullptr) {
      archive.reset();
      return start_failure();
    }
    const zip_int64_t index = zip_file_add(za, entries[i].name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      auto failure = start_failure();
      archive.reset();
      return failure;
    }
    const auto at = static_cast<zip_uint64_t>(index);
    // Every entry comes deflated at level 6 and is copied as it is; the method recorded for it
    // is deflate whatever its source reports.
    if (zip_set_file_compression(za, at, ZIP_CM_DEFLATE, k_deflate_level) != 0 ||
        zip_file_set_dostime(za, at, k_dos_time, k_dos_date, 0) != 0 ||
        zip_file_set_external_attributes(za, at, 0, ZIP_OPSYS_UNIX, k_unix_regular_0644) != 0) {
      auto failure = start_failure();
      archive.reset();
      return failure;
    }
  }
  if (zip_close(za) == 0) {
    (void)archive.release();  // closed and freed by zip_close
    return {};
  }
  std::string text = zip_strerror(za);
  archive.reset();
  if (auto failure = pipeline.failure()) {
    return std::move(*failure);
  }
  for (const auto& source : sources) {
    if (source->read_failure()) {
      return *source->read_failure();
    }
  }
  if (sink.write_failure()) {
    return LirnError::other("zip write file: " + os_error_text(*sink.write_failure()));
  }
  return LirnError::other("zip finish: " + text);
}

}  // namespace lirn_gui_lib::engine::zip

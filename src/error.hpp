// The one error type of the repository engine and the result type that carries it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <optional>
#include <variant>
#include <vector>

namespace lirn_gui_lib {

// A tagged union of the engine's failures. Callers never branch on the kind: they read the
// display text, which is part of the external interface (the page shows it, the log records it).
class LirnError {
 public:
  enum class Kind : std::uint8_t {
    ObjectNotFound,
    AmbiguousPrefix,
    InvalidObject,
    Decompress,
    DeltaBaseMissing,
    DeltaAffix,
    Locked,
    NoCommits,
    NotACommit,
    NotARepository,
    RepositoryExists,
    NoAncestor,
    InvalidAncestorSpec,
    PrefixTooShort,
    Io,
    Walk,
    Other,
  };

  static LirnError object_not_found(std::string id);
  static LirnError ambiguous_prefix(std::string prefix, std::uint64_t matches);
  static LirnError invalid_object(std::string what);
  static LirnError decompress(std::string inflater_text);
  static LirnError delta_base_missing(std::string base_id, const LirnError& inner);
  // The text of delta_base_missing nested once per base id, outermost first, built in one pass
  // (a broken link deep in a long delta chain would otherwise cost time quadratic in its depth).
  static LirnError delta_base_missing_chain(const std::vector<std::string_view>& base_ids,
                                            const LirnError& inner);
  static LirnError delta_affix(std::uint64_t prefix, std::uint64_t suffix, std::uint64_t base_len);
  static LirnError locked(std::string reason);
  static LirnError no_commits();
  static LirnError not_a_commit(std::string spec, std::string type_word);
  static LirnError not_a_repository();
  static LirnError repository_exists();
  static LirnError no_ancestor(std::uint64_t steps);
  static LirnError invalid_ancestor_spec(std::string spec);
  static LirnError prefix_too_short(std::string prefix);
  // An operating-system failure: "{message} (os error {code})".
  static LirnError io(const std::error_code& ec);
  // A platform I/O failure that has no system error code: the text is used as it is.
  static LirnError io_text(std::string text);
  // A failure of the working-folder walker on one path.
  static LirnError walk(const std::filesystem::path& path, const std::error_code& ec);
  static LirnError other(std::string message);
  // Memory ran out while the content of one file (a repository path) was held: Other "not
  // enough memory to read {path}".
  static LirnError out_of_memory_reading(std::string_view path);
  // Memory ran out somewhere in a command, with no file to name: Other "not enough memory to
  // finish {command}".
  static LirnError out_of_memory_in(std::string_view command);

  Kind kind() const { return m_kind; }
  // The display text: the variant's template with its payload filled in.
  const std::string& message() const { return m_message; }
  // The text the template wraps: for Io the platform's own text of the failure ("{message}
  // (os error {code})"), for Walk the walker's; for every other kind the whole display text.
  // A text that names an I/O failure inside its own words inserts this, so that "IO error: "
  // is not repeated inside it.
  std::string_view inner_text() const { return std::string_view(m_message).substr(m_inner_start); }

 private:
  LirnError(Kind kind, std::string message, std::size_t inner_start = 0)
      : m_kind(kind), m_message(std::move(message)), m_inner_start(inner_start) {}

  Kind m_kind;
  std::string m_message;
  std::size_t m_inner_start;
};

// The text an operating-system error shows inside an Io or Walk error: "{message} (os error {code})".
std::string os_error_text(const std::error_code& ec);

// Value or error. g++ 12 has no std::expected; this is the part of it the engine needs.
template <typename T, typename E = LirnError>
class [[nodiscard]] Result {
 public:
  Result(T value) : m_data(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  Result(E error) : m_data(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit on purpose

  bool ok() const { return m_data.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(m_data); }
  const T& value() const& { return std::get<0>(m_data); }
  T&& value() && { return std::get<0>(std::move(m_data)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& { return std::get<1>(m_data); }
  E&& error() && { return std::get<1>(std::move(m_data)); }

 private:
  std::variant<T, E> m_data;
};

struct Unit {};

template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : m_error(std::move(error)), m_failed(true) {}  // NOLINT: implicit on purpose

  bool ok() const { return !m_failed; }
  explicit operator bool() const { return ok(); }
  const E& error() const& { return *m_error; }
  E&& error() && { return std::move(*m_error); }

 private:
  std::optional<E> m_error;
  bool m_failed = false;
};

using Status = Result<void>;

}  // namespace lirn_gui_lib

// Propagates a failure unchanged: `LIRN_TRY(write_object(...));`
#define LIRN_TRY(expr)                              \
  do {                                              \
    auto lirn_try_result_ = (expr);                 \
    if (!lirn_try_result_) {                        \
      return std::move(lirn_try_result_).error();   \
    }                                               \
  } while (false)

#define LIRN_CONCAT_INNER_(a, b) a##b
#define LIRN_CONCAT_(a, b) LIRN_CONCAT_INNER_(a, b)

// Binds the value or propagates the failure: `LIRN_ASSIGN_OR_RETURN(auto id, write_object(...));`
#define LIRN_ASSIGN_OR_RETURN(lhs, expr) \
  LIRN_ASSIGN_OR_RETURN_IMPL_(LIRN_CONCAT_(lirn_result_, __LINE__), lhs, expr)
#define LIRN_ASSIGN_OR_RETURN_IMPL_(tmp, lhs, expr) \
  auto tmp = (expr);                                \
  if (!tmp) {                                       \
    return std::move(tmp).error();                  \
  }                                                 \
  lhs = std::move(tmp).value()

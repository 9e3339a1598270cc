/*
 * Builds each LirnError variant's display text from its template and payload, and records where
 * the wrapped inner text starts for Io and Walk so inner_text can skip the prefix. Every factory
 * goes through the private constructor; all other kinds leave the inner start at 0, so inner_text
 * yields the whole message. The delta-chain builder sizes its text in advance so that nesting many
 * ids costs one allocation.
 */
#include "error.hpp"

namespace lirn_gui_lib {

namespace {
// Base-10 text of a count or length, used by the templates that embed numbers.
std::string decimal(std::uint64_t n) { return std::to_string(n); }
}  // namespace

// An error code with value 2 and message M gives "M (os error 2)"; Io and Walk both embed this
// form.
std::string os_error_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

LirnError LirnError::object_not_found(std::string id) {
  return {Kind::ObjectNotFound, "object not found: " + id};
}
LirnError LirnError::ambiguous_prefix(std::string prefix, std::uint64_t matches) {
  return {Kind::AmbiguousPrefix,
          "ambiguous hash prefix: " + prefix + " (matches " + decimal(matches) + " objects)"};
}
LirnError LirnError::invalid_object(std::string what) {
  return {Kind::InvalidObject, "invalid object format: " + what};
}
LirnError LirnError::decompress(std::string inflater_text) {
  return {Kind::Decompress, "decompress failed: " + inflater_text};
}
LirnError LirnError::delta_base_missing(std::string base_id, const LirnError& inner) {
  return delta_base_missing_chain({base_id}, inner);
}
LirnError LirnError::delta_base_missing_chain(const std::vector<std::string_view>& base_ids,
                                              const LirnError& inner) {
  // An empty chain adds no wrapping: inner is returned with its own kind, not DeltaBaseMissing.
  if (base_ids.empty()) {
    return inner;
  }
  static constexpr std::string_view k_head = "delta base ";
  static constexpr std::string_view k_tail = " not found: ";
  // The exact final length is summed first so the single reserve below covers every append.
  std::size_t size = inner.message().size();
  for (std::string_view id : base_ids) {
    size += k_head.size() + id.size() + k_tail.size();
  }
  std::string text;
  text.reserve(size);
  // Ids {a1, b2} around inner text T give "delta base a1 not found: delta base b2 not found: T",
  // the same text as nesting delta_base_missing twice, outermost id first.
  for (std::string_view id : base_ids) {
    text.append(k_head).append(id).append(k_tail);
  }
  text += inner.message();
  return {Kind::DeltaBaseMissing, std::move(text)};
}
LirnError LirnError::delta_affix(std::uint64_t prefix, std::uint64_t suffix, std::uint64_t base_len) {
  return {Kind::DeltaAffix, "delta affix " + decimal(prefix) + "+" + decimal(suffix) +
                                " exceeds base len " + decimal(base_len)};
}
LirnError LirnError::locked(std::string reason) {
  return {Kind::Locked, "repository is locked: " + reason};
}
LirnError LirnError::no_commits() { return {Kind::NoCommits, "no commits yet"}; }
LirnError LirnError::not_a_commit(std::string spec, std::string type_word) {
  return {Kind::NotACommit, "not a commit: " + spec + " (is " + type_word + ")"};
}
LirnError LirnError::not_a_repository() {
  return {Kind::NotARepository, "not a lirn repository (.lirn/ not found)"};
}
LirnError LirnError::repository_exists() {
  return {Kind::RepositoryExists, "repository already exists (.lirn/ found)"};
}
LirnError LirnError::no_ancestor(std::uint64_t steps) {
  return {Kind::NoAncestor, "no ancestor " + decimal(steps) + " (reached root)"};
}
LirnError LirnError::invalid_ancestor_spec(std::string spec) {
  return {Kind::InvalidAncestorSpec, "invalid ancestor spec: " + spec};
}
LirnError LirnError::prefix_too_short(std::string prefix) {
  return {Kind::PrefixTooShort, "hash prefix too short (need >= 4 chars): " + prefix};
}
namespace {
constexpr std::string_view k_io_head = "IO error: ";
constexpr std::string_view k_walk_head = "walk error: ";
}  // namespace

LirnError LirnError::io(const std::error_code& ec) { return io_text(os_error_text(ec)); }
LirnError LirnError::io_text(std::string text) {
  // The inner start is the prefix length, 10, so inner_text returns exactly the text passed in.
  return {Kind::Io, std::string(k_io_head) + text, k_io_head.size()};
}
LirnError LirnError::walk(const std::filesystem::path& path, const std::error_code& ec) {
  // The inner start skips only "walk error: ", so inner_text keeps the "IO error for operation on
  // {path}: " wording along with the OS text.
  return {Kind::Walk,
          std::string(k_walk_head) + "IO error for operation on " + path.string() + ": " + os_error_text(ec),
          k_walk_head.size()};
}
LirnError LirnError::other(std::string message) { return {Kind::Other, std::move(message)}; }
// Both memory variants are of kind Other; only their text tells them apart.
LirnError LirnError::out_of_memory_reading(std::string_view path) {
  return other("not enough memory to read " + std::string(path));
}
LirnError LirnError::out_of_memory_in(std::string_view command) {
  return other("not enough memory to finish " + std::string(command));
}

}  // namespace lirn_gui_lib

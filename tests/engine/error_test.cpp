/*
 * Pins the exact message of each LirnError constructor, the inner text that a wrapping template
 * inserts, how a chain of missing delta bases nests, and how Result with LIRN_ASSIGN_OR_RETURN
 * passes the first failure upward. Each table compares message() or inner_text() to a literal, so
 * any change in wording, spacing or the "os error" suffix fails here.
 */
#include <gtest/gtest.h>

#include "error.hpp"

namespace lirn_gui_lib {
namespace {

// An error that carries another error, such as delta_base_missing, prints its own text followed by
// the inner error's full message. The io and walk forms end with the platform's text and its
// numeric code in parentheses, and the largest 64-bit ancestor count prints in full.
TEST(LirnError, DisplayTexts) {
  const struct {
    LirnError error;
    const char* text;
  } cases[] = {
      {LirnError::object_not_found("abcd"), "object not found: abcd"},
      {LirnError::ambiguous_prefix("abcd", 3), "ambiguous hash prefix: abcd (matches 3 objects)"},
      {LirnError::invalid_object("no null byte found"), "invalid object format: no null byte found"},
      {LirnError::decompress("corrupt deflate stream"), "decompress failed: corrupt deflate stream"},
      {LirnError::delta_base_missing("b1", LirnError::object_not_found("b1")),
       "delta base b1 not found: object not found: b1"},
      {LirnError::delta_affix(10, 5, 12), "delta affix 10+5 exceeds base len 12"},
      {LirnError::locked("repository is locked by another lirn process. Delete .lirn/lock manually if sure."),
       "repository is locked: repository is locked by another lirn process. Delete .lirn/lock manually if sure."},
      {LirnError::no_commits(), "no commits yet"},
      {LirnError::not_a_commit("HEAD~1", "tree"), "not a commit: HEAD~1 (is tree)"},
      {LirnError::not_a_repository(), "not a lirn repository (.lirn/ not found)"},
      {LirnError::repository_exists(), "repository already exists (.lirn/ found)"},
      {LirnError::no_ancestor(18446744073709551615ULL), "no ancestor 18446744073709551615 (reached root)"},
      {LirnError::invalid_ancestor_spec("~x"), "invalid ancestor spec: ~x"},
      {LirnError::prefix_too_short("abc"), "hash prefix too short (need >= 4 chars): abc"},
      {LirnError::io(std::make_error_code(std::errc::no_such_file_or_directory)),
       "IO error: No such file or directory (os error 2)"},
      {LirnError::walk("/x/y", std::make_error_code(std::errc::permission_denied)),
       "walk error: IO error for operation on /x/y: Permission denied (os error 13)"},
      {LirnError::other("nothing to save, working directory unchanged"),
       "nothing to save, working directory unchanged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.message(), c.text);
  }
}

// What a text naming an I/O failure in its own words inserts: the platform's text alone, so that
// "IO error: " never appears twice in one message.
TEST(LirnError, InnerTextIsWhatTheTemplateWraps) {
  const struct {
    LirnError error;
    const char* inner;
  } cases[] = {
      {LirnError::io(std::make_error_code(std::errc::no_such_file_or_directory)),
       "No such file or directory (os error 2)"},
      {LirnError::io_text("not a regular file: /p/x"), "not a regular file: /p/x"},
      {LirnError::walk("/x/y", std::make_error_code(std::errc::permission_denied)),
       "IO error for operation on /x/y: Permission denied (os error 13)"},
      {LirnError::object_not_found("abcd"), "object not found: abcd"},
      {LirnError::other("nothing to save, working directory unchanged"),
       "nothing to save, working directory unchanged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inner);
    EXPECT_EQ(c.error.inner_text(), c.inner);
    const LirnError copy = c.error;  // the inner text survives a copy
    EXPECT_EQ(copy.inner_text(), c.inner);
  }
}

// A chain of ids gives the same message as nesting one delta_base_missing per id, outermost first,
// and keeps the DeltaBaseMissing kind. An empty chain adds no link, leaving the inner error's
// message alone.
TEST(LirnError, DeltaBaseMissingNestsOncePerLink) {
  const LirnError inner = LirnError::object_not_found("b2");
  const LirnError nested = LirnError::delta_base_missing("b1", LirnError::delta_base_missing("b2", inner));
  const LirnError chain = LirnError::delta_base_missing_chain({"b1", "b2"}, inner);
  EXPECT_EQ(chain.message(), "delta base b1 not found: delta base b2 not found: object not found: b2");
  EXPECT_EQ(chain.message(), nested.message());
  EXPECT_EQ(chain.kind(), LirnError::Kind::DeltaBaseMissing);
  EXPECT_EQ(LirnError::delta_base_missing_chain({}, inner).message(), inner.message());
}

// Fails with "odd" for any odd n, so the test can see which step failed.
Result<int> half(int n) {
  if (n % 2 != 0) {
    return LirnError::other("odd");
  }
  return n / 2;
}

Result<int> quarter(int n) {
  // When a step fails, the macro returns its error from quarter at once, so the second half is
  // never called after the first one fails.
  LIRN_ASSIGN_OR_RETURN(int h, half(n));
  LIRN_ASSIGN_OR_RETURN(int q, half(h));
  return q;
}

// quarter(8) halves to 4 and then 2. quarter(6) halves to 3, the second halving fails, and its
// "odd" comes back unchanged.
TEST(Result, PropagatesTheFirstFailureUnchanged) {
  EXPECT_EQ(*quarter(8), 2);
  auto odd = quarter(6);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().message(), "odd");
}

}  // namespace
}  // namespace lirn_gui_lib

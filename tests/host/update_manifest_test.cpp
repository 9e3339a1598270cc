/*
 * Tests semantic-version parsing and ordering, and the reading of an update manifest.
 * parse_update_manifest takes the JSON text and a platform name. For that platform it returns the
 * version, the notes as body, pub_date as date, and the entry's url and signature. When the
 * manifest breaks a rule, it instead returns a fixed error text naming the field at fault.
 */
#include "update_manifest.hpp"

#include <gtest/gtest.h>

namespace lirn_gui_lib::host {
namespace {

TEST(SemVer, OrdersVersions) {
  const struct {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"0.3.8", "0.3.7", 1},   {"0.3.7", "0.3.7", 0},         {"0.3.10", "0.3.9", 1},
      {"1.0.0", "0.99.99", 1}, {"v0.4.0", "0.3.7", 1},        {"0.3.7-beta.1", "0.3.7", -1},
      {"0.3.7-beta.2", "0.3.7-beta.11", -1},                  {"0.3.7-alpha", "0.3.7-beta", -1},
      {"0.3.7-1", "0.3.7-alpha", -1},                         {"0.3.7-alpha", "0.3.7-alpha.1", -1},
      {"0.3.7+build5", "0.3.7", 0},
  };
  // Each pair is compared both ways, so the sign must flip. The cases show that parts compare as
  // numbers (10 beats 9) and that a leading "v" is allowed. A prerelease sorts before its release,
  // and numeric prerelease parts compare as numbers and below text parts. A shorter prerelease
  // list sorts first, and build metadata after "+" is ignored.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const auto a = parse_semver(c.a);
    const auto b = parse_semver(c.b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(compare_semver(*a, *b), c.expected);
    EXPECT_EQ(compare_semver(*b, *a), -c.expected);
  }
  // Rejected forms: too few or too many parts, a leading zero, letters, an empty prerelease after
  // "-", and an empty part.
  for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "a.b.c", "1.2.3-", "1..3"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_semver(bad).has_value());
  }
  EXPECT_TRUE(is_newer("0.3.8", "0.3.7"));
  EXPECT_FALSE(is_newer("0.3.7", "0.3.7"));
  // A version that does not parse is never newer.
  EXPECT_FALSE(is_newer("garbage", "0.3.7"));
}

TEST(UpdateManifest, ReadsTheOfferForThisPlatform) {
  const auto offer = parse_update_manifest(
      R"({"version":"0.3.8","notes":"Fixes","pub_date":"2025-05-01T12:00:00Z",
          "platforms":{"windows-x86_64":{"url":"https://x/a.exe","signature":"c2ln"},
                       "linux-x86_64":{"url":"https://x/nuvek","signature":"c2ln"}}})",
      "linux-x86_64");
  // Only the requested platform's entry is read; the windows entry has no effect on the result.
  ASSERT_TRUE(offer.ok()) << offer.error();
  EXPECT_EQ(offer->version, "0.3.8");
  EXPECT_EQ(offer->body, "Fixes");
  EXPECT_EQ(offer->date, "2025-05-01T12:00:00Z");
  EXPECT_EQ(offer->url, "https://x/nuvek");
  EXPECT_EQ(offer->signature, "c2ln");

  const auto bare = parse_update_manifest(
      R"({"version":"1.0.0","notes":null,"platforms":{"linux-x86_64":{"url":"https://x/n","signature":"s"}}})",
      "linux-x86_64");
  // A null notes field gives an empty body, and a missing pub_date gives no date.
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->body, "");
  EXPECT_EQ(bare->date, std::nullopt);
}

TEST(UpdateManifest, RefusesBrokenManifestsWithClearTexts) {
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {"not json", "the update manifest is not a JSON object"},
      {"[]", "the update manifest is not a JSON object"},
      {R"({"platforms":{}})", "the update manifest has no text field \"version\""},
      {R"({"version":3,"platforms":{}})", "the update manifest has no text field \"version\""},
      {R"({"version":"next","platforms":{}})",
       "the update manifest's version \"next\" is not a semantic version"},
      {R"({"version":"1.0.0","notes":5,"platforms":{}})",
       "the update manifest's field \"notes\" is not text"},
      {R"({"version":"1.0.0"})", "the update manifest has no object \"platforms\""},
      {R"({"version":"1.0.0","platforms":{"windows-x86_64":{}}})",
       "the update manifest offers no package for linux-x86_64"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://x/n"}}})",
       "the update manifest's entry for linux-x86_64 needs the text fields \"url\" and \"signature\""},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"http://x/n","signature":"s"}}})",
       "the update package address is not https: http://x/n"},
  };
  // Each case breaks one rule. The version must be text and a semantic version, notes must be text
  // when present, and platforms must be an object holding the requested platform. Its entry needs
  // url and signature as text, and the url must use https.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto offer = parse_update_manifest(c.json, "linux-x86_64");
    ASSERT_FALSE(offer.ok());
    EXPECT_EQ(offer.error(), c.error);
  }
}

}  // namespace
}  // namespace lirn_gui_lib::host

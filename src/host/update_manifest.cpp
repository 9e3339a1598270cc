/*
 * Reads semantic versions and the update server's manifest. parse_semver breaks a version text
 * into numbers and a pre-release tag, and compare_semver ranks two parsed versions; is_newer
 * combines the two. parse_update_manifest checks the manifest field by field and gives either the
 * offer for one platform or the first failure's text. The helpers in the anonymous namespace are
 * only used by these functions.
 */
#include "update_manifest.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <vector>

namespace lirn_gui_lib::host {
namespace {

using nlohmann::ordered_json;

// Takes only plain decimal digits. A leading zero is refused unless the text is just "0", so "07"
// fails. from_chars refuses a sign, stray characters and values beyond unsigned long.
std::optional<unsigned long> parse_number(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) {
    return std::nullopt;
  }
  unsigned long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// Always returns at least one part: "" gives {""}, "1..2" gives {"1", "", "2"}. The views point
// into `text`'s storage, so that storage must outlive them.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(sep);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) {
      return parts;
    }
    text.remove_prefix(at + 1);
  }
}

bool is_numeric(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

// Trace for "v1.2.3-beta.1+build.5": the 'v' goes, then "+build.5" is cut off, then "beta.1"
// becomes the pre-release and "1.2.3" is left to split. Build metadata is cut before the dash is
// searched, so "1.2.3+a-b" has no pre-release.
std::optional<SemVer> parse_semver(std::string_view text) {
  if (!text.empty() && text[0] == 'v') {
    text.remove_prefix(1);
  }
  text = text.substr(0, text.find('+'));
  SemVer v;
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.prerelease = std::string(text.substr(dash + 1));
    // A bare trailing dash such as "1.2.3-" is refused instead of being read as a release.
    if (v.prerelease.empty()) {
      return std::nullopt;
    }
    text = text.substr(0, dash);
  }
  const auto parts = split(text, '.');
  if (parts.size() != 3) {
    return std::nullopt;
  }
  const auto major = parse_number(parts[0]);
  const auto minor = parse_number(parts[1]);
  const auto patch = parse_number(parts[2]);
  if (!major || !minor || !patch) {
    return std::nullopt;
  }
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) {
    return a.major < b.major ? -1 : 1;
  }
  if (a.minor != b.minor) {
    return a.minor < b.minor ? -1 : 1;
  }
  if (a.patch != b.patch) {
    return a.patch < b.patch ? -1 : 1;
  }
  // A release ranks above any of its pre-releases.
  if (a.prerelease.empty() || b.prerelease.empty()) {
    // A return of 1 means `a` is the release. For example, 1.0.0 ranks above 1.0.0-rc.1.
    return a.prerelease.empty() == b.prerelease.empty() ? 0 : (a.prerelease.empty() ? 1 : -1);
  }
  const auto pa = split(a.prerelease, '.');
  const auto pb = split(b.prerelease, '.');
  for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
    const bool na = is_numeric(pa[i]);
    const bool nb = is_numeric(pb[i]);
    if (na && nb) {
      // For two all-digit identifiers, the shorter one is the smaller number, so "9" ranks below
      // "10". When the lengths are equal, the text comparison below orders them like numbers.
      if (pa[i].size() != pb[i].size()) {
        return pa[i].size() < pb[i].size() ? -1 : 1;
      }
    } else if (na != nb) {
      return na ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    }
    if (const int c = pa[i].compare(pb[i]); c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
  // When every shared identifier is equal, the tag with fewer identifiers ranks lower, so "alpha"
  // ranks below "alpha.1".
  if (pa.size() == pb.size()) {
    return 0;
  }
  return pa.size() < pb.size() ? -1 : 1;
}

bool is_newer(std::string_view offered, std::string_view running) {
  const auto a = parse_semver(offered);
  const auto b = parse_semver(running);
  // When either text fails to parse, the result is false, whatever the other says.
  return a && b && compare_semver(*a, *b) > 0;
}

Result<UpdateOffer, std::string> parse_update_manifest(std::string_view json_text,
                                                       std::string_view platform) {
  // With exceptions off, malformed JSON yields a discarded value instead of throwing. ordered_json
  // keeps the keys in the order they arrived, which raw_json reproduces.
  const auto doc = ordered_json::parse(json_text.begin(), json_text.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    return std::string("the update manifest is not a JSON object");
  }
  // Returns the member or null without looking at its type, so every caller checks the type
  // itself.
  const auto text_field = [](const ordered_json& obj, const char* key) -> const ordered_json* {
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
  };
  const ordered_json* version = text_field(doc, "version");
  if (version == nullptr || !version->is_string()) {
    return std::string("the update manifest has no text field \"version\"");
  }
  if (!parse_semver(version->get<std::string>())) {
    return "the update manifest's version \"" + version->get<std::string>() +
           "\" is not a semantic version";
  }
  UpdateOffer offer;
  offer.version = version->get<std::string>();
  // Both optional fields are type-checked before either is read. An absent or null field leaves
  // `body` empty and `date` unset.
  for (const char* key : {"notes", "pub_date"}) {
    const ordered_json* v = text_field(doc, key);
    if (v != nullptr && !v->is_null() && !v->is_string()) {
      return std::string("the update manifest's field \"") + key + "\" is not text";
    }
  }
  if (const ordered_json* notes = text_field(doc, "notes"); notes != nullptr && notes->is_string()) {
    offer.body = notes->get<std::string>();
  }
  if (const ordered_json* date = text_field(doc, "pub_date"); date != nullptr && date->is_string()) {
    offer.date = date->get<std::string>();
  }
  const ordered_json* platforms = text_field(doc, "platforms");
  if (platforms == nullptr || !platforms->is_object()) {
    return std::string("the update manifest has no object \"platforms\"");
  }
  const auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object()) {
    return "the update manifest offers no package for " + std::string(platform);
  }
  const ordered_json* url = text_field(*entry, "url");
  const ordered_json* signature = text_field(*entry, "signature");
  if (url == nullptr || !url->is_string() || signature == nullptr || !signature->is_string()) {
    return "the update manifest's entry for " + std::string(platform) +
           " needs the text fields \"url\" and \"signature\"";
  }
  offer.url = url->get<std::string>();
  // The prefix check is case-sensitive and only matches at the start of the address.
  if (offer.url.rfind("https://", 0) != 0) {
    return "the update package address is not https: " + offer.url;
  }
  offer.signature = signature->get<std::string>();
  // The dump is compact. ensure_ascii is off and bytes that are not valid UTF-8 are replaced, so
  // the dump cannot throw.
  offer.raw_json = doc.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  return offer;
}

}  // namespace lirn_gui_lib::host

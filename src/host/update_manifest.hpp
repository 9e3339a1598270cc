// The update server's manifest: which version is offered, and where its signed package is.
// Format (one JSON object):
//   {"version": "0.3.8", "notes": "...", "pub_date": "2025-05-01T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 of .minisig>"},
//                  "linux-x86_64-deb": {"url": "https://.../nuvek_0.3.8_amd64.deb", "signature": "..."}}}
// The "-deb" entry is the signed Debian package, read by a program the package manager installed.
// `notes` and `pub_date` may be absent or null; other keys are ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace lirn_gui_lib::host {

struct SemVer {
  unsigned long major = 0;
  unsigned long minor = 0;
  unsigned long patch = 0;
  std::string prerelease;  // empty for a release
};

// "1.2.3" or "1.2.3-beta.1" (build metadata after '+' ignored; an optional leading 'v').
std::optional<SemVer> parse_semver(std::string_view text);

// Semantic-version precedence: negative, zero or positive like strcmp.
int compare_semver(const SemVer& a, const SemVer& b);

struct UpdateOffer {
  std::string version;
  std::optional<std::string> date;
  std::string body;
  std::string url;
  std::string signature;  // base64 of the signature file, as the manifest carries it
  std::string raw_json;   // the manifest as received, compacted
};

// Reads the manifest for `platform`. Fails with a clear text when the manifest is not JSON, lacks
// a field, has a field of the wrong type, offers no package for this platform, or names a
// package address that is not https.
Result<UpdateOffer, std::string> parse_update_manifest(std::string_view json_text,
                                                       std::string_view platform);

// True when `offer` is newer than `running`; an unreadable version is never newer.
bool is_newer(std::string_view offered, std::string_view running);

}  // namespace lirn_gui_lib::host

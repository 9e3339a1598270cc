// `.lirn/disabled` and `.lirn/messages.json` as damaged or crafted files may hold them. The
// readers never fail; what they read is written back by the writers' own format and read again.
#include <cstdint>
#include <cstdlib>

#include "engine/repo/annotations.hpp"
#include "fuzz/fuzz_support.hpp"

namespace repo = lirn_gui_lib::engine::repo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& root = lirn_fuzz::scratch_repo();
  const std::string_view bytes = lirn_fuzz::as_view(data, size);
  lirn_fuzz::put_file(repo::disabled_path(root), bytes);
  lirn_fuzz::put_file(repo::messages_path(root), bytes);
  const auto disabled = repo::read_disabled_commits(root);
  const auto messages = repo::read_commit_message_overrides(root);

  lirn_fuzz::put_file(repo::disabled_path(root), repo::serialize_disabled_commits(disabled));
  if (repo::read_disabled_commits(root) != disabled) {
    std::abort();
  }
  auto text = repo::serialize_commit_message_overrides(messages);
  if (!text.ok()) {
    std::abort();
  }
  lirn_fuzz::put_file(repo::messages_path(root), *text);
  if (repo::read_commit_message_overrides(root) != messages) {
    std::abort();
  }
  return 0;
}

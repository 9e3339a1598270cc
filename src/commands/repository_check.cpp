/*
 * Refuses with the not-a-repository error when root is empty or repo_exists finds no repository
 * there.
 */
#include "commands/repository_check.hpp"

#include "engine/store/store.hpp"
#include "lib/command_table.hpp"

namespace lirn_gui_lib::commands {

std::optional<lib::Rejection> refuse_without_repository(const std::filesystem::path& root) {
  if (root.empty() || !engine::store::repo_exists(root)) {
    return lib::rejection_of(LirnError::not_a_repository());
  }
  return std::nullopt;
}

}  // namespace lirn_gui_lib::commands

// A ZIP archive of a project's whole repository directory.
#pragma once

#include <filesystem>
#include <string>

#include "error.hpp"

namespace lirn_gui_lib::commands {

// Archives every regular file under root/.lirn except the lock file, named by its path
// relative to root (so every name begins with ".lirn/"), deflated, dated 1980-01-01 00:00:00.
// dest_zip is replaced if it exists and its folders are created; it must be absolute and may not
// lie inside the repository directory, which would archive the archive. Returns the summary
// "{files} files, {size:.1} MB". After a successful backup, appends a "backup_repo" entry whose
// detail holds dest_zip exactly as given. A failure may leave an incomplete archive behind and
// logs nothing. Takes no lock: each file is archived as it is when read.
Result<std::string> backup_repo_impl(const std::filesystem::path& root, const std::string& dest_zip);

}  // namespace lirn_gui_lib::commands

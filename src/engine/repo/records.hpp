// The records the repository operations return. Plain values; their JSON form is in
// records_json.hpp, so the operations themselves never touch JSON.
#pragma once

#include <string>
#include <vector>

namespace lirn_gui_lib::engine::repo {

// The working folder against the current version. Each list is sorted by bytes.
struct StatusResult {
  std::string current_hash;   // CURRENT as read (trimmed); "" when there is no current version
  std::string short_current;  // its first 7 characters
  std::vector<std::string> new_files;
  std::vector<std::string> modified_files;
  std::vector<std::string> deleted_files;
  bool is_clean = true;
  bool operator==(const StatusResult&) const = default;
};

struct InitResult {
  std::string message;
  bool operator==(const InitResult&) const = default;
};

struct SaveResult {
  std::string hash;
  std::string short_hash;
  std::string message;  // the message as stored in the commit
  StatusResult status;
  bool operator==(const SaveResult&) const = default;
};

struct CommitMessageResult {
  std::string hash;     // the version's full id
  std::string message;  // the description as stored (trimmed)
  bool operator==(const CommitMessageResult&) const = default;
};

}  // namespace lirn_gui_lib::engine::repo

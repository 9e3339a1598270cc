#include "engine/repo/records_json.hpp"

namespace lirn_gui_lib::engine::repo {

using nlohmann::ordered_json;

ordered_json to_json(const StatusResult& status) {
  ordered_json out = ordered_json::object();
  out["current_hash"] = status.current_hash;
  out["short_current"] = status.short_current;
  out["new_files"] = status.new_files;
  out["modified_files"] = status.modified_files;
  out["deleted_files"] = status.deleted_files;
  out["is_clean"] = status.is_clean;
  return out;
}

ordered_json to_json(const InitResult& init) {
  ordered_json out = ordered_json::object();
  out["message"] = init.message;
  return out;
}

ordered_json to_json(const SaveResult& save) {
  ordered_json out = ordered_json::object();
  out["hash"] = save.hash;
  out["short_hash"] = save.short_hash;
  out["message"] = save.message;
  out["status"] = to_json(save.status);
  return out;
}

ordered_json to_json(const CommitMessageResult& edit) {
  ordered_json out = ordered_json::object();
  out["hash"] = edit.hash;
  out["message"] = edit.message;
  return out;
}

}  // namespace lirn_gui_lib::engine::repo

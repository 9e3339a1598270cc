/*
 * Turns each repository record into an ordered JSON object through RecordWriter, adding keys in
 * field order so the page sees them in that order. String lists become arrays, and a save nests
 * its status's own object under "status".
 */
#include "engine/repo/records_json.hpp"

#include "engine/repo/record_writer.hpp"

namespace lirn_gui_lib::engine::repo {

using nlohmann::ordered_json;

ordered_json to_json(const StatusResult& status) {
  return RecordWriter()
      .add("current_hash", status.current_hash)
      .add("short_current", status.short_current)
      .add("new_files", status.new_files)
      .add("modified_files", status.modified_files)
      .add("deleted_files", status.deleted_files)
      .add("is_clean", status.is_clean)
      .done();
}

ordered_json to_json(const InitResult& init) { return RecordWriter().add("message", init.message).done(); }

ordered_json to_json(const SaveResult& save) {
  return RecordWriter()
      .add("hash", save.hash)
      .add("short_hash", save.short_hash)
      .add("message", save.message)
      .add("status", to_json(save.status))
      .done();
}

ordered_json to_json(const CommitMessageResult& edit) {
  return RecordWriter().add("hash", edit.hash).add("message", edit.message).done();
}

}  // namespace lirn_gui_lib::engine::repo

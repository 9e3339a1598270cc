// The JSON form of the repository records, as the command layer sends them: compact objects with
// the fields' snake_case names as keys, in field order.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/repo/records.hpp"

namespace lirn_gui_lib::engine::repo {

nlohmann::ordered_json to_json(const StatusResult& status);
nlohmann::ordered_json to_json(const InitResult& init);
nlohmann::ordered_json to_json(const SaveResult& save);
nlohmann::ordered_json to_json(const CommitMessageResult& edit);

}  // namespace lirn_gui_lib::engine::repo

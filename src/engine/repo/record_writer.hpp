// Writing a record as the JSON object the page reads: keys in the order they are added, an absent
// optional value as null (never left out), a list of records as an array of their objects.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace lirn_gui_lib::engine::repo {

class RecordWriter {
 public:
  template <typename T>
  RecordWriter& add(const char* key, const T& value) {
    m_out[key] = value;
    return *this;
  }
  RecordWriter& add(const char* key, nlohmann::ordered_json&& value) {
    m_out[key] = std::move(value);
    return *this;
  }
  template <typename T>
  RecordWriter& add(const char* key, const std::optional<T>& value) {
    m_out[key] = value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
    return *this;
  }
  // Each record through its own to_json, in list order.
  template <typename Record>
  RecordWriter& add_records(const char* key, const std::vector<Record>& records) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Record& record : records) {
      list.push_back(to_json(record));
    }
    m_out[key] = std::move(list);
    return *this;
  }

  nlohmann::ordered_json done() { return std::move(m_out); }

 private:
  nlohmann::ordered_json m_out = nlohmann::ordered_json::object();
};

}  // namespace lirn_gui_lib::engine::repo

// Writing a record as the JSON object the page reads: keys in the order they are added, an absent
// optional value as null (never left out), a list of records as an array of their objects.
#pragma once

#include <optional>
#include <string>
#include <string_view>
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

// Appends `head` to `out` with `pieces` (texts of list items made apart) joined by commas at
// `at` inside it, letting each piece go once copied: a reply of many records is held about once.
inline void append_spliced(std::string& out, std::string_view head, std::size_t at, std::vector<std::string>& pieces) {
  std::size_t room = out.size() + head.size() + pieces.size();
  for (const std::string& piece : pieces) {
    room += piece.size();
  }
  out.reserve(room);
  out.append(head.substr(0, at));
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    if (p > 0) {
      out += ',';
    }
    out += pieces[p];
    std::string().swap(pieces[p]);
  }
  out.append(head.substr(at));
}

}  // namespace lirn_gui_lib::engine::repo

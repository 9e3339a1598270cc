#include "commands/lock_keepalive.hpp"

#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

namespace lirn_gui_lib::commands {

namespace fs = std::filesystem;

namespace {

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return {};
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

LockKeepAlive::LockKeepAlive(fs::path lock_file, std::chrono::milliseconds interval)
    : m_lock_file(std::move(lock_file)), m_interval(interval), m_content(read_whole(m_lock_file)) {
  try {
    m_thread = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread to spare: the run goes on unrefreshed, and still_held() tells it if that mattered.
  }
}

LockKeepAlive::~LockKeepAlive() {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

bool LockKeepAlive::still_held() const {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(m_lock_file, ec))) {
    return false;
  }
  return read_whole(m_lock_file) == m_content;
}

void LockKeepAlive::run() {
  std::unique_lock<std::mutex> guard(m_mutex);
  while (!m_wake.wait_for(guard, m_interval, [this] { return m_stop; })) {
    if (still_held()) {
      std::error_code ec;
      // A failed refresh is dropped: the lock may still be young enough, and still_held() guards
      // the deletions either way.
      fs::last_write_time(m_lock_file, fs::file_time_type::clock::now(), ec);
    }
  }
}

}  // namespace lirn_gui_lib::commands

// Puts a stand-in for the desktop opener first on PATH for one test; it records its arguments.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/scoped_env.hpp"
#include "support/temp_project.hpp"

namespace lirn_test {

class FakeOpener {
 public:
  FakeOpener() {
    m_folder.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$FAKE_OPENER_RECORD.tmp\"\n"
                                   "mv \"$FAKE_OPENER_RECORD.tmp\" \"$FAKE_OPENER_RECORD\"\n");
    ::chmod((m_folder.root() / "bin/xdg-open").c_str(), 0755);
    const char* path = std::getenv("PATH");
    m_env.set("PATH", (m_folder.root() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
    m_env.set("FAKE_OPENER_RECORD", record_path().string());
  }
  std::filesystem::path record_path() const { return m_folder.root() / "record"; }

  // The arguments of the first start, one per line; empty if none came within a few seconds.
  std::string wait_for_arguments() const {
    for (int i = 0; i < 500 && !std::filesystem::exists(record_path()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::filesystem::exists(record_path()) ? read_file(record_path()) : std::string();
  }

 private:
  TempProject m_folder;
  ScopedEnv m_env;
};

}  // namespace lirn_test

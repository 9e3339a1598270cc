/*
 * Rebuilds a fixed example repository inside the settings folder. create_example_project_impl
 * removes any earlier example folder after checking its name and location, creates it again,
 * initialises a repository and writes an ignore file. For each of four versions in turn, it writes
 * that version's two files and then saves a version with its message. write_file_in_place and
 * write_example_file do the file writes, and every failure comes back as error text.
 */
#include "commands/example_project.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <system_error>

#include "engine/fd.hpp"
#include "engine/workdir/ignore.hpp"
#include "engine/repo/init.hpp"
#include "engine/repo/save.hpp"
#include "settings.hpp"

namespace lirn_gui_lib::commands {

namespace fs = std::filesystem;

namespace {

// Written into the repository before the first save, so the patterns apply from the first version
// on.
constexpr std::string_view k_ignore_text =
    "node_modules/\n"
    "dist/\n"
    "build/\n"
    "target/\n"
    ".cache/\n"
    ".tmp/\n"
    "*.log\n"
    ".DS_Store\n"
    "Thumbs.db\n";

constexpr std::string_view k_readme =
    "# NUVEK Example Project\n"
    "\n"
    "这是一个每次都会重置的本地例程项目，用来体验版本树、差异对比、回溯和禁用。\n"
    "\n"
    "你可以放心操作；再次打开例程项目时，它会恢复到初始状态。\n";

constexpr std::string_view k_app_first =
    "NUVEK Example\n"
    "\n"
    "状态：初始草稿\n"
    "功能：打开项目\n"
    "主题：默认\n";

constexpr std::string_view k_app_second =
    "NUVEK Example\n"
    "\n"
    "状态：加入欢迎文案\n"
    "功能：打开项目 / 保存快照\n"
    "主题：默认\n";

constexpr std::string_view k_notes =
    "# 操作建议\n"
    "\n"
    "1. 右键一个旧版本，选择“选择以进行比较”。\n"
    "2. 再右键另一个版本，选择“与已选择项目进行比较”。\n"
    "3. 试试回溯到旧版本，再重新打开例程项目恢复初始状态。\n";

constexpr std::string_view k_app_third =
    "NUVEK Example\n"
    "\n"
    "状态：加入欢迎文案\n"
    "功能：打开项目 / 保存快照 / 差异对比\n"
    "主题：绿色\n";

constexpr std::string_view k_theme =
    "accent=green\n"
    "mode=dark\n";

constexpr std::string_view k_app_fourth =
    "NUVEK Example\n"
    "\n"
    "状态：完整例程\n"
    "功能：打开项目 / 保存快照 / 差异对比 / 回溯版本\n"
    "主题：绿色\n";

constexpr std::string_view k_release =
    "# 例程版本\n"
    "\n"
    "这是例程项目的初始终点。当前工作区是干净的，适合用户先看版本树，再自由尝试右键菜单。\n";
struct ExampleFile {
  std::string_view path;
  std::string_view content;
};

struct ExampleVersion {
  std::array<ExampleFile, 2> files;  // written in this order before the save
  std::string_view message;
};

// src/app.txt gets new content in every version, beside one other file, so each save after the
// first changes that file and adds one more.
constexpr std::array<ExampleVersion, 4> k_versions{{
    {{{{"README.md", k_readme}, {"src/app.txt", k_app_first}}}, "初始化例程项目"},
    {{{{"src/app.txt", k_app_second}, {"docs/notes.md", k_notes}}}, "加入欢迎文案"},
    {{{{"src/app.txt", k_app_third}, {"config/theme.txt", k_theme}}}, "加入主题配置"},
    {{{{"src/app.txt", k_app_fourth}, {"docs/release.md", k_release}}}, "完善例程说明"},
}};

// Must be called right after the failing call, before anything else can change errno.
std::string errno_text() { return os_error_text(std::error_code(errno, std::generic_category())); }

// Component-wise: "/a/bc" does not lie inside "/a/b".
bool lies_inside(const fs::path& path, const fs::path& folder) {
  const fs::path p = path.lexically_normal();
  const fs::path f = folder.lexically_normal();
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
    if (fi->empty()) {
      continue;  // the empty last component of a folder written with a trailing separator
    }
    if (pi == p.end() || *pi != *fi) {
      return false;
    }
  }
  return pi != p.end();
}

}  // namespace

fs::path example_project_dir() { return settings::settings_dir() / k_example_folder_name; }

Result<void, std::string> write_file_in_place(const fs::path& path, std::string_view content) {
  // O_TRUNC writes over an existing file in place, with no temporary file, and a new file gets
  // mode 0644.
  engine::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.valid()) {
    return errno_text();
  }
  while (!content.empty()) {
    // A write may take fewer bytes than asked for, so the loop drops what was written and goes on;
    // a call interrupted by a signal is retried.
    const ssize_t n = ::write(fd.get(), content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno_text();
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  // A failing close is reported too, since a write error may show only there.
  if (fd.close_checked() != 0) {
    return errno_text();
  }
  return {};
}

Result<void, std::string> write_example_file(const fs::path& folder, std::string_view rel,
                                             std::string_view content) {
  const fs::path file = folder / fs::path(std::string(rel));
  std::error_code ec;
  // Parent folders are created on demand: "docs/notes.md" creates "docs" first.
  fs::create_directories(file.parent_path(), ec);
  if (ec) {
    return os_error_text(ec);
  }
  return write_file_in_place(file, content);
}

Result<fs::path, std::string> create_example_project_impl() {
  // Two rebuilds at once would remove each other's half-built folder; within this program they
  // run one after the other instead.
  static std::mutex building;
  const std::lock_guard<std::mutex> one_at_a_time(building);
  const fs::path user_folder = settings::settings_dir();
  const fs::path folder = example_project_dir();
  std::error_code ec;
  // symlink_status sees a link as itself. When the status query fails, nothing is removed and the
  // creation below reports any problem.
  if (fs::symlink_status(folder, ec).type() != fs::file_type::not_found && !ec) {
    // Removal goes ahead only for a path whose last component is the example folder name and which
    // lies inside the settings folder.
    if (folder.filename() != k_example_folder_name || !lies_inside(folder, user_folder)) {
      return "refusing to recreate unexpected example path: " + folder.string();
    }
    // A link in its place is removed itself; what it points to is never touched.
    fs::remove_all(folder, ec);
    if (ec) {
      return os_error_text(ec);
    }
  }
  fs::create_directories(folder, ec);
  if (ec) {
    return os_error_text(ec);
  }
  // The repository must exist before the ignore file and the versions are written into it.
  if (auto init = engine::repo::cmd_init(folder); !init) {
    return init.error().message();
  }
  if (auto ignore = engine::ignore::write_ignore_file(folder, k_ignore_text); !ignore) {
    return ignore.error().message();
  }
  // Each version's files are written in order, then saved as one version, so four saves happen in
  // order.
  for (const ExampleVersion& version : k_versions) {
    for (const ExampleFile& file : version.files) {
      if (auto written = write_example_file(folder, file.path, file.content); !written) {
        return written.error();
      }
    }
    if (auto saved = engine::repo::cmd_save(folder, version.message); !saved) {
      return saved.error().message();
    }
  }
  return folder;
}

}  // namespace lirn_gui_lib::commands

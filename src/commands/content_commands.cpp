// Version contents and diffs: lirn_diff, the two single-file diffs, lirn_read_file,
// lirn_commit_changes and lirn_export_version.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/diff_result.hpp"
#include "commands/handlers.hpp"
#include "commands/repository_check.hpp"
#include "engine/content_text.hpp"
#include "engine/parallel.hpp"
#include "engine/repo/export.hpp"
#include "engine/repo/file_diff.hpp"
#include "engine/repo/lookup.hpp"

namespace lirn_gui_lib::commands {

CommandResult handle_lirn_diff(ArgReader& args) { return answer_lirn_diff(args, engine::repo::DiffBudget{}); }

CommandResult answer_lirn_diff(ArgReader& args, const engine::repo::DiffBudget& budget) {
  return answer_lirn_diff(args, budget, RecordLimits{});
}

namespace {

// Runs work(i) for every i below n on all cores: this command runs on the thread the window
// waits for. An exception thrown is rethrown here, for the dispatcher to reject the call.
template <typename Work>
void on_all_cores(std::size_t n, Work work) {
  engine::parallel_for(n, [&](std::size_t i) {
    work(i);
    return true;
  });
}

}  // namespace

CommandResult answer_lirn_diff(ArgReader& args, const engine::repo::DiffBudget& budget, const RecordLimits& limits) {
  const auto root = args.path();
  const auto hash_a = args.text("hashA");
  const auto hash_b = args.text("hashB");
  auto paths = args.optional_text_list("paths");
  if (!args.ok()) {
    return args.rejection();
  }
  if (auto refused = refuse_without_repository(root)) {
    return *refused;
  }
  const bool listing = !paths;
  // A text file past the size of a whole record is listed unloaded whatever the budget, and so is
  // a binary one, which would travel as a summary the page asks for when it shows the file: such
  // files are not read for a listing, nor let take the budget of the smaller files after them.
  engine::repo::DiffBudget within = budget;
  within.file_bytes = std::min(within.file_bytes, limits.full_record_max_bytes);
  auto files = engine::repo::cmd_diff(root, hash_a, hash_b,
                                      engine::repo::DiffOptions{within, std::move(paths), limits.binary});
  if (!files) {
    return lib::rejection_of(files.error());
  }
  // Each file's line diff and text are made on its own. Each text is what the file's record
  // gives inside the array.
  std::vector<std::string> texts(files->size());
  if (listing) {
    std::vector<DiffFileResult> records(files->size());
    on_all_cores(files->size(), [&](std::size_t i) { records[i] = listing_record(std::move((*files)[i]), limits); });
    cap_listing_rows(records, limits);
    on_all_cores(records.size(), [&](std::size_t i) {
      texts[i] = to_json_text(records[i]);
      records[i] = DiffFileResult{};
    });
  } else if (files->size() == 1) {
    // One file, as the page asks for one: its text is made in place in the reply.
    std::string out = "[";
    append_json_text(out, to_diff_file_result(std::move(files->front()), limits));
    out += ']';
    return lib::verbatim(std::move(out));
  } else {
    on_all_cores(files->size(), [&](std::size_t i) {
      texts[i] = to_json_text(to_diff_file_result(std::move((*files)[i]), limits));
    });
  }
  std::size_t size = 2;
  for (const std::string& text : texts) {
    size += text.size() + 1;
  }
  std::string out;
  out.reserve(size);
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) {
      out += ',';
    }
    out += texts[i];
    std::string().swap(texts[i]);
  }
  out += ']';
  return lib::verbatim(std::move(out));
}

CommandResult handle_lirn_working_file_diff(ArgReader& args) {
  const auto root = args.path();
  const auto file_path = args.text("filePath");
  if (!args.ok()) {
    return args.rejection();
  }
  if (auto refused = refuse_without_repository(root)) {
    return *refused;
  }
  auto file = engine::repo::cmd_working_file_diff(root, file_path, RecordLimits{}.binary);
  if (!file) {
    return lib::rejection_of(file.error());
  }
  return lib::verbatim(to_json_text(to_diff_file_result(std::move(file).value())));
}

CommandResult handle_lirn_commit_file_diff(ArgReader& args) {
  const auto root = args.path();
  const auto hash = args.text("hash");
  const auto file_path = args.text("filePath");
  if (!args.ok()) {
    return args.rejection();
  }
  if (auto refused = refuse_without_repository(root)) {
    return *refused;
  }
  auto file = engine::repo::cmd_commit_file_diff(root, hash, file_path, RecordLimits{}.binary);
  if (!file) {
    return lib::rejection_of(file.error());
  }
  return lib::verbatim(to_json_text(to_diff_file_result(std::move(file).value())));
}

namespace {

// The two look-ups of a version by id: reads `path` and `hash`, runs lookup on them and hands
// its value to reply; a failure of either step is the rejection.
template <typename Lookup, typename Reply>
CommandResult answer_version_lookup(ArgReader& args, Lookup lookup, Reply reply) {
  const auto root = args.path();
  const auto hash = args.text("hash");
  if (!args.ok()) {
    return args.rejection();
  }
  // The empty path is a folder that does not exist; looking objects up below it would read the
  // store of whatever folder the program runs in.
  if (root.empty()) {
    return lib::rejection_of(LirnError::not_a_repository());
  }
  auto found = lookup(root, hash);
  if (!found) {
    return lib::rejection_of(found.error());
  }
  return reply(std::move(found).value());
}

}  // namespace

CommandResult handle_lirn_read_file(ArgReader& args) {
  return answer_version_lookup(args, engine::repo::cmd_read_file, [](std::string content) -> CommandResult {
    if (auto bad = engine::find_utf8_error(content)) {
      return lib::Rejection{engine::describe_utf8_error(*bad)};
    }
    return lib::Json(std::move(content));
  });
}

CommandResult handle_lirn_commit_changes(ArgReader& args) {
  return answer_version_lookup(args, engine::repo::cmd_commit_changes,
                               [](const std::vector<engine::TreeDiffEntry>& changes) -> CommandResult {
                                 lib::Json out = lib::Json::array();
                                 for (const engine::TreeDiffEntry& entry : changes) {
                                   out.push_back(to_json(entry));
                                 }
                                 return out;
                               });
}

CommandResult handle_lirn_export_version(ArgReader& args) {
  const auto root = args.path();
  const auto hash = args.text("hash");
  const auto dest_dir = args.text("destDir");
  const auto label = args.text("label");
  if (!args.ok()) {
    return args.rejection();
  }
  if (auto refused = refuse_without_repository(root)) {
    return *refused;
  }
  // A relative folder (the empty text included) would put the archive wherever the program
  // happens to run; the page always sends the absolute folder the user picked.
  if (!std::filesystem::path(dest_dir).is_absolute()) {
    return lib::Rejection{"export folder must be an absolute path: " + dest_dir};
  }
  auto archive = engine::repo::cmd_export_version(root, hash, dest_dir, label);
  if (!archive) {
    return lib::rejection_of(archive.error());
  }
  return lib::Json(std::move(archive).value());
}

}  // namespace lirn_gui_lib::commands

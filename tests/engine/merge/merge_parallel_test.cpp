// A merge planned and previewed on all cores makes exactly what it makes one file after another:
// the same records in the same order, on random projects.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/merge/merge_plan.hpp"
#include "engine/parallel.hpp"
#include "engine/repo/merge.hpp"
#include "engine/store/store.hpp"
#include "engine/repo/merge_preview.hpp"
#include "engine/repo/merge_records_json.hpp"
#include "merge_test_util.hpp"

namespace {

namespace engine = lirn_gui_lib::engine;
namespace merge = lirn_gui_lib::engine::merge;
namespace repo = lirn_gui_lib::engine::repo;
using merge_test::Files;
using merge_test::MergeRepo;

std::string lines_of(std::mt19937& rng, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out += "line " + std::to_string(i) + " " + std::to_string(rng() % 1000) + "\n";
  }
  return out;
}

std::string with_line(std::string text, std::size_t line, const std::string& replacement) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < line; ++i) {
    at = text.find('\n', at) + 1;
  }
  const std::size_t end = text.find('\n', at) + 1;
  return text.replace(at, end - at, replacement);
}

// A path of up to three folders from a small set of names, so folders nest, are shared between
// the lines, and now and then a file on one line stands where a folder is on the other.
std::string random_path(std::mt19937& rng) {
  static const char* const k_names[] = {"a", "b", "c", "src", "doc", "x.y"};
  std::string path;
  const std::size_t depth = rng() % 4;
  for (std::size_t i = 0; i < depth; ++i) {
    path += std::string(k_names[rng() % 6]) + "/";
  }
  return path + "f" + std::to_string(rng() % 40) + (rng() % 5 == 0 ? "" : ".txt");
}

struct Project {
  Files base, ours, theirs;
};

// A base of a few hundred files; each line changes, deletes and adds some, and changes some of
// the same files on the same lines or apart (conflicts and clean merges); a few are binary.
Project random_project(unsigned seed) {
  std::mt19937 rng(seed);
  Project p;
  for (int i = 0; i < 300; ++i) {
    p.base[random_path(rng)] = rng() % 20 == 0 ? std::string("\xff\x01 binary ") + std::to_string(i) : lines_of(rng, 12);
  }
  p.ours = p.base;
  p.theirs = p.base;
  for (const auto& [path, text] : p.base) {
    const unsigned roll = rng() % 12;
    const bool textual = text.find('\xff') == std::string::npos;
    if (roll == 0) {
      p.ours.erase(path);
    } else if (roll == 1) {
      p.theirs.erase(path);
    } else if (roll <= 3 && textual) {
      p.ours[path] = with_line(text, rng() % 12, "ours\n");
    } else if (roll <= 5 && textual) {
      p.theirs[path] = with_line(text, rng() % 12, "theirs\n");
    } else if (roll <= 7 && textual) {
      const std::size_t line = rng() % 12;
      p.ours[path] = with_line(text, line, "ours on both\n");
      p.theirs[path] = with_line(text, roll == 6 ? line : (line + 6) % 12, "theirs on both\n");
    } else if (roll == 8) {
      p.ours[path] = std::string("\xff ours ") + path;
      p.theirs[path] = std::string("\xff theirs ") + path;
    }
  }
  for (int i = 0; i < 20; ++i) {
    p.ours[random_path(rng)] = lines_of(rng, 3);
    p.theirs[random_path(rng)] = lines_of(rng, 3);
  }
  return p;
}

// A plan as text: every file's path, status, conflicts, ids and merged bytes, in order.
std::string plan_text(const lirn_gui_lib::Result<merge::MergePlan>& plan) {
  if (!plan) {
    return "refused: " + plan.error().message();
  }
  std::string out;
  for (const merge::PlannedFile& file : plan->files) {
    out += file.path + " " + std::string(merge::status_word(file.status)) + " " + std::to_string(file.conflicts) +
           " " + file.base_id.value_or("-") + " " + file.ours_id.value_or("-") + " " +
           file.theirs_id.value_or("-") + " " + std::to_string(static_cast<int>(file.merged)) + " " +
           std::to_string(file.merged_bytes.size()) + ":" + file.merged_bytes + "\n";
  }
  for (const merge::UnchangedFolder& folder : plan->unchanged_folders) {
    out += "unchanged " + folder.path + " " + folder.tree + "\n";
  }
  return out;
}

std::string preview_text(const lirn_gui_lib::Result<repo::MergePreview>& preview) {
  return preview ? repo::to_json(*preview).dump() : "refused: " + preview.error().message();
}

TEST(MergeOnAllCores, RandomProjectsPlanAndPreviewAsOneFileAfterAnother) {
  repo::MergePreviewLimits small = repo::k_bounded_preview_limits;
  small.budget->content_max_bytes = 2'000;
  small.budget->reply_max_bytes = 6'000;
  const repo::MergePreviewLimits limits[] = {{}, repo::k_bounded_preview_limits, small};
  std::size_t refused = 0;
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Project p = random_project(seed);
    MergeRepo repo;
    const std::string base = repo.commit(p.base, {});
    const std::string target = repo.commit(p.ours, {base});
    const std::string source = repo.commit(p.theirs, {base});
    const auto made = [&](unsigned width) {
      const engine::ParallelWidth cores(width);
      std::vector<std::string> out;
      out.push_back(plan_text(merge::plan_merge(repo.root(), source, target, engine::snapshot::EntryNames::Checked)));
      out.push_back(plan_text(merge::plan_merge(repo.root(), source, target, engine::snapshot::EntryNames::AsStored,
                                                merge::PlanFor::Preview)));
      for (const repo::MergePreviewLimits& limit : limits) {
        out.push_back(preview_text(repo::build_merge_preview(repo.root(), source, target, limit)));
      }
      return out;
    };
    const std::vector<std::string> sequential = made(1);
    const std::vector<std::string> parallel = made(8);
    ASSERT_EQ(sequential.size(), parallel.size());
    for (std::size_t i = 0; i < sequential.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(parallel[i], sequential[i]);
    }
    refused += sequential[0].starts_with("refused") ? 1 : 0;
    if (sequential[0].starts_with("refused")) {
      continue;
    }
    // The preview's plan is the merge's without the files both lines hold alike.
    auto whole = merge::plan_merge(repo.root(), source, target, engine::snapshot::EntryNames::AsStored);
    auto shown = merge::plan_merge(repo.root(), source, target, engine::snapshot::EntryNames::AsStored,
                                   merge::PlanFor::Preview);
    ASSERT_TRUE(whole.ok() && shown.ok());
    std::string expected;
    std::string got;
    for (const merge::PlannedFile& file : whole->files) {
      if (file.status != merge::MergeFileStatus::Unchanged) {
        expected += file.path + " " + std::string(merge::status_word(file.status)) + "\n";
      }
    }
    for (const merge::PlannedFile& file : shown->files) {
      got += file.path + " " + std::string(merge::status_word(file.status)) + "\n";
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(shown->auto_merged_count, whole->auto_merged_count);
    EXPECT_EQ(shown->conflict_count, whole->conflict_count);
  }
  // The projects mean to hold merges of every kind, and a few refusals.
  EXPECT_LT(refused, 8U);
}

// Every file of the working folder but the store's, path -> bytes.
Files folder_files(const std::filesystem::path& root) {
  Files out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string rel = std::filesystem::relative(entry.path(), root).generic_string();
    if (entry.is_regular_file() && !rel.starts_with(".lirn")) {
      out[rel] = lirn_test::read_file(entry.path());
    }
  }
  return out;
}

// The merge itself, "ours" on every conflict: the same version's tree stored and the same files
// written, made on all cores or one file after another.
TEST(MergeOnAllCores, RandomProjectsMergeAsOneFileAfterAnother) {
  std::size_t merged = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Project p = random_project(seed);
    const auto merge_with = [&](unsigned width) {
      MergeRepo repo;
      const std::string base = repo.commit(p.base, {});
      const std::string target = repo.commit(p.ours, {base});
      const std::string source = repo.commit(p.theirs, {base});
      repo.write_files(p.ours);
      repo.set_current(target);
      std::vector<repo::MergeResolution> resolutions;
      if (auto plan = merge::plan_merge(repo.root(), source, target, engine::snapshot::EntryNames::Checked)) {
        for (const merge::PlannedFile& file : plan->files) {
          if (file.status == merge::MergeFileStatus::Conflict) {
            repo::MergeResolution ours;
            ours.path = file.path;
            ours.choice = repo::ResolutionChoice::Ours;
            resolutions.push_back(std::move(ours));
          }
        }
      }
      const engine::ParallelWidth cores(width);
      auto result = repo::cmd_merge(repo.root(), source, target, resolutions, "m");
      if (!result) {
        return std::make_pair("refused: " + result.error().message(), Files{});
      }
      auto commit = engine::store::read_object(repo.root(), result->hash);
      auto data = engine::object::parse_commit(commit->second);
      return std::make_pair(data->tree, folder_files(repo.root()));
    };
    const auto sequential = merge_with(1);
    const auto parallel = merge_with(8);
    EXPECT_EQ(parallel.first, sequential.first);
    EXPECT_TRUE(parallel.second == sequential.second);
    merged += sequential.first.starts_with("refused") ? 0 : 1;
  }
  EXPECT_GT(merged, 0U);
}

}  // namespace

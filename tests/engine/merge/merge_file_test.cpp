// The preview within its budget, and the one file or the few blocks the page asks for afterwards.
#include "engine/repo/merge_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/repo/merge_preview.hpp"
#include "engine/repo/merge_records_json.hpp"
#include "merge_test_util.hpp"

namespace {

namespace repo = lirn_gui_lib::engine::repo;
using merge_test::Files;
using merge_test::MergeRepo;
using repo::MergeFilePreview;
using repo::MergePreview;

std::string numbered_lines(const std::string& tag, int count) {
  std::string out;
  for (int i = 1; i <= count; ++i) {
    out += tag + " line " + std::to_string(i) + "\n";
  }
  return out;
}

std::string with_line(std::string text, int line, const std::string& replacement) {
  std::size_t at = 0;
  for (int i = 1; i < line; ++i) {
    at = text.find('\n', at) + 1;
  }
  const std::size_t end = text.find('\n', at) + 1;
  return text.replace(at, end - at, replacement);
}

std::size_t content_bytes(const MergeFilePreview& file) {
  std::size_t bytes = 0;
  for (const auto* content : {&file.base_content, &file.ours_content, &file.theirs_content, &file.merged_content,
                              &file.base_content_base64, &file.ours_content_base64, &file.theirs_content_base64,
                              &file.merged_content_base64}) {
    bytes += content->value_or("").size();
  }
  if (file.regions) {
    for (const auto& region : file.regions->carried) {
      bytes += region.base.text.size() + region.ours.text.size() + region.theirs.text.size();
    }
  }
  return bytes;
}

// One merge with a file of every kind the page fetches: small conflicts (each changed on its
// first line on both lines and apart on both), a file deleted on one line and changed on the
// other (small and past the cut size), a large text conflict with its regions, a binary
// conflict, files without conflict and one the same on both lines.
class MergeFiles : public ::testing::Test {
 protected:
  MergeRepo repo;
  std::string base, target, source;
  Files b, o, t;

  void SetUp() override {
    const std::string body = numbered_lines("b", 30);
    const std::string big = numbered_lines("big", 40'000);  // about 560 KB a side: cut
    b = {{"c0.py", body}, {"c1.py", body}, {"c2.py", body}, {"c3.py", body}, {"d_small.txt", body},
               {"d_big.txt", big}, {"e_big.txt", big}, {"f.bin", "\xff base"}, {"g_auto.txt", body},
               {"h_same.txt", "same\n"}, {"i_theirs.txt", "t\n"}, {"pkg/sub/n.py", body}, {"pkg/x", "x\n"}};
    o = b;
    t = b;
    for (const char* name : {"c0.py", "c1.py", "c2.py", "c3.py"}) {
      o[name] = with_line(with_line(body, 1, "ours first\n"), 10, "ours apart\n");
      t[name] = with_line(with_line(body, 1, "theirs first\n"), 20, "theirs apart\n");
    }
    o.erase("d_small.txt");
    t["d_small.txt"] = with_line(with_line(body, 3, "x\n"), 25, "y\n");
    t.erase("d_big.txt");
    o["d_big.txt"] = with_line(big, 39'000, "late change\n");
    o["e_big.txt"] = with_line(with_line(big, 100, "ours\n"), 30'000, "ours late\n");
    t["e_big.txt"] = with_line(with_line(big, 100, "theirs\n"), 30'000, "theirs late\n");
    o["f.bin"] = "\xff ours";
    t["f.bin"] = "\xff theirs";
    o["g_auto.txt"] = with_line(body, 2, "ours\n");
    t["g_auto.txt"] = with_line(body, 28, "theirs\n");
    t["i_theirs.txt"] = "changed\n";
    o["pkg/sub/n.py"] = with_line(body, 7, "ours\n");
    t["pkg/sub/n.py"] = with_line(body, 7, "theirs\n");
    t.erase("pkg/x");
    t["pkg/x/y"] = "a folder where a file was\n";
    base = repo.commit(b, {});
    target = repo.commit(o, {base});
    source = repo.commit(t, {base});
    repo.set_current(target);
  }

  MergePreview unbounded() {
    auto preview = repo::build_merge_preview(repo.root(), source, target);
    EXPECT_TRUE(preview.ok()) << preview.error().message();
    return preview.ok() ? *preview : MergePreview{};
  }
};

TEST_F(MergeFiles, AFetchedFileIsItsRecordInTheUnboundedPreview) {
  const MergePreview preview = unbounded();
  ASSERT_EQ(preview.files.size(), 13U);
  // The kinds the fixture means to hold, so that the comparison covers each.
  const auto& d_big = preview.files.at(4);
  ASSERT_EQ(d_big.path, "d_big.txt");
  EXPECT_TRUE(d_big.cut && d_big.regions && d_big.deleted_on_one_line);
  const auto& e_big = preview.files.at(6);
  EXPECT_TRUE(e_big.cut && e_big.regions && e_big.blocks);
  for (const MergeFilePreview& expected : preview.files) {
    SCOPED_TRACE(expected.path);
    auto fetched = repo::cmd_merge_file(repo.root(), source, "HEAD", expected.path);
    ASSERT_TRUE(fetched.ok()) << fetched.error().message();
    EXPECT_EQ(*fetched, expected);
    EXPECT_TRUE(fetched->loaded);
    EXPECT_EQ(repo::to_json(*fetched).dump(), repo::to_json(expected).dump());
  }
}

// The changed side's groups of changed lines against the base, whole and cut alike.
// A crossed history: the two lowest common ancestors changed the file apart, so its base is made
// from both; fetched alone, the file is planned against the same made base.
TEST(MergeFile, AFileOverAMadeBaseIsItsRecordInThePreview) {
  MergeRepo repo;
  const std::string body = numbered_lines("r", 20);
  const std::string root = repo.commit({{"f.txt", body}, {"g.txt", "g\n"}}, {});
  const std::string a1 = repo.commit({{"f.txt", with_line(body, 2, "a1\n")}, {"g.txt", "g\n"}}, {root});
  const std::string b1 = repo.commit({{"f.txt", with_line(body, 18, "b1\n")}, {"g.txt", "g\n"}}, {root});
  const std::string both = with_line(with_line(body, 2, "a1\n"), 18, "b1\n");
  const std::string a2 = repo.commit({{"f.txt", both}, {"g.txt", "g\n"}}, {a1, b1});
  const std::string b2 = repo.commit({{"f.txt", both}, {"g.txt", "g\n"}}, {b1, a1});
  const std::string target = repo.commit({{"f.txt", with_line(both, 10, "ours\n")}, {"g.txt", "o\n"}}, {a2});
  const std::string source = repo.commit({{"f.txt", with_line(both, 10, "theirs\n")}, {"g.txt", "g\n"}}, {b2});
  auto preview = repo::build_merge_preview(repo.root(), source, target);
  ASSERT_TRUE(preview.ok()) << preview.error().message();
  ASSERT_EQ(preview->merge_bases.size(), 2U);
  for (const MergeFilePreview& expected : preview->files) {
    SCOPED_TRACE(expected.path);
    auto fetched = repo::cmd_merge_file(repo.root(), source, target, expected.path);
    ASSERT_TRUE(fetched.ok()) << fetched.error().message();
    EXPECT_EQ(*fetched, expected);
  }
  EXPECT_EQ(preview->files.at(0).base_content, both);
}

TEST_F(MergeFiles, AFileDeletedOnOneLineCountsTheOtherLinesChanges) {
  const MergePreview preview = unbounded();
  const struct {
    std::size_t index;
    const char* path;
    bool cut;
    std::uint64_t from_ours, from_theirs;
  } rows[] = {{4, "d_big.txt", true, 1, 0}, {5, "d_small.txt", false, 0, 2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const MergeFilePreview& file = preview.files.at(row.index);
    ASSERT_EQ(file.path, row.path);
    EXPECT_EQ(file.cut, row.cut);
    EXPECT_FALSE(file.blocks.has_value());
    EXPECT_EQ(file.clean_from_ours, row.from_ours);
    EXPECT_EQ(file.clean_from_theirs, row.from_theirs);
    const std::string json = repo::to_json(file).dump();
    EXPECT_NE(json.find(R"("blocks":null,"cleanFromOurs":)" + std::to_string(row.from_ours) +
                        R"(,"cleanFromTheirs":)" + std::to_string(row.from_theirs) + R"(,"baseConflicted":false,)"),
              std::string::npos)
        << json.substr(json.size() - 200);
  }
}

TEST_F(MergeFiles, ThePreviewCarriesContentsInPathOrderWithinItsBudget) {
  const MergePreview whole = unbounded();
  // Room for the first three files' contents and a little of the fourth's.
  std::size_t room = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    room += content_bytes(whole.files[i]);
  }
  room += content_bytes(whole.files[3]) - 1;
  repo::MergePreviewLimits limits;
  limits.budget = repo::MergePreviewBudget{room, 1u << 30};
  auto bounded = repo::build_merge_preview(repo.root(), source, target, limits);
  ASSERT_TRUE(bounded.ok()) << bounded.error().message();
  ASSERT_EQ(bounded->files.size(), whole.files.size());
  EXPECT_EQ(bounded->conflict_count, whole.conflict_count);
  EXPECT_EQ(bounded->auto_merged_count, whole.auto_merged_count);
  for (std::size_t i = 0; i < whole.files.size(); ++i) {
    const MergeFilePreview& expected = whole.files[i];
    const MergeFilePreview& file = bounded->files[i];
    SCOPED_TRACE(expected.path);
    if (i < 3) {
      EXPECT_EQ(file, expected);
      continue;
    }
    EXPECT_FALSE(file.loaded);
    EXPECT_EQ(content_bytes(file), 0U);
    EXPECT_FALSE(file.regions.has_value());
    EXPECT_EQ(file.path, expected.path);
    EXPECT_EQ(file.status, expected.status);
    EXPECT_EQ(file.conflicts, expected.conflicts);
    // A clean record unloaded is bare: path, status and count.
    EXPECT_EQ(file.bare, file.status != "Conflict");
    if (file.bare) {
      continue;
    }
    EXPECT_EQ(file.blocks, expected.blocks);
    EXPECT_EQ(file.clean_from_ours, expected.clean_from_ours);
    EXPECT_EQ(file.clean_from_theirs, expected.clean_from_theirs);
    EXPECT_EQ(file.deleted_on_one_line, expected.deleted_on_one_line);
    EXPECT_EQ(file.base_conflicted, expected.base_conflicted);
  }
  // Whole sizes, null for a side without the file, whatever the loaded form would carry.
  const auto size_in = [](const Files& files, const std::string& path) {
    const auto found = files.find(path);
    return found == files.end() ? std::nullopt : std::optional<std::uint64_t>(found->second.size());
  };
  for (const MergeFilePreview& file : bounded->files) {
    if (file.loaded || file.bare) {
      continue;
    }
    SCOPED_TRACE(file.path);
    EXPECT_EQ(file.base_size, size_in(b, file.path));
    EXPECT_EQ(file.ours_size, size_in(o, file.path));
    EXPECT_EQ(file.theirs_size, size_in(t, file.path));
  }
  // The first file past the budget leaves every later one unloaded, however small.
  limits.budget = repo::MergePreviewBudget{content_bytes(whole.files[0]) - 1, 1u << 30};
  bounded = repo::build_merge_preview(repo.root(), source, target, limits);
  ASSERT_TRUE(bounded.ok());
  for (const MergeFilePreview& file : bounded->files) {
    EXPECT_FALSE(file.loaded) << file.path;
  }
}

// The page shows and fetches conflicts only: whatever the budget, from none to far more than every
// file holds, each clean record is its path, status and count, each conflict loaded in path order
// while it fits; one file fetched alone is still whole, clean or not.
TEST_F(MergeFiles, CleanRecordsAreShortWhateverTheBudget) {
  const MergePreview whole = unbounded();
  std::size_t everything = 0;
  std::size_t conflicts = 0;
  for (const MergeFilePreview& file : whole.files) {
    everything += content_bytes(file);
    conflicts += file.status == "Conflict" ? content_bytes(file) : 0;
  }
  const std::size_t budgets[] = {0, 1, content_bytes(whole.files[0]), conflicts, everything, 1u << 30};
  for (const std::size_t budget : budgets) {
    SCOPED_TRACE(budget);
    repo::MergePreviewLimits limits;
    limits.budget = repo::MergePreviewBudget{budget, 1u << 30};
    auto bounded = repo::build_merge_preview(repo.root(), source, target, limits);
    ASSERT_TRUE(bounded.ok()) << bounded.error().message();
    ASSERT_EQ(bounded->files.size(), whole.files.size());
    std::size_t clean = 0;
    bool past = false;
    for (std::size_t i = 0; i < whole.files.size(); ++i) {
      const MergeFilePreview& file = bounded->files[i];
      SCOPED_TRACE(file.path);
      if (file.status != "Conflict") {
        ++clean;
        EXPECT_EQ(repo::to_json(file).dump(), R"({"path":")" + file.path + R"(","status":")" + file.status +
                                                  R"(","conflicts":0,"loaded":false})");
        continue;
      }
      past = past || !file.loaded;
      EXPECT_EQ(file.loaded, !past);
      if (file.loaded) {
        EXPECT_EQ(file, whole.files[i]);
      }
    }
    EXPECT_EQ(clean, 4U);
    EXPECT_EQ(past, budget < conflicts);
  }
  for (const MergeFilePreview& expected : whole.files) {
    if (expected.status == "Conflict") {
      continue;
    }
    SCOPED_TRACE(expected.path);
    auto fetched = repo::cmd_merge_file(repo.root(), source, target, expected.path);
    ASSERT_TRUE(fetched.ok()) << fetched.error().message();
    EXPECT_TRUE(fetched->loaded);
    EXPECT_EQ(*fetched, expected);
  }
}

// The reply's own bound: what a reply of every record unloaded leaves of it is all the contents
// get, so many files still answer within it.
TEST(MergePreviewBudget, ManyFilesStayWithinTheReplysBound) {
  MergeRepo repo;
  repo.start_batch();
  const std::string body = numbered_lines("b", 12);
  Files b;
  Files o;
  Files t;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "pkg/mod_" + std::to_string(1000 + i) + ".py";
    b[name] = body;
    o[name] = with_line(with_line(body, 1, "# ours\n"), 5, "ours apart\n");
    t[name] = with_line(with_line(body, 1, "# theirs\n"), 10, "theirs apart\n");
  }
  const std::string base = repo.commit(b, {});
  const std::string target = repo.commit(o, {base});
  const std::string source = repo.commit(t, {base});
  repo.finish_batch();
  const std::size_t reply_max = 160u << 10;
  repo::MergePreviewLimits limits;
  limits.budget = repo::MergePreviewBudget{4u << 20, reply_max};
  auto bounded = repo::build_merge_preview(repo.root(), source, target, limits);
  ASSERT_TRUE(bounded.ok()) << bounded.error().message();
  const std::string reply = repo::to_json(*bounded).dump();
  EXPECT_LE(reply.size(), reply_max);
  std::size_t loaded = 0;
  for (const MergeFilePreview& file : bounded->files) {
    if (file.loaded) {
      EXPECT_EQ(loaded, &file - bounded->files.data()) << "loaded records come first: " << file.path;
      ++loaded;
    }
  }
  EXPECT_GT(loaded, 0U);
  EXPECT_LT(loaded, 300U);
  // Unbounded, the same merge is well past it.
  auto whole = repo::build_merge_preview(repo.root(), source, target);
  ASSERT_TRUE(whole.ok());
  EXPECT_GT(repo::to_json(*whole).dump().size(), reply_max);
}

// Conflicts get the content budget, in path order, though every clean file here sorts first; a
// clean record is bare even with room left for its contents. Past the reply's bound, blocks go
// from the last conflicts first, then clean records from the last (counted), then conflicts become
// bare from the last; every conflict stays listed, and the reply within the bound while it can be.
TEST(MergePreviewBudget, ConflictsFirstThenEachFormPastTheBoundFromTheLast) {
  MergeRepo repo;
  repo.start_batch();
  const std::string body = numbered_lines("b", 12);
  Files b;
  Files o;
  Files t;
  constexpr std::size_t k_clean = 40;
  constexpr std::size_t k_conflicts = 10;
  for (std::size_t i = 0; i < k_clean; ++i) {
    const std::string name = "a/clean_" + std::to_string(1000 + i) + ".txt";
    b[name] = body;
    o[name] = body;
    t[name] = with_line(body, 3, "theirs\n");
  }
  for (std::size_t i = 0; i < k_conflicts; ++i) {
    const std::string name = "z/c_" + std::to_string(10 + i) + ".py";
    b[name] = body;
    o[name] = with_line(with_line(body, 1, "# ours\n"), 6, "ours apart\n");
    t[name] = with_line(with_line(body, 1, "# theirs\n"), 12, "theirs apart\n");
  }
  b["same.txt"] = "same\n";
  o["same.txt"] = "same\n";
  t["same.txt"] = "same\n";
  const std::string base = repo.commit(b, {});
  const std::string target = repo.commit(o, {base});
  const std::string source = repo.commit(t, {base});
  repo.finish_batch();

  auto whole = repo::build_merge_preview(repo.root(), source, target);
  ASSERT_TRUE(whole.ok()) << whole.error().message();
  ASSERT_EQ(whole->files.size(), k_clean + k_conflicts);
  std::size_t room = content_bytes(whole->files[0]);  // room for the first clean file's too
  for (const MergeFilePreview& file : whole->files) {
    room += file.status == "Conflict" ? content_bytes(file) : 0;
  }
  repo::MergePreviewLimits limits;
  limits.budget = repo::MergePreviewBudget{room, 1u << 30};
  auto bounded = repo::build_merge_preview(repo.root(), source, target, limits);
  ASSERT_TRUE(bounded.ok()) << bounded.error().message();
  ASSERT_EQ(bounded->files.size(), whole->files.size());
  for (std::size_t i = 0; i < whole->files.size(); ++i) {
    const MergeFilePreview& file = bounded->files[i];
    SCOPED_TRACE(file.path);
    EXPECT_EQ(file.path, whole->files[i].path);
    if (file.status == "Conflict") {
      EXPECT_EQ(file, whole->files[i]);
    } else {
      EXPECT_FALSE(file.loaded);
      EXPECT_EQ(repo::to_json(file).dump(), R"({"path":")" + file.path + R"(","status":"OnlyInTheirs","conflicts":0,"loaded":false})");
    }
  }

  // Every record unloaded: the reply each bound below is taken from.
  limits.budget = repo::MergePreviewBudget{0, 1u << 30};
  auto unloaded = repo::build_merge_preview(repo.root(), source, target, limits);
  ASSERT_TRUE(unloaded.ok());
  const std::size_t full = repo::to_json(*unloaded).dump().size();
  bool blocks_went = false;
  bool clean_went = false;
  bool conflicts_bare = false;
  for (std::size_t step = 1; step <= 40; ++step) {
    const std::size_t bound = full * step / 41;
    SCOPED_TRACE(bound);
    limits.budget = repo::MergePreviewBudget{4u << 20, bound};
    auto cut = repo::build_merge_preview(repo.root(), source, target, limits);
    ASSERT_TRUE(cut.ok());
    const std::size_t reply = repo::to_json(*cut).dump().size();
    std::vector<const MergeFilePreview*> conflicts;
    std::vector<const MergeFilePreview*> clean;
    for (const MergeFilePreview& file : cut->files) {
      EXPECT_FALSE(file.loaded);
      (file.status == "Conflict" ? conflicts : clean).push_back(&file);
    }
    ASSERT_EQ(conflicts.size(), k_conflicts);
    EXPECT_EQ(cut->files_left_out, k_clean - clean.size());
    for (std::size_t i = 0; i < clean.size(); ++i) {
      EXPECT_EQ(clean[i]->path, whole->files[i].path);  // the first ones in path order
    }
    for (std::size_t i = 1; i < k_conflicts; ++i) {
      // Each form goes to the last conflicts first.
      EXPECT_LE(conflicts[i - 1]->blocks_left_out, conflicts[i]->blocks_left_out);
      EXPECT_LE(conflicts[i - 1]->bare, conflicts[i]->bare);
    }
    if (cut->files_left_out > 0) {
      EXPECT_TRUE(conflicts.front()->blocks_left_out);
      clean_went = true;
    }
    if (conflicts.back()->bare) {
      EXPECT_EQ(cut->files_left_out, k_clean);
      conflicts_bare = true;
    }
    blocks_went = blocks_went || conflicts.back()->blocks_left_out;
    if (!conflicts.front()->bare) {
      EXPECT_LE(reply, bound);
    }
  }
  EXPECT_TRUE(blocks_went && clean_went && conflicts_bare);
}

// What the preview refuses, a file or blocks fetched on their own refuse with its text: a file
// that every choice keeps where the other line keeps a folder of its name, at the top or nested.
TEST(MergeFile, FetchingRefusesWhatThePreviewRefuses) {
  const std::string body = numbered_lines("b", 12);
  const struct {
    const char* what;
    const char* file;
    const char* inside;
  } rows[] = {{"file against folder", "conf", "conf/a.txt"}, {"nested", "a/b", "a/b/c"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    MergeRepo repo;
    Files b = {{"t.txt", body}, {"x/keep.txt", "k\n"}};
    Files o = b;
    Files t = b;
    o["t.txt"] = with_line(body, 4, "ours\n");
    t["t.txt"] = with_line(body, 4, "theirs\n");
    o[row.file] = "a file\n";
    t[row.inside] = "in a folder\n";
    const std::string base = repo.commit(b, {});
    const std::string target = repo.commit(o, {base});
    const std::string source = repo.commit(t, {base});
    repo::forget_kept_merge();
    auto preview = repo::build_merge_preview(repo.root(), source, target);
    ASSERT_FALSE(preview.ok());
    const std::string refusal = preview.error().message();
    EXPECT_NE(refusal.find("cannot merge: "), std::string::npos) << refusal;
    for (const char* file : {"t.txt", row.file, "x/keep.txt"}) {
      SCOPED_TRACE(file);
      auto fetched = repo::cmd_merge_file(repo.root(), source, target, file);
      ASSERT_FALSE(fetched.ok());
      EXPECT_EQ(fetched.error().message(), refusal);
    }
    auto blocks = repo::cmd_merge_blocks(repo.root(), source, target, "t.txt", 0, 1);
    ASSERT_FALSE(blocks.ok());
    EXPECT_EQ(blocks.error().message(), refusal);
  }
}

// A conflict one line keeps as a file where the other line made a folder of its name carries the
// folder, the version holding it and the side whose choices keep the file: loaded, unloaded and
// fetched alike; other conflicts carry none.
TEST(MergeFile, AFileKeptWhereTheOtherLineMadeAFolderNamesTheClash) {
  const std::string body = numbered_lines("b", 12);
  const struct {
    bool ours_keeps;
    const char* choice;
  } rows[] = {{true, "ours"}, {false, "theirs"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.choice);
    MergeRepo repo;
    Files b = {{"conf", "1\n"}, {"t.txt", body}};
    Files keeps = b;
    Files folds = b;
    keeps["conf"] = "2\n";
    folds.erase("conf");
    folds["conf/a.txt"] = "in a folder\n";
    keeps["t.txt"] = with_line(body, 4, "ours\n");
    folds["t.txt"] = with_line(body, 4, "theirs\n");
    const std::string base = repo.commit(b, {});
    const std::string target = repo.commit(row.ours_keeps ? keeps : folds, {base});
    const std::string source = repo.commit(row.ours_keeps ? folds : keeps, {base});
    const std::string& folder_version = row.ours_keeps ? source : target;
    auto preview = repo::build_merge_preview(repo.root(), source, target);
    ASSERT_TRUE(preview.ok()) << preview.error().message();
    const std::string expected = std::string(R"("clash":{"folder":"conf","version":")") + folder_version +
                                 R"(","choice":")" + row.choice + R"("})";
    const MergeFilePreview& conf = preview->files.at(0);
    ASSERT_EQ(conf.path, "conf");
    ASSERT_EQ(conf.status, "Conflict");
    EXPECT_NE(repo::to_json(conf).dump().find(expected), std::string::npos) << repo::to_json(conf).dump();
    const MergeFilePreview* text = nullptr;
    for (const MergeFilePreview& file : preview->files) {
      text = file.path == "t.txt" ? &file : text;
    }
    ASSERT_NE(text, nullptr);
    EXPECT_NE(repo::to_json(*text).dump().find(R"("clash":null)"), std::string::npos);

    repo::MergePreviewLimits limits;
    limits.budget = repo::MergePreviewBudget{0, 1u << 30};
    auto bounded = repo::build_merge_preview(repo.root(), source, target, limits);
    ASSERT_TRUE(bounded.ok());
    ASSERT_FALSE(bounded->files.at(0).loaded);
    EXPECT_NE(repo::to_json(bounded->files.at(0)).dump().find(expected), std::string::npos);

    auto fetched = repo::cmd_merge_file(repo.root(), source, target, "conf");
    ASSERT_TRUE(fetched.ok()) << fetched.error().message();
    EXPECT_EQ(repo::to_json(*fetched).dump(), repo::to_json(conf).dump());
  }
}

TEST_F(MergeFiles, FetchingAFileFailsAsThePreviewDoesThenForAFileNotInTheMerge) {
  repo.project().write(".lirn/disabled", base + "\n");
  lirn_test::TempProject no_repo;
  auto outside = repo::cmd_merge_file(no_repo.root(), source, target, "c0.py");
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error().message(), "not a lirn repository (.lirn/ not found)");
  const struct {
    std::string source, target, file, error;
  } rows[] = {
      {target, "HEAD", "c0.py", "cannot merge a version with itself"},
      {"zzzz", "HEAD", "nothing", "object not found: zzzz"},
      {source, "HEAD", "nothing.py", "no file nothing.py in this merge"},
      {source, "HEAD", "pkg", "no file pkg in this merge"},
      {source, "HEAD", "", "no file  in this merge"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.error);
    auto fetched = repo::cmd_merge_file(repo.root(), row.source, row.target, row.file);
    ASSERT_FALSE(fetched.ok());
    EXPECT_EQ(fetched.error().message(), row.error);
  }
}

// A text of 40 conflicts far apart, the 31st of which is huge: a line of 1.1 MB on one side.
class ManyBlocks : public ::testing::Test {
 protected:
  MergeRepo repo;
  std::string base, target, source;
  static constexpr int k_blocks = 40;
  static constexpr int k_huge = 30;

  void SetUp() override {
    const std::string body = numbered_lines("base", 100 * k_blocks);
    std::string ours = body;
    std::string theirs = body;
    for (int k = 0; k < k_blocks; ++k) {
      const int line = 100 * k + 50;
      ours = with_line(ours, line, k == k_huge ? std::string(1'100'000, 'o') + "\n" : "ours " + std::to_string(k) + "\n");
      theirs = with_line(theirs, line, "theirs " + std::to_string(k) + "\n");
    }
    base = repo.commit({{"a.txt", "a\n"}, {"big.txt", body}}, {});
    target = repo.commit({{"a.txt", "a\n"}, {"big.txt", ours}}, {base});
    source = repo.commit({{"a.txt", "b\n"}, {"big.txt", theirs}}, {base});
    repo::forget_kept_merge();
  }

  repo::MergeBlocksReply blocks(std::uint64_t first, std::uint64_t count) {
    auto reply = repo::cmd_merge_blocks(repo.root(), source, target, "big.txt", first, count);
    EXPECT_TRUE(reply.ok()) << reply.error().message();
    return reply.ok() ? *reply : repo::MergeBlocksReply{};
  }
};

TEST_F(ManyBlocks, BlocksComeAsThePreviewsRegionsWithTheirLineNumbers) {
  auto preview = repo::build_merge_preview(repo.root(), source, target);
  ASSERT_TRUE(preview.ok());
  const MergeFilePreview& file = preview->files.at(1);
  ASSERT_TRUE(file.cut && file.regions && file.blocks);
  ASSERT_EQ(file.blocks->size(), static_cast<std::size_t>(k_blocks));
  // The preview stops at the huge block's region; the same blocks fetched are the same regions.
  ASSERT_EQ(file.regions->carried.size(), static_cast<std::size_t>(k_huge));
  const repo::MergeBlocksReply head = blocks(0, k_huge);
  EXPECT_EQ(head.path, "big.txt");
  EXPECT_EQ(head.first, 0U);
  EXPECT_EQ(head.through, static_cast<std::uint64_t>(k_huge));
  EXPECT_EQ(head.regions, file.regions->carried);
  // Any run of blocks, counted from its own first block: each region is its block widened by
  // the context lines, at the block's own line numbers.
  for (const std::uint64_t first : {0U, 7U, 31U, 39U}) {
    SCOPED_TRACE(first);
    const repo::MergeBlocksReply some = blocks(first, 5);
    EXPECT_EQ(some.first, first);
    EXPECT_EQ(some.through, std::min<std::uint64_t>(first + 5, k_blocks));
    ASSERT_EQ(some.regions.size(), some.through - first);
    for (std::size_t k = 0; k < some.regions.size(); ++k) {
      const repo::MergeBlock& block = file.blocks->at(first + k);
      const repo::MergeConflictRegion& region = some.regions[k];
      EXPECT_EQ(region.base.line + 3, block.base.line);
      EXPECT_EQ(region.ours.line + 3, block.ours.line);
      EXPECT_EQ(region.theirs.line + 3, block.theirs.line);
      EXPECT_FALSE(region.cut);
      EXPECT_NE(region.theirs.text.find("theirs " + std::to_string(first + k) + "\n"), std::string::npos);
    }
  }
}

// A block whose own region passes the budget comes alone, each side its first part, marked cut;
// the next fetch goes on after it.
TEST_F(ManyBlocks, AHugeBlockComesAloneCutToFirstParts) {
  const repo::MergeBlocksReply before = blocks(28, 5);
  EXPECT_EQ(before.through, static_cast<std::uint64_t>(k_huge));
  const repo::MergeBlocksReply huge = blocks(k_huge, 5);
  EXPECT_EQ(huge.through, static_cast<std::uint64_t>(k_huge + 1));
  ASSERT_EQ(huge.regions.size(), 1U);
  const repo::MergeConflictRegion& region = huge.regions[0];
  EXPECT_TRUE(region.cut);
  // Each side its first 64 KiB cut back to a line end: the context before the long line.
  const std::string context = "base line 3047\nbase line 3048\nbase line 3049\n";
  EXPECT_EQ(region.ours.text, context);
  EXPECT_EQ(region.base.text, context + "base line 3050\nbase line 3051\nbase line 3052\nbase line 3053\n");
  EXPECT_EQ(region.ours.line, 3047U);
  EXPECT_NE(repo::to_json(huge).dump().find(R"("cut":true)"), std::string::npos);
  const repo::MergeBlocksReply after = blocks(k_huge + 1, 100);
  EXPECT_EQ(after.through, static_cast<std::uint64_t>(k_blocks));
  EXPECT_EQ(after.regions.size(), static_cast<std::size_t>(k_blocks - k_huge - 1));
}

// Without a line end in the first part, a side is cut at a character's boundary.
TEST(BlockRegions, CutsALongLineAtACharactersBoundary) {
  std::string ours = "a";
  for (int i = 0; i < 40'000; ++i) {
    ours += "é";  // two bytes, starting at odd offsets: byte 1000 is inside one
  }
  ours += "\n";
  const std::string base = "b\n";
  const std::string theirs = "t\n";
  const std::vector<lirn_gui_lib::threeway_merge::ConflictBlock> one = {{{0, 1}, {0, 1}, {0, 1}}};
  const repo::BlockRegions regions = repo::block_regions(base, ours, theirs, one, 1000, 1000);
  ASSERT_EQ(regions.regions.size(), 1U);
  EXPECT_TRUE(regions.regions[0].cut);
  EXPECT_EQ(regions.regions[0].ours.text, ours.substr(0, 999));
  EXPECT_EQ(regions.regions[0].base.text, base);
  EXPECT_EQ(regions.blocks, 1U);
}

// Regions are taken while their text stays within the budget, whole regions only.
TEST(BlockRegions, StopsAtTheBudgetAndCountsJoinedBlocks) {
  std::string base;
  for (int i = 0; i < 100; ++i) {
    base += "line " + std::to_string(i) + "\n";
  }
  using lirn_gui_lib::threeway_merge::ConflictBlock;
  // Blocks at lines 10 and 12 join into one region; 40 and 70 stand alone.
  const std::vector<ConflictBlock> blocks = {
      {{10, 1}, {10, 1}, {10, 1}}, {{12, 1}, {12, 1}, {12, 1}}, {{40, 1}, {40, 1}, {40, 1}}, {{70, 1}, {70, 1}, {70, 1}}};
  const repo::BlockRegions all = repo::block_regions(base, base, base, blocks, 1u << 20, 1u << 16);
  ASSERT_EQ(all.regions.size(), 3U);
  EXPECT_EQ(all.blocks, 4U);
  std::size_t two = 0;
  for (std::size_t k = 0; k < 2; ++k) {
    two += all.regions[k].base.text.size() + all.regions[k].ours.text.size() + all.regions[k].theirs.text.size();
  }
  const struct {
    std::size_t budget, regions, blocks;
  } rows[] = {{two, 2, 3}, {two - 1, 1, 2}, {two + 1000, 3, 4}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.budget);
    const repo::BlockRegions some = repo::block_regions(base, base, base, blocks, row.budget, 1u << 16);
    EXPECT_EQ(some.regions.size(), row.regions);
    EXPECT_EQ(some.blocks, row.blocks);
    for (std::size_t k = 0; k < some.regions.size(); ++k) {
      EXPECT_EQ(some.regions[k], all.regions[k]);
    }
  }
}

TEST_F(ManyBlocks, FetchingBlocksFailsInOrder) {
  repo.set_current(target);
  lirn_test::TempProject no_repo;
  auto outside = repo::cmd_merge_blocks(no_repo.root(), source, target, "big.txt", 0, 1);
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error().message(), "not a lirn repository (.lirn/ not found)");
  const struct {
    std::string source, file;
    std::uint64_t first, count;
    std::string error;
  } rows[] = {
      {target, "nothing", 99, 0, "cannot merge a version with itself"},
      {source, "a.txt", 99, 0, "no conflict blocks to choose from in a.txt"},
      {source, "nothing.txt", 0, 1, "no conflict blocks to choose from in nothing.txt"},
      {source, "big.txt", 40, 0, "block 40 is past the last conflict block of big.txt (40 blocks)"},
      {source, "big.txt", 39, 0, "count must be at least 1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.error);
    auto reply = repo::cmd_merge_blocks(repo.root(), row.source, "HEAD", row.file, row.first, row.count);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().message(), row.error);
  }
  // A binary conflict, or one deleted on a line, has no blocks either.
  const std::string b2 = repo.commit({{"x.bin", "\xff b"}, {"gone.txt", "g\n"}}, {});
  const std::string o2 = repo.commit({{"x.bin", "\xff o"}}, {b2});
  const std::string t2 = repo.commit({{"x.bin", "\xff t"}, {"gone.txt", "h\n"}}, {b2});
  for (const char* file : {"x.bin", "gone.txt"}) {
    auto reply = repo::cmd_merge_blocks(repo.root(), t2, o2, file, 0, 1);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().message(), std::string("no conflict blocks to choose from in ") + file);
  }
}

}  // namespace

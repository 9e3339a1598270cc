/*
 * Tests the operation log kept in .lirn/operations.log. `append_operation_log` writes one compact
 * JSON line per entry, and only when the .lirn folder already exists. `read_operation_log` returns
 * at most the newest fifty entries, newest first. It skips lines that do not parse as entries and
 * returns nothing for a file that is not UTF-8. The `lirn_operation_log` command serves that list
 * and answers an empty list, not a failure, when there is no log.
 */
#include "commands/oplog.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "lib/dispatcher.hpp"
#include "support/temp_project.hpp"

namespace {

namespace fs = std::filesystem;
using namespace lirn_gui_lib;
using commands::OperationLogEntry;

// The fixture makes the .lirn folder first, because appending never creates it.
class OperationLogTest : public ::testing::Test {
 protected:
  OperationLogTest() { fs::create_directories(m_project.root() / ".lirn"); }
  fs::path log_file() const { return m_project.root() / ".lirn" / "operations.log"; }

  lirn_test::TempProject m_project;
};

// Whole seconds since the epoch, the unit the entries' timestamps use, so the values taken before
// and after the appends bracket each entry's timestamp.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST_F(OperationLogTest, AppendsOneCompactLinePerEntry) {
  const std::int64_t before = now_seconds();
  // The detail holds a newline and quotes. They are escaped inside the JSON, so each entry still
  // takes exactly one line and the file has two newlines.
  commands::append_operation_log(m_project.root(), "save", "abc1234 first\nsecond \"line\"", true);
  commands::append_operation_log(m_project.root(), "merge", "merge completed", false);
  const std::int64_t after = now_seconds();
  const std::string text = lirn_test::read_file(log_file());
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_EQ(text.back(), '\n');
  const auto entries = commands::read_operation_log(m_project.root());
  ASSERT_EQ(entries.size(), 2u);
  // Index 0 is the merge, the later of the two appends, since reading returns newest first.
  EXPECT_EQ(entries[0].action, "merge");
  EXPECT_FALSE(entries[0].ok);
  EXPECT_EQ(entries[1].detail, "abc1234 first\nsecond \"line\"");
  EXPECT_GE(entries[1].timestamp, before);
  EXPECT_LE(entries[1].timestamp, after);
  const std::string first_line = text.substr(0, text.find('\n'));
  // The written line has no spaces and keeps the key order timestamp, action, detail, ok.
  EXPECT_EQ(first_line, "{\"timestamp\":" + std::to_string(entries[1].timestamp) +
                            R"(,"action":"save","detail":"abc1234 first\nsecond \"line\"","ok":true})");
}

TEST(OperationLog, NeverCreatesTheRepositoryFolder) {
  lirn_test::TempProject project;
  commands::append_operation_log(project.root(), "save", "not a lirn repository (.lirn/ not found)",
                                 false);
  EXPECT_FALSE(fs::exists(project.root() / ".lirn"));
  EXPECT_TRUE(commands::read_operation_log(project.root()).empty());
  // An empty project path is a folder that does not exist, never the current folder.
  commands::append_operation_log("", "save", "x", true);
  EXPECT_FALSE(fs::exists(".lirn/operations.log"));
  EXPECT_TRUE(commands::read_operation_log("").empty());
}

// After 120 appends, reading keeps 50: v119 is first and v70 last (119 − 49 = 70).
TEST_F(OperationLogTest, KeepsTheNewestFiftyNewestFirst) {
  for (int i = 0; i < 120; ++i) {
    commands::append_operation_log(m_project.root(), "save", "v" + std::to_string(i), true);
  }
  const auto entries = commands::read_operation_log(m_project.root());
  ASSERT_EQ(entries.size(), 50u);
  EXPECT_EQ(entries.front().detail, "v119");
  EXPECT_EQ(entries.back().detail, "v70");
}

TEST_F(OperationLogTest, SkipsLinesThatAreNotEntries) {
  lirn_test::write_file(log_file(),
                        "{\"timestamp\":30,\"action\":\"a\",\"detail\":\"\",\"ok\":true}\n"
                        "{\"ok\":false,\"detail\":\"d\",\"extra\":[1],\"action\":\"b\",\"timestamp\":-5}\r\n"
                        "\n"
                        "{\"timestamp\":1,\"action\":\"no ok\",\"detail\":\"\"}\n"
                        "{\"timestamp\":\"1\",\"action\":\"x\",\"detail\":\"\",\"ok\":true}\n"
                        "{\"timestamp\":1,\"action\":\"x\",\"detail\":\"\",\"ok\":true}{\"timestamp\":2}\n"
                        "{\"timestamp\":1,\"action\":\"x\",\"action\":\"y\",\"detail\":\"\",\"ok\":true}\n"
                        "{\"timestamp\":1.5,\"action\":\"x\",\"detail\":\"\",\"ok\":true}\n"
                        "{\"timestamp\":9223372036854775808,\"action\":\"x\",\"detail\":\"\",\"ok\":true}\n"
                        "[20,\"c\",\"arr\",false]\n"
                        "[20,\"c\",\"arr\"]\n"
                        "  {\"timestamp\":10,\"action\":\"d\",\"detail\":\"last\",\"ok\":true}  ");
  // Kept lines: keys in any order with extra keys ignored, a negative timestamp, a CRLF ending,
  // surrounding blanks, and a four-element array. Dropped lines: the blank line, a missing ok, a
  // text timestamp, a second object after the first, a repeated key, a fractional timestamp,
  // 9223372036854775808 (one past the largest int64), and a three-element array. The kept four
  // come back in reverse file order.
  const std::vector<OperationLogEntry> expected = {
      {10, "d", "last", true}, {20, "c", "arr", false}, {-5, "b", "d", false}, {30, "a", "", true}};
  EXPECT_EQ(commands::read_operation_log(m_project.root()), expected);
}

TEST_F(OperationLogTest, ReadsNothingFromAFileThatIsNotUtf8) {
  // A single invalid byte sequence makes the whole file unreadable, even the valid line written
  // before it.
  lirn_test::write_file(log_file(),
                        "{\"timestamp\":30,\"action\":\"a\",\"detail\":\"\",\"ok\":true}\n\xff\xfe\n");
  EXPECT_TRUE(commands::read_operation_log(m_project.root()).empty());
}

TEST_F(OperationLogTest, ConcurrentAppendsNeverInterleave) {
  // Eight threads each append 25 entries with a 3000-byte detail. Every line must parse on its own
  // and end in a newline, and the count of 200 shows that no entry was lost.
  const std::string long_detail(3000, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        commands::append_operation_log(m_project.root(), "t" + std::to_string(t), long_detail, true);
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  const std::string text = lirn_test::read_file(log_file());
  std::size_t lines = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_TRUE(commands::parse_operation_log_line(std::string_view(text).substr(start, end - start)));
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, 200u);
}

TEST_F(OperationLogTest, CommandRepliesWithTheEntriesAndNeverFails) {
  lirn_test::write_file(log_file(), "{\"timestamp\":7,\"action\":\"backup_repo\",\"detail\":\"/b.zip (3 files)\",\"ok\":true}\n");
  // The reply may arrive on another thread, so each call waits on a promise instead of reading a
  // local variable.
  lib::Dispatcher dispatcher(2);
  auto call = [&dispatcher](const std::string& body) {
    std::promise<std::pair<bool, std::string>> answered;
    auto future = answered.get_future();
    lib::Reply reply([&answered](bool ok, std::string payload) { answered.set_value({ok, payload}); });
    EXPECT_TRUE(dispatcher.handle("lirn_operation_log", body, reply));
    return future.get();
  };
  const std::string root = m_project.root().string();
  const auto expected = std::make_pair(
      true, std::string(R"x([{"timestamp":7,"action":"backup_repo","detail":"/b.zip (3 files)","ok":true}])x"));
  EXPECT_EQ(call(R"({"path":")" + root + R"("})"), expected);
  // A path ending in /.lirn/ reads the same log. A folder that does not exist, or "/", still
  // succeeds with "[]".
  EXPECT_EQ(call(R"({"path":")" + root + R"(/.lirn/"})"), expected);
  EXPECT_EQ(call(R"({"path":")" + root + R"(/nothing-here"})"), std::make_pair(true, std::string("[]")));
  EXPECT_EQ(call(R"({"path":"/"})"), std::make_pair(true, std::string("[]")));
}

}  // namespace

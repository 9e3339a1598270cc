/*
 * Drives get_settings and set_settings through a Dispatcher against a settings.json in a temporary
 * profile folder, and calls load_settings, save_settings and settings_path directly. Reading takes
 * the file only when every rule holds and otherwise falls back to the defaults as a whole. Writing
 * produces a pretty form in a fixed field order through a temporary file, and a set merges the
 * request with the window geometry already stored.
 */
#include "settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "lib/dispatcher.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_project.hpp"

namespace {

namespace fs = std::filesystem;
using namespace lirn_gui_lib;
using settings::AppSettings;

// The defaults as get_settings sends them: three texts, auto_update true and all four window
// fields null.
const char* const k_default_reply =
    R"({"language":"zh-CN","theme_color":"purple","theme_mode":"dark","auto_update":true,)"
    R"("window_width":null,"window_height":null,"window_x":null,"window_y":null})";

// A profile folder of its own for each test.
class SettingsTest : public ::testing::Test {
 protected:
  // Pointing USERPROFILE at the temporary root and clearing HOME makes the settings path resolve
  // under the test's own folder, whatever the machine's environment holds.
  SettingsTest() {
    m_env.set("USERPROFILE", m_home.root().string());
    m_env.unset("HOME");
  }
  fs::path file() const { return m_home.root() / ".lirn-gui" / "settings.json"; }
  void store(std::string_view text) const { lirn_test::write_file(file(), text); }
  std::string stored() const { return lirn_test::read_file(file()); }

  // The answer starts as the pair false and "unsettled", so a reply that is never delivered fails
  // the comparison instead of passing silently.
  std::pair<bool, std::string> call(std::string_view name, std::string_view body) {
    std::pair<bool, std::string> answer{false, "unsettled"};
    lib::Reply reply([&answer](bool ok, std::string payload) { answer = {ok, std::move(payload)}; });
    // handle returns true here, and the reply has already been delivered when it returns, so
    // answer holds the result on return.
    EXPECT_TRUE(m_dispatcher.handle(name, body, reply));  // both commands are synchronous
    return answer;
  }

  lirn_test::TempProject m_home;
  lirn_test::ScopedEnv m_env;
  lib::Dispatcher m_dispatcher{1};
};

TEST_F(SettingsTest, GetWithoutAFileGivesTheDefaultsAndWritesNothing) {
  EXPECT_EQ(call("get_settings", "{}"), std::make_pair(true, std::string(k_default_reply)));
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FALSE(fs::exists(file().parent_path()));
}

// A failure of any single rule discards the whole file, not only the bad field. For example,
// auto_update null gives AppSettings{} even though the language is valid. Unknown keys are
// ignored, even with repeats inside them, but a repeated top-level key rejects the file.
TEST_F(SettingsTest, ReadsTheFileUnderItsRules) {
  AppSettings geometry;
  geometry.language = "en-US";
  geometry.window_width = 1200.5;
  geometry.window_x = -3;
  AppSettings texts_only;
  texts_only.language = "en-US";
  texts_only.theme_color = "rose";
  texts_only.theme_mode = "light";
  AppSettings no_update;
  no_update.auto_update = false;
  const struct {
    const char* name;
    const char* text;
    // Fields the file leaves out keep their defaults: a missing auto_update stays true and missing
    // window fields stay unset.
    AppSettings expected;
  } cases[] = {
      {"three texts only", R"({"language":"en-US","theme_color":"rose","theme_mode":"light"})",
       texts_only},
      {"extra key and whitespace",
       " \n{\"extra\":{\"a\":1,\"a\":2},\"language\":\"zh-CN\",\"theme_color\":\"purple\","
       "\"theme_mode\":\"dark\",\"auto_update\":false} \n",
       no_update},
      {"window fields",
       R"({"language":"en-US","theme_color":"purple","theme_mode":"dark","window_width":1200.5,)"
       R"("window_height":null,"window_x":-3})",
       geometry},
      {"auto_update null",
       R"({"language":"en-US","theme_color":"rose","theme_mode":"light","auto_update":null,"window_width":1})",
       AppSettings{}},
      {"window_x a string",
       R"({"language":"en-US","theme_color":"rose","theme_mode":"light","window_x":"5","window_width":1})",
       AppSettings{}},
      {"language missing", R"({"theme_color":"rose","theme_mode":"light","window_width":1})",
       AppSettings{}},
      {"repeated key",
       R"({"language":"en-US","language":"en-US","theme_color":"rose","theme_mode":"light"})",
       AppSettings{}},
      {"trailing text", R"({"language":"en-US","theme_color":"rose","theme_mode":"light"} x)",
       AppSettings{}},
      {"not an object", R"(["en-US","rose","light"])", AppSettings{}},
      {"not UTF-8", "{\"language\":\"en-US\",\"theme_color\":\"r\xff\",\"theme_mode\":\"light\"}",
       AppSettings{}},
      {"empty", "", AppSettings{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same file, so no case depends on the one before it.
    store(c.text);
    EXPECT_EQ(settings::load_settings(), c.expected);
  }
}

// A whole number is written with a fractional part (1200 becomes 1200.0), the quote inside
// theme_mode is escaped, and infinity, which JSON cannot hold, is written as null.
TEST_F(SettingsTest, WritesThePrettyFormInTableOrder) {
  AppSettings value;
  value.theme_mode = "li\"ght";
  value.window_width = 1200;
  value.window_height = 0.1;
  value.window_y = std::numeric_limits<double>::infinity();
  ASSERT_TRUE(settings::save_settings(value));
  EXPECT_EQ(stored(),
            "{\n"
            "  \"language\": \"zh-CN\",\n"
            "  \"theme_color\": \"purple\",\n"
            "  \"theme_mode\": \"li\\\"ght\",\n"
            "  \"auto_update\": true,\n"
            "  \"window_width\": 1200.0,\n"
            "  \"window_height\": 0.1,\n"
            "  \"window_x\": null,\n"
            "  \"window_y\": null\n"
            "}");
  // Only the file itself is left in the folder: the temporary file was renamed over it.
  EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()), 1);
}

// Fields in the request win, so the request's width of 1200 replaces the stored 1000. Window
// fields the request leaves out take their stored values, and the unknown key is not carried over.
TEST_F(SettingsTest, SetKeepsTheStoredWindowGeometry) {
  store(R"({"language":"zh-CN","theme_color":"purple","theme_mode":"dark","window_width":1000,)"
        R"("window_height":700,"window_x":10,"window_y":20,"unknown":1})");
  // A successful set replies with the JSON text null.
  EXPECT_EQ(call("set_settings", R"({"settings":{"theme_mode":"light","language":"en-US",)"
                                 R"("auto_update":false,"theme_color":"blue","window_width":1200}})"),
            std::make_pair(true, std::string("null")));
  EXPECT_EQ(stored(),
            "{\n  \"language\": \"en-US\",\n  \"theme_color\": \"blue\",\n  \"theme_mode\": \"light\",\n"
            "  \"auto_update\": false,\n  \"window_width\": 1200.0,\n  \"window_height\": 700.0,\n"
            "  \"window_x\": 10.0,\n  \"window_y\": 20.0\n}");
  // get_settings reads back exactly what was stored, in the compact form, with the stored whole
  // numbers as doubles.
  EXPECT_EQ(call("get_settings", "{}").second,
            R"({"language":"en-US","theme_color":"blue","theme_mode":"light","auto_update":false,)"
            R"("window_width":1200.0,"window_height":700.0,"window_x":10.0,"window_y":20.0})");
}

// A file that cannot be read offers no geometry to keep, yet the new record is still saved and
// later loads give back its language.
TEST_F(SettingsTest, SetOverAnUnreadableFileStartsFromNoGeometry) {
  store("{broken");
  ASSERT_TRUE(call("set_settings", R"({"settings":{"language":"en-US","theme_color":"blue",)"
                                   R"("theme_mode":"light","window_x":null}})")
                  .first);
  EXPECT_EQ(settings::load_settings().window_x, std::nullopt);
  EXPECT_EQ(settings::load_settings().language, "en-US");
}

// Each refusal carries the same prefix and leaves the stored text byte for byte as it was. Window
// fields may be missing, but theme_mode may not, and a null is refused where a boolean is
// expected.
TEST_F(SettingsTest, SetRefusesABadRecordAndLeavesTheFileAlone) {
  const std::string before = R"({"language":"en-US","theme_color":"blue","theme_mode":"light"})";
  store(before);
  const std::string prefix = "invalid args `settings` for command `set_settings`: ";
  const struct {
    const char* body;
    const char* reason;
  } cases[] = {
      {R"({"settings":{"language":"zh-CN","theme_color":"purple"}})", "missing field `theme_mode`"},
      {R"({"settings":{"language":"zh-CN","theme_color":"purple","theme_mode":"dark","language":"x"}})",
       "duplicate field `language`"},
      {R"({"settings":{"language":"zh-CN","theme_color":"purple","theme_mode":"dark","auto_update":null}})",
       "invalid type: null, expected a boolean"},
      {R"({"settings":{"language":1,"theme_color":"purple","theme_mode":"dark"}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"settings":{"language":"zh-CN","theme_color":"purple","theme_mode":"dark","window_y":"9"}})",
       "invalid type: string \"9\", expected f64"},
      {R"({"settings":"zh-CN"})", "invalid type: string \"zh-CN\", expected struct AppSettings"},
      {R"({"settings":null})", "invalid type: null, expected struct AppSettings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(call("set_settings", c.body), std::make_pair(false, prefix + c.reason));
    EXPECT_EQ(stored(), before);
  }
}

TEST_F(SettingsTest, SetReportsTheSystemTextWhenTheFolderCannotBeMade) {
  // A plain file where the .lirn-gui folder should be makes creating the folder fail. Reading then
  // finds no settings file under it and still answers with the defaults.
  lirn_test::write_file(m_home.root() / ".lirn-gui", "a plain file");
  auto [ok, text] = call("set_settings", R"({"settings":{"language":"zh-CN","theme_color":"purple",)"
                                         R"("theme_mode":"dark"}})");
  EXPECT_FALSE(ok);
  EXPECT_NE(text.find("(os error "), std::string::npos) << text;
  EXPECT_EQ(call("get_settings", "{}"), std::make_pair(true, std::string(k_default_reply)));
}

// An empty USERPROFILE is used as it is, which gives a relative path without ./ and without
// consulting HOME. A USERPROFILE that is not valid UTF-8 is skipped in favour of HOME, and with
// both unset the current folder ./ is used.
TEST(SettingsPath, FollowsUserProfileThenHomeThenTheCurrentFolder) {
  lirn_test::ScopedEnv env;
  const struct {
    const char* userprofile;  // nullptr: unset
    const char* home;
    const char* expected;
  } cases[] = {
      {"/profiles/me", "/home/me", "/profiles/me/.lirn-gui/settings.json"},
      {"", "/home/me", ".lirn-gui/settings.json"},
      {nullptr, "/home/me", "/home/me/.lirn-gui/settings.json"},
      {"/bad\xff", "/home/me", "/home/me/.lirn-gui/settings.json"},
      {nullptr, nullptr, "./.lirn-gui/settings.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // A null entry in the table means the variable is unset rather than set to an empty value.
    c.userprofile ? env.set("USERPROFILE", c.userprofile) : env.unset("USERPROFILE");
    c.home ? env.set("HOME", c.home) : env.unset("HOME");
    EXPECT_EQ(settings::settings_path().string(), c.expected);
  }
}

}  // namespace

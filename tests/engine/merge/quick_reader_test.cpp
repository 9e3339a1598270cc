#include "engine/merge/quick_reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/repo/init.hpp"
#include "engine/store/store.hpp"
#include "support/temp_project.hpp"

namespace {

namespace fs = std::filesystem;
namespace engine = lirn_gui_lib::engine;
using engine::ObjectType;

// The quick read gives up wherever the store's own read would refuse, so that the store then
// reports it: a link on the way to an object is never followed, at the file or at its shard.
TEST(QuickReader, ReadsAPlainObjectAndFollowsNoLinkOnTheWay) {
  const struct {
    const char* name;
    bool shard_link;  // else the object file itself is the link
  } cases[] = {{"a link at the object file", false}, {"a link at the shard folder", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lirn_test::TempProject p;
    ASSERT_TRUE(engine::repo::cmd_init(p.root()).ok());
    auto id = engine::store::write_object(p.root(), ObjectType::Blob, "hello\n");
    ASSERT_TRUE(id.ok());
    engine::merge::QuickReader plain(p.root());
    EXPECT_EQ(plain.read(*id, ObjectType::Blob), std::optional<engine::Bytes>("hello\n"));
    EXPECT_EQ(plain.read(*id, ObjectType::Tree), std::nullopt) << "another type";

    const fs::path at = engine::store::object_path(p.root(), *id);
    const fs::path outside = p.root() / "outside";
    fs::create_directories(outside);
    if (c.shard_link) {
      fs::rename(at.parent_path(), outside / "shard");
      fs::create_directory_symlink(outside / "shard", at.parent_path());
    } else {
      fs::rename(at, outside / "object");
      fs::create_symlink(outside / "object", at);
    }
    engine::merge::QuickReader linked(p.root());
    EXPECT_EQ(linked.read(*id, ObjectType::Blob), std::nullopt);
  }
}

}  // namespace

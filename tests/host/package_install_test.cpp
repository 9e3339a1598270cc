#include "package_install.hpp"

#include <gtest/gtest.h>

#include "support/temp_project.hpp"

namespace lirn_gui_lib::host {
namespace {

TEST(PackageInstall, ThePackageListTellsAPackagedProgram) {
  lirn_test::TempProject temp;
  temp.write("usr/bin/nuvek", "program");
  temp.write("build/nuvek", "program");
  std::filesystem::create_directory_symlink(temp.root() / "usr/bin", temp.root() / "bin");
  const auto program = (temp.root() / "usr/bin/nuvek").string();
  temp.write("nuvek.list", "/.\n/usr\n/usr/bin\n" + program + "\n/usr/share/doc/nuvek/copyright\n");
  const auto list = temp.root() / "nuvek.list";
  EXPECT_EQ(install_kind(program, list), InstallKind::SystemPackage);
  EXPECT_EQ(install_kind(temp.root() / "bin/nuvek", list), InstallKind::SystemPackage);
  EXPECT_EQ(install_kind(temp.root() / "build/nuvek", list), InstallKind::ProgramFile);
  EXPECT_EQ(install_kind(program, temp.root() / "missing.list"), InstallKind::ProgramFile);
}

TEST(PackageInstall, TheKeptFileNameStaysInItsFolder) {
  EXPECT_EQ(package_file_name("0.3.8", "amd64"), "nuvek_0.3.8_amd64.deb");
  EXPECT_EQ(package_file_name("1.0.0-rc.1+b2", "amd64"), "nuvek_1.0.0-rc.1+b2_amd64.deb");
  EXPECT_EQ(package_file_name("0.4.0-a/../../x", "amd64"), "nuvek_0.4.0-a_.._.._x_amd64.deb");
}

}  // namespace
}  // namespace lirn_gui_lib::host

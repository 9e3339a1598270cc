/*
 * Tests how the program tells a system-package install from a lone program file, and the file name
 * under which a downloaded package is kept.
 */
#include "package_install.hpp"

#include <gtest/gtest.h>

#include "support/temp_project.hpp"

namespace lirn_gui_lib::host {
namespace {

TEST(PackageInstall, TheMarkerBesideTheProgramTellsAPackagedProgram) {
  lirn_test::TempProject temp;
  temp.write("usr/bin/nuvek", "program");
  temp.write("usr/share/nuvek/package", "deb\n");
  temp.write("build/src/host/nuvek", "program");
  temp.write("local/bin/nuvek", "program");
  std::filesystem::create_directory_symlink(temp.root() / "usr/bin", temp.root() / "bin");
  // The marker path comes from the program path: for root/usr/bin/nuvek it is
  // root/usr/share/nuvek/package. The programs in build/ and local/ have no such marker beside
  // them.
  EXPECT_EQ(package_marker(temp.root() / "usr/bin/nuvek"), temp.root() / "usr/share/nuvek/package");
  EXPECT_EQ(install_kind(temp.root() / "usr/bin/nuvek"), InstallKind::SystemPackage);
  // Reached through the bin symlink, the program still counts as packaged. root/share holds no
  // marker, so the symlink must be resolved before the marker is looked up.
  EXPECT_EQ(install_kind(temp.root() / "bin/nuvek"), InstallKind::SystemPackage);
  EXPECT_EQ(install_kind(temp.root() / "build/src/host/nuvek"), InstallKind::ProgramFile);
  EXPECT_EQ(install_kind(temp.root() / "local/bin/nuvek"), InstallKind::ProgramFile);
  temp.remove("usr/share/nuvek/package");
  // Once the marker is removed, the same path counts as a plain program file.
  EXPECT_EQ(install_kind(temp.root() / "usr/bin/nuvek"), InstallKind::ProgramFile);
}

TEST(PackageInstall, TheKeptFileNameStaysInItsFolder) {
  EXPECT_EQ(package_file_name("0.3.8", "amd64"), "nuvek_0.3.8_amd64.deb");
  EXPECT_EQ(package_file_name("1.0.0-rc.1+b2", "amd64"), "nuvek_1.0.0-rc.1+b2_amd64.deb");
  // Slashes in the version become underscores, so a version holding "/../" still names a file
  // inside the downloads folder.
  EXPECT_EQ(package_file_name("0.4.0-a/../../x", "amd64"), "nuvek_0.4.0-a_.._.._x_amd64.deb");
}

}  // namespace
}  // namespace lirn_gui_lib::host

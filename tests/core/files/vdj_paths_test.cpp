#include <gtest/gtest.h>

#include <map>

#include "deckhort/platform/vdj_paths.h"
#include "files_test_util.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A lookup over a made-up environment and registry, testing candidates on the real disk.
VdjLookup fake_lookup(std::map<std::string, std::string> environment, std::optional<fs::path> registry = {}) {
  VdjLookup lookup = VdjLookup::system();
  lookup.registry_home_folder = [registry] { return registry; };
  lookup.environment = [environment](const std::string& name) -> std::optional<std::string> {
    auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  };
  return lookup;
}

TEST(FindVdjHomefolder, TriesRegistryThenLocalAppDataDocumentsDokumenteAppDataThenMacOsFolders) {
  TempDir dir;
  const std::string local = (dir / "local").string();
  const std::string profile = (dir / "profile").string();
  const std::string roaming = (dir / "roaming").string();
  const std::string home = (dir / "home").string();
  const std::map<std::string, std::string> environment = {
      {"LOCALAPPDATA", local}, {"USERPROFILE", profile}, {"APPDATA", roaming}, {"HOME", home}};
  const std::vector<fs::path> in_order = {dir / "registered",
                                          dir / "local/VirtualDJ",
                                          dir / "profile/Documents/VirtualDJ",
                                          dir / "profile/Dokumente/VirtualDJ",
                                          dir / "roaming/VirtualDJ",
                                          dir / "home/Documents/VirtualDJ",
                                          dir / "home/Library/Application Support/VirtualDJ"};
  for (const fs::path& folder : in_order) fs::create_directories(folder);
  // Removing the winner each round shows the next candidate in line.
  for (const fs::path& expected : in_order) {
    EXPECT_EQ(find_vdj_homefolder(fake_lookup(environment, dir / "registered")), expected);
    fs::remove_all(expected);
  }
  EXPECT_THROW(find_vdj_homefolder(fake_lookup(environment, dir / "registered")), VdjFolderNotFound);
}

TEST(FindVdjHomefolder, SkipsMissingRegistryFoldersFilesUnsetVariablesAndRegistryErrors) {
  TempDir dir;
  fs::create_directories(dir / "roaming/VirtualDJ");
  test::write_file(dir / "local/VirtualDJ", "a file, not a folder");
  const std::map<std::string, std::string> environment = {
      {"LOCALAPPDATA", (dir / "local").string()}, {"USERPROFILE", ""}, {"APPDATA", (dir / "roaming").string()}};

  EXPECT_EQ(find_vdj_homefolder(fake_lookup(environment, dir / "gone")), dir / "roaming/VirtualDJ");

  VdjLookup failing = fake_lookup(environment);
  failing.registry_home_folder = []() -> std::optional<fs::path> { throw std::runtime_error("no registry"); };
  EXPECT_EQ(find_vdj_homefolder(failing), dir / "roaming/VirtualDJ");
}

TEST(FindVdjHomefolder, OnMacOsFindsTheHomeFoldersWithoutAnyWindowsVariable) {
  TempDir dir;
  fs::create_directories(dir / "home/Library/Application Support/VirtualDJ");
  const std::map<std::string, std::string> environment = {{"HOME", (dir / "home").string()}};
  EXPECT_EQ(find_vdj_homefolder(fake_lookup(environment)), dir / "home/Library/Application Support/VirtualDJ");
  EXPECT_THROW(find_vdj_homefolder(fake_lookup({{"HOME", ""}})), VdjFolderNotFound);
}

TEST(FindVdjHomefolder, NotFoundCarriesTheGermanText) {
  try {
    find_vdj_homefolder(fake_lookup({}));
    FAIL() << "nothing can be found";
  } catch (const VdjFolderNotFound& error) {
    EXPECT_STREQ(error.what(),
                 "VirtualDJ-Ordner konnte nicht gefunden werden. Bitte VirtualDJ mindestens einmal starten oder den "
                 "Ordner manuell wählen.");
  }
}

TEST(ComputerName, PrefersTheVariableThenTheHostName) {
  const char* saved = std::getenv("COMPUTERNAME");
  const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  test::set_environment("COMPUTERNAME", "DJ-LAPTOP");
  EXPECT_EQ(get_computer_name(), "DJ-LAPTOP");
  test::set_environment("COMPUTERNAME", "");
  EXPECT_FALSE(get_computer_name().empty());
  test::set_environment("COMPUTERNAME", previous);
}

}  // namespace
}  // namespace deckhort

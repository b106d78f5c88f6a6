// The plug-in list: loading one plug-in, the folder search and its order, the one-list rule, the INI source and
// the open filter.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/error.h"
#include "input/info_text.h"
#include "input/open_filter.h"
#include "input/search_folders.h"
#include "input/spis.h"
#include "support/test_plugins.h"

namespace quoddle {
namespace {

using test::PlacePlugins;
using test::TempFolder;
using test::TestPluginFile;

// Builds plug-in lists from files placed in temporary folders and checks what gets loaded, in
// which order and what is refused. LoadSPI is tried first on single files, then TSPIs on whole
// folders, where files it cannot use end up in PassedOver() with a reason instead of stopping the
// search. Later tests cover the sources of the folder list, SusieDirFromIni and
// DefaultSearchFolders, and the filter text built from a finished list. Since a second live TSPIs
// throws, each list must go out of scope before the next one is built.
std::vector<std::string> PluginPaths(const TSPIs& list) {
  std::vector<std::string> paths;
  for (int32_t i = 0; i < list.Count(); ++i) paths.push_back(list.GetPlugins(i).Path());
  return paths;
}

// The list reports resolved paths, so expected paths are resolved the same way. canonical() throws
// for a path that does not exist, so the file must be in place before this is called.
std::string Canonical(const std::string& path) { return std::filesystem::canonical(path).string(); }

TEST(LoadSPI, TheVersionChoosesTheClass) {
  // A dynamic_cast to the wrong class gives null, so each row also checks the classes the plug-in
  // must not have. The last row expects null from all three casts: an unfamiliar version still
  // loads, as a plain TSPI.
  const struct {
    const char* plugin;
    const char* version;
    bool import, archive, exporter;
  } cases[] = {
      {"t_good24", "00IN", true, false, false},
      {"t_archive", "00AM", false, true, false},
      {"t_export", "00XN", false, false, true},
      {"t_odd_version", "17QQ", false, false, false},
  };
  for (const auto& c : cases) {
    const std::unique_ptr<TSPI> plugin = LoadSPI(TestPluginFile(c.plugin));
    EXPECT_EQ(plugin->Version(), c.version);
    EXPECT_EQ(dynamic_cast<TInSPI*>(plugin.get()) != nullptr, c.import) << c.plugin;
    EXPECT_EQ(dynamic_cast<TAmSPI*>(plugin.get()) != nullptr, c.archive) << c.plugin;
    EXPECT_EQ(dynamic_cast<TXnSPI*>(plugin.get()) != nullptr, c.exporter) << c.plugin;
  }
}

TEST(LoadSPI, ReadsEveryFormatPairInOrder) {
  const std::unique_ptr<TSPI> three = LoadSPI(TestPluginFile("t_three"));
  EXPECT_EQ(three->Name(), "Quoddle test plug-in");
  EXPECT_EQ(three->FileName(), "t_three.spi");
  // Information numbers 2, 4 and 6 hold the masks, and 3, 5 and 7 the descriptions. A double mask
  // such as "*.qt2;*.QT3" stays one entry with its case kept.
  EXPECT_EQ(three->GetExtNames(), (std::vector<std::string>{"*.qtst", "*.qt1", "*.qt2;*.QT3"}));
  EXPECT_EQ(three->GetFileTypes(),
            (std::vector<std::string>{"Quoddle test picture", "Second test format", "Third test format"}));
  // The lookup looks inside double masks and ignores case: "qt3" is found in the second half of
  // the third mask. A mere prefix such as "qt" does not count.
  EXPECT_TRUE(three->NamesExtension("qt3"));
  EXPECT_TRUE(three->NamesExtension("QT1"));
  EXPECT_FALSE(three->NamesExtension("qt"));
  EXPECT_FALSE(three->NamesExtension(""));

  const std::unique_ptr<TSPI> none = LoadSPI(TestPluginFile("t_no_formats"));
  EXPECT_TRUE(none->GetExtNames().empty());
  EXPECT_TRUE(none->GetFileTypes().empty());
}

TEST(LoadSPI, AnUnterminatedNonUtf8InfoStringIsReadWithinTheBuffer) {
  const std::unique_ptr<TSPI> sloppy = LoadSPI(TestPluginFile("t_sloppy"));
  ASSERT_EQ(sloppy->GetFileTypes().size(), 1u);
  std::string replaced;
  // The plug-in fills the buffer with 0xC3 bytes, and each one, lacking its continuation byte,
  // becomes U+FFFD, which is EF BF BD in UTF-8. Exactly one replacement per buffer byte shows that
  // reading stopped at the buffer's end.
  for (int32_t i = 0; i < kInfoBufferSize; ++i) replaced += "\xEF\xBF\xBD";
  EXPECT_EQ(sloppy->GetFileTypes()[0], replaced);
}

TEST(LoadSPI, RefusesWhatIsNoUsablePluginAndSaysWhy) {
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {TestPluginFile("t_no_export"), "lacks the export GetPictureInfo"},
      {TestPluginFile("t_no_version"), "gives no plug-in version"},
      {TestPluginFile("t_not_a_library"), "cannot load"},
      {TestPluginFile("t_missing"), "cannot load"},
  };
  for (const auto& c : cases) {
    try {
      LoadSPI(c.path);
      // Reached only when no exception was thrown. An exception of another type is not caught
      // below and fails the test as well.
      ADD_FAILURE() << c.path << " loaded";
    } catch (const PluginError& refusal) {
      EXPECT_NE(std::string(refusal.what()).find(c.path), std::string::npos) << refusal.what();
      EXPECT_NE(std::string(refusal.what()).find(c.reason), std::string::npos) << refusal.what();
    }
  }
}

TEST(TSPIs, SearchesFoldersInTheOrderGivenAndEachFolderInNameOrder) {
  TempFolder temp;
  const std::string first = temp / "first", second = temp / "second";
  PlacePlugins(first, {{"t_good24", "b.spi"}, {"t_three", "a.spi"}, {"t_export", "C.spi"}});
  PlacePlugins(second, {{"t_archive", "0.spi"}, {"t_good8", "plugin.spi.bak"}, {"t_good8", "x.SPI"}});
  // The folder named "second" is given first, so its 0.spi leads the list. Within a folder names
  // compare by byte value, which puts "C.spi" (0x43) ahead of "a.spi" (0x61). Neither "x.SPI" nor
  // "plugin.spi.bak" ends in ".spi" exactly, so both are ignored without an entry in PassedOver().
  const TSPIs list({{TSPISearchOption::spsSystemDir, second}, {TSPISearchOption::spsSusieDir, first}});
  EXPECT_EQ(PluginPaths(list), (std::vector<std::string>{Canonical(second + "/0.spi"), Canonical(first + "/C.spi"),
                                                         Canonical(first + "/a.spi"), Canonical(first + "/b.spi")}));
  EXPECT_TRUE(list.PassedOver().empty());
  // Four plug-ins have indices 0 to 3, so 4 is the first one out of range.
  EXPECT_THROW(list.GetPlugins(4), std::out_of_range);
}

TEST(TSPIs, SkipsAFullPathAlreadyInTheList) {
  TempFolder temp;
  const std::string folder = temp / "spi", links = temp / "links";
  PlacePlugins(folder, {{"t_good24", "a.spi"}});
  std::filesystem::create_directories(links);
  std::filesystem::create_symlink(folder + "/a.spi", links + "/alias.spi");
  // Three routes lead to one file: the folder itself, the same folder spelled with "/.", and a
  // symlink with another name. The first is kept and the other two are passed over.
  const TSPIs list({{TSPISearchOption::spsSusieDir, folder},
                    {TSPISearchOption::spsAppPluginDir, folder + "/."},
                    {TSPISearchOption::spsAppDir, links}});
  EXPECT_EQ(PluginPaths(list), std::vector<std::string>{Canonical(folder + "/a.spi")});
  ASSERT_EQ(list.PassedOver().size(), 2u);
  EXPECT_NE(list.PassedOver()[1].reason.find("already in the list"), std::string::npos);
}

TEST(TSPIs, PassesOverUnusableFilesButKeepsTheirReasons) {
  TempFolder temp;
  const std::string folder = temp / "spi";
  PlacePlugins(folder, {{"t_no_export"}, {"t_not_a_library"}, {"t_good24"}, {"t_no_version"}});
  std::filesystem::create_directories(folder + "/folder.spi");
  const TSPIs list({{TSPISearchOption::spsSusieDir, folder}, {TSPISearchOption::spsSystemDir, temp / "missing"}});
  EXPECT_EQ(list.Count(), 1);
  std::vector<std::string> reasons;
  for (const PassedOverPlugin& passed : list.PassedOver()) reasons.push_back(passed.reason);
  // Four reasons, not five: the missing folder adds none. They follow name order, with "t_no_"
  // before "t_not" because '_' sorts below 't'.
  ASSERT_EQ(reasons.size(), 4u);
  EXPECT_NE(reasons[0].find("folder.spi\" is not a regular file"), std::string::npos) << reasons[0];
  EXPECT_NE(reasons[1].find("lacks the export GetPictureInfo"), std::string::npos) << reasons[1];
  EXPECT_NE(reasons[2].find("gives no plug-in version"), std::string::npos) << reasons[2];
  EXPECT_NE(reasons[3].find("t_not_a_library.spi"), std::string::npos) << reasons[3];
}

TEST(TSPIs, OnlyOneListLivesAtATime) {
  {
    const TSPIs list(std::vector<PluginSearchFolder>{});
    EXPECT_THROW(TSPIs(std::vector<PluginSearchFolder>{}), ESPIDupCreateSPIs);
    // The failed attempt just above must not have released the first list's claim, or this one
    // would succeed.
    EXPECT_THROW(TSPIs(PluginCatalogue{}), ESPIDupCreateSPIs);
  }
  const TSPIs again(std::vector<PluginSearchFolder>{});  // the first one is gone
}

TEST(SusieDirFromIni, ReadsPathOfThePlugInGroupOnly) {
  TempFolder temp;
  const std::string ini = temp / "susie.ini";
  // Blanks and a carriage return around a value are dropped, but the blank inside "spi dir" stays.
  // A relative path starts from the INI file's own folder, and "spi/.." cancels out although no
  // spi folder was created.
  const struct {
    const char* name;
    std::string text;
    std::optional<std::string> folder;
  } cases[] = {
      {"plain", "[Plug-in]\nPath=/opt/spi\n", "/opt/spi"},
      {"case and blanks", "[other]\nPath=/no\n[plug-in]\r\n  path = /opt/spi dir \r\n", "/opt/spi dir"},
      {"first value counts", "[Plug-in]\nPath=/one\nPath=/two\n", "/one"},
      {"relative to the file", "[Plug-in]\nPath=spi/../plugins\n", temp.path().string() + "/plugins"},
      {"other group", "[Plugin]\nPath=/opt/spi\n", std::nullopt},
      {"no value", "[Plug-in]\nFolder=/opt/spi\n", std::nullopt},
      {"empty value", "[Plug-in]\nPath=\n", std::nullopt},
      {"malformed lines", "[Plug-in\ngarbage\n\xFF\xFE", std::nullopt},
  };
  for (const auto& c : cases) {
    test::WriteFile(ini, c.text);
    EXPECT_EQ(SusieDirFromIni(ini), c.folder) << c.name;
  }
  // A missing file and a folder in place of a file both count as no setting, without an exception.
  EXPECT_EQ(SusieDirFromIni(temp / "missing.ini"), std::nullopt);
  EXPECT_EQ(SusieDirFromIni(temp.path().string()), std::nullopt);
}

TEST(DefaultSearchFolders, TheUserFolderComesFirstAndTheCurrentFolderNever) {
  TempFolder temp;
  // Points the configuration folder into the temporary one, so a susie.ini belonging to whoever
  // runs the tests cannot change the result.
  const test::ScopedEnv config("XDG_CONFIG_HOME", temp / "config");
  const std::string bin = std::filesystem::canonical(QUODDLE_BIN_DIR).string();
  const std::vector<PluginSearchFolder> real = {{TSPISearchOption::spsAppPluginDir, bin + "/SusiePlugin"},
                                              {TSPISearchOption::spsAppDir, bin},
                                              {TSPISearchOption::spsSystemDir, SystemPluginDir()},
                                              {TSPISearchOption::spsWindowsDir, "/usr/lib/susie-plugins"}};
  const auto expectFolders = [](const std::vector<PluginSearchFolder>& expected) {
    const std::vector<PluginSearchFolder> folders = DefaultSearchFolders();
    // Leaves only the lambda on a mismatch, which keeps the indexing below within both vectors.
    ASSERT_EQ(folders.size(), expected.size());
    for (size_t i = 0; i < folders.size(); ++i) {
      EXPECT_EQ(folders[i].source, expected[i].source) << i;
      EXPECT_EQ(folders[i].folder, expected[i].folder) << i;
    }
  };
  expectFolders(real);  // no susie.ini yet

  test::WriteFile(temp / "config/susie/susie.ini", "[Plug-in]\nPath=" + (temp / "user") + "\n");
  std::vector<PluginSearchFolder> withUser = real;
  withUser.insert(withUser.begin(), {TSPISearchOption::spsSusieDir, temp / "user"});
  expectFolders(withUser);

  PlacePlugins(temp / "user", {{"t_three", "zz.spi"}});
  const TSPIs list;
  // The other default folders may hold plug-ins too, so only a minimum count and the first entry
  // can be checked.
  ASSERT_GE(list.Count(), 1);
  EXPECT_EQ(list.GetPlugins(0).Path(), Canonical(temp / "user/zz.spi"));
}

TEST(BuildOpenFilter, OneEntryPerPluginFromItsFirstFormat) {
  {
    // Lives in its own block so that it is gone before the second list below is built.
    const TSPIs none(std::vector<PluginSearchFolder>{});
    EXPECT_EQ(BuildOpenFilter(none), "All(*.*)|*.*|WindowsBitmap (*.bmp)|*.bmp");
  }
  TempFolder temp;
  PlacePlugins(temp / "spi", {{"t_three", "1.spi"}, {"t_no_formats", "2.spi"}, {"t_archive", "3.spi"}});
  const TSPIs list({{TSPISearchOption::spsSusieDir, temp / "spi"}});
  // The plug-in without formats counts as loaded but adds nothing to the filter, and the one with
  // three formats appears only with its first.
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(BuildOpenFilter(list),
            "All(*.*)|*.*|Quoddle test picture (*.qtst)|*.qtst|Test archive (*.qtst)|*.qtst|"
            "WindowsBitmap (*.bmp)|*.bmp");
}

}  // namespace
}  // namespace quoddle

// The tune list: built-in names, then the SND files of the current directory.
#include "sound/tune_list.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/temp_dir.h"
#include "tests/test_host.h"

namespace cgapiano {
namespace {

using testing::TempDir;

std::vector<std::string> build_list() {
  testing::TestHost host;
  std::vector<std::string> names;
  pc::run(host, {}, [&] {
    const int count = build_tune_list("SND");
    EXPECT_EQ(count, TuneCount);
    for (int i = 0; i < TuneCount; ++i) names.emplace_back(TuneNameTable[i]);
    // Entries past the count are all zero bytes.
    for (int i = TuneCount; i < TUNE_NAME_ENTRIES; ++i)
      for (int b = 0; b < TUNE_NAME_BYTES; ++b) EXPECT_EQ(TuneNameTable[i][b], 0);
  });
  return names;
}

const std::vector<std::string> BUILT_IN = {"DANUBE", "TAVINO", "FERILA", "MEXICO", "QUELIS",
                                           "STARS",  "LUP",    "BUG",    "WEASEL"};

std::vector<std::string> with_built_in(const std::vector<std::string>& files) {
  std::vector<std::string> all = BUILT_IN;
  all.insert(all.end(), files.begin(), files.end());
  return all;
}

TEST(TuneList, NoFilesLeavesTheNineBuiltInNames) {
  TempDir dir;
  TempDir::write("README.TXT", "x");
  EXPECT_EQ(build_list(), BUILT_IN);
}

TEST(TuneList, FilesFollowInSearchOrderUnderTheirDosNames) {
  TempDir dir;
  TempDir::write("WALTZ.SND", "");
  TempDir::write("march.snd", "");
  TempDir::write("Polka.Snd", "");
  TempDir::write("a long tune name.snd", "");
  TempDir::write(".secret.snd", "");
  TempDir::write("notes.txt", "");
  std::filesystem::create_directory("FOLDER.SND");
  EXPECT_EQ(build_list(), with_built_in({"POLKA.SND", "WALTZ.SND", "ALONGT~1.SND", "MARCH.SND"}));
}

TEST(TuneList, FillsAtMost191FilesAndLeavesTheRestOut) {
  for (const int files : {191, 300}) {
    TempDir dir;
    for (int i = 0; i < files; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "T%03d.SND", i);
      TempDir::write(name, "");
    }
    const auto names = build_list();
    ASSERT_EQ(names.size(), 200u) << files;
    EXPECT_EQ(names[9], "T000.SND");
    EXPECT_EQ(names[199], "T190.SND");
  }
}

}  // namespace
}  // namespace cgapiano

// The directory search and file services: 8.3 names, aliases, what is listed and what opens.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "pc/directory.h"
#include "pc/dos.h"
#include "tests/temp_dir.h"
#include "tests/test_host.h"

namespace cgapiano {
namespace {

using testing::TempDir;

TEST(ShortNames, ValidNamesAreUpperCasedOthersGetNoName) {
  const std::pair<const char*, const char*> cases[] = {
      {"WALTZ.SND", "WALTZ.SND"},
      {"waltz.snd", "WALTZ.SND"},
      {"a", "A"},
      {"12345678.abc", "12345678.ABC"},
      {"a-b_c~1.snd", "A-B_C~1.SND"},
      {"123456789.snd", ""},  // base too long
      {"song.sndx", ""},      // extension too long
      {"two.dots.snd", ""},
      {"with space.snd", ""},
      {"ends.", ""},
      {"a+b.snd", ""},
      {"caf\xc3\xa9.snd", ""},
  };
  for (const auto& [host, dos] : cases) EXPECT_EQ(pc::valid_short_name(host), dos) << host;
}

TEST(ShortNames, AliasesTakeSixCharactersANumberAndTheExtension) {
  const std::vector<std::string> host = {
      "AAAAAA~1.SND",  // a valid name that an alias must not take
      "Long File Name.snd", "aaaaaaaaaa.snd", "longfilename.snd",
      "longfilenames.snd",  "waltz.snd",      "WALTZ.SND",  // collide after upper-casing
      "song.sndx",          "+++.snd",        "noext_longname",
  };
  const std::vector<std::string> expected = {
      "AAAAAA~1.SND", "LONGFI~1.SND", "AAAAAA~2.SND", "LONGFI~2.SND", "LONGFI~3.SND",
      "WALTZ.SND",    "WALTZ~1.SND",  "SONG~1.SND",   "_~1.SND",      "NOEXT_~1",
  };
  EXPECT_EQ(pc::short_names(host), expected);
}

TEST(ShortNames, TenAndMoreAliasesShortenTheBase) {
  std::vector<std::string> host;
  for (int i = 0; i < 12; ++i) host.push_back("longfilename" + std::to_string(i) + ".snd");
  const auto names = pc::short_names(host);
  EXPECT_EQ(names[8], "LONGFI~9.SND");
  EXPECT_EQ(names[9], "LONGF~10.SND");
  EXPECT_EQ(names[11], "LONGF~12.SND");
}

TEST(Pattern, WildcardsMatchWithoutRegardToCase) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"*.SND", "WALTZ.SND", true}, {"*.SND", "WALTZ.snd", true}, {"*.SND", "WALTZ.SN", false},
      {"*.SND", "WALTZ", false},    {"*.*", "A", true},           {"W?LTZ.*", "WALTZ.X", true},
      {"*.SND", "A.SNDX", false},   {"?.SND", "AB.SND", false},
  };
  for (const auto& [pattern, name, match] : cases)
    EXPECT_EQ(pc::match_pattern(pattern, name), match) << pattern << " " << name;
}

std::vector<std::string> find_all(const char* pattern) {
  std::vector<std::string> names;
  testing::TestHost host;
  pc::run(host, {}, [&] {
    pc::FindData found;
    for (int e = pc::dos_find_first(pattern, 0, found); e == 0; e = pc::dos_find_next(found))
      names.emplace_back(found.name);
  });
  return names;
}

TEST(DirectorySearch, ListsOrdinaryFilesOnlyInHostNameOrder) {
  TempDir dir;
  TempDir::write("waltz.snd", "x");
  TempDir::write("MARCH.SND", "x");
  TempDir::write("readonly.snd", "x");
  chmod("readonly.snd", 0444);
  TempDir::write(".hidden.snd", "x");
  TempDir::write("notes.txt", "x");
  TempDir::write("a very long name.snd", "x");
  std::filesystem::create_directory("folder.snd");
  std::filesystem::create_directory_symlink("folder.snd", "link.snd");
  std::filesystem::create_symlink("waltz.snd", "alias.snd");
  std::filesystem::create_symlink("nowhere", "broken.snd");
  mkfifo("pipe.snd", 0644);
  EXPECT_EQ(find_all("*.SND"), (std::vector<std::string>{"MARCH.SND", "AVERYL~1.SND", "ALIAS.SND",
                                                         "READONLY.SND", "WALTZ.SND"}));
}

TEST(DirectorySearch, EmptyDirectoryFindsNothing) {
  TempDir dir;
  EXPECT_TRUE(find_all("*.SND").empty());
}

TEST(Files, OpenByAliasReadsTheHostFile) {
  TempDir dir;
  TempDir::write("a very long name.snd", std::string("\x01\x02\x03", 3));
  std::vector<int> got;
  int missing = 0;
  testing::TestHost host;
  pc::run(host, {}, [&] {
    const int h = pc::dos_open_read("averyl~1.snd");
    ASSERT_GE(h, 5);
    std::uint8_t buf[8];
    got.push_back(pc::dos_read(h, buf, sizeof buf));
    got.push_back(buf[2]);
    got.push_back(pc::dos_read(h, buf, sizeof buf));
    pc::dos_close(h);
    missing = pc::dos_open_read("NOSUCH.SND");
  });
  EXPECT_EQ(got, (std::vector<int>{3, 3, 0}));
  EXPECT_EQ(missing, -pc::DOS_FILE_NOT_FOUND);
}

TEST(Files, FilesLeftOpenAreClosedWhenTheProgramEnds) {
  TempDir dir;
  TempDir::write("A.SND", "abc");
  testing::TestHost host;
  int first = -1, second = -1;
  pc::run(host, {}, [&] { first = pc::dos_open_read("A.SND"); });
  pc::run(host, {}, [&] { second = pc::dos_open_read("A.SND"); });
  EXPECT_EQ(first, second);  // the handle was free again
}

}  // namespace
}  // namespace cgapiano

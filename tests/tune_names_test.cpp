// The tune list holds the files whose own names end in .SND, and each entry opens the file it was
// listed for, whatever is made in the directory afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/directory.h"
#include "pc/dos.h"
#include "sound/tune_list.h"
#include "tests/temp_dir.h"
#include "tests/test_host.h"

namespace cgapiano {
namespace {

using testing::TempDir;

std::vector<std::string> listed_files() {
  testing::TestHost host;
  std::vector<std::string> names;
  pc::run(host, {}, [&] {
    build_tune_list("SND");
    for (int i = BUILT_IN_NAMES; i < TuneCount; ++i) names.emplace_back(TuneNameTable[i]);
  });
  return names;
}

struct ListingCase {
  const char* host_name;
  const char* listed;  // as the menu shows it, "" when the file must not be listed
};

class TuneListing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(TuneListing, OnlyFilesWhoseOwnNameEndsInSndAreListed) {
  TempDir dir;
  TempDir::write(GetParam().host_name, "x");
  const std::vector<std::string> names = listed_files();
  if (*GetParam().listed == 0) {
    EXPECT_TRUE(names.empty()) << names.front();
  } else {
    EXPECT_EQ(names, std::vector<std::string>{GetParam().listed});
  }
}

INSTANTIATE_TEST_SUITE_P(
    HostNames, TuneListing,
    ::testing::Values(ListingCase{"ODE.SND", "ODE.SND"}, ListingCase{"ode.snd", "ODE.SND"},
                      ListingCase{"Ode.Snd", "ODE.SND"},
                      ListingCase{"long name.snd", "LONGNA~1.SND"},
                      ListingCase{"two.dots.SND", "TWODOT~1.SND"}, ListingCase{"B.SNDX", ""},
                      ListingCase{"ODE.SND~", ""}, ListingCase{"tune.sndbak", ""},
                      ListingCase{"longfilename.snd.orig", ""}, ListingCase{"ODE.SN", ""},
                      ListingCase{"SND", ""}, ListingCase{"ode.snd.", ""}),
    [](const ::testing::TestParamInfo<ListingCase>& info) {
      std::string name;
      for (const char c : std::string(info.param.host_name))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(TuneListing, AliasOfABackupNeverHidesTheRealTune) {
  TempDir dir;
  TempDir::write("ODE.SND", "x");
  TempDir::write("ODE.SND~", "x");
  TempDir::write("ODE.SNDX", "x");
  EXPECT_EQ(listed_files(), std::vector<std::string>{"ODE.SND"});
}

TEST(DirectorySearch, OtherPatternsStillMatchAliasesByTheirHostExtension) {
  TempDir dir;
  TempDir::write("tune.sndbak", "x");
  TempDir::write("notes.txt", "x");
  std::vector<std::string> names;
  testing::TestHost host;
  pc::run(host, {}, [&] {
    pc::FindData found;
    for (int e = pc::dos_find_first("*.*", 0, found); e == 0; e = pc::dos_find_next(found))
      names.emplace_back(found.name);
  });
  EXPECT_EQ(names, (std::vector<std::string>{"NOTES.TXT", "TUNE~1.SND"}));
}

// The first byte of what the listed name opens, or -1 when it opens nothing.
int first_byte_of(const std::string& listed) {
  int byte = -1;
  testing::TestHost host;
  pc::run(host, {}, [&] {
    const int h = pc::dos_open_read(listed);
    if (h < 0) return;
    std::uint8_t b = 0;
    if (pc::dos_read(h, &b, 1) == 1) byte = b;
    pc::dos_close(h);
  });
  return byte;
}

struct ArrivalCase {
  const char* listed_host;
  const char* arriving_host;  // sorts before it, so a new listing would give it the alias
};

class ListedEntry : public ::testing::TestWithParam<ArrivalCase> {};

TEST_P(ListedEntry, OpensTheFileItWasListedForAfterAnotherArrives) {
  TempDir dir;
  TempDir::write(GetParam().listed_host, "L");
  testing::TestHost host;
  std::string alias;
  int opened = -1, after_removal = -1;
  pc::run(host, {}, [&] {
    build_tune_list("SND");
    ASSERT_EQ(TuneCount, BUILT_IN_NAMES + 1);
    alias = TuneNameTable[BUILT_IN_NAMES];
    TempDir::write(GetParam().arriving_host, "N");
    std::uint8_t b = 0;
    int h = pc::dos_open_read(alias);
    ASSERT_GE(h, 0);
    if (pc::dos_read(h, &b, 1) == 1) opened = b;
    pc::dos_close(h);
    std::remove(GetParam().listed_host);
    h = pc::dos_open_read(alias);
    after_removal = h;
    if (h >= 0) pc::dos_close(h);
  });
  EXPECT_EQ(opened, 'L');
  EXPECT_EQ(after_removal, -pc::DOS_FILE_NOT_FOUND);
  // A listing made now gives the alias to the newcomer: only the first listing's choice holds.
  EXPECT_EQ(first_byte_of(alias), 'N');
}

INSTANTIATE_TEST_SUITE_P(Names, ListedEntry,
                         ::testing::Values(ArrivalCase{"long name.snd", "long name!.snd"},
                                           ArrivalCase{"longfilename.snd", "longfiaaaaa.snd"}),
                         [](const auto& info) {
                           return info.index == 0 ? std::string("SpaceThenBang")
                                                  : std::string("SameSixLetters");
                         });

}  // namespace
}  // namespace cgapiano

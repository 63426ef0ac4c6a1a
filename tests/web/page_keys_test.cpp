// The page hands the piano the PC's codes for the keys that are no typed character: its table
// must give each key the character and scan code the machine's keyboard gives it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "pc/keycodes.h"

namespace cgapiano {
namespace {

struct PageKey {
  std::string browser_name;
  int ascii = -1;
  int scan = -1;
};

// The rows of the page's key table: ['esc', 'Escape', 27, 0x01], ...
std::map<std::string, PageKey> page_keys() {
  std::ifstream in(std::string(CGAPIANO_SOURCE_DIR) + "/host/web/page/piano.js");
  std::stringstream text;
  text << in.rdbuf();
  const std::string js = text.str();
  const std::regex row(
      R"(\[\s*'([a-z0-9]+)',\s*'([A-Za-z0-9]+)',\s*(\d+|0x[0-9a-fA-F]+),\s*(\d+|0x[0-9a-fA-F]+)\s*\])");
  std::map<std::string, PageKey> keys;
  for (std::sregex_iterator it(js.begin(), js.end(), row), end; it != end; ++it) {
    const std::smatch& m = *it;
    keys[m[1]] = {m[2], std::stoi(m[3], nullptr, 0), std::stoi(m[4], nullptr, 0)};
  }
  return keys;
}

TEST(PageKeys, EachKeyOfThePageGivesTheMachinesCodes) {
  const auto keys = page_keys();
  ASSERT_FALSE(keys.empty()) << "no key table found in piano.js";
  for (const auto& [name, key] : keys) {
    SCOPED_TRACE(name);
    const int i = pc::dos_key_index(name);
    ASSERT_GE(i, 0) << "the machine has no key of this name";
    EXPECT_EQ(key.ascii, pc::DOS_KEYS[i].ascii);
    EXPECT_EQ(key.scan, pc::DOS_KEYS[i].scan);
  }
}

// Tab is left to the page, to move the focus; a space arrives as the typed character it is.
TEST(PageKeys, EveryMachineKeyButTabAndSpaceIsOnThePage) {
  const auto keys = page_keys();
  for (const pc::DosKey& key : pc::DOS_KEYS) {
    const std::string name(key.name);
    SCOPED_TRACE(name);
    EXPECT_EQ(keys.count(name), name == "tab" || name == "space" ? 0u : 1u);
  }
}

}  // namespace
}  // namespace cgapiano

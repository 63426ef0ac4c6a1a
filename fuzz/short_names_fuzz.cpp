// Host names as the machine sees them: the input split at NUL or '/' (bytes no host name holds)
// into names, the first of which also serves as a wildcard pattern.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pc/directory.h"

namespace {

using namespace cgapiano;

[[noreturn]] void fail(const char* what, std::string_view name) {
  std::fprintf(stderr, "invariant broken: %s: \"%.*s\"\n", what, static_cast<int>(name.size()),
               name.data());
  std::abort();
}

bool legal(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

// An upper-case 8.3 name of legal characters: a base of 1..8, then optionally "." and 1..3.
bool is_short_name(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  for (const char c : base)
    if (!legal(c)) return false;
  for (const char c : ext)
    if (!legal(c)) return false;
  return true;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> hosts(1);
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == 0 || c == '/')
      hosts.emplace_back();
    else
      hosts.back() += c;
  }

  std::set<std::string> own_forms;
  for (const std::string& h : hosts) {
    const std::string own = pc::valid_short_name(h);
    if (own.empty()) continue;
    if (!is_short_name(own)) fail("an own form is not an 8.3 name", h);
    if (own.size() != h.size() || own != pc::valid_short_name(lower(h)))
      fail("an own form is not the name upper-cased", h);
    if (pc::valid_short_name(own) != own) fail("an own form is not its own form", h);
    own_forms.insert(own);
  }

  const std::vector<std::string> names = pc::short_names(hosts);
  if (names.size() != hosts.size()) fail("not one name for each host name", "");
  std::set<std::string> seen;
  std::set<std::string> firsts;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& n = names[i];
    if (!is_short_name(n)) fail("a name is not an 8.3 name", n);
    if (!seen.insert(n).second) fail("two host names share a name", n);
    const std::string own = pc::valid_short_name(hosts[i]);
    // The first host name with a given own form keeps it; the others get aliases.
    if (!own.empty() && firsts.insert(own).second && n != own)
      fail("a valid name lost its form", n);
    if (own.empty() || n != own) {
      if (n.find('~') == std::string::npos) fail("an alias without its number", n);
      if (own_forms.count(n)) fail("an alias took a host name's own form", n);
    }
    if (!pc::match_pattern(n, n) || !pc::match_pattern(lower(n), n))
      fail("a name does not match itself", n);
    if (!pc::match_pattern("*.*", n) || !pc::match_pattern("*", n.substr(0, n.find('.'))))
      fail("a name does not match the catch-all pattern", n);
    pc::match_pattern(hosts[0], n);
  }
  return 0;
}

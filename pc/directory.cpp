#include "pc/directory.h"

#include <map>
#include <set>

namespace cgapiano::pc {

namespace {

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool legal(char c) {
  const auto u = static_cast<unsigned char>(c);
  if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')) return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

std::string legal_upper(std::string_view s, std::size_t most) {
  std::string out;
  for (const char c : s) {
    if (out.size() == most) break;
    const char u = upper(c);
    if (legal(u)) out += u;
  }
  return out;
}

}  // namespace

std::string valid_short_name(std::string_view host_name) {
  const std::size_t dot = host_name.find('.');
  const std::string_view base = host_name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? "" : host_name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return "";
  if (ext.find('.') != std::string_view::npos) return "";
  std::string out;
  for (const char c : base) {
    if (!legal(upper(c))) return "";
    out += upper(c);
  }
  if (dot != std::string_view::npos) {
    if (ext.empty()) return "";
    out += '.';
    for (const char c : ext) {
      if (!legal(upper(c))) return "";
      out += upper(c);
    }
  }
  return out;
}

std::vector<std::string> short_names(const std::vector<std::string>& host_names) {
  std::vector<std::string> names(host_names.size());
  std::set<std::string> taken;
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    std::string own = valid_short_name(host_names[i]);
    if (!own.empty() && taken.insert(own).second) names[i] = own;
  }
  // Where the numbering of each alias stem goes on, so thousands of names that share their first
  // characters cost no more than a few.
  std::map<std::string, unsigned> next_number;
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    if (!names[i].empty()) continue;
    const std::string_view name = host_names[i];
    const std::size_t dot = name.rfind('.');
    std::string base = legal_upper(name.substr(0, dot == 0 ? name.size() : dot), 6);
    if (dot == 0) base = legal_upper(name, 6);
    if (base.empty()) base.push_back('_');
    const std::string ext =
        dot == std::string_view::npos || dot == 0 ? "" : legal_upper(name.substr(dot + 1), 3);
    std::string stem = base;
    stem += '.';
    stem += ext;
    unsigned& n = next_number.try_emplace(stem, 1).first->second;
    for (;; ++n) {
      std::string number(1, '~');
      number += std::to_string(n);
      std::string candidate(base, 0, 8 - number.size());
      candidate += number;
      if (!ext.empty()) {
        candidate += '.';
        candidate += ext;
      }
      if (taken.insert(candidate).second) {
        names[i] = candidate;
        ++n;
        break;
      }
    }
  }
  return names;
}

namespace {

// Matches one part (name or extension) of an 8.3 name.
bool match_part(std::string_view pattern, std::string_view part) {
  std::size_t i = 0;
  for (const char p : pattern) {
    if (p == '*') return true;
    if (p == '?') {
      if (i < part.size()) ++i;
      continue;
    }
    if (i >= part.size() || upper(part[i]) != upper(p)) return false;
    ++i;
  }
  return i == part.size();
}

}  // namespace

bool match_pattern(std::string_view pattern, std::string_view name) {
  const std::size_t pd = pattern.find('.'), nd = name.find('.');
  const std::string_view pbase = pattern.substr(0, pd);
  const std::string_view pext = pd == std::string_view::npos ? "" : pattern.substr(pd + 1);
  const std::string_view nbase = name.substr(0, nd);
  const std::string_view next = nd == std::string_view::npos ? "" : name.substr(nd + 1);
  return match_part(pbase, nbase) && match_part(pext, next);
}

bool match_listed(std::string_view pattern, std::string_view dos_name, std::string_view host_name) {
  if (!match_pattern(pattern, dos_name)) return false;
  const std::size_t pd = pattern.find('.');
  const std::string_view pext = pd == std::string_view::npos ? "" : pattern.substr(pd + 1);
  // A leading dot starts no extension, as the alias has it.
  const std::size_t hd = host_name.rfind('.');
  const std::string_view hext =
      hd == std::string_view::npos || hd == 0 ? "" : host_name.substr(hd + 1);
  return match_part(pext, hext);
}

}  // namespace cgapiano::pc

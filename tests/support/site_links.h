// Following the links of a site that the html-table command wrote, as a browser would:
// for the tests of the coverage site.
#ifndef HT_TESTS_SUPPORT_SITE_LINKS_H
#define HT_TESTS_SUPPORT_SITE_LINKS_H

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/command_run.h"

namespace ht_test {

/// The values of the attributes `name` (lower case) of the tags of `html`, as written
/// (quoted or not; a link's `&amp;` decoded): the command writes `href="..."`, the
/// plug-in `HREF=#refobjN`.
inline std::vector<std::string> attribute_values(std::string_view html, std::string_view name) {
  std::vector<std::string> values;
  bool in_tag = false;
  for (std::size_t i = 0; i < html.size(); ++i) {
    const char c = html[i];
    if (c == '<') in_tag = true;
    if (c == '>') in_tag = false;
    if (!in_tag || !std::isspace(static_cast<unsigned char>(c)) || i + 1 + name.size() >= html.size()) continue;
    std::size_t at = i + 1;
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k)
      same = std::tolower(static_cast<unsigned char>(html[at + k])) == name[k];
    if (!same || html[at + name.size()] != '=') continue;
    at += name.size() + 1;
    std::size_t end = at;
    if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
      end = html.find(html[at], at + 1);
      if (end == std::string_view::npos) break;
      ++at;
    } else {
      while (end < html.size() && html[end] != '>' && !std::isspace(static_cast<unsigned char>(html[end]))) ++end;
    }
    std::string value(html.substr(at, end - at));
    for (std::size_t amp = 0; (amp = value.find("&amp;", amp)) != std::string::npos; ++amp) value.erase(amp + 1, 4);
    values.push_back(std::move(value));
  }
  return values;
}

/// `text` with each %XX decoded; a '%' that is not followed by two hex digits stays.
inline std::string percent_decoded(std::string_view text) {
  const auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

/// The links of the pages (*.html) under `site`, href and src alike, that lead nowhere:
/// to no file, to a file without the anchor (an id) that the link names, or out of the
/// site; each as "PAGE: LINK (why)". A link's path ends at its '?' or '#', and its %XX
/// are decoded, as a browser reads it. `pages`, when given, counts the pages read.
inline std::vector<std::string> dead_links(const std::filesystem::path &site, std::size_t *pages = nullptr) {
  namespace fs = std::filesystem;
  std::vector<std::string> dead;
  std::map<fs::path, std::set<std::string>> anchors; // of the pages read, by their path
  const auto anchors_of = [&](const fs::path &page) -> const std::set<std::string> & {
    const fs::path key = fs::weakly_canonical(page);
    auto found = anchors.find(key);
    if (found == anchors.end()) {
      std::set<std::string> ids;
      for (std::string &id : attribute_values(slurp(page), "id")) ids.insert(std::move(id));
      found = anchors.emplace(key, std::move(ids)).first;
    }
    return found->second;
  };
  std::size_t read = 0;
  for (const auto &entry : fs::recursive_directory_iterator(site)) {
    if (entry.path().extension() != ".html") continue;
    ++read;
    const std::string html = slurp(entry.path());
    std::vector<std::string> links = attribute_values(html, "href");
    for (std::string &src : attribute_values(html, "src")) links.push_back(std::move(src));
    for (const std::string &link : links) {
      const std::string where = entry.path().string() + ": " + link;
      const std::size_t hash = link.find('#');
      const std::string path = link.substr(0, std::min(hash, link.find('?')));
      const std::string anchor = hash == std::string::npos ? std::string() : percent_decoded(link.substr(hash + 1));
      if (path.find(':') != std::string::npos || path.starts_with('/')) {
        dead.push_back(where + " (out of the site)");
        continue;
      }
      const fs::path target = path.empty() ? entry.path() : entry.path().parent_path() / percent_decoded(path);
      if (!fs::is_regular_file(target)) {
        dead.push_back(where + " (no file " + target.string() + ")");
        continue;
      }
      if (!anchor.empty() && !anchors_of(target).contains(anchor)) dead.push_back(where + " (no anchor)");
    }
  }
  if (pages != nullptr) *pages = read;
  return dead;
}

} // namespace ht_test

#endif

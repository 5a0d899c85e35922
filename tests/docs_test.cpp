// The examples of the user documentation, run through the plug-in: a guide that cannot
// go stale. An example is a fenced block marked `example` in docs/*.md:
//
//   template: {'$Total', 7}        the template, and optionally data and options, in the
//   data: struct()                 value notation; a value may go on over further lines
//   options: struct(...)
//   data (JSON):                   the data, or the template, written in JSON instead: read
//   template (JSON):               as the host reads a .json file
//   html:                          the exact result, one line per line of text
//   html (no line break at the end):   the same, without the final line break
//   console:                       the exact console text
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/plugin_cases.h"
#include "readers/json.h"
#include "vorlan/notation.h"

namespace {

struct DocExample {
  std::string where; // file:line
  std::string format, data = "struct()", options, html, console;
  bool has_options = false;
  bool format_is_json = false, data_is_json = false;
};

// A value given in JSON, in the value notation the cases take; empty (and a failure
// recorded) when the JSON does not read.
std::string json_as_notation(const std::string &json, const std::string &where) {
  try {
    return vorlan::to_notation(vorlan::parse_json(json, where).get());
  } catch (const std::exception &e) {
    ADD_FAILURE() << where << ": " << e.what();
    return "";
  }
}

std::vector<DocExample> read_examples() {
  std::vector<DocExample> examples;
  // In name order: the bar-graph switches carry over from call to call, so the order of
  // the examples must not depend on the file system.
  std::vector<std::filesystem::path> pages;
  for (const auto &entry : std::filesystem::directory_iterator(HT_SOURCE_DIR "/docs"))
    if (entry.path().extension() == ".md") pages.push_back(entry.path());
  std::sort(pages.begin(), pages.end());
  for (const std::filesystem::path &page : pages) {
    std::ifstream in(page);
    std::string line;
    int number = 0;
    DocExample *current = nullptr;
    std::string *section = nullptr;
    bool final_break = true;
    auto close_section = [&] {
      if (section != nullptr && current != nullptr && section == &current->html && !final_break &&
          !section->empty())
        section->pop_back();
    };
    while (std::getline(in, line)) {
      ++number;
      if (current == nullptr) {
        if (line == "```example") {
          current = &examples.emplace_back();
          current->where = page.filename().string() + ":" + std::to_string(number);
          section = nullptr;
        }
        continue;
      }
      if (line == "```") {
        close_section();
        current = nullptr;
        continue;
      }
      struct Header {
        const char *label;
        std::string *target;
        bool inline_value;
        bool *json = nullptr;
      };
      const Header headers[] = {
          {"template:", &current->format, true},   {"data:", &current->data, true},
          {"template (JSON):", &current->format, true, &current->format_is_json},
          {"data (JSON):", &current->data, true, &current->data_is_json},
          {"options:", &current->options, true},   {"html:", &current->html, false},
          {"html (no line break at the end):", &current->html, false},
          {"console:", &current->console, false},
      };
      bool started = false;
      for (const Header &h : headers) {
        const std::string label = h.label;
        if (line.rfind(label, 0) != 0 || (!h.inline_value && line != label)) continue;
        close_section();
        section = h.target;
        section->clear();
        final_break = label != "html (no line break at the end):";
        if (h.target == &current->options) current->has_options = true;
        if (h.json != nullptr) *h.json = true;
        if (h.inline_value) *section = line.substr(label.size()) + "\n";
        started = true;
        break;
      }
      if (started || section == nullptr) continue;
      *section += line;
      *section += "\n";
    }
  }
  return examples;
}

TEST(docs_test, every_example_of_the_documentation_gives_its_html_and_console_text) {
  const std::vector<DocExample> examples = read_examples();
  ASSERT_FALSE(examples.empty());
  for (const DocExample &e : examples) {
    SCOPED_TRACE(e.where);
    const std::string format = e.format_is_json ? json_as_notation(e.format, e.where) : e.format;
    const std::string data = e.data_is_json ? json_as_notation(e.data, e.where) : e.data;
    ht_test::PluginCase c{e.where.c_str(), format.c_str(), data.c_str(),
                          e.has_options ? e.options.c_str() : nullptr, e.html.c_str(),
                          e.console.c_str()};
    ht_test::check_case(c);
  }
}

} // namespace

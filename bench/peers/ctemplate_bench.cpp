// The benchmark workload rendered with ctemplate, for comparison with the plug-in.
//
//   ctemplate_bench ROWS_JSON OUT_HTML REPS
//
// Reads the rows from the workload's JSON file (not timed), then REPS times builds a
// TemplateDictionary of all rows, expands the template into a std::string and frees
// the dictionary, as one call of a renderer would; prints
// "ctemplate N ns_per_row" (the median run) and writes one run's HTML to OUT_HTML.
// ctemplate has no arithmetic, so the per-row values (percent text, bar widths, which
// bar images to show) are computed here while the dictionary is built, as a user of
// ctemplate would; the HTML is all in the template. The indent is a section shown once
// per level, so that its text stays in the template too.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <ctemplate/template.h>
#include <rapidjson/document.h>

namespace {

struct Row {
  std::string name;
  std::int32_t depth;
  std::int32_t total;
  std::int32_t hit;
};

// One line per row, as the plug-in writes it. DO_NOT_STRIP keeps every space.
constexpr const char kTemplate[] =
    "<table >\n"
    "{{#ROW}} <tr>  <td > {{#INDENT}} . . . {{/INDENT}}{{NAME}} </td>"
    " <td > {{HIT}}/{{TOTAL}} </td>"
    " <td > {{#PERCENT}}{{VALUE}}%{{/PERCENT}}{{#NO_TOTAL}}&nbsp; 0%{{/NO_TOTAL}} </td>"
    " <td > &nbsp;{{#BLUE}}<img src=\"blue.gif\" width={{WIDTH}} height=\"6\" border=0>{{/BLUE}}"
    "{{#RED}}<img src=\"red.gif\" width={{WIDTH}} height=6 border=0>{{/RED}}&nbsp; </td> </tr>\n"
    "{{/ROW}} </tr> \n"
    "</table>\n";

std::vector<Row> read_rows(const char *path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  rapidjson::Document doc;
  doc.Parse(text.str().c_str());
  if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("rows")) {
    std::fprintf(stderr, "ctemplate_bench: cannot read %s\n", path);
    std::exit(1);
  }
  std::vector<Row> rows;
  for (const auto &r : doc["rows"].GetArray())
    rows.push_back({r["name"].GetString(), r["depth"].GetInt(), r["total"].GetInt(),
                    r["hit"].GetInt()});
  return rows;
}

// The same arithmetic as bench/workload.cpp: the quotient first for the bar, and the
// percent through %.0f.
std::string render(const std::vector<Row> &rows) {
  ctemplate::TemplateDictionary dict("table");
  for (const Row &r : rows) {
    ctemplate::TemplateDictionary *row = dict.AddSectionDictionary("ROW");
    for (std::int32_t d = 0; d < r.depth; ++d) row->AddSectionDictionary("INDENT");
    row->SetValue("NAME", r.name);
    row->SetIntValue("HIT", r.hit);
    row->SetIntValue("TOTAL", r.total);
    if (r.total == 0) {
      row->ShowSection("NO_TOTAL");
    } else {
      row->AddSectionDictionary("PERCENT")->SetFormattedValue(
          "VALUE", "%.0f", static_cast<double>(r.hit) * 100.0 / r.total);
    }
    const std::int32_t blue =
        r.total == 0 ? 0 : static_cast<std::int32_t>(static_cast<double>(r.hit) / r.total * 50.0);
    if (blue > 0) row->AddSectionDictionary("BLUE")->SetIntValue("WIDTH", blue);
    if (blue < 50) row->AddSectionDictionary("RED")->SetIntValue("WIDTH", 50 - blue);
  }
  std::string out;
  ctemplate::ExpandTemplate("table", ctemplate::DO_NOT_STRIP, &dict, &out);
  return out;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: ctemplate_bench ROWS_JSON OUT_HTML REPS\n");
    return 2;
  }
  const std::vector<Row> rows = read_rows(argv[1]);
  const int reps = std::max(1, std::atoi(argv[3]));
  if (!ctemplate::StringToTemplateCache("table", kTemplate, ctemplate::DO_NOT_STRIP)) {
    std::fprintf(stderr, "ctemplate_bench: the template does not parse\n");
    return 1;
  }

  std::vector<double> ns;
  std::string html;
  for (int k = 0; k < reps; ++k) {
    const auto start = std::chrono::steady_clock::now();
    std::string out = render(rows);
    const auto stop = std::chrono::steady_clock::now();
    ns.push_back(std::chrono::duration<double, std::nano>(stop - start).count());
    // The previous run's string is freed outside the clock.
    html = std::move(out);
  }
  std::sort(ns.begin(), ns.end());
  std::ofstream(argv[2], std::ios::binary) << html;
  std::printf("ctemplate %zu %.0f\n", rows.size(), ns[ns.size() / 2] / static_cast<double>(rows.size()));
  return 0;
}

// Renders a small table with the html_table plug-in through our host and prints the
// HTML: the smallest complete use of the embedding API.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "vorlan/vorlan.h"

int main(int argc, char **argv) {
  try {
    const std::string plugin_path = argc > 1 ? argv[1] : HT_PLUGIN_PATH;
    vorlan::Plugin plugin = vorlan::Plugin::open(plugin_path);

    vorlan::ArrayPtr data = vorlan::parse_notation("struct('title', 'Coverage')", "data");
    vorlan::ArrayPtr format =
        vorlan::parse_notation("{'#title', '\\n', '$Total', 7, '\\n'}", "template");
    vorlan::ArrayPtr options = vorlan::parse_notation(
        "struct('table', 'border=1', 'cols', struct('width', {120, 40}))", "options");

    std::vector<const vxArray *> inputs{data.get(), format.get(), options.get()};
    vorlan::CallResult result = plugin.call(1, inputs);
    if (!result.ok()) {
      std::fprintf(stderr, "html_table: %s\n", result.error.c_str());
      return 1;
    }
    std::fputs(vorlan::text(result.outputs[0].get()).c_str(), stdout);
    return 0;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "hello_table: %s\n", e.what());
    return 2;
  }
}

/*
 * Loads the built plug-in from HT_PLUGIN_PATH and calls it as a host would, checking its output,
 * its argument counts and what it leaves behind. plugin() opens the library once and shares it
 * among the tests. Inputs owns the arrays and hands out plain pointers to them, so it has to
 * outlive the calls made with them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorlan/allocator.h"
#include "vorlan/array.h"
#include "vorlan/loader.h"

namespace {

const vorlan::Plugin &plugin() {
  static const vorlan::Plugin loaded = vorlan::Plugin::open(HT_PLUGIN_PATH);
  return loaded;
}

// Inputs for a call: data, template, options and one more, of which the first nin are
// passed.
struct Inputs {
  vorlan::ArrayPtr data = vorlan::make_struct({1, 1}, {"items"});
  // A template without elements, so the result is the bare frame of the table.
  vorlan::ArrayPtr format = vorlan::make_cell({1, 0});
  vorlan::ArrayPtr options = vorlan::make_struct({1, 1});
  vorlan::ArrayPtr extra = vorlan::make_scalar(4);

  std::vector<const vxArray *> first(int nin) const {
    const std::vector<const vxArray *> all = {data.get(), format.get(), options.get(),
                                              extra.get()};
    // nin has to lie between 0 and 4, the number of pointers in the list.
    return {all.begin(), all.begin() + nin};
  }
};

TEST(plugin_test, returns_the_empty_table_and_leaks_nothing) {
  const Inputs inputs;
  for (int nin : {2, 3, 4}) {
    SCOPED_TRACE("nin " + std::to_string(nin));
    const std::size_t blocks = vorlan::allocator_stats().live_blocks;
    const vorlan::CallResult result = plugin().call(1, inputs.first(nin));
    ASSERT_TRUE(result.ok()) << result.error;
    ASSERT_EQ(result.outputs.size(), 1u);
    EXPECT_EQ(vorlan::text(result.outputs[0].get()), "<table >\n </tr> \n</table>\n");
    EXPECT_EQ(result.reclaimed.arrays, 0u);
    EXPECT_EQ(result.reclaimed.blocks, 0u);
    EXPECT_EQ(vorlan::allocator_stats().live_blocks, blocks);
  }
}

TEST(plugin_test, wrong_argument_counts_are_a_host_error) {
  struct Case {
    int nout;
    int nin;
  };
  const Inputs inputs;
  // The last two cases pass enough inputs, so only the output count can be refused.
  for (const Case c : {Case{1, 1}, Case{1, 0}, Case{0, 2}, Case{2, 2}}) {
    SCOPED_TRACE("nout " + std::to_string(c.nout) + ", nin " + std::to_string(c.nin));
    const vorlan::CallResult result = plugin().call(c.nout, inputs.first(c.nin));
    EXPECT_TRUE(result.host_error);
    EXPECT_EQ(result.error, "writevx requires at least two input and one output argument");
    for (const vorlan::ArrayPtr &output : result.outputs) {
      EXPECT_EQ(output, nullptr);
    }
    EXPECT_EQ(result.reclaimed.blocks, 0u);
  }
}

} // namespace

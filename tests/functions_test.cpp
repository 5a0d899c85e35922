// The registry of host functions and the C++ way of calling them.
#include <gtest/gtest.h>

#include "vorlan/vorlan.h"

namespace {

using vorlan::ArrayPtr;

TEST(functions_test, registered_functions_are_called_by_name_with_their_outputs) {
  vorlan::register_function("twice", [](int nout, std::span<ArrayPtr> out, auto in) {
    for (int k = 0; k < nout; ++k) out[k] = vorlan::make_scalar(2 * vxGetScalar(in[0]));
  });
  EXPECT_TRUE(vorlan::has_function("twice"));
  ArrayPtr x = vorlan::make_scalar(21);
  const vxArray *inputs[] = {x.get()};
  std::vector<ArrayPtr> out = vorlan::call_function("twice", 2, inputs);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(vxGetScalar(out[1].get()), 42.0);
  EXPECT_TRUE(vorlan::call_function("twice", 0, inputs).empty());
  EXPECT_TRUE(vorlan::unregister_function("twice"));
  EXPECT_FALSE(vorlan::unregister_function("twice"));
  EXPECT_FALSE(vorlan::has_function("twice"));
}

TEST(functions_test, errors_are_host_errors_and_become_the_last_error) {
  struct Case {
    const char *name;
    int nout;
    const char *text;
  };
  vorlan::register_function("quiet", [](int, std::span<ArrayPtr>, auto) {});
  vorlan::register_function("grumpy", [](int, std::span<ArrayPtr>, auto) {
    throw vorlan::HostError("not today");
  });
  const Case cases[] = {
      {"nowhere", 1, "Undefined function or variable 'nowhere'."},
      {"quiet", 1, "Too many output arguments for 'quiet'."},
      {"grumpy", 0, "not today"},
  };
  for (const Case &c : cases) {
    try {
      vorlan::call_function(c.name, c.nout, {});
      ADD_FAILURE() << c.name << " did not fail";
    } catch (const vorlan::HostError &e) {
      EXPECT_STREQ(e.what(), c.text);
      EXPECT_EQ(vorlan::last_error(), c.text);
    }
  }
  vorlan::unregister_function("quiet");
  vorlan::unregister_function("grumpy");
}

TEST(functions_test, a_function_may_replace_itself_while_it_runs) {
  vorlan::register_function("once", [](int, std::span<ArrayPtr> out, auto) {
    vorlan::register_function("once", [](int, std::span<ArrayPtr> o, auto) {
      o[0] = vorlan::make_scalar(2);
    });
    out[0] = vorlan::make_scalar(1);
  });
  EXPECT_EQ(vxGetScalar(vorlan::call_function("once", 1, {})[0].get()), 1.0);
  EXPECT_EQ(vxGetScalar(vorlan::call_function("once", 1, {})[0].get()), 2.0);
  vorlan::unregister_function("once");
}

TEST(functions_test, built_in_functions_are_there_from_the_start) {
  for (const char *name : {"plus", "minus", "lt", "le", "gt", "ge", "ne", "not", "mtimes",
                           "mrdivide", "max", "min", "sum", "numel", "num2str", "upper",
                           "lower", "lasterr", "dbstack", "kz"})
    EXPECT_TRUE(vorlan::has_function(name)) << name;
}

} // namespace

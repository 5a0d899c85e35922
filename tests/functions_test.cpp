// The registry of host functions and the C++ way of calling them.
#include <gtest/gtest.h>

#include "host/vlx.h"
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

namespace {

// While an EscapedData lives, a host function called by the plug-in computes on the
// data's own texts and its text results come back in their page form.
TEST(functions_test, host_functions_see_the_data_texts_and_return_them_escaped) {
  std::string seen;
  vorlan::register_function("echo_text", [&seen](int, std::span<ArrayPtr> out, auto in) {
    seen = vorlan::text(in[0]);
    out[0] = vorlan::copy(in[0]); // says nothing of its pieces: all data, escaped whole
  });
  vorlan::register_function("bold", [](int, std::span<ArrayPtr> out, auto in) {
    vorlan::MarkedText t;
    t.append("<b>", false);
    t.append(vorlan::held_text(in[0]));
    t.append("</b>", false);
    out[0] = vorlan::shown_text(t);
  });
  auto call = [](const char *name, std::string_view argument) {
    ArrayPtr arg = vorlan::make_string(argument);
    vxArray *inputs[] = {arg.get()};
    vxArray *outputs[1] = {nullptr};
    EXPECT_EQ(vlxCallVORLAN(1, outputs, 1, inputs, name), 0);
    ArrayPtr result(outputs[0]);
    return vorlan::text(result.get());
  };
  {
    vorlan::EscapedData escaped;
    EXPECT_EQ(call("echo_text", "R&amp;D"), "R&amp;D");
    EXPECT_EQ(seen, "R&D");
    // Decoded once: a data text that held an escape keeps it.
    EXPECT_EQ(call("echo_text", "AT&amp;amp;T"), "AT&amp;amp;T");
    EXPECT_EQ(seen, "AT&amp;T");
    EXPECT_EQ(call("echo_text", std::string_view("ok\xE2\x90\x80", 5)), "ok\xE2\x90\x80");
    EXPECT_EQ(seen, std::string("ok\0", 3));
    // Markup without escapes is the template's, and so is what comes of it.
    EXPECT_EQ(call("echo_text", "<i>&nbsp;"), "<i>&nbsp;");
    EXPECT_EQ(seen, "<i>&nbsp;");
    // Only the data's piece is escaped, and a result is read through again.
    EXPECT_EQ(call("bold", "R&amp;D"), "<b>R&amp;D</b>");
    EXPECT_EQ(call("echo_text", "<b>R&amp;D</b>"), "&lt;b&gt;R&amp;D&lt;/b&gt;");
    EXPECT_EQ(seen, "<b>R&D</b>");
  }
  // Without it, texts are what they are.
  EXPECT_EQ(call("bold", "R&amp;D"), "<b>R&amp;D</b>");
  EXPECT_EQ(call("echo_text", "R&amp;D"), "R&amp;D");
  EXPECT_EQ(seen, "R&amp;D");
  vorlan::unregister_function("echo_text");
  vorlan::unregister_function("bold");
}

TEST(functions_test, marked_texts_keep_their_data_pieces_through_cuts) {
  vorlan::MarkedText t;
  t.append("<", false);
  t.append("a&b", true);
  t.append(">", false);
  t.append("'", true);
  t.append("=", false);
  t.append("=", true);
  EXPECT_EQ(t.shown(), "<a&amp;b>&#39;=&#61;");
  vorlan::MarkedText cut;
  cut.append(t, 2, 3); // "&b>"
  EXPECT_EQ(cut.shown(), "&amp;b>");
  std::string nul("x\0y", 3);
  vorlan::MarkedText with_nul;
  with_nul.append(nul, true);
  EXPECT_EQ(with_nul.shown(), "x\xE2\x90\x80y");
  EXPECT_TRUE(with_nul.changes_when_shown());
  EXPECT_FALSE(cut.data.empty());
  // Decoding is the inverse of showing, for any text.
  for (const std::string_view text : {"a &amp;lt; b", "&&;&#39&#39;", "x &lt;&gt;&quot; \xE2\x90", "a=&#61;&#6", ""})
    EXPECT_EQ(vorlan::decode_shown(text).shown(), text);
}

} // namespace

/*
 * Exercises the state that nested template loops share: the stack of data arrays, the element
 * index of each "ForEach", the loop counters and the level names used in error reports. Each test
 * loads data, enters and advances levels, then checks what a '#' tag or an '@' counter tag yields
 * there, or which failure is reported. A "ForEach" target is resolved first and pushed afterwards,
 * and levels are left innermost first, because the stacks are global and each leave takes off the
 * top level. Later tests cover prepared texts, whose kept fields have to follow that state, and
 * the nesting limits.
 */
#include "html_table/context.h"

#include <gtest/gtest.h>

#include <string>

#include "html_table/element.h"
#include "html_table/entry.h"
#include "html_table/writer.h"
#include "support/plugin_fixture.h"
#include "vorlan/array.h"

namespace {

// The source file that the expected assertion reports name, so it has to match the file where the
// checks stand.
constexpr const char *UNIT = "html_table/context.cpp";

// The data of the examples: title, and items, a 1x3 structure array of label, info (a
// structure) and sub (a structure array of name).
constexpr const char *EXAMPLE_DATA =
    "struct('title', 'Report', 'items', struct("
    "  'label', {'first', 'second', 'third'},"
    "  'info', {struct('size', 1), struct('size', 2), struct('size', 3)},"
    "  'sub', {struct('name', {'a1', 'a2'}), struct('name', {'b1', 'b2'}),"
    "          struct('name', {'c1', 'c2', 'c3'})}))";

using vorlan::field;

// The base SetUp runs first because use_data belongs to it. data and items point at the example
// data; a test that calls use_data again does not change them, so it works with the pointer
// returned by that call or with tags alone.
class context_test : public PluginFixture {
protected:
  void SetUp() override {
    PluginFixture::SetUp();
    data = use_data(EXAMPLE_DATA);
    items = field(data, 0, "items");
  }

  // Enters a "ForEach" level as the construct does: its target is resolved in the
  // enclosing context before anything is pushed.
  static const vxArray *enter(const char *target) {
    const vxArray *subject = resolve_tag(target);
    foreach_level_enter(subject, target);
    return subject;
  }
  // Runs the innermost "ForEach" on by whole iterations.
  static void advance(int iterations) {
    // A level starts at element 0, so advance(2) stands on element 2, the third of items.
    for (int i = 0; i < iterations; ++i) foreach_level_next();
  }

  const vxArray *data = nullptr;
  const vxArray *items = nullptr;
};

struct TagCase {
  const char *tag;
  const vxArray *expected;
};

// Compares addresses, not contents: resolve_tag has to return the very array inside the data. The
// null check comes first so that a misspelt field in a case cannot pass by matching a null result.
void expect_tags(const std::vector<TagCase> &cases) {
  for (const TagCase &c : cases) {
    SCOPED_TRACE(c.tag);
    ASSERT_NE(c.expected, nullptr);
    EXPECT_EQ(resolve_tag(c.tag), c.expected);
  }
}

// Without a loop each step down reads element 0, so '#items.sub.name' ends at the name 'a1'. '#.'
// is the context array itself.
TEST_F(context_test, tags_at_the_top_level_read_element_0_of_the_data) {
  expect_tags({
      {"#title", field(data, 0, "title")},
      {"#.", data},
      {"#items", items},
      {"#items.label", field(items, 0, "label")},
      {"#items.sub.name", field(field(items, 0, "sub"), 0, "name")},
  });
}

// With the loop on element 2, '#label' is 'third', but '#.' is still the whole items array.
// '#<items.label' starts again from the root and reads element 0, 'first', even though items is
// being looped over.
TEST_F(context_test, tags_inside_a_foreach_read_its_current_element) {
  EXPECT_EQ(enter("#items"), items);
  advance(2);
  expect_tags({
      {"#label", field(items, 2, "label")},
      {"#info.size", field(field(items, 2, "info"), 0, "size")},
      {"#<title", field(data, 0, "title")},
      {"#.", items},
      {"#.label", field(items, 2, "label")},
      {"#<items.label", field(items, 0, "label")},
  });
}

// On element 2 of items, sub holds c1, c2 and c3, and one step makes '#name' the name 'c2'.
// '#<sub.name' goes out to items and back down through the current elements, so it is 'c2' as
// well, while '#<<items.sub.name' starts at the root and takes element 0 at each step, giving
// 'a1'.
TEST_F(context_test, outer_tags_walk_back_down_through_the_inner_elements) {
  enter("#items");
  advance(2);
  const vxArray *sub = enter("#sub");
  ASSERT_EQ(sub, field(items, 2, "sub"));
  advance(1);
  expect_tags({
      {"#name", field(sub, 1, "name")},
      {"#<label", field(items, 2, "label")},
      {"#<sub.name", field(sub, 1, "name")},
      {"#<<title", field(data, 0, "title")},
      {"#<<items.label", field(items, 0, "label")},
      {"#<<items.sub.name", field(field(items, 0, "sub"), 0, "name")},
      {"#<.", items},
      {"#<<.", data},
  });
}

// Doubled, leading and trailing dots add no step, so '#..a...b..' is read as a, then b. At least
// one name has to remain, except in '#.' itself.
TEST_F(context_test, empty_names_in_a_path_are_skipped) {
  const vxArray *a = use_data("struct('a', struct('b', 5))");
  const vxArray *b = field(field(a, 0, "a"), 0, "b");
  expect_tags({
      {"#a.b", b},
      {"#a..b", b},
      {"#a.b.", b},
      {"#.a.b", b},
      {"#..a...b..", b},
  });
}

// The name alone fills the 1023 characters counted after the '#', so '.b' is cut off and the
// result is the structure that holds b, not the value 1.
TEST_F(context_test, a_path_is_read_from_its_first_1023_characters) {
  const std::string longName(1023, 'a');
  const vxArray *root = use_data("struct('" + longName + "', struct('b', 1))");
  const std::string tag = "#" + longName + ".b";
  EXPECT_EQ(resolve_tag(tag.c_str()), field(root, 0, longName));
}

// '#.' looks up no field, so a numeric array as the data is accepted here.
TEST_F(context_test, the_context_itself_needs_no_structure) {
  const vxArray *numbers = use_data("[1 2 3]");
  EXPECT_EQ(resolve_tag("#."), numbers);
}

// The report quotes the one name that was not found as well as the whole tag. Its place counts
// from 1: index 2 is shown as items(3).
TEST_F(context_test, a_missing_field_names_the_field_and_the_tag) {
  enter("#items");
  advance(2);
  EXPECT_EQ(failure_of([] { resolve_tag("#info.size2"); }),
            template_error_report(
                "Could not find field 'size2' \nreferenced by the tag '#info.size2'\n\n", "",
                "data.items(3)."));
}

// '#..' is not a longer form of '#.': once the empty names are skipped nothing is left to look up,
// and the missing name is reported as ''.
TEST_F(context_test, a_tag_without_a_field_name_is_a_missing_field) {
  for (const char *tag : {"#", "#..", "#...."}) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(failure_of([&] { resolve_tag(tag); }),
              template_error_report(
                  std::string("Could not find field '' \nreferenced by the tag '") + tag +
                      "'\n\n",
                  "", "data."));
  }
  enter("#items");
  EXPECT_EQ(failure_of([] { resolve_tag("#<"); }),
            template_error_report("Could not find field '' \nreferenced by the tag '#<'\n\n", "",
                                  "data.items(1)."));
}

TEST_F(context_test, more_outward_steps_than_foreach_levels_is_a_template_error) {
  std::string report = failure_of([] { resolve_tag("#<title"); });
  EXPECT_TRUE(is_template_error(report)) << report;
  EXPECT_NE(report.find("'#<title'"), std::string::npos) << report;

  enter("#items");
  loop_level_enter(); // a "ForN" adds no data level
  report = failure_of([] { resolve_tag("#<<title"); });
  EXPECT_TRUE(is_template_error(report)) << report;
  EXPECT_NE(report.find("'#<<title'"), std::string::npos) << report;
}

// 'Report' is text, so the step to length has nothing to look in. The second case fails at the
// very first step, because the root is a cell array. Both stop at an assertion, not at a template
// error.
TEST_F(context_test, a_step_into_a_non_structure_fails_the_check) {
  EXPECT_EQ(failure_of([] { resolve_tag("#title.length"); }),
            assertion_report(UNIT, "vxIsStruct(subNode)", "vxIsStruct(subNode)"));
  use_data("{'a'}");
  EXPECT_EQ(failure_of([] { resolve_tag("#a"); }),
            assertion_report(UNIT, "vxIsStruct(subNode)", "vxIsStruct(subNode)"));
}

// '@1' is the innermost loop and '@2' the one around it, here the "ForEach" on its third element.
// Spaces before the number are skipped and reading stops at the first character that does not
// belong to it, so '@2.9' means 2 and '@1st' means 1.
TEST_F(context_test, loop_counters_are_read_from_the_innermost_loop_outwards) {
  enter("#items");
  advance(2);
  loop_level_enter();
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(loop_counter_value("@1"), i);
    EXPECT_EQ(loop_counter_value("@2"), 3);
    EXPECT_EQ(loop_counter_value("@  2"), 3);
    EXPECT_EQ(loop_counter_value("@1st"), i);
    EXPECT_EQ(loop_counter_value("@2.9"), 3);
    EXPECT_EQ(loop_counter_value("@01"), i);
    loop_level_next();
  }
}

TEST_F(context_test, a_counter_tag_without_its_loop_is_a_template_error) {
  const char *atTop[] = {"@1", "@"};
  for (const char *tag : atTop) {
    SCOPED_TRACE(tag);
    std::string report = failure_of([&] { loop_counter_value(tag); });
    EXPECT_TRUE(is_template_error(report)) << report;
    EXPECT_NE(report.find(std::string("'") + tag + "'"), std::string::npos) << report;
  }
  enter("#items");
  loop_level_enter();
  // With two loops open only 1 and 2 are valid. The rest have no number, lie outside that range,
  // or are too large for an integer, which has to be an error and not wrap round to a valid loop.
  const char *inTwoLoops[] = {"@", "@0", "@3", "@-1", "@x", "@ ", "@99999999999999999999"};
  for (const char *tag : inTwoLoops) {
    SCOPED_TRACE(tag);
    std::string report = failure_of([&] { loop_counter_value(tag); });
    EXPECT_TRUE(is_template_error(report)) << report;
    EXPECT_NE(report.find(std::string("'") + tag + "'"), std::string::npos) << report;
  }
}

// ctxStack[0] is the root data, so the level at ctxStack[n] has its index in idxStack[n - 1]. The
// outer "ForN" uses loopCounter[0] but no data level, which puts loopTop one above idxTop.
// Counters are stored from 0, although '@' tags show them from 1.
TEST_F(context_test, leaving_restores_the_tops_and_zeroes_the_used_entries) {
  loop_level_enter();
  loop_level_next();
  const vxArray *itemsLevel = enter("#items");
  advance(2);
  const vxArray *sub = enter("#sub");
  advance(1);
  EXPECT_EQ(ctxDepth, 2);
  EXPECT_EQ(idxTop, 1);
  EXPECT_EQ(loopTop, 2);
  EXPECT_EQ(ctxStack[1], itemsLevel);
  EXPECT_EQ(ctxStack[2], sub);
  EXPECT_EQ(idxStack[0], 2);
  EXPECT_EQ(idxStack[1], 1);
  EXPECT_EQ(loopCounter[0], 1);
  EXPECT_EQ(loopCounter[1], 2);
  EXPECT_EQ(loopCounter[2], 1);

  // Leaving sub takes one entry off each stack and must not touch the level below: items is still
  // on element 2, as '#label' shows.
  foreach_level_leave();
  EXPECT_EQ(ctxDepth, 1);
  EXPECT_EQ(idxTop, 0);
  EXPECT_EQ(loopTop, 1);
  EXPECT_EQ(ctxStack[2], nullptr);
  EXPECT_EQ(idxStack[1], 0);
  EXPECT_EQ(loopCounter[2], 0);
  EXPECT_EQ(resolve_tag("#label"), field(items, 2, "label"));

  foreach_level_leave();
  loop_level_leave();
  EXPECT_EQ(ctxDepth, 0);
  EXPECT_EQ(idxTop, -1);
  EXPECT_EQ(loopTop, -1);
  EXPECT_EQ(ctxStack[0], data);
  EXPECT_EQ(ctxStack[1], nullptr);
  EXPECT_EQ(idxStack[0], 0);
  EXPECT_EQ(loopCounter[0], 0);
  EXPECT_EQ(loopCounter[1], 0);
  EXPECT_EQ(gDataCtxt.depth, 1);
}

TEST_F(context_test, a_run_counts_the_steps_of_its_loops_from_1) {
  // A run that ends inside a loop, as a failed one does, leaves the count where it got.
  EXPECT_EQ(gForEachSteps, 1u);
  // The count begins at 1 and the two steps bring it to 3.
  enter("#items");
  advance(2);
  EXPECT_EQ(gForEachSteps, 3u);
  // The run ends with the items level still entered, and the next one has to begin at 1 again all
  // the same.
  end_run();
  strbuf_release(&gOutHtml); // as the entry point hands the output over
  begin_run(data, nullptr);  // the next call
  EXPECT_EQ(gForEachSteps, 1u);
}

// A loop body's prepared field is kept for the step it was resolved at: every way the
// loops move the context has to show in what it names next.
TEST_F(context_test, a_prepared_field_follows_every_move_of_the_context) {
  // 'struct(' is 7 characters long, so the insertion makes none the first field, ahead of title.
  // Its value is a structure array without elements.
  use_data(std::string(EXAMPLE_DATA).insert(7, "'none', struct('label', {}), "));
  PreparedText label{};
  // Both texts are prepared before any level is entered and then evaluated in changing contexts,
  // so a field kept from one evaluation may serve again only while the context is the same.
  ASSERT_TRUE(prepare_text(array_of("'#label'"), &label));
  PreparedText title{};
  ASSERT_TRUE(prepare_text(array_of("'#<title'"), &title));
  auto text = [](const PreparedText &prepared) {
    ValuePtr value(evaluate_prepared_text(prepared));
    return strings_of(value.get()).at(0);
  };

  enter("#items");
  EXPECT_EQ(text(label), "first");
  EXPECT_EQ(text(label), "first"); // kept
  enter("#<none");                 // a level with no element, entered and left
  foreach_level_leave();
  EXPECT_EQ(text(label), "first");
  EXPECT_EQ(text(title), "Report");
  advance(1);
  EXPECT_EQ(text(label), "second");
  enter("#sub"); // a level that runs, inside
  advance(1);
  foreach_level_leave();
  EXPECT_EQ(text(label), "second");
  advance(1);
  EXPECT_EQ(text(label), "third");
}

// The cache's invariant, checked: a change of the context that no step marks (as a
// construct moving idxStack by itself would make) stops the debug build where the kept
// field is used, instead of giving the field of the element before.
TEST_F(context_test, a_context_changed_without_a_step_stops_the_debug_build_at_a_kept_field) {
#ifdef NDEBUG
  GTEST_SKIP() << "the assertion is in the debug build";
#else
  PreparedText label{};
  ASSERT_TRUE(prepare_text(array_of("'#label'"), &label));
  enter("#items");
  // The first evaluation makes the text keep its field; without it there would be nothing out of
  // date to detect below.
  ValuePtr(evaluate_prepared_text(label)).reset();
  ++idxStack[idxTop];
  // The death test evaluates the text in a child process, so this process goes on with idxStack
  // still moved, and the next line has to move it back.
  EXPECT_DEATH(ValuePtr(evaluate_prepared_text(label)).reset(), "first.context == data_context_fingerprint");
  --idxStack[idxTop]; // the same context again: the kept field serves
  EXPECT_EQ(strings_of(ValuePtr(evaluate_prepared_text(label)).get()).at(0), "first");
#endif
}

// names[0] is always "data", so two levels give a depth of 3. A name is the target without its
// '#', with any '<' kept.
TEST_F(context_test, named_levels_are_their_targets_as_written) {
  enter("#items");
  advance(2);
  enter("#<items.sub");
  EXPECT_EQ(gDataCtxt.depth, 3);
  EXPECT_STREQ(gDataCtxt.names[1].string, "items");
  EXPECT_STREQ(gDataCtxt.names[2].string, "<items.sub");
  EXPECT_FALSE(gDataCtxt.rootIndexed);
  foreach_level_leave();
  foreach_level_leave();
  EXPECT_EQ(gDataCtxt.depth, 1);
  EXPECT_STREQ(gDataCtxt.names[0].string, "data");
}

// Entering pushes a name and a loop even when there is no element to visit, so the matching leave
// is needed in that case too.
TEST_F(context_test, a_level_over_an_empty_subject_still_names_and_pops) {
  use_data("struct('none', struct('a', {}))");
  enter("#none");
  EXPECT_EQ(gDataCtxt.depth, 2);
  EXPECT_STREQ(gDataCtxt.names[1].string, "none");
  foreach_level_leave();
  EXPECT_EQ(gDataCtxt.depth, 1);
  EXPECT_EQ(ctxDepth, 0);
  EXPECT_EQ(loopTop, -1);
}

// A target that starts with '#.' sets rootIndexed and adds no name, so the depth stays 1. An inner
// named level must leave the flag set when it ends; only leaving the root level clears it.
TEST_F(context_test, a_level_over_the_root_data_has_no_name) {
  // By the naming rule '#.items' counts as a level over the root data too.
  struct Case {
    const char *target;
    const char *inner;
  } cases[] = {{"#.", "#items"}, {"#.items", "#sub"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target);
    enter(c.target);
    EXPECT_TRUE(gDataCtxt.rootIndexed);
    EXPECT_EQ(gDataCtxt.depth, 1);
    enter(c.inner);
    EXPECT_EQ(gDataCtxt.depth, 2);
    EXPECT_STREQ(gDataCtxt.names[1].string, c.inner + 1);
    foreach_level_leave();
    EXPECT_TRUE(gDataCtxt.rootIndexed);
    foreach_level_leave();
    EXPECT_FALSE(gDataCtxt.rootIndexed);
    EXPECT_EQ(gDataCtxt.depth, 1);
  }
}

// The level is entered directly with the root data, since '#.' resolved inside items would give
// items. A root level needs a depth of 1, and the named level has already made it 2.
TEST_F(context_test, a_level_over_the_root_data_inside_a_named_level_fails_the_check) {
  enter("#items");
  EXPECT_EQ(failure_of([&] { foreach_level_enter(data, "#."); }),
            assertion_report(UNIT, "gDataCtxt.depth==1", "gDataCtxt.depth==1"));
}

// '@100' reaches the outermost of the 100 counters, still on its first pass. The refused entry
// must not move loopTop.
TEST_F(context_test, loops_nest_100_deep_and_no_deeper) {
  for (int i = 0; i < LOOP_STACK_SIZE; ++i) loop_level_enter();
  EXPECT_EQ(loopTop, LOOP_STACK_SIZE - 1);
  EXPECT_EQ(loop_counter_value("@100"), 1);
  std::string report = failure_of([] { loop_level_enter(); });
  EXPECT_TRUE(is_template_error(report)) << report;
  EXPECT_EQ(loopTop, LOOP_STACK_SIZE - 1);
}

// ctxStack[0] belongs to the root, which leaves one level fewer than CTX_STACK_SIZE. The target is
// '#.' because it adds no name; a named target would reach the limit on names first.
TEST_F(context_test, foreach_levels_nest_99_deep_and_no_deeper) {
  for (int i = 1; i < CTX_STACK_SIZE; ++i) foreach_level_enter(data, "#.");
  EXPECT_EQ(ctxDepth, CTX_STACK_SIZE - 1);
  std::string report = failure_of([&] { foreach_level_enter(data, "#."); });
  EXPECT_TRUE(is_template_error(report)) << report;
  EXPECT_EQ(ctxDepth, CTX_STACK_SIZE - 1);

  // The loop left over for a "ForN" is the last one.
  loop_level_enter();
  report = failure_of([] { loop_level_enter(); });
  EXPECT_TRUE(is_template_error(report)) << report;
}

// "data" takes the first name, so CONTEXT_NAME_COUNT - 1 levels fit. When the names run out
// ctxDepth must stay as it was too, so that a refused level is not left half entered.
TEST_F(context_test, named_levels_nest_63_deep_and_no_deeper) {
  for (int i = 1; i < CONTEXT_NAME_COUNT; ++i) foreach_level_enter(items, "#items");
  EXPECT_EQ(gDataCtxt.depth, CONTEXT_NAME_COUNT);
  std::string report = failure_of([&] { foreach_level_enter(items, "#items"); });
  EXPECT_TRUE(is_template_error(report)) << report;
  EXPECT_EQ(gDataCtxt.depth, CONTEXT_NAME_COUNT);
  EXPECT_EQ(ctxDepth, CONTEXT_NAME_COUNT - 1);
}

} // namespace

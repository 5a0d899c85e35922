/*
 * Exercises the registry of jump contexts and the error exits that use it. A push makes a context
 * the innermost one, recorded in the globals gCurJump and gJumpLevel; an exit then throws
 * ErrorExit aimed at that context's buffer, or a host error with the last error text if there is
 * none. Assertions and constructed errors first report through host functions and then leave by
 * the same exit. An exit does not unregister anything, so a test pops its own contexts afterwards,
 * innermost first. The fixture resets the shared globals and captures the console.
 */
#include "utils/errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/vlx.h"
#include "host/vx.h"
#include "vorlan/array.h"
#include "vorlan/builtins.h"
#include "vorlan/console.h"
#include "vorlan/errors.h"
#include "vorlan/functions.h"
#include "vorlan/variant.h"

namespace {

const std::string LEVEL_WARNING =
    "Warning: Kestrin Internal Warning: Jump buffer inconsistency, expected = ";

// How an error exit ended: at a token, in a host error, or not at all.
struct Outcome {
  // Compared by address with the jumpBuffer of a context. Null means that no ErrorExit was caught.
  JumpBuffer *target = nullptr;
  std::optional<std::string> hostError;
};

// Turns either kind of exit into a value that can be compared. If the callable simply returns,
// both members stay empty, which fails the tests that expect a target or a host error. Any other
// exception passes through to GoogleTest.
template <typename Exit> Outcome run_exit(Exit exit) {
  Outcome outcome;
  try {
    exit();
  } catch (const ErrorExit &e) {
    outcome.target = e.target;
  } catch (const vorlan::HostError &e) {
    outcome.hostError = e.what();
  }
  return outcome;
}

class errors_test : public ::testing::Test {
protected:
  void SetUp() override {
    // The registry and its once-per-load flags are globals of this test program.
    gCurJump = nullptr;
    gJumpLevel = 0;
    gJumpPopWarned = false;
    gJumpCallWarned = false;
    vorlan::set_native_stack_dump(false);
    vorlan::set_last_error("");
    vorlan::clear_construct_errors();
  }
  void TearDown() override {
    // The trap flag belongs to the host and outlives the test, so it is cleared even if a test
    // left it set.
    vlxSetTrapFlag(0);
    vorlan::set_native_stack_dump(true);
  }
  // GoogleTest builds a new fixture for each test, so the capture starts empty. Tests that loop
  // over cases have to clear it themselves before each comparison.
  vorlan::ConsoleCapture console;
};

TEST_F(errors_test, contexts_nest_by_level_and_pop_restores_the_previous) {
  JumpContext outer;
  JumpContext inner;
  push_jump_context(&outer);
  push_jump_context(&inner);
  EXPECT_EQ(outer.level, 1);
  EXPECT_EQ(outer.previous, nullptr);
  EXPECT_EQ(inner.level, 2);
  EXPECT_EQ(inner.previous, &outer.jumpBuffer);
  EXPECT_EQ(gCurJump, &inner.jumpBuffer);
  EXPECT_EQ(gJumpLevel, 2);

  pop_jump_context(&inner);
  EXPECT_EQ(gCurJump, &outer.jumpBuffer);
  EXPECT_EQ(gJumpLevel, 1);
  pop_jump_context(&outer);
  EXPECT_EQ(gCurJump, nullptr);
  EXPECT_EQ(gJumpLevel, 0);
  EXPECT_EQ(console.text(), "");
}

// The first call starts at level 0 and comes back at 1, which gives the warning. The second starts
// at 1 and comes back at 2, also a mismatch, but its kind has been reported already. The two
// contexts pushed later therefore get levels 3 and 4.
TEST_F(errors_test, level_mismatches_are_warned_once_of_each_kind) {
  // A host function that leaves a context registered behind it.
  vorlan::register_function("leave_context", [](int, auto, auto) { ++gJumpLevel; });
  EXPECT_EQ(call_host_trapped(0, nullptr, 0, nullptr, "leave_context"), 0);
  EXPECT_EQ(call_host_trapped(0, nullptr, 0, nullptr, "leave_context"), 0);
  EXPECT_EQ(gJumpLevel, 2);
  EXPECT_EQ(console.text(), LEVEL_WARNING + "0, actual = 1\n");
  console.clear();

  JumpContext first;
  JumpContext second;
  push_jump_context(&first);
  push_jump_context(&second);
  // Popped in the wrong order on purpose: the context of level 3 goes while the level is 4, which
  // gives the one pop warning. The second pop mismatches too but stays silent. Two pops from 4
  // leave level 2.
  pop_jump_context(&first);
  pop_jump_context(&second);
  EXPECT_EQ(gJumpLevel, 2);
  EXPECT_EQ(console.text(), LEVEL_WARNING + "3, actual = 4\n");
  vorlan::unregister_function("leave_context");
}

TEST_F(errors_test, trapped_call_returns_status_and_leaves_trap_off) {
  vorlan::register_function("twice", [](int, auto outputs, auto inputs) {
    outputs[0] = vorlan::make_scalar(2 * vorlan::element(inputs[0], 0));
  });
  vorlan::register_function("fails",
                            [](int, auto, auto) { throw vorlan::HostError("It failed."); });

  vxArray *input = vxCreateDoubleScalar(21);
  vxArray *outputs[1] = {nullptr};
  EXPECT_EQ(call_host_trapped(1, outputs, 1, &input, "twice"), 0);
  ASSERT_NE(outputs[0], nullptr);
  EXPECT_EQ(vxGetScalar(outputs[0]), 42);
  vxDestroyArray(outputs[0]);
  vxDestroyArray(input);

  // The slot still holds the address of the array destroyed above. It has to be null before the
  // failing call for the check after it to mean anything.
  outputs[0] = nullptr;
  EXPECT_NE(call_host_trapped(1, outputs, 0, nullptr, "fails"), 0);
  EXPECT_EQ(outputs[0], nullptr);
  EXPECT_EQ(console.text(), "");
  // Outside a trapped call the same failure is a host error again.
  EXPECT_THROW(vlxCallVORLAN(1, outputs, 0, nullptr, "fails"), vorlan::HostError);

  vorlan::unregister_function("twice");
  vorlan::unregister_function("fails");
}

// Only the value 1 bypasses a registered context; 2 still uses it. With two contexts registered
// the target must be the second. When a host error is raised, it carries the last error text, or a
// fixed text if that is empty.
TEST_F(errors_test, error_exit_resumes_at_innermost_context_or_raises_last_error) {
  struct Case {
    const char *name;
    int contexts;
    std::int32_t hostErrorOnly;
    const char *lastError;
    bool toInnermost;
    const char *hostError;
  };
  const Case cases[] = {
      {"context_registered", 2, 0, "Earlier error", true, nullptr},
      {"any_value_but_1_uses_the_context", 1, 2, "Earlier error", true, nullptr},
      {"host_error_only", 1, 1, "Earlier error", false, "Earlier error"},
      {"no_context", 0, 0, "Earlier error", false, "Earlier error"},
      {"no_context_and_no_last_error", 0, 0, "", false, "**** Error ****"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vorlan::set_last_error(c.lastError);
    JumpContext contexts[2];
    for (int k = 0; k < c.contexts; ++k) {
      push_jump_context(&contexts[k]);
    }
    const Outcome outcome = run_exit([&] { error_exit(c.hostErrorOnly); });
    // Undone in reverse order to match the levels, and before the array goes out of scope, since
    // the registry holds pointers into it.
    for (int k = c.contexts - 1; k >= 0; --k) {
      pop_jump_context(&contexts[k]);
    }
    if (c.toInnermost) {
      EXPECT_EQ(outcome.target, &contexts[c.contexts - 1].jumpBuffer);
      EXPECT_FALSE(outcome.hostError);
    } else {
      EXPECT_EQ(outcome.target, nullptr);
      // The rows that get here all give a host error text, which matters because comparing a
      // string with a null pointer is undefined.
      EXPECT_EQ(outcome.hostError, c.hostError);
    }
  }
  EXPECT_EQ(console.text(), "");
}

// The message is not part of the report's own lines; it appears only in the last line, which the
// error constructor prints. The text with percent signs must arrive unchanged, as formatting it
// would read arguments that were never passed.
TEST_F(errors_test, assertion_report_names_expression_and_hands_message_to_kz) {
  struct Case {
    const char *name;
    const char *message;
    const char *kzText; // what reaches the product's error constructor
  };
  const Case cases[] = {
      {"message_reaches_only_kz", "Too many row format entries",
       "Too many row format entries"},
      {"expression_stands_in_for_a_missing_message", nullptr, "fieldLength<100"},
      {"message_is_not_a_format", "100% of %s", "100% of %s"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    console.clear();
    vorlan::clear_construct_errors();
    JumpContext context;
    push_jump_context(&context);
    const Outcome outcome = run_exit(
        [&] { assertion_failed("fieldLength<100", "html_table/writer.cpp", 42, c.message); });
    pop_jump_context(&context);

    EXPECT_EQ(outcome.target, &context.jumpBuffer);
    EXPECT_EQ(console.text(), std::string("failed assertion in html_table/writer.cpp at line "
                                          "42:\n\tfieldLength<100\n"
                                          "VORLAN v-file stack trace:\n"
                                          "Assertion: ") +
                                  c.kzText + "\n");
    ASSERT_EQ(vorlan::construct_errors().size(), 1u);
    const vorlan::ConstructErrorRecord &record = vorlan::construct_errors()[0];
    EXPECT_FALSE(record.identifier);
    EXPECT_EQ(record.title, "Assertion");
    EXPECT_EQ(record.message, c.kzText);
  }
}

TEST_F(errors_test, failed_stack_trace_and_error_constructor_leave_their_output_slot_alone) {
  // A host may leave anything in the output slot of a call that failed: an array of its
  // own here, which is not the caller's to destroy.
  vorlan::HostVariant host;
  host.stale_outputs_on_failure = true;
  const vorlan::ScopedHostVariant variant(host);
  // Replaces both functions in the program-wide table, so the built-in ones are registered again
  // below before other tests need them. The exit must still reach the context, with the report
  // ending after the stack trace heading.
  for (const char *name : {"dbstack", "kz"})
    vorlan::register_function(name, [](int, auto, auto) { throw vorlan::HostError("Not today."); });
  JumpContext context;
  push_jump_context(&context);
  const Outcome outcome = run_exit([] { assertion_failed("x > 0", "html_table/writer.cpp", 7, nullptr); });
  pop_jump_context(&context);
  vorlan::register_builtin_functions();

  EXPECT_EQ(outcome.target, &context.jumpBuffer);
  EXPECT_EQ(console.text(), "failed assertion in html_table/writer.cpp at line 7:\n\tx > 0\n"
                            "VORLAN v-file stack trace:\n");
}

TEST_F(errors_test, assert_macro_reports_its_own_file_and_line) {
  JumpContext context;
  push_jump_context(&context);
  int line = 0;
  const Outcome outcome = run_exit([&] {
    HT_ASSERT(1 + 1 == 2, "never shown", nullptr);
    // This must stay directly above the failing assertion, because the expected line number is
    // this line plus one.
    line = __LINE__ + 1;
    HT_ASSERT(line < 0, "line < 0", "Lines are positive");
  });
  pop_jump_context(&context);

  EXPECT_EQ(outcome.target, &context.jumpBuffer);
  EXPECT_EQ(console.text(), "failed assertion in tests/errors_test.cpp at line " +
                                std::to_string(line) +
                                ":\n\tline < 0\nVORLAN v-file stack trace:\n"
                                "Assertion: Lines are positive\n");
}

// The largest identifier tells unsigned from signed reading: 4294967295 would become -1 if it were
// taken as a signed 32-bit number.
TEST_F(errors_test, constructed_error_carries_identifier_title_and_formatted_text) {
  struct Case {
    const char *name;
    std::uint32_t identifier;
    std::optional<double> received; // empty: the identifier came as a 0x0 matrix
  };
  const Case cases[] = {
      {"zero_is_an_empty_matrix", 0, std::nullopt},
      {"nonzero_is_a_real_scalar", 7, 7.0},
      {"read_as_unsigned", 4294967295u, 4294967295.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    console.clear();
    vorlan::clear_construct_errors();
    JumpContext context;
    push_jump_context(&context);
    const Outcome outcome = run_exit([&] {
      construct_error_and_exit(c.identifier, "Template", "%d rows in %s", 3, "table");
    });
    pop_jump_context(&context);

    EXPECT_EQ(outcome.target, &context.jumpBuffer);
    EXPECT_EQ(console.text(), "Template: 3 rows in table\n");
    ASSERT_EQ(vorlan::construct_errors().size(), 1u);
    const vorlan::ConstructErrorRecord &record = vorlan::construct_errors()[0];
    EXPECT_EQ(record.identifier, c.received);
    EXPECT_EQ(record.title, "Template");
    EXPECT_EQ(record.message, "3 rows in table");
  }
}

// The new error is printed and recorded first, yet the host error that follows carries the earlier
// text and not "Bad element".
TEST_F(errors_test, constructed_error_without_context_raises_last_error) {
  vorlan::set_last_error("Earlier error");
  const Outcome outcome =
      run_exit([] { construct_error_and_exit(0, "Template", "Bad element"); });
  EXPECT_EQ(outcome.target, nullptr);
  EXPECT_EQ(outcome.hostError, "Earlier error");
  EXPECT_EQ(vorlan::construct_errors().size(), 1u);
  EXPECT_EQ(console.text(), "Template: Bad element\n");
}

// With 68 arrays the call goes through; with 69 it is refused before the function runs, so there
// is a warning, a nonzero status, no record and an untouched output slot. The input arrays remain
// the caller's to destroy in both cases.
TEST_F(errors_test, product_command_passes_at_most_68_arrays) {
  struct Case {
    int count;
    bool called;
    const char *console;
  };
  const Case cases[] = {
      {MAX_PRODUCT_COMMAND_ARGS, true, "Title: Message\n"},
      {MAX_PRODUCT_COMMAND_ARGS + 1, false,
       "Warning: Kestrin Internal Warning: Product command \"construct_error\" refused: 69 "
       "arguments given, at most 68 allowed\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.count);
    console.clear();
    vorlan::clear_construct_errors();
    // identifier, title and message, then fillers "kz" reads past.
    std::vector<vxArray *> arrays = {vxCreateDoubleMatrix(0, 0, vxREAL),
                                     vxCreateString("Title"), vxCreateString("Message")};
    while (arrays.size() < static_cast<std::size_t>(c.count)) {
      arrays.push_back(vxCreateDoubleScalar(1));
    }
    vxArray *outputs[1] = {nullptr};
    const int status =
        call_product_command(1, outputs, c.count, arrays.data(), "construct_error");
    EXPECT_EQ(status == 0, c.called);
    EXPECT_EQ(vorlan::construct_errors().size(), c.called ? 1u : 0u);
    EXPECT_EQ(console.text(), c.console);
    EXPECT_EQ(outputs[0] != nullptr, c.called);
    if (outputs[0] != nullptr) {
      vxDestroyArray(outputs[0]);
    }
    for (vxArray *a : arrays) {
      vxDestroyArray(a);
    }
  }
}

} // namespace

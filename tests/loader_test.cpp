// The loader: calls into a plug-in, host errors ending them, nested calls refused, and
// what the host reclaims after each call.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vorlan/vorlan.h"

namespace {

using vorlan::ArrayPtr;
using vorlan::CallResult;

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the tested macro when it builds with AddressSanitizer. The out-of-memory test reads
// this constant to decide whether its two "bad_alloc" cases can run.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// GoogleTest builds a new fixture for each test, so each one opens the probe and starts a console
// capture of its own. Functions registered with the host are not part of the fixture, which is why
// tests that register one also unregister it.
class LoaderTest : public ::testing::Test {
protected:
  void SetUp() override { vorlan::set_native_stack_dump(false); }

  // The first text is the command that tells the probe what to do, and the other texts are its
  // arguments. Arrays in `extra` follow the texts and stay the property of the test. One output is
  // requested on each call.
  CallResult run(std::vector<std::string> texts, std::vector<const vxArray *> extra = {}) {
    // `inputs` holds only raw pointers, so these owners have to stay in scope until the plug-in
    // call has returned.
    std::vector<ArrayPtr> owned;
    std::vector<const vxArray *> inputs;
    for (const std::string &t : texts) {
      owned.push_back(vorlan::make_string(t));
      inputs.push_back(owned.back().get());
    }
    inputs.insert(inputs.end(), extra.begin(), extra.end());
    return probe.call(1, inputs);
  }

  static std::string output_text(const CallResult &r) {
    return r.outputs.empty() || !r.outputs[0] ? "<none>" : vorlan::text(r.outputs[0].get());
  }

  vorlan::Plugin probe = vorlan::Plugin::open(HT_PROBE_PLUGIN_PATH);
  vorlan::ConsoleCapture console;
};

TEST_F(LoaderTest, call_returns_the_output_and_reclaims_nothing_from_a_clean_plugin) {
  CallResult r = run({"echo", "hello"});
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(output_text(r), "hello");
  EXPECT_EQ(r.reclaimed.arrays, 0u);
  EXPECT_EQ(r.reclaimed.blocks, 0u);
}

TEST_F(LoaderTest, host_error_ends_the_call_with_its_text_and_the_next_call_is_normal) {
  CallResult r = run({"error", "it broke"});
  EXPECT_TRUE(r.host_error);
  EXPECT_EQ(r.error, "it broke");
  // The vector keeps its slot for the requested output even after an error, and that slot is null.
  // Indexing without a size check relies on this.
  EXPECT_FALSE(r.outputs[0]);
  EXPECT_EQ(vorlan::last_error(), "it broke");
  EXPECT_EQ(output_text(run({"echo", "again"})), "again");
}

TEST_F(LoaderTest, unreleased_blocks_and_arrays_are_reclaimed_and_counted) {
  // Blocks may already be live before the call, so the test expects a return to this level and not
  // to zero.
  std::size_t live_before = vorlan::allocator_stats().live_blocks;
  CallResult r = run({"leak"});
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(output_text(r), "leaked");
  EXPECT_EQ(r.reclaimed.blocks, 1u);
  EXPECT_EQ(r.reclaimed.bytes, 100u);
  EXPECT_EQ(r.reclaimed.arrays, 2u); // the created string and the host call's output
  EXPECT_EQ(vorlan::allocator_stats().live_blocks, live_before);
}

// A large text handed to vxCreateString is the array's, whatever the plug-in does with
// the block it was in afterwards (the host lends such blocks rather than copying them).
TEST_F(LoaderTest, a_large_created_text_keeps_its_contents_whatever_becomes_of_its_block) {
  const std::size_t size = std::size_t{3} << 20;
  std::string expected(size, ' ');
  // The alphabet repeats over all 3145728 characters, and the last index, 3145727, leaves 13
  // modulo 26 and so holds 'n'. A shifted, cut or overwritten text therefore differs from this
  // one. The probe has to produce the same pattern.
  for (std::size_t k = 0; k < size; ++k) expected[k] = static_cast<char>('a' + k % 26);
  const std::size_t live_before = vorlan::allocator_stats().live_blocks;
  // Each word names what the probe does after creating the text. Only "keep" leaves the block for
  // the host to reclaim, and only "destroy" answers "ok" in place of the text. The live-block
  // level was taken before the loop, so a block lost in one round also shows in the later ones.
  for (const char *then : {"free", "write", "realloc", "host_write", "keep", "destroy"}) {
    SCOPED_TRACE(then);
    CallResult r = run({"big_text", then});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(output_text(r), std::string(then) == "destroy" ? "ok" : expected);
    EXPECT_EQ(r.reclaimed.blocks, std::string(then) == "keep" ? 1u : 0u);
    EXPECT_EQ(r.reclaimed.arrays, 0u);
    EXPECT_EQ(vorlan::allocator_stats().live_blocks, live_before);
    EXPECT_EQ(console.text(), "");
  }
}

TEST_F(LoaderTest, a_large_created_text_and_its_block_are_reclaimed_after_a_host_error) {
  const std::size_t live_before = vorlan::allocator_stats().live_blocks;
  CallResult r = run({"big_text", "error"});
  EXPECT_TRUE(r.host_error);
  EXPECT_EQ(r.error, "probe: an error with a big text made");
  // The error ends the call before the plug-in releases either one, so the host has both the
  // created array and its block to take back.
  EXPECT_EQ(r.reclaimed.arrays, 1u);
  EXPECT_EQ(r.reclaimed.blocks, 1u);
  EXPECT_EQ(vorlan::allocator_stats().live_blocks, live_before);
  EXPECT_EQ(output_text(run({"echo", "after"})), "after");
}

// A fault that is not a write into a lent block still ends the process as it would have.
TEST_F(LoaderTest, other_faults_still_end_the_process_once_texts_have_been_lent) {
  ASSERT_TRUE(run({"big_text", "free"}).ok());
  // GoogleTest runs the statement in a child process, so the test itself goes on. `volatile` keeps
  // the compiler from dropping the store.
  EXPECT_DEATH(
      {
        volatile int *nowhere = nullptr;
        *nowhere = 1;
      },
      "");
}

// The probe's "call" lets a host error end the plug-in call, while "trapped" turns it into the
// text "status 1" and the call succeeds. The error message stays readable through last_error() in
// the trapped case too.
TEST_F(LoaderTest, failing_host_call_is_a_host_error_untrapped_and_a_status_under_the_trap) {
  CallResult untrapped = run({"call", "no_such_function"});
  EXPECT_TRUE(untrapped.host_error);
  EXPECT_EQ(untrapped.error, "Undefined function or variable 'no_such_function'.");

  vorlan::register_function("failing", [](int, std::span<ArrayPtr>, auto) {
    throw vorlan::HostError("failing failed");
  });
  CallResult trapped = run({"trapped", "failing"});
  ASSERT_TRUE(trapped.ok()) << trapped.error;
  EXPECT_EQ(output_text(trapped), "status 1");
  EXPECT_EQ(vorlan::last_error(), "failing failed");
  vorlan::unregister_function("failing");
}

TEST_F(LoaderTest, host_function_outputs_reach_the_plugin_as_new_arrays) {
  vorlan::register_function("greet", [](int, std::span<ArrayPtr> out, auto in) {
    out[0] = vorlan::make_string("hi " + vorlan::text(in[0]));
  });
  ArrayPtr name = vorlan::make_string("you");
  // The probe receives "call", "greet" and the name. It passes on only what follows the function's
  // name, so the host function finds the name at in[0].
  CallResult r = run({"call", "greet"}, {name.get()});
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(output_text(r), "hi you");
  EXPECT_EQ(r.reclaimed.arrays, 0u);
  vorlan::unregister_function("greet");
}

TEST_F(LoaderTest, host_function_that_returns_too_few_outputs_fails) {
  // The function returns normally but leaves its requested output slot null, which the host turns
  // into an error.
  vorlan::register_function("silent", [](int, std::span<ArrayPtr>, auto) {});
  CallResult r = run({"trapped", "silent"});
  EXPECT_EQ(output_text(r), "status 1");
  EXPECT_EQ(vorlan::last_error(), "Too many output arguments for 'silent'.");
  vorlan::unregister_function("silent");
}

TEST_F(LoaderTest, plugin_call_from_a_host_function_it_called_is_refused) {
  const vorlan::Plugin &plugin = probe;
  vorlan::register_function("reenter", [&plugin](int, std::span<ArrayPtr> out, auto) {
    ArrayPtr command = vorlan::make_string("echo");
    const vxArray *inputs[] = {command.get()};
    // The refusal arrives as an exception. If this call returned, the next line would fill the
    // output and the trapped call would not answer "status 1".
    plugin.call(1, inputs);
    out[0] = vorlan::make_scalar(1);
  });
  CallResult r = run({"trapped", "reenter"});
  EXPECT_EQ(output_text(r), "status 1");
  EXPECT_NE(vorlan::last_error().find("already running"), std::string::npos);
  CallResult untrapped = run({"call", "reenter"});
  EXPECT_TRUE(untrapped.host_error);
  vorlan::unregister_function("reenter");
  // The mark of a running call has to be cleared after both the trapped and the untrapped refusal,
  // or each later plug-in call would be refused as well.
  EXPECT_FALSE(vorlan::call_in_progress());
}

TEST_F(LoaderTest, output_that_is_an_input_comes_back_as_a_copy) {
  ArrayPtr input = vorlan::make_string("mine");
  CallResult copied = run({"return_input"}, {input.get()});
  ASSERT_TRUE(copied.ok());
  // The test owns the input and the result owns the output, so a shared array would have two
  // owners.
  EXPECT_NE(copied.outputs[0].get(), input.get());
  EXPECT_EQ(vorlan::text(copied.outputs[0].get()), "mine");
}

TEST_F(LoaderTest, destroying_an_input_is_refused_with_a_warning) {
  ArrayPtr input = vorlan::make_string("keep me");
  CallResult r = run({"destroy_input"}, {input.get()});
  EXPECT_EQ(r.reclaimed.bad_destroys, 1u);
  EXPECT_EQ(console.text(),
            "Warning: vxDestroyArray: the array does not belong to the caller; not destroyed\n");
  EXPECT_EQ(vorlan::text(input.get()), "keep me");
}

TEST_F(LoaderTest, exception_escaping_the_plugin_becomes_a_host_error) {
  CallResult r = run({"throw"});
  EXPECT_TRUE(r.host_error);
  EXPECT_EQ(r.error, "The plug-in let an exception escape: probe exception");
}

TEST_F(LoaderTest, an_allocation_that_finds_no_memory_is_told_apart_from_one_failed_on_purpose) {
  struct Case {
    const char *what;
    const char *answer;
    bool out_of_memory;
  };
  std::vector<Case> cases = {{"kz", "made", false}, {"kz_huge", "null", true}};
  // AddressSanitizer ends the process on a request it cannot meet, instead of failing it.
  if (!kSanitized) {
    cases.push_back({"array_huge", "bad_alloc", true});
    cases.push_back({"new_huge", "bad_alloc", true});
  }
  for (const Case &c : cases) {
    CallResult r = run({"allocate", c.what});
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error;
    EXPECT_EQ(output_text(r), c.answer) << c.what;
    EXPECT_EQ(r.out_of_memory, c.out_of_memory) << c.what;
    // A small allocation after each case shows that the flag describes one call and does not stick
    // to the next.
    EXPECT_EQ(run({"allocate", "kz"}).out_of_memory, false) << "after " << c.what;
  }
  const std::uint64_t exhausted = vorlan::allocator_stats().exhausted;
  // This failure is injected, so the plug-in sees the same null as in "kz_huge", but neither the
  // call's flag nor the `exhausted` counter may change. The injection is cleared before the checks
  // so that it cannot reach later allocations.
  vorlan::fail_allocation(1, vorlan::FailMode::Once);
  CallResult failed = run({"allocate", "kz"});
  vorlan::clear_allocation_failure();
  EXPECT_EQ(output_text(failed), "null");
  EXPECT_FALSE(failed.out_of_memory);
  EXPECT_EQ(vorlan::allocator_stats().exhausted, exhausted);
}

TEST_F(LoaderTest, console_and_warnings_reach_the_sink) {
  run({"print"});
  EXPECT_EQ(console.text(), "x=5\nWarning: careful\n");
}

TEST_F(LoaderTest, opening_a_missing_plugin_or_one_without_entry_point_fails) {
  EXPECT_THROW(vorlan::Plugin::open("/nonexistent/plugin.so"), vorlan::HostError);
  // The host library itself is loadable but has no vlxFunction.
  try {
    // A try block is used because the message matters here: it shows that the library was loaded
    // and that only the lookup of the entry point failed.
    vorlan::Plugin::open("libvorlan.so.0");
    FAIL() << "expected a HostError";
  } catch (const vorlan::HostError &e) {
    EXPECT_NE(std::string(e.what()).find("no entry point vlxFunction"), std::string::npos);
  }
}

TEST_F(LoaderTest, copies_of_a_plugin_load_independently) {
  namespace fs = std::filesystem;
  // The process id keeps test processes that run at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("ht_loader_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::copy_file(HT_PROBE_PLUGIN_PATH, dir / "a.so", fs::copy_options::overwrite_existing);
  {
    // The fixture's probe is still open here, so two plug-ins are loaded at once. The dynamic
    // loader hands back the loaded object when the same file is opened again, hence a real copy of
    // the file. The inner scope ends the copy's life before its directory is removed.
    vorlan::Plugin copy = vorlan::Plugin::open((dir / "a.so").string());
    ArrayPtr command = vorlan::make_string("echo");
    ArrayPtr word = vorlan::make_string("copy");
    const vxArray *inputs[] = {command.get(), word.get()};
    EXPECT_EQ(vorlan::text(copy.call(1, inputs).outputs[0].get()), "copy");
  }
  fs::remove_all(dir);
}

} // namespace

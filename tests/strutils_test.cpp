/*
 * Exercises a StringBuffer record in three ways: how its capacity grows, how it copies text, its
 * own included, and what it leaves behind when an allocation fails. The growth test plays steps
 * from a table and compares length, capacity, text and live bytes after each one. The copying test
 * holds the buffer against a std::string given the same appends. The failure test catches the
 * ErrorExit and compares the report with the source line it names. The looping tests share the
 * fixture's buffer between cases, so they release it before each one.
 */
#include "utils/strutils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "host/kz.h"
#include "utils/errors.h"
#include "vorlan/allocator.h"
#include "vorlan/console.h"

namespace {

// Releases the buffer as a record's owner does.
void release(StringBuffer *data) {
  // An empty record has no block to free. Resetting the record afterwards drops the stale pointer,
  // so a second release, such as the one in TearDown, does nothing.
  if (data->string != nullptr) {
    kzFree(data->string);
  }
  *data = StringBuffer{};
}

enum class Op { Append, Assign, Reserve };

struct Step {
  Op op;
  std::string text;       // for Append and Assign
  std::uint32_t n;        // for Reserve
  std::uint32_t length;   // expected afterwards
  std::uint32_t maxLength;
  std::string expected;
};

struct GrowthCase {
  const char *name;
  std::vector<Step> steps;
};

Step append(std::string text, std::uint32_t length, std::uint32_t maxLength,
            std::string expected) {
  return {Op::Append, std::move(text), 0, length, maxLength, std::move(expected)};
}
Step assign(std::string text, std::uint32_t length, std::uint32_t maxLength) {
  std::string expected = text;
  return {Op::Assign, std::move(text), 0, length, maxLength, std::move(expected)};
}
Step reserve(std::uint32_t n, std::uint32_t length, std::uint32_t maxLength,
             std::string expected) {
  return {Op::Reserve, {}, n, length, maxLength, std::move(expected)};
}

// Must stand before GROWTH_CASES: objects in one file are initialized in order of definition, and
// the table's rows read it.
const std::string SIXTEEN = "0123456789abcdef";

// When a new length reaches the capacity, the capacity becomes that length plus 16. From 3
// characters in 19, adding 15 gives 18, which fits; one more gives 19 and grows to 35. A reserve
// sets just the number asked for if that is larger, so 100 gives 100 and 5 leaves 19.
const GrowthCase GROWTH_CASES[] = {
    {"grows_to_new_length_plus_16_and_assign_keeps_capacity",
     {append("abc", 3, 19, "abc"), append(SIXTEEN, 19, 35, "abc" + SIXTEEN),
      assign("", 0, 35)}},
    {"empty_append_on_empty_record_gives_capacity_16", {append("", 0, 16, "")}},
    {"empty_assign_on_empty_record_gives_capacity_16", {assign("", 0, 16)}},
    {"reaching_the_capacity_exactly_grows",
     {assign("abc", 3, 19), append(std::string(15, 'x'), 18, 19, "abc" + std::string(15, 'x')),
      append("y", 19, 35, "abc" + std::string(15, 'x') + "y")}},
    {"assign_reaching_the_capacity_grows_and_shorter_assign_keeps_it",
     {assign("abc", 3, 19), assign(std::string(19, 'z'), 19, 35), assign("ab", 2, 35)}},
    {"reserve_on_empty_record_sets_capacity_and_empty_text",
     {reserve(10, 0, 10, ""), append("123456789", 9, 10, "123456789")}},
    {"reserve_never_shrinks_and_keeps_the_text",
     {assign("abc", 3, 19), reserve(5, 3, 19, "abc"), reserve(19, 3, 19, "abc"),
      reserve(100, 3, 100, "abc")}},
};

class strutils_test : public ::testing::Test {
protected:
  void SetUp() override { vorlan::set_native_stack_dump(false); }
  void TearDown() override {
    // A test that stops early may leave a failure armed, which would otherwise hit a later
    // allocation.
    vorlan::clear_allocation_failure();
    release(&buffer);
    vorlan::set_native_stack_dump(true);
  }
  StringBuffer buffer;
};

TEST_F(strutils_test, growth_follows_the_rule_without_doubling) {
  for (const GrowthCase &c : GROWTH_CASES) {
    SCOPED_TRACE(c.name);
    release(&buffer);
    // Taken after the release, so the difference below counts this buffer's block alone.
    const std::size_t baseline = vorlan::allocator_stats().live_bytes;
    for (std::size_t k = 0; k < c.steps.size(); ++k) {
      const Step &step = c.steps[k];
      SCOPED_TRACE("step " + std::to_string(k + 1));
      switch (step.op) {
      case Op::Append: strbuf_append(&buffer, step.text.c_str()); break;
      case Op::Assign: strbuf_assign(&buffer, step.text.c_str()); break;
      case Op::Reserve: strbuf_reserve(&buffer, step.n); break;
      }
      EXPECT_EQ(buffer.length, step.length);
      EXPECT_EQ(buffer.maxLength, step.maxLength);
      ASSERT_NE(buffer.string, nullptr);
      EXPECT_EQ(std::string(buffer.string), step.expected);
      // The block holds the capacity and the terminator, no more.
      EXPECT_EQ(vorlan::allocator_stats().live_bytes - baseline, step.maxLength + 1u);
    }
  }
}

TEST_F(strutils_test, appending_its_own_text_survives_growing) {
  strbuf_assign(&buffer, "abc");
  strbuf_append(&buffer, std::string(15, 'x').c_str());
  // The source lies in the block that has to grow: 18 + 18 = 36 characters do not fit in 19, so
  // the capacity becomes 36 + 16 = 52.
  strbuf_append(&buffer, buffer.string);
  EXPECT_EQ(std::string(buffer.string), "abc" + std::string(15, 'x') + "abc" +
                                            std::string(15, 'x'));
  EXPECT_EQ(buffer.length, 36u);
  EXPECT_EQ(buffer.maxLength, 52u);
}

// Pieces of every short length (each copied its own way) and a long one, from elsewhere
// and from the buffer's own text, with room to spare and when growing.
TEST_F(strutils_test, appended_pieces_of_any_length_arrive_whole) {
  // Fifty characters, so the assign gives capacity 66. By the rule in GROWTH_CASES both appends
  // fit up to n = 7, the second grows from n = 8 (50 + 16 = 66), and the first does too from n =
  // 16.
  const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
  for (std::size_t n = 0; n <= 40; ++n) {
    for (std::size_t start : {std::size_t{0}, std::size_t{3}}) {
      SCOPED_TRACE(testing::Message() << n << " characters from " << start);
      release(&buffer);
      strbuf_assign(&buffer, alphabet.c_str());
      std::string model = alphabet;
      strbuf_append_n(&buffer, alphabet.data() + start, n);
      model.append(alphabet, start, n);
      strbuf_append_n(&buffer, buffer.string + start, n); // its own text
      model.append(model, start, n);
      EXPECT_EQ(std::string(buffer.string), model);
      EXPECT_EQ(buffer.length, model.size());
    }
  }
}

// The source lines around the line a report names. Compilers differ in which line of a
// macro call spread over several lines they report, so take a few either side.
std::string source_around(const std::string &file, int line) {
  std::ifstream in(std::string(HT_SOURCE_DIR) + "/" + file);
  std::string text;
  std::string lines;
  for (int k = 1; k <= line + 1 && std::getline(in, text); ++k) {
    if (k >= line - 2) {
      lines += text;
    }
  }
  return lines;
}

struct FailureCase {
  const char *name;
  const char *before;     // assigned first, or nullptr for an empty record
  std::string appended;   // the append whose allocation fails
  const char *expression; // reported
  // The capacity the failed growth asked for, which stays in the record though its string is null:
  // 3 + 16 = 19, and 3 + 20 + 16 = 39.
  std::uint32_t maxLength;
};

TEST_F(strutils_test, exhausted_memory_reports_assertion_and_leaves_no_buffer) {
  const FailureCase cases[] = {
      {"first_allocation", nullptr, "abc", "data->string = kzMalloc( maxLength*sizeof(char) )",
       19},
      {"growing", "abc", std::string(20, 'x'),
       "data->string = kzRealloc( data->string, (maxLength)*sizeof(char) )", 39},
  };
  for (const FailureCase &c : cases) {
    SCOPED_TRACE(c.name);
    release(&buffer);
    if (c.before != nullptr) {
      strbuf_assign(&buffer, c.before);
    }
    // Counted after the setup assign, so a record that starts with text has its block in this
    // number.
    const std::size_t blocks = vorlan::allocator_stats().live_blocks;

    JumpContext context;
    push_jump_context(&context);
    vorlan::ConsoleCapture console;
    // Armed only now, so that the append meets the failure and not the assign above.
    vorlan::fail_allocation(1, vorlan::FailMode::Once);
    JumpBuffer *target = nullptr;
    try {
      strbuf_append(&buffer, c.appended.c_str());
    } catch (const ErrorExit &exit) {
      target = exit.target;
    }
    pop_jump_context(&context);

    EXPECT_EQ(target, &context.jumpBuffer);
    EXPECT_EQ(buffer.maxLength, c.maxLength);
    EXPECT_EQ(buffer.string, nullptr);
    // A grown buffer's old block is released, not lost.
    EXPECT_EQ(vorlan::allocator_stats().live_blocks, blocks - (c.before != nullptr ? 1 : 0));

    const std::string prefix = "failed assertion in src/utils/strutils.cpp at line ";
    const std::string &text = console.text();
    // Fatal, because substr and stoi below need the prefix and the number after it.
    ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
    const int line = std::stoi(text.substr(prefix.size()));
    EXPECT_EQ(text, prefix + std::to_string(line) + ":\n\t" + c.expression +
                        "\nVORLAN v-file stack trace:\nAssertion: " + c.expression + "\n");
    const std::string statement = source_around("src/utils/strutils.cpp", line);
    EXPECT_NE(statement.find("HT_ASSERT("), std::string::npos) << statement;
    EXPECT_NE(statement.find(c.expression), std::string::npos) << statement;
  }
}

} // namespace

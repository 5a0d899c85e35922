/*
 * Calls the plug-in with inputs written in notation and compares what comes back with a case's
 * expected texts. check_case is the path through it: parse_inputs builds arrays that stay owned
 * there, handles lends them to run_plugin, and the resulting PluginRun goes to expect_clean_call
 * and text_matches. For a comparison, split_expected cuts the expected text into pieces, Matcher
 * tries them against the actual text by backtracking, and the position it remembers feeds the
 * quoting and excerpt helpers that write the failure message. Pieces and Matcher hold only views,
 * so both texts must outlive them.
 */
#include "support/plugin_cases.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <utility>

#include "vorlan/allocator.h"
#include "vorlan/console.h"
#include "vorlan/notation.h"

namespace ht_test {

namespace {

// Characters of context shown after the first difference.
constexpr std::size_t EXCERPT_LENGTH = 60;

// A piece of an expected text: literal characters or a placeholder.
struct Piece {
  enum class Kind { Literal, Line, Any };
  Kind kind;
  std::string_view text;
  std::size_t offset; // where the piece starts in the expected text
};

// Cuts the expected text at its placeholders; without them the whole text is one literal. For
// example "at line {LINE}:" gives the literal "at line " at offset 0, a Line piece at 8 and the
// literal ":" at 14. An empty text gives no pieces and so matches only an empty actual text.
std::vector<Piece> split_expected(std::string_view expected, bool placeholders) {
  std::vector<Piece> pieces;
  std::size_t start = 0;
  std::size_t literal_start = 0;
  auto flush_literal = [&](std::size_t end) {
    // Skipping empty runs means that a placeholder at the start, at the end or right after another
    // one leaves no empty literal behind.
    if (end > literal_start)
      pieces.push_back({Piece::Kind::Literal,
                        expected.substr(literal_start, end - literal_start), literal_start});
  };
  while (placeholders && start < expected.size()) {
    const std::size_t brace = expected.find('{', start);
    if (brace == std::string_view::npos) break;
    const std::string_view rest = expected.substr(brace);
    if (rest.starts_with(LINE_PLACEHOLDER) || rest.starts_with(ANY_PLACEHOLDER)) {
      flush_literal(brace);
      const bool line = rest.starts_with(LINE_PLACEHOLDER);
      const std::size_t length = line ? LINE_PLACEHOLDER.size() : ANY_PLACEHOLDER.size();
      pieces.push_back({line ? Piece::Kind::Line : Piece::Kind::Any,
                        expected.substr(brace, length), brace});
      start = literal_start = brace + length;
    } else {
      // A brace that opens no placeholder stays in the literal: the search moves past it while
      // literal_start stays where it was.
      start = brace + 1;
    }
  }
  flush_literal(expected.size());
  return pieces;
}

// Matches the pieces against the actual text by backtracking, and remembers how far
// into the actual text a match got: that is where the texts part.
class Matcher {
public:
  // Keeps a reference to the pieces and views of both texts, so the caller holds all three while
  // the matcher is in use.
  Matcher(const std::vector<Piece> &pieces, std::string_view expected,
          std::string_view actual)
      : pieces_(pieces), expected_(expected), actual_(actual) {}

  // Run this before reading the parted positions, which are 0 until then.
  bool matches() { return match(0, 0); }
  std::size_t parted_actual() const { return furthest_actual_; }
  std::size_t parted_expected() const { return furthest_expected_; }

private:
  // Progress is measured in the expected text: after an ANY placeholder the actual
  // position says little, the part of the expected text matched says where they part.
  void reached(std::size_t actual_position, std::size_t expected_position) {
    if (expected_position > furthest_expected_ ||
        (expected_position == furthest_expected_ && actual_position > furthest_actual_)) {
      furthest_actual_ = actual_position;
      furthest_expected_ = expected_position;
    }
  }

  bool match(std::size_t piece, std::size_t position) {
    // With the pieces used up, the match holds only if the actual text is used up too. Surplus
    // actual text is recorded against the end of the expected text, so the report shows "(the
    // end)" beside the surplus.
    if (piece == pieces_.size()) {
      reached(position, expected_.size());
      return position == actual_.size();
    }
    const Piece &p = pieces_[piece];
    // Recorded before the piece is tried, so that a placeholder that matches nothing is still
    // reported at its own offset.
    reached(position, p.offset);
    switch (p.kind) {
    case Piece::Kind::Literal: {
      const std::string_view rest = actual_.substr(position);
      const std::size_t limit = std::min(rest.size(), p.text.size());
      std::size_t common = 0;
      while (common < limit && rest[common] == p.text[common]) ++common;
      // The common prefix counts even when the literal fails: "abc" against "abd" records position
      // 2 in both texts.
      reached(position + common, p.offset + common);
      return common == p.text.size() && match(piece + 1, position + common);
    }
    case Piece::Kind::Line: {
      std::size_t digits = 0;
      while (position + digits < actual_.size() && actual_[position + digits] >= '0' &&
             actual_[position + digits] <= '9')
        ++digits;
      // Takes the longest run of digits first and gives digits back when the rest does not fit:
      // for "{LINE}5" against "125" three digits leave nothing for the "5", two digits match. At
      // least one digit is required.
      for (std::size_t n = digits; n >= 1; --n)
        if (match(piece + 1, position + n)) return true;
      return false;
    }
    case Piece::Kind::Any:
      // Tries the shortest text first, starting with none, and goes up to and including the end of
      // the actual text, so the placeholder may also take all that is left. Several of these
      // pieces nest their loops, which makes a failing match slower with each one.
      for (std::size_t end = position; end <= actual_.size(); ++end)
        if (match(piece + 1, end)) return true;
      return false;
    }
    return false;
  }

  const std::vector<Piece> &pieces_;
  std::string_view expected_;
  std::string_view actual_;
  std::size_t furthest_actual_ = 0;
  std::size_t furthest_expected_ = 0;
};

void append_escaped(std::string &out, char c) {
  switch (c) {
  case '\n': out += "\\n"; break;
  case '\t': out += "\\t"; break;
  case '\r': out += "\\r"; break;
  case '"': out += "\\\""; break;
  case '\\': out += "\\\\"; break;
  default:
    // The casts keep a byte such as 0xe9 from being sign-extended where char is signed, which
    // would print more than two hex digits. Four characters and the terminator fit in the eight of
    // the buffer.
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned char>(c));
      out += code;
    } else {
      out += c;
    }
  }
}

// The text as quoted lines with visible escapes, one line of the text per line,
// continuation lines indented by `indent`.
std::string quoted_lines(std::string_view text, std::string_view indent) {
  if (text.empty()) return "\"\" (empty)";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    append_escaped(out, text[i]);
    // A line break that ends the text opens no further quoted line, so "a\n" is shown as one line.
    if (text[i] == '\n' && i + 1 < text.size()) {
      out += "\"\n";
      out += indent;
      out += '"';
    }
  }
  out += '"';
  return out;
}

std::string excerpt(std::string_view text, std::size_t position) {
  // This also keeps the position within the range that substr accepts. The missing quotes tell the
  // marker from a text that happens to read the same.
  if (position >= text.size()) return "(the end)";
  std::string out = "\"";
  for (char c : text.substr(position, EXCERPT_LENGTH)) append_escaped(out, c);
  out += '"';
  if (text.size() - position > EXCERPT_LENGTH) out += "...";
  return out;
}

std::string line_and_column(std::string_view text, std::size_t position) {
  const std::string_view before = text.substr(0, std::min(position, text.size()));
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t last_break = before.rfind('\n');
  const std::size_t column =
      last_break == std::string_view::npos ? position + 1 : position - last_break;
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

} // namespace

const vorlan::Plugin &plugin() {
  static const vorlan::Plugin loaded = vorlan::Plugin::open(HT_PLUGIN_PATH);
  return loaded;
}

// The live blocks are counted before the capture starts and again after its scope has ended, so
// the capture's own lifetime lies wholly between the counts. At the second count run.result still
// holds the outputs.
PluginRun run_plugin(std::span<const vxArray *const> inputs, int nout, const vorlan::Plugin *loaded) {
  if (loaded == nullptr) loaded = &plugin();
  vorlan::set_native_stack_dump(false);
  PluginRun run;
  const std::size_t before = vorlan::allocator_stats().live_blocks;
  {
    vorlan::ConsoleCapture capture;
    run.result = loaded->call(nout, inputs);
    run.console = capture.text();
  }
  const std::size_t after = vorlan::allocator_stats().live_blocks;
  // Subtracted as signed numbers, because the counts are unsigned and a drop from 5 to 3 must give
  // -2.
  run.block_change = static_cast<long>(after) - static_cast<long>(before);
  // With any other first output html stays empty, which a text comparison cannot tell from an
  // empty char array; expect_clean_call makes that distinction.
  if (!run.result.outputs.empty() && run.result.outputs[0] != nullptr &&
      vorlan::class_of(run.result.outputs[0].get()) == vorlan::ClassId::Char)
    run.html = vorlan::text(run.result.outputs[0].get());
  return run;
}

// A successful parse gives at least the data and the template, so an empty result can only mean
// failure, and check_case relies on that.
std::vector<vorlan::ArrayPtr> parse_inputs(const PluginCase &c) {
  struct Input {
    const char *what;
    const char *notation;
  };
  std::vector<Input> notations = {{"data", c.data != nullptr ? c.data : "struct()"},
                                  {"template", c.format}};
  // Absent options are left out of the call altogether, not replaced by an empty array.
  if (c.options != nullptr) notations.push_back({"options", c.options});

  std::vector<vorlan::ArrayPtr> arrays;
  for (const Input &input : notations) {
    try {
      arrays.push_back(vorlan::parse_notation(input.notation, input.what));
    } catch (const vorlan::NotationError &error) {
      ADD_FAILURE() << "case " << c.name << ": the " << input.what
                    << " does not parse: " << error.what();
      return {};
    }
  }
  return arrays;
}

// The handles stay valid only as long as the vector that owns the arrays.
std::vector<const vxArray *> handles(const std::vector<vorlan::ArrayPtr> &arrays) {
  std::vector<const vxArray *> out;
  for (const vorlan::ArrayPtr &array : arrays) out.push_back(array.get());
  return out;
}

::testing::AssertionResult text_matches(std::string_view what, std::string_view expected,
                                        std::string_view actual, bool placeholders) {
  const std::vector<Piece> pieces = split_expected(expected, placeholders);
  Matcher matcher(pieces, expected, actual);
  if (matcher.matches()) return ::testing::AssertionSuccess();

  const std::size_t at = matcher.parted_actual();
  const std::size_t expected_at = matcher.parted_expected();
  return ::testing::AssertionFailure()
         << what << " differs, first at byte " << at << " of the actual text ("
         << line_and_column(actual, at) << "):\n"
         << "  expected: " << quoted_lines(expected, "            ") << "\n"
         << "  actual:   " << quoted_lines(actual, "            ") << "\n"
         << "  expected from there: " << excerpt(expected, expected_at) << "\n"
         << "  actual from there:   " << excerpt(actual, at);
}

// The checks do not stop at the first failure, so one report shows everything that is wrong with
// the call. The number of reclaimed arrays must equal arrays_left exactly: fewer fails as well as
// more.
void expect_clean_call(const PluginRun &run, std::string_view name, std::size_t arrays_left) {
  const vorlan::CallResult &result = run.result;
  EXPECT_FALSE(result.host_error) << name << ": the call ended in a host error: "
                                  << result.error;
  if (result.outputs.size() != 1 || result.outputs[0] == nullptr) {
    ADD_FAILURE() << name << ": expected one output, got "
                  << (result.outputs.empty() ? "no output slot" : "an empty output slot");
  } else {
    EXPECT_EQ(vorlan::class_of(result.outputs[0].get()), vorlan::ClassId::Char)
        << name << ": the output is not a char array";
  }
  EXPECT_EQ(result.reclaimed.blocks, 0u)
      << name << ": the host reclaimed " << result.reclaimed.blocks
      << " utility-allocator blocks (" << result.reclaimed.bytes << " bytes)";
  EXPECT_EQ(result.reclaimed.arrays, arrays_left)
      << name << ": the host reclaimed " << result.reclaimed.arrays << " arrays";
  EXPECT_EQ(result.reclaimed.bad_destroys, 0u)
      << name << ": arrays the plug-in did not own were destroyed";
  EXPECT_EQ(run.block_change, 0)
      << name << ": live utility-allocator blocks changed across the call";
}

void check_case(const PluginCase &c) {
  const std::vector<vorlan::ArrayPtr> inputs = parse_inputs(c);
  // parse_inputs has already recorded the failure.
  if (inputs.empty()) return;
  // The vector of handles is a temporary that lives until the end of this statement, which covers
  // the call.
  const PluginRun run = run_plugin(handles(inputs));
  expect_clean_call(run, c.name, c.arrays_left);
  // Placeholders are off here, so "{ANY}" in expected HTML stands for those five characters.
  EXPECT_TRUE(text_matches(std::string("case ") + c.name + ": the HTML", c.html, run.html,
                           false));
  EXPECT_TRUE(text_matches(std::string("case ") + c.name + ": the console text",
                           c.console, run.console, true));
}

std::string case_name(const ::testing::TestParamInfo<PluginCase> &info) {
  return info.param.name;
}

// GoogleTest finds this function through the namespace of its argument, so it has to stay in the
// one that holds PluginCase.
void PrintTo(const PluginCase &c, std::ostream *out) { *out << c.name; }

} // namespace ht_test

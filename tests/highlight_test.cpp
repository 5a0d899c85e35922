/*
 * Checks the C highlighter against exact HTML, one line at a time, and checks the plain HTML
 * escaping and the choice of C-family files by extension. Each table row feeds its lines in order
 * through one HighlightState, so a comment, string or directive left open at a line's end decides
 * how the next line is marked. In the expected HTML, b marks keywords, i comments, em literals and
 * include names, and u directive names. The multi-megabyte inputs have no expected text; their
 * output is checked for balanced elements and for length.
 */
#include "tools/highlight.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

using ht_cli::HighlightState;

struct Case {
  // Becomes the generated test's name, so it must be unique in the table and hold only letters,
  // digits and underscores, as GoogleTest requires.
  const char *name;
  std::vector<std::string> lines; // a file's lines, highlighted one after another
  // Has one entry for each entry of lines. An element still open at a line's end is closed there
  // and opened again on the next line, but an empty line inside a comment stays empty.
  std::vector<std::string> html;  // what each line becomes
};

// GoogleTest prints a parameter through this operator; without it a failure would show the bytes
// of the struct.
std::ostream &operator<<(std::ostream &out, const Case &c) { return out << c.name; }

// Built by count because a literal "\0" turned into a std::string stops at its first NUL and would
// be empty. It stands before CASES, whose initializer uses it.
const std::string NUL(1, '\0');

// The splice rows are the subtle ones. In escaped_backslash_before_splice_escapes_next_line the
// first line ends in two backslashes: the last joins the lines, so the one before it escapes the
// quote that starts the second line, and the string closes only at the quote after "still".
// Raw-string delimiters may have 16 characters; with 17, or with a blank in them, the text is read
// as an ordinary string.
const Case CASES[] = {
    // Keywords, and identifiers that only look like them.
    {"keywords", {"int main(void) { return 0; }"},
     {"<b>int</b> main(<b>void</b>) { <b>return</b> 0; }"}},
    {"identifiers_are_never_split", {"intx = int_ + xint + _int + int2 + $int;"},
     {"intx = int_ + xint + _int + int2 + $int;"}},
    {"c23_and_cpp_keywords",
     {"constexpr bool b = true || false; auto p = nullptr; co_await x; _Static_assert(1);"},
     {"<b>constexpr</b> <b>bool</b> b = <b>true</b> || <b>false</b>; <b>auto</b> p = "
      "<b>nullptr</b>; <b>co_await</b> x; <b>_Static_assert</b>(1);"}},
    {"contextual_words_stay_plain", {"void f() override final; import module;"},
     {"<b>void</b> f() override final; import module;"}},
    {"keywords_next_to_punctuation", {"if(x)return-1;else{sizeof*p;}"},
     {"<b>if</b>(x)<b>return</b>-1;<b>else</b>{<b>sizeof</b>*p;}"}},
    {"utf8_identifier_next_to_keyword", {"int \xC3\xA9int = 1;"}, {"<b>int</b> \xC3\xA9int = 1;"}},

    // Comments.
    {"line_comment", {"x = 1; // the rest, int \"and\" 'all'"},
     {"x = 1; <i>// the rest, int \"and\" 'all'</i>"}},
    {"block_comment_within_line", {"a /* int */ b /**/ c"},
     {"a <i>/* int */</i> b <i>/**/</i> c"}},
    {"slash_star_slash_does_not_close", {"a /*/ b */ c"}, {"a <i>/*/ b */</i> c"}},
    {"block_comment_over_lines", {"int a; /* one", "two \" ' //", "", "three */ int b;"},
     {"<b>int</b> a; <i>/* one</i>", "<i>two \" ' //</i>", "", "<i>three */</i> <b>int</b> b;"}},
    {"comment_closes_and_opens_again", {"/* a */ int /* b", "c */ x /* d */ y /* e"},
     {"<i>/* a */</i> <b>int</b> <i>/* b</i>", "<i>c */</i> x <i>/* d */</i> y <i>/* e</i>"}},
    {"unterminated_block_comment_stays_open", {"/* never", "closed"},
     {"<i>/* never</i>", "<i>closed</i>"}},
    {"line_comment_continued_by_backslash", {"// one \\", "two", "int"},
     {"<i>// one \\</i>", "<i>two</i>", "<b>int</b>"}},

    // String and character literals.
    {"string", {"s = \"int // not /* a comment\";"},
     {"s = <em>\"int // not /* a comment\"</em>;"}},
    {"escaped_quotes", {"\"a\\\"b\" '\\'' '\\\\' \"\\\\\" x"},
     {"<em>\"a\\\"b\"</em> <em>'\\''</em> <em>'\\\\'</em> <em>\"\\\\\"</em> x"}},
    {"prefixes", {"L\"w\" u8\"8\" u\"16\" U\"32\" L'w' u8'c' U'c'"},
     {"<em>L\"w\"</em> <em>u8\"8\"</em> <em>u\"16\"</em> <em>U\"32\"</em> <em>L'w'</em> "
      "<em>u8'c'</em> <em>U'c'</em>"}},
    {"not_a_prefix", {"xL\"a\" Lx'b'"}, {"xL<em>\"a\"</em> Lx<em>'b'</em>"}},
    {"unterminated_string_ends_with_line", {"s = \"open", "int x;"},
     {"s = <em>\"open</em>", "<b>int</b> x;"}},
    {"unterminated_char_ends_with_line", {"c = 'a", "int"}, {"c = <em>'a</em>", "<b>int</b>"}},
    {"string_continued_by_backslash", {"s = \"one \\", "two\" + int;"},
     {"s = <em>\"one \\</em>", "<em>two\"</em> + <b>int</b>;"}},
    {"escaped_backslash_before_splice_escapes_next_line",
     {"s = \"a\\\\", "\" still\"; int"}, {"s = <em>\"a\\\\</em>", "<em>\" still\"</em>; <b>int</b>"}},
    {"splice_with_trailing_blanks", {"s = \"a\\  ", "b\""}, {"s = <em>\"a\\  </em>", "<em>b\"</em>"}},
    {"hash_inside_continued_string", {"s = \"a\\", "#include <x>\" int"},
     {"s = <em>\"a\\</em>", "<em>#include &lt;x&gt;\"</em> <b>int</b>"}},
    {"quote_inside_comment_and_comment_inside_string",
     {"/* \" */ int \"/* x\" int"}, {"<i>/* \" */</i> <b>int</b> <em>\"/* x\"</em> <b>int</b>"}},

    // Raw strings.
    {"raw_string", {"R\"(a\\n \" // b)\" int"}, {"<em>R\"(a\\n \" // b)\"</em> <b>int</b>"}},
    {"raw_string_with_delimiter", {"u8R\"x*(a)\" )x* )x*\" int"},
     {"<em>u8R\"x*(a)\" )x* )x*\"</em> <b>int</b>"}},
    {"raw_string_over_lines", {"LR\"--(one \\", "// two /*", ")--\" int"},
     {"<em>LR\"--(one \\</em>", "<em>// two /*</em>", "<em>)--\"</em> <b>int</b>"}},
    {"raw_string_bad_delimiter_is_a_string", {"R\"a b(c)a b\" x"},
     {"<em>R\"a b(c)a b\"</em> x"}},
    {"raw_string_delimiter_too_long", {"R\"12345678901234567(x)12345678901234567\""},
     {"<em>R\"12345678901234567(x)12345678901234567\"</em>"}},
    {"raw_string_longest_delimiter", {"R\"1234567890123456()1234567890123456\" int"},
     {"<em>R\"1234567890123456()1234567890123456\"</em> <b>int</b>"}},

    // Numbers.
    {"numbers_stay_plain", {"x = 0x1'000 + 1'000'000 + 1e+5 + 0x1p-3 + .5e-2f + 07'7u;"},
     {"x = 0x1'000 + 1'000'000 + 1e+5 + 0x1p-3 + .5e-2f + 07'7u;"}},
    {"digit_separator_then_char", {"f(1'2, 'c')"}, {"f(1'2, <em>'c'</em>)"}},
    {"member_after_number_is_not_a_keyword", {"1.int"}, {"1.int"}},

    // Preprocessor directives.
    {"include_angle", {"#include <stdio.h> // io"},
     {"<u>#include</u> <em>&lt;stdio.h&gt;</em> <i>// io</i>"}},
    {"include_quoted", {"  #  include \"a\\b.h\""}, {"  <u>#  include</u> <em>\"a\\b.h\"</em>"}},
    {"include_unclosed", {"#include <stdio.h", "int"}, {"<u>#include</u> <em>&lt;stdio.h</em>", "<b>int</b>"}},
    {"include_next_and_embed", {"#include_next <a>", "#embed <b> limit(1)"},
     {"<u>#include_next</u> <em>&lt;a&gt;</em>", "<u>#embed</u> <em>&lt;b&gt;</em> limit(1)"}},
    {"define_with_stringize", {"#define S(x) #x, L ## x, int"},
     {"<u>#define</u> S(x) #x, L ## x, <b>int</b>"}},
    {"hash_not_at_line_start", {"x # define", "a; #include <b>"},
     {"x # define", "a; #include &lt;b&gt;"}},
    {"hash_after_comment", {"/* c */ #if 1"}, {"<i>/* c */</i> <u>#if</u> 1"}},
    {"null_directive_and_line_marker", {"#", "# 1 \"f.c\""}, {"<u>#</u>", "<u>#</u> 1 <em>\"f.c\"</em>"}},
    {"continued_directive", {"#define M(x) \\", "  # x \\", "  int", "#undef M"},
     {"<u>#define</u> M(x) \\", "  # x \\", "  <b>int</b>", "<u>#undef</u> M"}},
    {"directive_through_block_comment", {"#define A /* one", "two */ # B", "#endif"},
     {"<u>#define</u> A <i>/* one</i>", "<i>two */</i> # B", "<u>#endif</u>"}},

    // Escaping.
    {"escapes_only_amp_lt_gt", {"a<b && c>d \"<&>\" '=' // <&>"},
     {"a&lt;b &amp;&amp; c&gt;d <em>\"&lt;&amp;&gt;\"</em> <em>'='</em> <i>// &lt;&amp;&gt;</i>"}},
    {"nul_bytes", {"a" + NUL + "\"" + NUL + "\" /*" + NUL + "*/"},
     {"a\xE2\x90\x80<em>\"\xE2\x90\x80\"</em> <i>/*\xE2\x90\x80*/</i>"}},

    // Lines that end early.
    {"lone_backslash", {"\\", "int"}, {"\\", "<b>int</b>"}},
    {"lone_quote_and_slash", {"\"", "'", "/", "#", "R\"", "u8"},
     {"<em>\"</em>", "<em>'</em>", "/", "<u>#</u>", "<em>R\"</em>", "u8"}},
    {"empty_lines", {"", ""}, {"", ""}},
};

class HighlightCases : public testing::TestWithParam<Case> {};

TEST_P(HighlightCases, line_by_line) {
  const Case &c = GetParam();
  // The loop indexes html by the position in lines, so a row with too few results must stop here.
  ASSERT_EQ(c.lines.size(), c.html.size());
  // Lives outside the loop so that each line starts in the state the line before it left; each row
  // starts with a fresh one.
  HighlightState state;
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    // Text already in the buffer must survive, which shows that the highlighter appends and does
    // not overwrite.
    std::string out = "before:";
    ht_cli::append_highlighted_c(out, c.lines[i], state);
    EXPECT_EQ(out, "before:" + c.html[i]) << "line " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(highlight_test, HighlightCases, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

// The lines come in pairs that open and close a block comment, a raw string, a continued string
// and a continued directive. The final "1" has no trailing backslash, so it ends the directive.
TEST(highlight_test, state_is_clear_after_a_closed_construct) {
  HighlightState state;
  std::string out;
  for (const char *line : {"/* a", "b */", "R\"x(", ")x\"", "\"s\\", "t\"", "#define A \\", "1"}) {
    ht_cli::append_highlighted_c(out, line, state);
  }
  EXPECT_EQ(state, HighlightState{});
}

// Neither the keyword, the string nor the comment gets an element here, and quotes stay as they
// are. A NUL becomes the three UTF-8 bytes of U+2400, as in the highlighted form.
TEST(highlight_test, source_html_escapes_without_elements) {
  std::string out = "x";
  ht_cli::append_source_html(out, "int a<b && \"c>\" // " + NUL);
  EXPECT_EQ(out, "xint a&lt;b &amp;&amp; \"c&gt;\" // \xE2\x90\x80");
}

TEST(highlight_test, c_family_by_extension) {
  for (const char *path : {"a.c", "a.h", "a.cc", "a.cp", "a.cpp", "a.cxx", "a.c++", "a.C", "a.H",
                           "a.hh", "a.hpp", "a.hxx", "a.h++", "a.ipp", "a.tpp", "a.tcc", "a.inl",
                           "a.cu", "a.cuh", "a.CPP", "dir.d/x.y.hpp", "/abs/path/m.cppm"}) {
    EXPECT_TRUE(ht_cli::is_c_family(path)) << path;
  }
  // Only the last extension of the last path component counts: "a.cpp.orig" and "a.c/b" fail, and
  // a name that is nothing but a dot and letters, such as ".c", has no extension.
  for (const char *path : {"", "a", "a.", "a.py", "a.cs", "a.cpp.orig", "a.c/b", "a.c/", ".c",
                           "dir/.h", "a.hpp~", "Makefile.c.in"}) {
    EXPECT_FALSE(ht_cli::is_c_family(path)) << path;
  }
}

// Counts the elements opened and closed in a line's HTML: each line must close what it opens,
// and no '<' or '>' of the source may come through unescaped.
void expect_balanced(const std::string &html) {
  // Stays 0 or 1, as elements may not nest.
  int open = 0;
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] != '<') {
      // Tags are skipped whole below, so a '>' met here stands outside one. The ASSERT macros
      // return from this helper alone; its caller goes on.
      ASSERT_NE(html[i], '>') << "at " << i;
      continue;
    }
    const std::size_t close = html.find('>', i);
    ASSERT_NE(close, std::string::npos);
    const std::string tag = html.substr(i + 1, close - i - 1);
    if (tag[0] == '/') {
      --open;
      ASSERT_GE(open, 0) << "at " << i;
    } else {
      // A new element in the highlighter's output has to be added here too.
      ASSERT_TRUE(tag == "b" || tag == "i" || tag == "em" || tag == "u") << tag;
      ASSERT_EQ(open, 0) << "nested at " << i;
      ++open;
    }
    // Resumes after the tag: in "&lt;b>" written with a real bracket at 0, close is 2 and the scan
    // goes on at 3.
    i = close;
  }
  EXPECT_EQ(open, 0);
}

// A raw string whose longest delimiter almost closes it at every byte.
std::string raw_near_misses() {
  // The delimiter is 16 x's, and each repeated piece has a ')' and only 15, so a match fails at
  // its last x. No closing quote follows, so the string is still open for the second pass.
  std::string text = "R\"xxxxxxxxxxxxxxxx(";
  while (text.size() < (std::size_t{4} << 20)) {
    text += ")xxxxxxxxxxxxxxx";
  }
  return text;
}

// Megabytes of quotes, slashes, backslashes, stars, hashes and the rest, as one line and
// again with the state it leaves: the pass stays linear (the test's timeout guards it) and
// the HTML balanced.
TEST(highlight_test, hostile_line_of_megabytes) {
  const std::string pieces[] = {"\"", "'", "/", "\\", "*", "R\"", "(", ")", "#", "<", "&",
                                "/*", "*/", "//", "1'", "u8'", "R\"x(", ")x", NUL, "int ", "e+"};
  std::string line;
  // A fixed seed gives the same line in every run, so a failure can be repeated.
  unsigned seed = 12345;
  while (line.size() < (std::size_t{4} << 20)) {
    seed = seed * 1103515245 + 12345;
    // Takes the upper bits, because the low bits of such a generator repeat after short periods.
    line += pieces[(seed >> 16) % std::size(pieces)];
  }
  for (const std::string &text :
       {line, std::string(std::size_t{4} << 20, '"'), std::string(std::size_t{4} << 20, '/'),
        std::string(std::size_t{4} << 20, '\\'), raw_near_misses()}) {
    HighlightState state;
    for (int pass = 0; pass < 2; ++pass) {
      std::string out;
      ht_cli::append_highlighted_c(out, text, state);
      expect_balanced(out);
      // Escapes and elements only add bytes. This catches dropped input, which the balance check
      // would accept: an empty output is balanced.
      ASSERT_GE(out.size(), text.size());
    }
  }
}

} // namespace

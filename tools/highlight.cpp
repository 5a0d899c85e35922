// Highlighting of C and C++ source lines for the coverage site's file pages.
//
// Hand-written rather than built on GNU source-highlight (Debian's source-highlight and
// libsource-highlight), the library one would reach for: it matches its language
// definitions with regular expressions and writes through formatter objects, and on
// 100,000 lines of this project's sources it runs at about 1 MB/s (15 ms for a file of
// 200 lines), where this pass runs at about 285 MB/s (docs/performance.md, "Highlighting
// source lines"). A coverage site of 20,000 such files renders in about a second on 15
// cores; source-highlight alone would take 20 s of it. What the pages need is small: one
// pass over each line, a few states carried to the next (comments, continued strings,
// raw strings, continued directives), time linear in the line's length whatever its
// bytes, and plain elements (<b> <i> <em> <u>) that the stylesheet colours.
#include "highlight.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace ht_cli {

namespace {

using Open = HighlightState::Open;

// How a NUL byte shows: U+2400 SYMBOL FOR NULL.
constexpr std::string_view NUL_SIGN = "\xE2\x90\x80";

// The bytes that element content cannot carry as they are.
constexpr std::array<bool, 256> ESCAPED = [] {
  std::array<bool, 256> table{};
  table[static_cast<unsigned char>('&')] = true;
  table[static_cast<unsigned char>('<')] = true;
  table[static_cast<unsigned char>('>')] = true;
  table[0] = true;
  return table;
}();

void append_escaped(std::string &out, std::string_view text) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!ESCAPED[static_cast<unsigned char>(c)]) {
      continue;
    }
    out.append(text.data() + run, i - run);
    switch (c) {
    case '&': out.append("&amp;"); break;
    case '<': out.append("&lt;"); break;
    case '>': out.append("&gt;"); break;
    default: out.append(NUL_SIGN); break;
    }
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
}

// Keywords of C17, C23 and C++23, sorted for a binary search. Identifiers that are
// keywords only in some places (final, override, import, module) stay plain.
constexpr std::string_view KEYWORDS[] = {
    "_Alignas", "_Alignof", "_Atomic", "_BitInt", "_Bool", "_Complex", "_Decimal128",
    "_Decimal32", "_Decimal64", "_Generic", "_Imaginary", "_Noreturn", "_Static_assert",
    "_Thread_local", "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor",
    "bool", "break", "case", "catch", "char", "char16_t", "char32_t", "char8_t", "class",
    "co_await", "co_return", "co_yield", "compl", "concept", "const", "const_cast",
    "consteval", "constexpr", "constinit", "continue", "decltype", "default", "delete", "do",
    "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false",
    "float", "for", "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace",
    "new", "noexcept", "not", "not_eq", "nullptr", "operator", "or", "or_eq", "private",
    "protected", "public", "register", "reinterpret_cast", "requires", "restrict", "return",
    "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct",
    "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef",
    "typeid", "typename", "typeof", "typeof_unqual", "union", "unsigned", "using",
    "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
};
constexpr std::size_t LONGEST_KEYWORD = 16; // reinterpret_cast

static_assert(std::is_sorted(std::begin(KEYWORDS), std::end(KEYWORDS)));

// Where the keywords of each first letter start in KEYWORDS ('_' then 'a' to 'z'): a word is
// compared with the few of its letter alone, and with the same length first.
constexpr int bucket_of(char c) { return c == '_' ? 0 : c >= 'a' && c <= 'z' ? c - 'a' + 1 : -1; }

constexpr std::array<std::size_t, 28> KEYWORD_BUCKETS = [] {
  std::array<std::size_t, 28> starts{};
  std::size_t k = 0;
  for (int bucket = 0; bucket < 28; ++bucket) {
    while (k < std::size(KEYWORDS) && bucket_of(KEYWORDS[k][0]) < bucket) {
      ++k;
    }
    starts[static_cast<std::size_t>(bucket)] = k;
  }
  return starts;
}();

bool is_keyword(std::string_view word) {
  if (word.size() < 2 || word.size() > LONGEST_KEYWORD) {
    return false;
  }
  // Every keyword starts with a small letter or '_'.
  const int bucket = bucket_of(word[0]);
  if (bucket < 0) {
    return false;
  }
  const auto first = static_cast<std::size_t>(bucket);
  for (std::size_t k = KEYWORD_BUCKETS[first]; k < KEYWORD_BUCKETS[first + 1]; ++k) {
    if (KEYWORDS[k].size() == word.size() &&
        std::memcmp(KEYWORDS[k].data() + 1, word.data() + 1, word.size() - 1) == 0) {
      return true;
    }
  }
  return false;
}

// Identifiers take letters, digits, '_', '$' (a common extension) and every byte of a
// UTF-8 sequence.
bool starts_identifier(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool continues_identifier(unsigned char c) { return starts_identifier(c) || is_digit(c); }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// The prefixes of a string or character literal (u8'a' is C++17 and C23), and of a raw string.
bool is_encoding_prefix(std::string_view word) {
  return word == "u8" || word == "u" || word == "U" || word == "L";
}

bool is_raw_prefix(std::string_view word) {
  return word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR";
}

// The directives whose operand is a header name: <...> holds no escapes and no comment.
bool takes_header_name(std::string_view name) {
  return name == "include" || name == "include_next" || name == "import" || name == "embed";
}

// One line's pass. Plain text is not copied byte by byte: it waits from `plain_from`
// until the next element, then goes out escaped in one piece.
class LineHighlighter {
public:
  LineHighlighter(std::string &out, std::string_view line, HighlightState &state)
      : out_(out), line_(line), state_(state) {
    // A backslash that ends the line joins it to the next before anything else is read
    // (blanks after it are taken as compilers take them, with a warning).
    std::size_t end = line.size();
    while (end > 0 && is_blank(line[end - 1])) {
      --end;
    }
    if (end > 0 && line[end - 1] == '\\') {
      spliced_ = true;
      splice_at_ = end - 1;
    }
  }

  void run() {
    bool in_directive = state_.directive;
    state_.directive = false;
    // A '#' starts a directive only before any token of the line; comments do not count.
    bool line_start = !in_directive;
    resume();
    while (pos_ < line_.size()) {
      const unsigned char c = static_cast<unsigned char>(line_[pos_]);
      if (is_blank(static_cast<char>(c))) {
        ++pos_;
        continue;
      }
      if (c == '/' && pos_ + 1 < line_.size() && line_[pos_ + 1] == '/') {
        line_comment(pos_);
        break;
      }
      if (c == '/' && pos_ + 1 < line_.size() && line_[pos_ + 1] == '*') {
        block_comment(pos_, pos_ + 2);
        continue;
      }
      if (c == '#' && line_start) {
        line_start = false;
        in_directive = true;
        directive();
        continue;
      }
      line_start = false;
      if (starts_identifier(c)) {
        identifier();
      } else if (is_digit(c) || (c == '.' && pos_ + 1 < line_.size() &&
                                 is_digit(static_cast<unsigned char>(line_[pos_ + 1])))) {
        number();
      } else if (c == '"' || c == '\'') {
        literal(pos_, pos_, false);
      } else {
        ++pos_;
      }
    }
    flush_plain(line_.size());
    // A directive goes on past a backslash, and through a comment or string that goes on.
    if (in_directive && (spliced_ || state_.open != Open::nothing)) {
      state_.directive = true;
    }
  }

private:
  // What the previous line left open, continued from the line's start.
  void resume() {
    switch (state_.open) {
    case Open::nothing: break;
    case Open::block_comment: block_comment(0, 0); break;
    case Open::line_comment: line_comment(0); break;
    case Open::string: string_body(0, 0); break;
    case Open::raw_string: raw_body(0, 0); break;
    }
  }

  void flush_plain(std::size_t upto) {
    if (upto > plain_from_) {
      append_escaped(out_, line_.substr(plain_from_, upto - plain_from_));
    }
    plain_from_ = upto;
  }

  // Wraps [begin, end) in <tag>; what lies before it since the last element goes out plain.
  void emit(std::string_view tag, std::size_t begin, std::size_t end) {
    flush_plain(begin);
    if (end > begin) {
      out_.push_back('<');
      out_.append(tag);
      out_.push_back('>');
      append_escaped(out_, line_.substr(begin, end - begin));
      out_.append("</");
      out_.append(tag);
      out_.push_back('>');
    }
    plain_from_ = end;
    pos_ = end;
  }

  void line_comment(std::size_t begin) {
    emit("i", begin, line_.size());
    state_.open = spliced_ ? Open::line_comment : Open::nothing;
  }

  // A comment from `begin` whose closing */ is looked for from `search_from` (so that
  // "/*/" does not close itself).
  void block_comment(std::size_t begin, std::size_t search_from) {
    const std::size_t close = line_.find("*/", search_from);
    if (close == std::string_view::npos) {
      emit("i", begin, line_.size());
      state_.open = Open::block_comment;
    } else {
      emit("i", begin, close + 2);
      state_.open = Open::nothing;
    }
  }

  void identifier() {
    const std::size_t begin = pos_;
    std::size_t end = begin + 1;
    while (end < line_.size() && continues_identifier(static_cast<unsigned char>(line_[end]))) {
      ++end;
    }
    const std::string_view word = line_.substr(begin, end - begin);
    if (end < line_.size() && (line_[end] == '"' || line_[end] == '\'')) {
      const bool raw = line_[end] == '"' && is_raw_prefix(word);
      if (raw || is_encoding_prefix(word)) {
        literal(begin, end, raw);
        return;
      }
    }
    if (is_keyword(word)) {
      emit("b", begin, end);
    } else {
      pos_ = end;
    }
  }

  // A preprocessing number: digits, letters, '.', an exponent's sign, and the digit
  // separator ' between digits or letters (1'000, 0x1'ff), so none of it starts a
  // character literal. It stays plain.
  void number() {
    std::size_t end = pos_ + 1;
    while (end < line_.size()) {
      const unsigned char c = static_cast<unsigned char>(line_[end]);
      const bool has_next = end + 1 < line_.size();
      const unsigned char next = has_next ? static_cast<unsigned char>(line_[end + 1]) : 0;
      if ((c == 'e' || c == 'E' || c == 'p' || c == 'P') && (next == '+' || next == '-')) {
        end += 2;
      } else if (c == '\'' && has_next && continues_identifier(next)) {
        end += 2;
      } else if (continues_identifier(c) || c == '.') {
        ++end;
      } else {
        break;
      }
    }
    pos_ = end;
  }

  // Leaves nothing of a closed literal in the state.
  void close_literal() {
    const bool directive = state_.directive;
    state_ = HighlightState{};
    state_.directive = directive;
  }

  // A literal whose prefix starts at `begin` and whose quote is at `quote`.
  void literal(std::size_t begin, std::size_t quote, bool raw) {
    if (raw && raw_delimiter(quote + 1)) {
      raw_body(begin, pos_);
      return;
    }
    state_.quote = line_[quote];
    state_.escape_pending = false;
    string_body(begin, quote + 1);
  }

  // Reads a raw string's delimiter from `from` up to its '(' into the state; false when
  // there is no valid one (then the literal is read as an ordinary string).
  bool raw_delimiter(std::size_t from) {
    std::size_t end = from;
    while (end < line_.size() && end - from <= sizeof state_.delimiter) {
      const char c = line_[end];
      if (c == '(') {
        state_.delimiter_length = static_cast<unsigned char>(end - from);
        std::memcpy(state_.delimiter, line_.data() + from, end - from);
        pos_ = end + 1;
        return true;
      }
      if (c == ')' || c == '\\' || c == ' ' || is_blank(c)) {
        return false;
      }
      ++end;
    }
    return false;
  }

  // The body of an ordinary literal from `from`, its element from `begin`. A backslash
  // escapes the next byte; the line's splicing backslash is no escape but carries the
  // literal on. A literal that the line ends without closing ends with it.
  void string_body(std::size_t begin, std::size_t from) {
    const std::size_t limit = spliced_ ? splice_at_ : line_.size();
    bool escaped = state_.escape_pending;
    const char quote = state_.quote;
    for (std::size_t i = from; i < limit; ++i) {
      const char c = line_[i];
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == quote) {
        emit("em", begin, i + 1);
        close_literal();
        return;
      }
    }
    emit("em", begin, line_.size());
    if (spliced_) {
      state_.open = Open::string;
      state_.escape_pending = escaped;
    } else {
      close_literal();
    }
  }

  // A raw string's body from `from`, up to )delimiter"; backslashes mean nothing in it,
  // and it goes on over lines.
  void raw_body(std::size_t begin, std::size_t from) {
    char closing[sizeof state_.delimiter + 2];
    const std::size_t length = state_.delimiter_length;
    closing[0] = ')';
    std::memcpy(closing + 1, state_.delimiter, length);
    closing[length + 1] = '"';
    const std::size_t close = line_.find(std::string_view(closing, length + 2), from);
    if (close == std::string_view::npos) {
      emit("em", begin, line_.size());
      state_.open = Open::raw_string;
    } else {
      emit("em", begin, close + length + 2);
      close_literal();
    }
  }

  // '#', blanks and the directive's name in <u>; then a header name where one is taken.
  void directive() {
    const std::size_t begin = pos_;
    std::size_t name = begin + 1;
    while (name < line_.size() && is_blank(line_[name])) {
      ++name;
    }
    std::size_t end = name;
    if (end < line_.size() && starts_identifier(static_cast<unsigned char>(line_[end]))) {
      ++end;
      while (end < line_.size() && continues_identifier(static_cast<unsigned char>(line_[end]))) {
        ++end;
      }
    }
    if (end == name) {
      emit("u", begin, begin + 1); // the null directive, or a number as in "# 1 file"
      return;
    }
    emit("u", begin, end);
    if (!takes_header_name(line_.substr(name, end - name))) {
      return;
    }
    std::size_t operand = end;
    while (operand < line_.size() && is_blank(line_[operand])) {
      ++operand;
    }
    if (operand == line_.size() || (line_[operand] != '<' && line_[operand] != '"')) {
      return;
    }
    const char closing = line_[operand] == '<' ? '>' : '"';
    const std::size_t close = line_.find(closing, operand + 1);
    emit("em", operand, close == std::string_view::npos ? line_.size() : close + 1);
  }

  std::string &out_;
  std::string_view line_;
  HighlightState &state_;
  bool spliced_ = false;
  std::size_t splice_at_ = 0;
  std::size_t pos_ = 0;
  std::size_t plain_from_ = 0;
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

bool is_c_family(std::string_view path) {
  static constexpr std::string_view EXTENSIONS[] = {
      "c",   "h",   "cc",  "cp",  "cpp", "cxx", "c++", "hh",   "hpp", "hxx", "h++", "ipp", "tpp",
      "txx", "tcc", "inl", "icc", "cu",  "cuh", "cppm", "ixx", "ccm", "cxxm", "c++m"};
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) {
    return false;
  }
  const std::string_view extension = name.substr(dot + 1);
  for (const std::string_view known : EXTENSIONS) {
    if (known.size() == extension.size() &&
        std::equal(known.begin(), known.end(), extension.begin(),
                   [](char a, char b) { return a == lower(b); })) {
      return true;
    }
  }
  return false;
}

void append_highlighted_c(std::string &out, std::string_view line, HighlightState &state) {
  LineHighlighter(out, line, state).run();
}

void append_source_html(std::string &out, std::string_view line) { append_escaped(out, line); }

} // namespace ht_cli

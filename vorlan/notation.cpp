// The value notation: an iterative, depth-limited parser and an iterative printer.
//
// The parser keeps an explicit stack of open cells and function calls, so neither
// deep input nor deep arrays recurse on the C++ stack. Matrices hold only numbers
// and are read in one go.
#include "vorlan/notation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vorlan/errors.h"
#include "vorlan/internal.h"

namespace vorlan {

// Turns text such as {1, 'a'; [1 2], struct('b', 3)} into a tree of arrays and writes such a tree
// back as text. On the way in, start_value() reads a leaf or opens a frame on a stack, feed()
// hands a finished value to the innermost frame, and a frame that closes becomes a value for the
// one around it. Errors in the text end the parse as a NotationError with its place. On the way
// out, the printer works off a stack of pending pieces and throws HostError for an array the
// notation cannot express. Both directions share one depth limit.
NotationError::NotationError(std::string source, std::size_t line, std::size_t column,
                             std::string message)
    : std::runtime_error(source + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
                         message),
      source_(std::move(source)), line_(line), column_(column), message_(std::move(message)) {}

namespace {

// Brackets, braces and function calls open at once.
constexpr std::size_t kMaxDepth = 1000;
using detail::kArrayCost;
using detail::kMaxMade;

// Lines and columns count from 1, the offset from 0. Columns count bytes, so a two-byte UTF-8
// character moves the column by two.
struct Pos {
  std::size_t line = 1;
  std::size_t col = 1;
  std::size_t offset = 0; // in the text
};

std::string pos_text(Pos p) { return std::to_string(p.line) + ":" + std::to_string(p.col); }

std::string dims_text(const Dims &d) {
  std::string s;
  for (std::size_t k = 0; k < d.size(); ++k) {
    if (k) s += 'x';
    s += std::to_string(d[k]);
  }
  return s;
}

// These tests take an int so that the -1 which peek() gives at the end of the text can be passed
// like a character; it fails all three. They accept ASCII only, whatever the locale.
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_ident_start(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(int c) { return is_ident_start(c) || is_digit(c); }

enum class Func { Struct, Convert, Sparse, Zeros, Cell };

struct FuncInfo {
  std::string_view name;
  Func func;
  ClassId target; // for Convert
};

// close_call() compares the target class for sparse as well as for the conversions, so sparse
// needs an entry that is neither Int64 nor UInt64. For struct, zeros and cell the target is not
// read.
constexpr FuncInfo kFunctions[] = {
    {"struct", Func::Struct, ClassId::Struct},    {"int8", Func::Convert, ClassId::Int8},
    {"uint8", Func::Convert, ClassId::UInt8},     {"int16", Func::Convert, ClassId::Int16},
    {"uint16", Func::Convert, ClassId::UInt16},   {"int32", Func::Convert, ClassId::Int32},
    {"uint32", Func::Convert, ClassId::UInt32},   {"int64", Func::Convert, ClassId::Int64},
    {"uint64", Func::Convert, ClassId::UInt64},   {"single", Func::Convert, ClassId::Single},
    {"logical", Func::Convert, ClassId::Logical}, {"char", Func::Convert, ClassId::Char},
    {"sparse", Func::Sparse, ClassId::Double},    {"zeros", Func::Zeros, ClassId::Double},
    {"cell", Func::Cell, ClassId::Cell},
};

// The pointer goes into the constant table, so an open frame can keep it for as long as it likes.
// Names match exactly, case included.
const FuncInfo *find_function(std::string_view name) {
  for (const FuncInfo &f : kFunctions)
    if (f.name == name) return &f;
  return nullptr;
}

// A parsed value and where it began. Number and matrix literals keep their texts (in
// column-major order) so that int64() and uint64() can take whole numbers beyond 2^53
// exactly.
struct Value {
  ArrayPtr array;
  Pos pos;
  std::vector<std::string_view> literals;
};

// An open cell array or function call.
struct Frame {
  enum class Kind { Cell, Call } kind = Kind::Cell;
  Pos open;  // the '{', or the function name
  Pos paren; // the '(' of a call
  // Cells: the values row by row.
  std::vector<ArrayPtr> items;
  // Only finished rows count here. end_cell_row() adds the row being read once its length has been
  // checked, so items holds rows * row_len values plus cur_len more.
  std::size_t rows = 0;
  std::size_t row_len = 0; // of the first row
  std::size_t cur_len = 0; // of the row being read
  Pos row_pos;             // its first value
  bool row_on_new_line = false; // whether the row before ended with a line break
  // Calls.
  const FuncInfo *fn = nullptr;
  std::vector<Value> args;
  Pos close; // the ')'
};

// Number of arrays and elements in a tree (for the size limit).
std::size_t weight(const vxArray *root) {
  // Walks the tree with a list of its own instead of recursion. For {1, [2 3]} it finds three
  // arrays and three numbers, which makes 3 * kArrayCost + 3.
  std::size_t total = 0;
  std::vector<const vxArray *> pending{root};
  while (!pending.empty()) {
    const vxArray *a = pending.back();
    pending.pop_back();
    total += kArrayCost;
    ClassId id = class_of(a);
    if (id == ClassId::Cell) {
      for (std::size_t i = 0; i < numel(a); ++i) pending.push_back(cell(a, i));
    } else if (id == ClassId::Struct) {
      for (std::size_t i = 0; i < numel(a); ++i)
        for (std::size_t k = 0; k < field_count(a); ++k)
          pending.push_back(field(a, i, field_name(a, k)));
    } else {
      total += numel(a);
    }
  }
  return total;
}

// Whole-number literals read exactly into a 64-bit integer array.
template <typename T>
void store_exact_integers(vxArray *a, const std::vector<std::string_view> &literals) {
  // The literals fit only if there is one for each element. Values that carry none, such as text,
  // true or the result of another call, leave here with the converted numbers unchanged.
  if (literals.size() != numel(a)) return;
  auto *bytes = static_cast<unsigned char *>(data(a));
  for (std::size_t i = 0; i < literals.size(); ++i) {
    std::string_view t = literals[i];
    // std::from_chars takes a leading minus for signed types but never a plus, so the plus has to
    // go first.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    std::string_view digits = (!t.empty() && t.front() == '-') ? t.substr(1) : t;
    // Literals with a point or an exponent, Inf, NaN, true and false keep the value that convert()
    // gave them.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) continue;
    T v{};
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // Written only when the whole text fits the type. int64(9007199254740993) came through a
    // double as 9007199254740992 and is put right here, while uint64(-5) or a number beyond the
    // range keeps its converted value.
    if (ec == std::errc{} && end == t.data() + t.size())
      std::memcpy(bytes + i * sizeof v, &v, sizeof v);
  }
}

class Parser {
public:
  Parser(std::string_view text, std::string_view source, SourcePositions *positions)
      : s_(text), source_(source), positions_(positions) {}

  ArrayPtr run() {
    // A UTF-8 byte order mark is skipped, as the JSON reader skips it; columns still
    // count its bytes.
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    skip_blanks(true);
    // Each round starts one value; the inner loop then hands it outwards as long as that closes
    // something. For {{1}} two rounds open the cells, the third reads 1, feeding it closes the
    // inner cell, and feeding that closes the outer one, which leaves the stack empty.
    for (;;) {
      std::optional<Value> done = start_value();
      while (done) {
        if (stack_.empty()) {
          skip_blanks(true);
          if (!at_end()) fail(here(), "expected the end of the input after the value");
          // Every array noted is in the value now: the arguments of struct(), which it
          // copies and lets go, were forgotten, and any other call of a cell fails.
          if (positions_ != nullptr) positions_->note(done->array.get(), done->pos.offset);
          return std::move(done->array);
        }
        done = feed(std::move(*done));
      }
    }
  }

private:
  std::string_view s_;
  std::string source_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
  std::vector<Frame> stack_;
  std::size_t made_ = 0;
  SourcePositions *positions_; // null unless asked for

  // --- Reading characters ---

  Pos here() const { return {line_, pos_ - line_start_ + 1, pos_}; }
  bool at_end() const { return pos_ >= s_.size(); }
  // Goes through unsigned char so that a byte of 0xFF reads as 255 and is not mistaken for the -1
  // that marks the end.
  int peek(std::size_t k = 0) const {
    return pos_ + k < s_.size() ? static_cast<unsigned char>(s_[pos_ + k]) : -1;
  }
  // Steps over one byte and keeps the line count right, so a line break must be passed by this and
  // not by changing pos_ directly. Must not be called at the end of the text.
  void advance() {
    if (s_[pos_] == '\n') {
      ++line_;
      line_start_ = pos_ + 1;
    }
    ++pos_;
  }

  [[noreturn]] void fail(Pos p, const std::string &message) const {
    throw NotationError(source_, p.line, p.col, message);
  }

  // Skips blanks, comments and continuations ("..." and the rest of its line); line
  // breaks too when `newlines`. Returns whether anything was skipped.
  bool skip_blanks(bool newlines) {
    std::size_t start = pos_;
    for (;;) {
      int c = peek();
      if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || (c == '\n' && newlines)) {
        advance();
      } else if (c == '%') {
        while (!at_end() && peek() != '\n') advance();
      } else if (c == '.' && peek(1) == '.' && peek(2) == '.') {
        while (!at_end() && peek() != '\n') advance();
        // Takes the line break along, unlike a comment does: that is what lets a row go on in the
        // next line.
        if (!at_end()) advance();
      } else {
        break;
      }
    }
    return pos_ != start;
  }

  // Tells whether a blank before c separated two elements. A lone point does not start a value,
  // only one with a digit after it, such as .5.
  bool starts_value(int c) const {
    return c == '{' || c == '[' || c == '\'' || c == '"' || c == '+' || c == '-' || is_digit(c) ||
           is_ident_start(c) || (c == '.' && is_digit(peek(1)));
  }

  // The caller has checked that an identifier starts here. Since a name holds no line break,
  // callers may set pos_ back to look at it again without touching the line count.
  std::string_view lex_ident() {
    std::size_t start = pos_;
    while (is_ident_char(peek())) advance();
    return s_.substr(start, pos_ - start);
  }

  void check_depth(Pos p) const {
    // Counts the bracket about to open along with those on the stack, so the 1000th level still
    // passes and the 1001st fails. Call it before pushing a frame.
    if (stack_.size() + 1 > kMaxDepth)
      fail(p, "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
  }

  [[noreturn]] void unclosed() const {
    // Needs an open frame. The error is placed where the text ends, and its message points back to
    // the bracket that was left open.
    const Frame &f = stack_.back();
    if (f.kind == Frame::Kind::Cell)
      fail(here(), "expected '}' to close the '{' at " + pos_text(f.open));
    fail(here(), "expected ')' to close the '(' at " + pos_text(f.paren));
  }

  void charge(std::size_t n, Pos p) {
    // Compares with what is left instead of adding first, so a huge n cannot wrap around. made_
    // never exceeds kMaxMade, which keeps the subtraction valid, and a charge of kMaxMade + 1
    // fails whatever was made before.
    if (n > kMaxMade - made_)
      fail(p, "value too large: zeros(), cell() and struct() may make at most " +
                  std::to_string(kMaxMade) + " numbers, or " + std::to_string(kMaxMade / kArrayCost) +
                  " arrays");
    made_ += n;
  }

  // --- Leaves ---

  static bool is_inf_or_nan(std::string_view name) {
    return name == "Inf" || name == "inf" || name == "NaN" || name == "nan";
  }

  // Out-of-range decimal text: too large (Inf) rather than too small (0)?
  static bool overflows(std::string_view t) {
    // The sum of this and the written exponent tells the two cases apart. In 0.001e400 the first
    // nonzero digit is the third after the point, so lead is -3 and the sum 397: too large. In
    // 12e-400 lead is 1 and the sum -399: too small.
    long long lead = 0; // decimal exponent of the first nonzero digit
    long long fraction_digits = 0;
    bool point = false, found = false;
    std::size_t i = 0;
    for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
      if (t[i] == '.') {
        point = true;
        continue;
      }
      if (point) ++fraction_digits;
      if (!found && t[i] != '0') {
        found = true;
        lead = point ? -fraction_digits : 0;
      } else if (found && !point) {
        ++lead;
      }
    }
    long long exp = 0;
    bool negative = false;
    if (i < t.size()) {
      ++i;
      if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
      // The cap keeps an exponent of many digits from overflowing the integer; at that size the
      // sign of the sum is normally settled already.
      for (; i < t.size(); ++i) exp = std::min<long long>(exp * 10 + (t[i] - '0'), 1'000'000'000);
    }
    return lead + (negative ? -exp : exp) >= 0;
  }

  // A number, optionally signed: digits with a point and an exponent, Inf or NaN. The
  // sign must touch the number.
  std::pair<double, std::string_view> parse_number() {
    Pos p = here();
    std::size_t start = pos_;
    bool negative = false;
    int c = peek();
    if (c == '+' || c == '-') {
      negative = c == '-';
      advance();
      c = peek();
      bool ok = is_digit(c) || (c == '.' && is_digit(peek(1)));
      if (!ok && is_ident_start(c)) {
        std::size_t save = pos_;
        ok = is_inf_or_nan(lex_ident());
        // Only a look ahead: the name is read again below, once the sign has been accepted. A sign
        // before any other name, as in -true, is an error.
        pos_ = save;
      }
      if (!ok) fail(p, std::string("expected a number directly after '") + s_[start] + "'");
    }
    // Callers have made sure that a name here is one of the spellings of Inf or NaN, so whatever
    // is not Inf is taken as NaN without another check.
    if (is_ident_start(peek())) {
      std::string_view name = lex_ident();
      double x = (name == "Inf" || name == "inf") ? std::numeric_limits<double>::infinity()
                                                  : std::numeric_limits<double>::quiet_NaN();
      return {negative ? -x : x, s_.substr(start, pos_ - start)};
    }
    std::size_t digits = pos_;
    while (is_digit(peek())) advance();
    // Three points after a digit begin a continuation and do not belong to the number, so [1...
    // with 2 on the next line reads as two elements.
    if (peek() == '.' && !(peek(1) == '.' && peek(2) == '.')) {
      advance();
      while (is_digit(peek())) advance();
    }
    if (peek() == 'e' || peek() == 'E') {
      Pos e = here();
      advance();
      if (peek() == '+' || peek() == '-') advance();
      if (!is_digit(peek())) fail(e, "expected digits after the exponent mark in the number");
      while (is_digit(peek())) advance();
    }
    std::string_view t = s_.substr(digits, pos_ - digits);
    double x = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), x);
    // On this error from_chars leaves x as it was and does not say which end of the range was
    // passed. So 1e400 becomes Inf and 1e-400 becomes 0 here.
    if (ec == std::errc::result_out_of_range) {
      x = overflows(t) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc{} || end != t.data() + t.size()) {
      fail(p, "malformed number");
    }
    // The sign is applied to the value last, since the text given to from_chars starts after it.
    // The returned text does include it, as store_exact_integers() needs it.
    return {negative ? -x : x, s_.substr(start, pos_ - start)};
  }

  Value parse_text() {
    Pos p = here();
    char quote = s_[pos_];
    advance();
    std::string out;
    for (;;) {
      if (at_end() || peek() == '\n')
        fail(p,
             std::string("unterminated text: no closing ") + quote + " before the end of the line");
      char c = s_[pos_];
      advance();
      if (c == quote) {
        // A quote followed by the same quote stands for one quote in the text: 'it''s' gives it's.
        // The other kind of quote needs no doubling.
        if (peek() != quote) break;
        advance();
      }
      out += c;
    }
    return {make_string(out), p, {}};
  }

  // [ ... ]: numbers, true and false; rows by ';' or line breaks, empty rows ignored.
  Value parse_matrix() {
    Pos open = here();
    // A matrix gets no frame of its own, since it holds no nested values, but it counts as one
    // level like any other bracket.
    check_depth(open);
    advance();
    std::vector<double> values; // row by row
    std::vector<std::string_view> texts;
    bool all_logical = true;
    std::size_t rows = 0, row_len = 0, cur_len = 0;
    Pos row_pos;
    bool row_on_new_line = false; // the row before ended with a line break
    // Closes the row being read. The first row with elements sets the length for the rest, and a
    // row without elements changes nothing, so blank lines and a trailing ';' do no harm.
    auto end_row = [&](bool by_line_break) {
      if (cur_len == 0) return;
      if (rows == 0) {
        row_len = cur_len;
      } else if (cur_len != row_len) {
        row_mismatch(row_pos, cur_len, row_len, row_on_new_line);
      }
      ++rows;
      cur_len = 0;
      row_on_new_line = by_line_break;
    };
    auto element = [&] {
      Pos p = here();
      int c = peek();
      if (is_ident_start(c)) {
        std::size_t save = pos_;
        std::string_view name = lex_ident();
        if (name == "true" || name == "false") {
          values.push_back(name == "true" ? 1.0 : 0.0);
          texts.push_back(name);
          if (cur_len++ == 0) row_pos = p;
          return;
        }
        if (!is_inf_or_nan(name)) fail(p, "expected a number, true or false");
        // Inf and NaN go back to be read by parse_number(), which also gives their text.
        pos_ = save;
      } else if (!(c == '+' || c == '-' || is_digit(c) || (c == '.' && is_digit(peek(1))))) {
        fail(p, "expected a number, true or false");
      }
      auto [x, text] = parse_number();
      values.push_back(x);
      texts.push_back(text);
      all_logical = false;
      if (cur_len++ == 0) row_pos = p;
    };
    bool after_element = false; // an element not yet followed by a separator
    for (;;) {
      bool blank = skip_blanks(false);
      int c = peek();
      if (c < 0) fail(here(), "expected ']' to close the '[' at " + pos_text(open));
      if (c == ']') {
        advance();
        break;
      }
      if (c == ';' || c == '\n') {
        end_row(c == '\n');
        advance();
        after_element = false;
        continue;
      }
      if (after_element) {
        if (c == ',') {
          advance();
          after_element = false;
          continue;
        }
        // Without a comma, elements need a blank between them and the second must look like a
        // value. So [1 -2] has two elements, [1-2] is an error here, and [1 - 2] fails in
        // parse_number() because the sign does not touch its number.
        if (!blank || !starts_value(c)) fail(here(), "expected ',', ';' or ']'");
      }
      element();
      after_element = true;
    }
    // The last row usually has no separator after it, so it is closed here, before rows and
    // row_len are used.
    end_row(false);
    // One number among the elements makes the whole matrix double, so [true 1] becomes [1 1]. An
    // empty matrix is a 0x0 double although no element cleared all_logical.
    ArrayPtr m = make_numeric(rows == 0 || !all_logical ? ClassId::Double : ClassId::Logical,
                              {rows, rows == 0 ? 0 : row_len});
    std::vector<std::string_view> literals(values.size());
    for (std::size_t r = 0; r < rows; ++r)
      for (std::size_t c = 0; c < row_len; ++c) {
        // Elements were read row by row but are stored column by column. In [1 2; 3 4] the 3 is
        // element 2 of values and goes to index 0 * 2 + 1 = 1, and its text moves the same way.
        set_element(m.get(), c * rows + r, values[r * row_len + c]);
        literals[c * rows + r] = texts[r * row_len + c];
      }
    return {std::move(m), open, std::move(literals)};
  }

  // A row that began on a new line is most often the rest of the line before it, so the
  // message then says how to continue a line.
  [[noreturn]] void row_mismatch(Pos p, std::size_t len, std::size_t first,
                                 bool on_new_line) const {
    auto count = [](std::size_t n) {
      return std::to_string(n) + (n == 1 ? " element" : " elements");
    };
    std::string message = "this row has " + count(len) + " but the first row has " + count(first);
    if (on_new_line)
      message += "; a template continued on the next line needs '...' at the end of the line";
    fail(p, message);
  }

  // --- Values, cells and calls ---

  // Reads a value starting here. Returns it, or nothing when it opened a cell or a call
  // that now wants its first value.
  std::optional<Value> start_value() {
    Pos p = here();
    int c = peek();
    if (c < 0) {
      if (!stack_.empty()) unclosed();
      fail(p, "expected a value");
    }
    if (c == '{') {
      check_depth(p);
      Frame f;
      f.kind = Frame::Kind::Cell;
      f.open = p;
      stack_.push_back(std::move(f));
      advance();
      // May return a value at once: {} closes before any element is read.
      return cell_next(false);
    }
    if (c == '[') return parse_matrix();
    if (c == '\'' || c == '"') return parse_text();
    if (c == '+' || c == '-' || is_digit(c) || (c == '.' && is_digit(peek(1)))) {
      auto [x, text] = parse_number();
      return Value{make_scalar(x), p, {text}};
    }
    if (!is_ident_start(c)) fail(p, "expected a value");
    std::size_t save = pos_;
    std::string_view name = lex_ident();
    if (name == "true" || name == "false") return Value{make_logical(name == "true"), p, {}};
    if (is_inf_or_nan(name)) {
      // Set back to the start of the name so that parse_number() reads it and returns the text for
      // the literal.
      pos_ = save;
      auto [x, text] = parse_number();
      return Value{make_scalar(x), p, {text}};
    }
    const FuncInfo *fn = find_function(name);
    if (fn == nullptr) fail(p, "unknown name '" + std::string(name) + "'");
    if (peek() != '(') fail(here(), "expected '(' after '" + std::string(name) + "'");
    check_depth(p);
    Frame f;
    f.kind = Frame::Kind::Call;
    f.open = p;
    f.paren = here();
    f.fn = fn;
    stack_.push_back(std::move(f));
    advance();
    skip_blanks(true);
    // Empty parentheses are handled here because feed() looks for ')' only after an argument. This
    // way a comma must be followed by a value, and struct('a', ) is an error.
    if (peek() == ')') {
      stack_.back().close = here();
      advance();
      return close_call();
    }
    return std::nullopt;
  }

  // Hands a finished value to the innermost open cell or call.
  std::optional<Value> feed(Value v) {
    // This reference dies once the frame is closed, because close_cell() and close_call() pop it
    // from the stack. Nothing may use f after those calls or after cell_next().
    Frame &f = stack_.back();
    if (f.kind == Frame::Kind::Cell) {
      if (f.cur_len++ == 0) f.row_pos = v.pos;
      // Noted before the array is moved away. Arguments of calls are not noted on this path;
      // make_struct_value() sees to those that end up in a structure.
      if (positions_ != nullptr) positions_->note(v.array.get(), v.pos.offset);
      f.items.push_back(std::move(v.array));
      return cell_next(true);
    }
    f.args.push_back(std::move(v));
    skip_blanks(true);
    int c = peek();
    if (c == ',') {
      advance();
      skip_blanks(true);
      return std::nullopt;
    }
    if (c == ')') {
      f.close = here();
      advance();
      return close_call();
    }
    if (c < 0) unclosed();
    fail(here(), "expected ',' or ')'");
  }

  // Reads separators in the innermost cell up to its next value (returns nothing) or
  // its closing brace (returns the cell).
  std::optional<Value> cell_next(bool after_value) {
    for (;;) {
      // Line breaks are left in place here, since inside braces they end a row. Between the
      // arguments of a call they are skipped as blanks.
      bool blank = skip_blanks(false);
      int c = peek();
      if (c < 0) unclosed();
      if (c == '}') {
        advance();
        return close_cell();
      }
      if (c == ';' || c == '\n') {
        end_cell_row(c == '\n');
        advance();
        after_value = false;
        continue;
      }
      if (after_value) {
        if (c == ',') {
          advance();
          after_value = false;
          continue;
        }
        if (!blank || !starts_value(c)) fail(here(), "expected ',', ';' or '}'");
      }
      // The character here need not start a value. start_value() looks at it next and reports the
      // error if it does not, so {,1} fails there.
      return std::nullopt;
    }
  }

  void end_cell_row(bool by_line_break) {
    Frame &f = stack_.back();
    if (f.cur_len == 0) return;
    if (f.rows == 0) {
      f.row_len = f.cur_len;
    } else if (f.cur_len != f.row_len) {
      row_mismatch(f.row_pos, f.cur_len, f.row_len, f.row_on_new_line);
    }
    ++f.rows;
    f.cur_len = 0;
    f.row_on_new_line = by_line_break;
  }

  Value close_cell() {
    // Has to come before the frame is taken off the stack, because end_cell_row() works on the top
    // frame. After it, items holds exactly rows * row_len values.
    end_cell_row(false);
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    std::size_t r = f.rows, c = f.rows == 0 ? 0 : f.row_len;
    ArrayPtr out = make_cell({r, c});
    for (std::size_t i = 0; i < r; ++i)
      for (std::size_t j = 0; j < c; ++j)
        set_cell(out.get(), j * r + i, std::move(f.items[i * c + j]));
    return {std::move(out), f.open, {}};
  }

  Value close_call() {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    std::string name(f.fn->name);
    switch (f.fn->func) {
    case Func::Struct: return {make_struct_value(f), f.open, {}};
    case Func::Convert:
    case Func::Sparse: {
      if (f.args.size() != 1) fail(f.open, name + "() takes one argument");
      Value &v = f.args[0];
      ClassId id = class_of(v.array.get());
      if (id == ClassId::Cell || id == ClassId::Struct)
        fail(v.pos, name + "() expects a number, a matrix or text");
      ArrayPtr out;
      try {
        out = f.fn->func == Func::Sparse ? make_sparse(v.array.get())
                                         : convert(v.array.get(), f.fn->target);
      } catch (const HostError &e) {
        // Turns the host's error into one with a place, that of the argument and not of the
        // function name.
        fail(v.pos, e.what());
      }
      // convert() worked on doubles, so whole numbers beyond 2^53 may have been rounded. The
      // literals are dropped from the result, which means a further conversion around this one
      // starts from the stored numbers.
      if (f.fn->target == ClassId::Int64) store_exact_integers<std::int64_t>(out.get(), v.literals);
      if (f.fn->target == ClassId::UInt64)
        store_exact_integers<std::uint64_t>(out.get(), v.literals);
      return {std::move(out), f.open, {}};
    }
    case Func::Zeros:
    case Func::Cell: {
      if (f.args.size() != 2) fail(f.open, name + "() takes two arguments: rows and columns");
      std::size_t size[2];
      for (int k = 0; k < 2; ++k) {
        const vxArray *a = f.args[k].array.get();
        double x =
            (class_of(a) == ClassId::Double && numel(a) == 1 && !is_sparse(a)) ? element(a, 0) : -1;
        // Phrased as a negated condition so that NaN fails too. The -1 above stands for an
        // argument of the wrong kind, such as true or int8(2). The upper bound lies below 2^53,
        // where doubles still tell whole numbers apart, and keeps the cast to size_t in range.
        if (!(x >= 0 && x <= 9e15 && std::floor(x) == x))
          fail(f.args[k].pos, "expected a non-negative whole number");
        size[k] = static_cast<std::size_t>(x);
      }
      const std::size_t cost = f.fn->func == Func::Zeros ? 1 : kArrayCost;
      // Dividing first avoids a product that wraps around: zeros(9e15, 9e15) must fail and not
      // come out as some small size. Once this has passed, the product below is at most kMaxMade.
      // With no rows the product is 0, so any number of columns passes.
      if (size[0] != 0 && size[1] > kMaxMade / cost / size[0]) charge(kMaxMade + 1, f.open);
      charge(size[0] * size[1] * cost, f.open);
      return {f.fn->func == Func::Zeros ? make_double(size[0], size[1])
                                        : make_cell({size[0], size[1]}),
              f.open,
              {}};
    }
    }
    fail(f.open, "unknown function");
  }

  // struct(name, value, ...): cell values spread over the elements of a structure array
  // of their size (1x1 cells go to every element), other values go to every element.
  ArrayPtr make_struct_value(Frame &f) {
    std::vector<std::string> names;
    names.reserve(f.args.size() / 2 + 1); // never moved: `seen` holds views of them
    std::unordered_set<std::string_view> seen;
    // Checks the names first, including one left without a value, so the loops below can take k +
    // 1 for granted and names.back() exists when the count is odd.
    for (std::size_t k = 0; k < f.args.size(); k += 2) {
      const vxArray *a = f.args[k].array.get();
      if (class_of(a) != ClassId::Char || rows(a) != 1 || dims(a).size() != 2)
        fail(f.args[k].pos, "expected a field name in quotes");
      names.push_back(text(a));
      if (!seen.insert(names.back()).second)
        fail(f.args[k].pos, "duplicate field name '" + names.back() + "'");
    }
    if (f.args.size() % 2 != 0) fail(f.close, "expected a value for field '" + names.back() + "'");
    std::optional<Dims> size;
    for (std::size_t k = 1; k < f.args.size(); k += 2) {
      const vxArray *v = f.args[k].array.get();
      // Only cells with other than one element decide the size. An empty cell counts among them,
      // so struct('a', {}) is a 0x0 structure array. Without any such cell the result is 1x1.
      if (class_of(v) != ClassId::Cell || numel(v) == 1) continue;
      if (!size) {
        size = dims(v);
      } else if (dims(v) != *size) {
        fail(f.args[k].pos, "this cell is " + dims_text(dims(v)) +
                                " but an earlier cell value is " + dims_text(*size));
      }
    }
    ArrayPtr out = make_struct(size.value_or(Dims{1, 1}), names);
    std::size_t n = numel(out.get());
    if (names.size() != 0 && n > kMaxMade / kArrayCost / names.size())
      charge(kMaxMade + 1, f.open);
    // Covers the field slots of the result. It comes after make_struct() because it needs the
    // element count, but before any value is copied.
    charge(n * names.size() * kArrayCost, f.open);
    for (std::size_t j = 0; j < names.size(); ++j) {
      const vxArray *v = f.args[2 * j + 1].array.get();
      bool spread = class_of(v) == ClassId::Cell && numel(v) != 1;
      if (!spread) {
        // A 1x1 cell is opened and its content used. That is how a field gets a cell as its value:
        // struct('a', {{1, 2}}) stores {1, 2}.
        const vxArray *each = class_of(v) == ClassId::Cell ? cell(v, 0) : v;
        if (n > 1) {
          // One short argument can be copied into many elements, so the copies beyond the first
          // are charged by their full weight. With a 1x1000 result and a value of weight w that is
          // 999 * w, checked by division first so that it cannot wrap.
          std::size_t w = weight(each);
          if (w > kMaxMade / (n - 1)) charge(kMaxMade + 1, f.open);
          charge(w * (n - 1), f.open);
        }
        // A value that is no cell begins where the argument does.
        if (positions_ != nullptr && each == v) positions_->note(v, f.args[2 * j + 1].pos.offset);
        for (std::size_t i = 0; i < n; ++i) {
          set_field(out.get(), i, names[j], copy(each));
          // The field holds a copy, with arrays of its own at other addresses, so the places noted
          // for the argument are carried over to it.
          if (positions_ != nullptr) positions_->mirror(each, field(out.get(), i, names[j]));
        }
      } else {
        for (std::size_t i = 0; i < n; ++i) {
          set_field(out.get(), i, names[j], copy(cell(v, i)));
          if (positions_ != nullptr) positions_->mirror(cell(v, i), field(out.get(), i, names[j]));
        }
      }
      // The argument goes when the call's frame does: its places must not be taken for
      // those of an array made later at the same address.
      if (positions_ != nullptr) positions_->forget(v);
    }
    return out;
  }
};

// --- Printing ---

std::string quoted(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

template <typename T> void append_chars(std::string &out, T x) {
  // Large enough for anything written here: the shortest text of a double takes at most 24
  // characters and a 64-bit integer at most 20, so to_chars() cannot run out of room.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
  (void)ec;
  out.append(buf, end);
}

void append_real(std::string &out, double x, bool single) {
  if (std::isnan(x)) {
    out += "NaN";
  } else if (std::isinf(x)) {
    out += x < 0 ? "-Inf" : "Inf";
  } else if (single) {
    // The shortest text for the single, unless reading it as a double first rounds
    // differently; then the exact double.
    float f = static_cast<float>(x);
    std::string t;
    append_chars(t, f);
    double back = 0;
    std::from_chars(t.data(), t.data() + t.size(), back);
    if (static_cast<float>(back) == f) {
      out += t;
    } else {
      // The double holds the single's value exactly, and its own shortest text reads back as that
      // same double, which then converts to the single without a second rounding.
      append_chars(out, x);
    }
  } else {
    append_chars(out, x);
  }
}

void append_element(std::string &out, const vxArray *a, std::size_t i) {
  ClassId id = class_of(a);
  if (id == ClassId::Logical) {
    out += element(a, i) != 0 ? "true" : "false";
  } else if (id == ClassId::Int64 && !is_sparse(a)) {
    // Read from the storage and not through a double, which would turn 9007199254740993 into
    // 9007199254740992. The parser's exact literals are the counterpart of this.
    std::int64_t v;
    std::memcpy(&v, static_cast<const unsigned char *>(data(a)) + i * 8, 8);
    append_chars(out, v);
  } else if (id == ClassId::UInt64 && !is_sparse(a)) {
    std::uint64_t v;
    std::memcpy(&v, static_cast<const unsigned char *>(data(a)) + i * 8, 8);
    append_chars(out, v);
  } else if (is_integer_class(id) || id == ClassId::Char) {
    append_chars(out, static_cast<long long>(element(a, i)));
  } else {
    append_real(out, element(a, i), id == ClassId::Single);
  }
}

std::string size_args(const vxArray *a) {
  return std::to_string(rows(a)) + ", " + std::to_string(cols(a));
}

class Printer {
public:
  std::string run(const vxArray *root) {
    tasks_.push_back({root, 0, {}});
    while (!tasks_.empty()) {
      // Taken off the stack before it is handled, because emit() may push new tasks and so move
      // the others in memory.
      Task t = std::move(tasks_.back());
      tasks_.pop_back();
      if (t.array == nullptr) {
        out_ += t.text;
      } else {
        emit(t.array, t.depth);
      }
    }
    return std::move(out_);
  }

private:
  // Text to write, or an array to write inside `depth` open brackets.
  struct Task {
    const vxArray *array;
    std::size_t depth;
    std::string text;
  };
  std::vector<Task> tasks_;
  std::string out_;
  // Filled by emit_cell() or emit_struct() and emptied by flush_pieces() before the next task
  // starts, so the pieces of two arrays never mix.
  std::vector<Task> pieces_; // of the array being expanded, in order

  static void check(bool ok, const vxArray *a, const char *what) {
    if (!ok)
      throw HostError(std::string("to_notation: cannot write a ") + size_text(a) + " " +
                      class_name(class_of(a)) + " array: " + what + ".");
  }

  // The same limit as the parser's, so that text written here is not refused for its depth when
  // read. Callers pass the depth that their own brackets reach.
  static void check_depth(const vxArray *a, std::size_t depth) {
    check(depth <= kMaxDepth, a, "it is nested more than 1000 levels deep");
  }

  void piece(std::string text) { pieces_.push_back({nullptr, 0, std::move(text)}); }
  void piece(const vxArray *a, std::size_t depth) { pieces_.push_back({a, depth, {}}); }
  void flush_pieces() {
    // Pushed in reverse, since tasks are taken from the end. For {1, 2} the closing brace goes in
    // first and the opening one last, so the brace that opens comes out first and nested arrays
    // are expanded in their place.
    tasks_.insert(tasks_.end(), std::make_move_iterator(pieces_.rbegin()),
                  std::make_move_iterator(pieces_.rend()));
    pieces_.clear();
  }

  // The elements of a 2-D array row by row, "; " between rows.
  template <typename Each> static void by_rows(const vxArray *a, const char *sep, Each each) {
    std::size_t r = rows(a), c = cols(a);
    // Visits by rows and passes the storage index: a 2x3 array gives 0, 2, 4 and then 1, 3, 5. The
    // first element gets an empty separator.
    for (std::size_t i = 0; i < r; ++i)
      for (std::size_t j = 0; j < c; ++j) each(j * r + i, j == 0 ? (i == 0 ? "" : "; ") : sep);
  }

  void emit(const vxArray *a, std::size_t depth) {
    check(dims(a).size() == 2, a, "only two dimensions can be written");
    switch (class_of(a)) {
    case ClassId::Cell: return emit_cell(a, depth);
    case ClassId::Struct: return emit_struct(a, depth);
    case ClassId::Char: return emit_char(a, depth);
    default: return emit_numbers(a, depth);
    }
  }

  // The bare numbers: a scalar, [...], [] or zeros(m, n).
  void matrix(const vxArray *a) {
    if (numel(a) == 1) {
      append_element(out_, a, 0);
    } else if (numel(a) == 0) {
      out_ += rows(a) == 0 && cols(a) == 0 ? "[]" : "zeros(" + size_args(a) + ")";
    } else {
      out_ += '[';
      by_rows(a, " ", [&](std::size_t i, const char *sep) {
        out_ += sep;
        append_element(out_, a, i);
      });
      out_ += ']';
    }
  }

  void emit_numbers(const vxArray *a, std::size_t depth) {
    ClassId id = class_of(a);
    const char *wrap = nullptr;
    if (is_sparse(a)) {
      wrap = "sparse";
    } else if (id == ClassId::Logical) {
      // Bare true and false read back as logical, but empty brackets and zeros() read as double,
      // so only an empty logical array needs the wrapper.
      if (numel(a) == 0) wrap = "logical";
    } else if (id != ClassId::Double) {
      wrap = class_name(id);
    }
    // Adds the levels that this array opens itself: none for 5, one for int8(5) or [1 2], two for
    // int8([1 2]).
    check_depth(a, depth + (wrap ? 1 : 0) + (numel(a) == 1 ? 0 : 1));
    if (wrap) out_ += std::string(wrap) + "(";
    matrix(a);
    if (wrap) out_ += ')';
  }

  void emit_char(const vxArray *a, std::size_t depth) {
    std::string s = text(a);
    // Quoted text always reads back as a single row, or as 0x0 when empty. A 1x0 text therefore
    // goes out as char(zeros(1, 0)).
    bool plain = numel(a) == 0 ? rows(a) == 0 && cols(a) == 0 : rows(a) == 1;
    if (plain && s.find_first_of("\r\n") == std::string::npos) {
      out_ += quoted(s);
      return;
    }
    // Line breaks, several rows or an empty size other than 0x0: the character codes.
    check_depth(a, depth + 2);
    out_ += "char(";
    matrix(a);
    out_ += ')';
  }

  void emit_cell(const vxArray *a, std::size_t depth) {
    check_depth(a, depth + 1);
    if (numel(a) == 0) {
      out_ += rows(a) == 0 && cols(a) == 0 ? "{}" : "cell(" + size_args(a) + ")";
      return;
    }
    piece("{");
    by_rows(a, ", ", [&](std::size_t i, const char *sep) {
      if (*sep) piece(sep);
      piece(cell(a, i), depth + 1);
    });
    piece("}");
    flush_pieces();
  }

  void emit_struct(const vxArray *a, std::size_t depth) {
    std::size_t n = numel(a), nf = field_count(a);
    if (nf == 0) {
      // struct() reads back as a 1x1 structure, and without a field there is no value whose size
      // could tell of any other.
      check(n == 1, a, "a structure array without fields must be 1x1");
      check_depth(a, depth + 1);
      out_ += "struct()";
      return;
    }
    bool cell_field = false;
    // A cell in a field of a 1x1 structure gets an extra pair of braces below, which costs one
    // more level. With other sizes the values stand in braces anyway.
    for (std::size_t k = 0; k < nf && n == 1; ++k)
      cell_field = cell_field || class_of(field(a, 0, field_name(a, k))) == ClassId::Cell;
    check_depth(a, depth + (n == 1 && !cell_field ? 1 : 2));
    piece("struct(");
    for (std::size_t k = 0; k < nf; ++k) {
      const std::string &name = field_name(a, k);
      check(!name.empty() && name.find_first_of("\r\n") == std::string::npos, a,
            "a field name is empty or holds a line break");
      piece((k ? ", " : "") + quoted(name) + ", ");
      if (n == 1) {
        const vxArray *v = field(a, 0, name);
        bool wrapped = class_of(v) == ClassId::Cell;
        // Without these braces struct() would spread the cell over several elements. A field
        // holding {1, 2} is written as {{1, 2}}, and the parser opens the outer 1x1 cell again.
        if (wrapped) piece("{");
        piece(v, depth + (wrapped ? 2 : 1));
        if (wrapped) piece("}");
      } else if (n == 0) {
        // No elements means no values to write, but the size must survive. An empty cell of the
        // same size carries it, as in struct('a', cell(0, 3)).
        piece(rows(a) == 0 && cols(a) == 0 ? "{}" : "cell(" + size_args(a) + ")");
      } else {
        piece("{");
        by_rows(a, ", ", [&](std::size_t i, const char *sep) {
          if (*sep) piece(sep);
          piece(field(a, i, name), depth + 2);
        });
        piece("}");
      }
    }
    piece(")");
    flush_pieces();
  }
};

} // namespace

// The text must stay valid until this returns, since the parser keeps views into it. The result
// holds none of them.
ArrayPtr parse_notation(std::string_view text, std::string_view source) {
  return Parser(text, source, nullptr).run();
}

ArrayPtr parse_notation(std::string_view text, std::string_view source, SourcePositions *positions) {
  if (positions == nullptr) return Parser(text, source, nullptr).run();
  positions->start(text, source);
  try {
    return Parser(text, source, positions).run();
  } catch (...) {
    // On an error the arrays read so far go with the parser, so the places noted for them are
    // dropped before the error travels on.
    positions->clear();
    throw;
  }
}

std::string to_notation(const vxArray *a) {
  // Refused here because the printer takes a task without an array to be plain text.
  if (a == nullptr) throw HostError("to_notation: no array.");
  return Printer().run(a);
}

} // namespace vorlan

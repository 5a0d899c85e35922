// JSON data read as host arrays.
//
// A reader tokenizes the text and hands us events: RapidJSON's, or for a text held in a
// std::string a quicker one of our own that takes the common forms and leaves the rest
// to RapidJSON's (QuickReader). We build the arrays on an explicit stack of open objects
// and arrays, so deep documents do not recurse here. How an array maps depends on its
// elements and, for the value of a {"$class": ..., "value": ...} object, on its
// container, so each array stays "pending" (numbers packed, objects kept as rows of
// values) until the value that holds it is complete.
//
// Most of a large document is usually one array of objects with the same keys: the rows
// of a table. Such an array keeps its keys once and its values as they will sit in the
// structure array, element after element, so that the structure array takes them over
// as they are when it is made. Each object's keys are compared with those as they come
// and never kept; the open objects and arrays keep their buffers from one object to the
// next.
//
// Numbers come from the reader as their text and are converted with std::from_chars:
// correctly rounded and blind to the locale. (The full-precision conversion of the
// RapidJSON 1.1.0 we build against goes wrong near the bottom of the double range:
// 1e-324 reads as NaN and 1e-325 as -2.2e307.)
#include "readers/json.h"

#include <rapidjson/reader.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vorlan/errors.h"
#include "vorlan/internal.h"
#include "vorlan/pages.h"

namespace vorlan {

namespace {

// Objects and arrays open at once, as in the value notation.
constexpr std::size_t kMaxDepth = 1000;
// Objects with this many keys or more look for repeated keys in a hash set.
constexpr std::size_t kLinearKeys = 16;

// The recursive reader: faster than the iterative one, and as deep as the handlers let
// it go (kMaxDepth stops it at StartObject and StartArray, before it recurses further).
// UTF-8 is checked by the handlers, a whole string at a time, not by the reader byte by
// byte; syntax_fault keeps the order in which the reader's own check reported faults.
constexpr unsigned kParseFlags = rapidjson::kParseNumbersAsStringsFlag;

// The input as RapidJSON reads it. Bounded by the view (the text need not end in a NUL
// byte; Peek() gives '\0' at the end), or, kTerminated, by the NUL byte that ends the
// text: the reader stops at a NUL byte and, as it does not check UTF-8 itself, never
// takes one, so it never reads beyond. No copy optimisation, so the reader advances this
// very stream and Tell() inside a handler call is the offset just past the current token
// ('{' and '[' included).
template <bool kTerminated> class BasicTextStream {
public:
  using Ch = char;
  BasicTextStream(std::string_view text, std::size_t start)
      : begin_(text.data()), cur_(text.data() + start), end_(text.data() + text.size()) {}
  Ch Peek() const {
    if constexpr (kTerminated) return *cur_;
    else return cur_ < end_ ? *cur_ : '\0';
  }
  Ch Take() {
    if constexpr (kTerminated) return *cur_++;
    else return cur_ < end_ ? *cur_++ : '\0';
  }
  std::size_t Tell() const { return static_cast<std::size_t>(cur_ - begin_); }
  // Where the reader is, for the handlers.
  const char *const &cursor() const { return cur_; }
  // Writing is for in-place parsing, which we do not use.
  Ch *PutBegin() {
    RAPIDJSON_ASSERT(false);
    return nullptr;
  }
  void Put(Ch) { RAPIDJSON_ASSERT(false); }
  void Flush() { RAPIDJSON_ASSERT(false); }
  std::size_t PutEnd(Ch *) {
    RAPIDJSON_ASSERT(false);
    return 0;
  }

  // What the reader's SkipWhitespace does, in one pass over the bytes.
  void skip_blanks() {
    static constexpr auto kBlank = [] {
      std::array<bool, 256> blank{};
      for (const unsigned char c : {' ', '\n', '\r', '\t'}) blank[c] = true;
      return blank;
    }();
    const char *p = cur_;
    if constexpr (kTerminated) {
      while (kBlank[static_cast<unsigned char>(*p)]) ++p;
    } else {
      while (p < end_ && kBlank[static_cast<unsigned char>(*p)]) ++p;
    }
    cur_ = p;
  }

private:
  const char *begin_;
  const char *cur_;
  const char *end_;
};

using TextStream = BasicTextStream<false>;
using TerminatedTextStream = BasicTextStream<true>;

// Found by the reader's calls of SkipWhitespace(is) (by argument-dependent lookup) in
// place of its own, which goes through Peek() and Take() byte by byte.
template <bool kTerminated> void SkipWhitespace(BasicTextStream<kTerminated> &is) { is.skip_blanks(); }

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string hex_byte(unsigned char b) {
  const char *digits = "0123456789ABCDEF";
  return std::string("0x") + digits[b >> 4] + digits[b & 15];
}

// Text for a message: in double quotes, control characters escaped, cut after 40 bytes
// (at a character boundary).
std::string quoted(std::string_view s) {
  constexpr std::size_t kShown = 40;
  bool cut = s.size() > kShown;
  if (cut) {
    std::size_t n = kShown;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s = s.substr(0, n);
  }
  std::string out = "\"";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00" + hex_byte(c).substr(2);
    } else {
      out += ch;
    }
  }
  return out + (cut ? "...\"" : "\"");
}

// The nearest quote before `p` that no backslash escapes: inside a string, the one that
// opened it.
std::size_t opening_quote_before(std::string_view text, std::size_t p) {
  while (p > 0) {
    --p;
    if (text[p] != '"') continue;
    std::size_t backslashes = 0;
    while (backslashes < p && text[p - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return p;
  }
  return 0;
}

// Whether every byte of s is ASCII: words of 8 bytes, the last one overlapping the one
// before; shorter texts (most keys) in two overlapping words of 4, or bytes.
bool is_ascii(std::string_view s) {
  const char *p = s.data();
  const std::size_t n = s.size();
  if (n >= 8) {
    std::uint64_t all = 0;
    std::uint64_t w;
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&w, p + i, 8);
      all |= w;
    }
    std::memcpy(&w, p + n - 8, 8);
    return ((all | w) & 0x8080808080808080u) == 0;
  }
  if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    return ((a | b) & 0x80808080u) == 0;
  }
  unsigned char all = 0;
  for (std::size_t i = 0; i < n; ++i) all |= static_cast<unsigned char>(p[i]);
  return (all & 0x80) == 0;
}

// The first byte in [from, to) of the text where UTF-8 goes wrong: a byte that begins no
// character (a continuation byte, C0, C1, F5 to FF), or a character whose following
// bytes are out of their range (overlong forms, surrogates, beyond U+10FFFF) or cut off
// at `to`; npos when all of it is valid. Escapes are ASCII and pass as they are.
std::size_t first_bad_utf8(std::string_view text, std::size_t from, std::size_t to) {
  std::size_t p = from;
  while (p < to) {
    const auto c = static_cast<unsigned char>(text[p]);
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t tails = 0;
    unsigned char low = 0x80, high = 0xBF; // of the byte after the first
    if (c >= 0xC2 && c <= 0xDF) tails = 1;
    else if (c == 0xE0) tails = 2, low = 0xA0;
    else if (c == 0xED) tails = 2, high = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) tails = 2;
    else if (c == 0xF0) tails = 3, low = 0x90;
    else if (c == 0xF4) tails = 3, high = 0x8F;
    else if (c >= 0xF1 && c <= 0xF3) tails = 3;
    else return p;
    if (to - p <= tails) return p;
    for (std::size_t k = 1; k <= tails; ++k) {
      const auto t = static_cast<unsigned char>(text[p + k]);
      if (t < (k == 1 ? low : 0x80) || t > (k == 1 ? high : 0xBF)) return p;
    }
    p += tails + 1;
  }
  return std::string_view::npos;
}

// A whole-number literal beyond 2^53, kept exactly for int64 and uint64.
struct Whole {
  std::size_t index = 0; // linear index in the array it ends up in
  bool negative = false;
  std::uint64_t magnitude = 0;
};

// A whole-number literal as int64 (when negative) or uint64 would read it, if it fits.
std::optional<Whole> whole_of(std::string_view t) {
  const char *first = t.data(), *last = t.data() + t.size();
  if (t.front() == '-') {
    std::int64_t v = 0;
    if (std::from_chars(first, last, v).ec != std::errc()) return std::nullopt;
    return Whole{0, true, 0 - static_cast<std::uint64_t>(v)};
  }
  std::uint64_t v = 0;
  if (std::from_chars(first, last, v).ec != std::errc()) return std::nullopt;
  return Whole{0, false, v};
}

// For a number literal out of the double range: whether it is too small (and so reads
// as zero) rather than too large.
bool is_tiny(std::string_view t) {
  std::size_t i = (!t.empty() && t[0] == '-') ? 1 : 0;
  long magnitude = 0; // decimal exponent of the first nonzero digit, before the exponent
  long int_digits = 0;
  bool nonzero = false;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
    if (t[i] != '0') nonzero = true;
    if (nonzero) ++int_digits;
  }
  if (nonzero) {
    magnitude = int_digits - 1;
  } else if (i < t.size() && t[i] == '.') {
    long k = 0;
    for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
      ++k;
      if (t[i] != '0') {
        magnitude = -k;
        break;
      }
    }
  }
  while (i < t.size() && t[i] != 'e' && t[i] != 'E') ++i;
  long exponent = 0;
  if (i < t.size()) {
    ++i;
    bool minus = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    for (; i < t.size(); ++i) exponent = std::min(exponent * 10 + (t[i] - '0'), 1000000000L);
    if (minus) exponent = -exponent;
  }
  return magnitude + exponent < 0;
}

// The document being read: where its errors are, and what it has made beyond what it
// spells out.
class Document {
public:
  Document(std::string_view text, std::string_view source) : text_(text), source_(source) {}

  // An error at a byte offset, as source:line:column (1-based; columns count bytes).
  [[noreturn]] void fail(std::size_t offset, const std::string &message) const {
    std::string_view before = text_.substr(0, offset);
    std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    std::size_t line_start = before.rfind('\n');
    std::size_t column =
        before.size() - (line_start == std::string_view::npos ? 0 : line_start + 1);
    throw NotationError(std::string(source_), line, column + 1, message);
  }

  // A structure array of `elements` objects with `fields` keys among them, `present` of
  // its elements x fields slots given by a key: the rest hold [], an array each, made
  // out of nothing. They count as arrays against the limit the value notation sets for
  // zeros(), cell() and struct(), over the whole document, so that a short text of
  // objects with distinct keys cannot ask for gigabytes. Arrays whose objects have the
  // same keys cost nothing. `at` is the array's '['.
  void charge_left_out(std::size_t elements, std::size_t fields, std::size_t present,
                       std::size_t at) {
    constexpr std::size_t kMaxArrays = detail::kMaxMade / detail::kArrayCost;
    std::size_t left_out = kMaxArrays + 1; // when elements x fields overflows
    if (fields == 0 || elements <= std::numeric_limits<std::size_t>::max() / fields)
      left_out = elements * fields - present;
    if (left_out > (detail::kMaxMade - made_) / detail::kArrayCost)
      fail(at, "value too large: objects in arrays may leave out at most " +
                   std::to_string(kMaxArrays) +
                   " keys in all, each an empty field of the structure array");
    made_ += left_out * detail::kArrayCost;
  }

private:
  std::string_view text_;
  std::string_view source_;
  std::size_t made_ = 0; // in numbers, as detail::kMaxMade counts
};

// Arrays ready to be the children of a cell or structure (owned by their parent), held
// here until one takes them over; destroyed with the holder otherwise.
class Children {
public:
  Children() = default;
  Children(Children &&other) noexcept : arrays_(std::move(other.arrays_)) { other.arrays_.clear(); }
  Children &operator=(Children &&other) noexcept {
    if (this != &other) {
      destroy();
      arrays_.swap(other.arrays_);
    }
    return *this;
  }
  Children(const Children &) = delete;
  Children &operator=(const Children &) = delete;
  ~Children() { destroy(); }

  std::size_t size() const { return arrays_.size(); }
  std::size_t capacity() const { return arrays_.capacity(); }
  bool empty() const { return arrays_.empty(); }
  // Room for n in all: fresh room that may take huge pages before anything is written
  // to it, since the values of a structure array of a million rows are tens of megabytes.
  void reserve(std::size_t n) {
    if (n <= arrays_.capacity()) return;
    std::vector<vxArray *> bigger;
    bigger.reserve(n);
    detail::advise_huge_pages(bigger.data(), bigger.capacity() * sizeof(vxArray *));
    bigger.assign(arrays_.begin(), arrays_.end());
    arrays_.swap(bigger);
  }

  // Appends `value`, [] for none.
  void push(ArrayPtr &&value) {
    if (!value) value = make_double(0, 0);
    if (arrays_.size() == arrays_.capacity()) double_room(); // first, so that nothing is lost
    vxArray *child = value.release();
    child->owner = detail::Owner::Parent;
    arrays_.push_back(child);
  }
  // n empty slots at the end, to be set with put().
  void add_slots(std::size_t n) { arrays_.resize(arrays_.size() + n, nullptr); }
  void put(std::size_t i, vxArray *child) { arrays_[i] = child; }
  bool is_set(std::size_t i) const { return arrays_[i] != nullptr; }
  const vxArray *get(std::size_t i) const { return arrays_[i]; }
  // Child i, taken out (its slot left empty).
  vxArray *take(std::size_t i) { return std::exchange(arrays_[i], nullptr); }
  // All of them, taken out.
  std::vector<vxArray *> release() {
    std::vector<vxArray *> out = std::move(arrays_);
    arrays_.clear();
    return out;
  }
  void clear() {
    destroy();
    arrays_.clear();
  }

private:
  [[gnu::noinline]] void double_room() { reserve(arrays_.empty() ? 4 : 2 * arrays_.size()); }
  void destroy() noexcept {
    for (vxArray *a : arrays_) detail::destroy_tree(a);
  }
  std::vector<vxArray *> arrays_;
};

// Positions of distinct names in a vector of them, by hash. Holds positions only, so it
// survives the names moving in memory.
class NameIndex {
public:
  // The position of `name` in `names`, where it is added at the end when it is new.
  std::size_t find_or_add(std::vector<std::string> &names, std::string_view name) {
    if (slots_.size() < 2 * (names.size() + 1)) rebuild(names);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = std::hash<std::string_view>{}(name) & mask;; s = (s + 1) & mask) {
      const std::size_t entry = slots_[s];
      if (entry == 0) {
        names.emplace_back(name);
        slots_[s] = names.size();
        return names.size() - 1;
      }
      if (names[entry - 1] == name) return entry - 1;
    }
  }
  void clear() { slots_.clear(); }

private:
  void rebuild(const std::vector<std::string> &names) {
    slots_.assign(std::bit_ceil(4 * (names.size() + 1)), 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t k = 0; k < names.size(); ++k) {
      std::size_t s = std::hash<std::string_view>{}(names[k]) & mask;
      while (slots_[s] != 0) s = (s + 1) & mask;
      slots_[s] = k + 1;
    }
  }
  std::vector<std::size_t> slots_; // position + 1, 0 for empty; a power of two long
};

// The objects of an array that holds nothing but objects (none a "$class" one), in the
// form the structure array takes: the keys that occur, in the order they first occur,
// and the values.
struct ObjectRows {
  std::vector<std::string> names;
  std::size_t count = 0; // objects
  // Every object has exactly `names`, in that order: `values` holds count x names.size()
  // values, object after object, as the structure array holds them.
  bool same_keys = true;
  // Otherwise each object's values in the order of its keys, `fields` their positions
  // in `names`, `starts` where each object's begin (and, last, the end).
  Children values;
  std::vector<std::size_t> fields;
  std::vector<std::size_t> starts;
  NameIndex index;

  void clear() {
    names.clear();
    count = 0;
    same_keys = true;
    values.clear();
    fields.clear();
    starts.clear();
    index.clear();
  }

  // From here on the objects may differ: the positions of the values so far, spelled out.
  void make_general() {
    const std::size_t n = names.size();
    fields.reserve(values.size());
    starts.reserve(count + 1);
    for (std::size_t r = 0; r < count; ++r) {
      starts.push_back(r * n);
      for (std::size_t k = 0; k < n; ++k) fields.push_back(k);
    }
    starts.push_back(values.size());
    same_keys = false;
  }
};

// A JSON array, not yet mapped. Numbers, true/false, rows of numbers and objects are
// packed. Texts and nulls are items from the start (Texts): when the array holds nothing
// else, nulls alone included, its nulls become empty texts as it is mapped.
struct ListValue {
  enum class Mode : std::uint8_t { Empty, Numbers, Logicals, Rows, Objects, Texts, Items };
  Mode mode = Mode::Empty;
  std::size_t nulls = 0; // Texts: the items that are nulls, [] until mapped
  std::vector<double> numbers; // Numbers; Rows: row after row
  std::vector<Whole> wholes;   // of `numbers`, by index there
  std::vector<std::uint8_t> logicals;
  std::size_t row_len = 0; // Rows
  ObjectRows objects;      // Objects
  Children items;          // Texts, Items: the mapped elements

  std::size_t size() const {
    switch (mode) {
    case Mode::Empty: return 0;
    case Mode::Numbers: return numbers.size();
    case Mode::Logicals: return logicals.size();
    case Mode::Rows: return numbers.size() / row_len;
    case Mode::Objects: return objects.count;
    case Mode::Texts:
    case Mode::Items: return items.size();
    }
    return 0;
  }

  void clear() {
    mode = Mode::Empty;
    nulls = 0;
    numbers.clear();
    wholes.clear();
    logicals.clear();
    row_len = 0;
    objects.clear();
    items.clear();
  }
};

// Destroys a list out of line, so that a Node is cheap to destroy where it holds none.
struct ListDeleter {
  [[gnu::noinline]] void operator()(ListValue *list) const noexcept { delete list; }
};

// A JSON value read and not yet placed: scalars and arrays stay unmapped until their
// container is complete.
struct Node {
  enum class Kind : std::uint8_t { Array, Number, Logical, List };
  Kind kind = Kind::Array;
  bool pos_is_string_end = false;
  bool logical = false;
  // Where the value begins; for strings, where it ends (the start is looked up on demand).
  std::size_t pos = 0;
  ArrayPtr array; // Array
  double number = 0;
  std::optional<Whole> whole; // Number
  std::unique_ptr<ListValue, ListDeleter> list;
};

// A mapped value, with the whole numbers it holds in linear (column-major) order.
struct Mapped {
  ArrayPtr array;
  std::vector<Whole> wholes;
};

ArrayPtr row_of(const double *x, std::size_t n) {
  ArrayPtr out = make_double(n == 0 ? 0 : 1, n);
  if (n) std::memcpy(data(out.get()), x, n * sizeof(double));
  return out;
}

// Object r of `rows` as a 1x1 structure, its keys in its own order; its values are
// taken out.
ArrayPtr object_struct(ObjectRows &rows, std::size_t r) {
  std::size_t first = 0, last = 0;
  if (rows.same_keys) {
    first = r * rows.names.size();
    last = first + rows.names.size();
  } else {
    first = rows.starts[r];
    last = rows.starts[r + 1];
  }
  ArrayPtr out(detail::new_array(ClassId::Struct, 1, 1));
  detail::ArrayExtra &x = out->x();
  x.field_names.reserve(last - first);
  x.children.reserve(last - first);
  for (std::size_t j = first; j < last; ++j) {
    x.field_names.push_back(rows.names[rows.same_keys ? j - first : rows.fields[j]]);
    x.children.push_back(rows.values.take(j));
  }
  return out;
}

// The packed elements of a list as separate items.
void unpack(ListValue &list) {
  using Mode = ListValue::Mode;
  if (list.mode == Mode::Items) return;
  if (list.mode == Mode::Texts) { // already items; the nulls stay []
    list.mode = Mode::Items;
    return;
  }
  Children items;
  items.reserve(list.size() + 1);
  switch (list.mode) {
  case Mode::Numbers:
    for (double x : list.numbers) items.push(make_scalar(x));
    break;
  case Mode::Logicals:
    for (std::uint8_t b : list.logicals) items.push(make_logical(b != 0));
    break;
  case Mode::Rows:
    for (std::size_t r = 0; r < list.size(); ++r)
      items.push(row_of(list.numbers.data() + r * list.row_len, list.row_len));
    break;
  case Mode::Objects:
    for (std::size_t r = 0; r < list.objects.count; ++r) items.push(object_struct(list.objects, r));
    break;
  default: break;
  }
  list.clear();
  list.numbers.shrink_to_fit();
  list.items = std::move(items);
  list.mode = Mode::Items;
}

// The nulls of a list of texts and nulls, [] each, as empty texts ('' as "" reads).
void nulls_to_empty_texts(Children &items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (class_of(items.get(i)) != ClassId::Double) continue;
    vxArray *empty = detail::new_array(ClassId::Char, 0, 0);
    empty->owner = detail::Owner::Parent;
    detail::destroy_tree(items.take(i));
    items.put(i, empty);
  }
}

ArrayPtr cell_of(Children &values) {
  ArrayPtr out(detail::new_array(ClassId::Cell, 1, values.size()));
  out->x().children = values.release();
  return out;
}

// A 1xN structure array of the objects: the union of their keys, in first-seen order.
// `at` is the array's '['.
ArrayPtr struct_array_of(ObjectRows &rows, std::size_t at, Document &doc) {
  const std::size_t fields = rows.names.size();
  doc.charge_left_out(rows.count, fields, rows.values.size(), at);
  ArrayPtr out(detail::new_array(ClassId::Struct, 1, rows.count));
  if (rows.same_keys) {
    out->x().field_names = std::move(rows.names);
    std::vector<vxArray *> &children = out->x().children;
    children = rows.values.release();
    // More room than doubling leaves comes from an estimate that went too far.
    if (children.capacity() / 2 > children.size()) children.shrink_to_fit();
    return out;
  }
  Children slots;
  slots.add_slots(rows.count * fields);
  for (std::size_t r = 0; r < rows.count; ++r)
    for (std::size_t j = rows.starts[r]; j < rows.starts[r + 1]; ++j)
      slots.put(r * fields + rows.fields[j], rows.values.take(j));
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots.is_set(i)) continue;
    vxArray *empty = detail::new_array(ClassId::Double, 0, 0);
    empty->owner = detail::Owner::Parent;
    slots.put(i, empty);
  }
  out->x().field_names = std::move(rows.names);
  out->x().children = slots.release();
  return out;
}

// Element after element as a cell array ({"$class": "cell"}).
ArrayPtr cells_of(ListValue &list) {
  if (list.mode == ListValue::Mode::Empty) return make_cell({0, 0});
  unpack(list);
  return cell_of(list.items);
}

Mapped map_list(ListValue &list, std::size_t at, Document &doc) {
  Mapped out;
  switch (list.mode) {
  case ListValue::Mode::Empty: out.array = make_double(0, 0); break;
  case ListValue::Mode::Numbers:
    out.array = row_of(list.numbers.data(), list.numbers.size());
    out.wholes = std::move(list.wholes);
    break;
  case ListValue::Mode::Logicals: {
    out.array = make_numeric(ClassId::Logical, {1, list.logicals.size()});
    std::memcpy(data(out.array.get()), list.logicals.data(), list.logicals.size());
    break;
  }
  case ListValue::Mode::Rows: {
    std::size_t r = list.size(), c = list.row_len;
    out.array = make_double(r, c);
    auto *x = static_cast<double *>(data(out.array.get()));
    for (std::size_t i = 0; i < r; ++i)
      for (std::size_t j = 0; j < c; ++j) x[j * r + i] = list.numbers[i * c + j];
    for (Whole w : list.wholes) {
      w.index = (w.index % c) * r + w.index / c;
      out.wholes.push_back(w);
    }
    break;
  }
  case ListValue::Mode::Objects: out.array = struct_array_of(list.objects, at, doc); break;
  case ListValue::Mode::Texts:
    // A list of nulls alone is a list of texts too (lsblk's mount points of a disk that
    // is not mounted): a null among numbers makes Items, not Texts.
    if (list.nulls > 0) nulls_to_empty_texts(list.items);
    out.array = cell_of(list.items);
    break;
  case ListValue::Mode::Items: out.array = cell_of(list.items); break;
  }
  return out;
}

Mapped map_node(Node &node, Document &doc) {
  switch (node.kind) {
  case Node::Kind::Array: return {std::move(node.array), {}};
  case Node::Kind::Number: {
    Mapped out{make_scalar(node.number), {}};
    if (node.whole) out.wholes.push_back(*node.whole);
    return out;
  }
  case Node::Kind::Logical: return {make_logical(node.logical), {}};
  case Node::Kind::List: return map_list(*node.list, node.pos, doc);
  }
  return {};
}

// The same, without the whole numbers.
ArrayPtr array_of(Node &node, Document &doc) {
  switch (node.kind) {
  case Node::Kind::Array: return std::move(node.array);
  case Node::Kind::Number: return make_scalar(node.number);
  case Node::Kind::Logical: return make_logical(node.logical);
  case Node::Kind::List: return map_list(*node.list, node.pos, doc).array;
  }
  return nullptr;
}

// Rows of numbers of one length make a matrix: `row` becomes the next one, if it fits.
bool add_row_of_numbers(ListValue &list, ListValue &row) {
  using Mode = ListValue::Mode;
  if (row.mode != Mode::Numbers ||
      !(list.mode == Mode::Empty || (list.mode == Mode::Rows && list.row_len == row.size())))
    return false;
  list.mode = Mode::Rows;
  list.row_len = row.size();
  for (Whole w : row.wholes) {
    w.index += list.numbers.size();
    list.wholes.push_back(w);
  }
  list.numbers.insert(list.numbers.end(), row.numbers.begin(), row.numbers.end());
  return true;
}

// A value other than an object as the next element of a list.
void append(ListValue &list, Node &&node, Document &doc) {
  using Mode = ListValue::Mode;
  switch (node.kind) {
  case Node::Kind::Number:
    if (list.mode == Mode::Empty) list.mode = Mode::Numbers;
    if (list.mode == Mode::Numbers) {
      if (node.whole)
        list.wholes.push_back({list.numbers.size(), node.whole->negative, node.whole->magnitude});
      list.numbers.push_back(node.number);
      return;
    }
    break;
  case Node::Kind::Logical:
    if (list.mode == Mode::Empty) list.mode = Mode::Logicals;
    if (list.mode == Mode::Logicals) {
      list.logicals.push_back(node.logical);
      return;
    }
    break;
  case Node::Kind::List:
    if (add_row_of_numbers(list, *node.list)) return;
    break;
  default: break;
  }
  unpack(list);
  list.items.push(array_of(node, doc));
}

// Where "$class" may take a value.
enum class Target : std::uint8_t { Convert, Sparse, Cell };
struct ClassTarget {
  std::string_view name;
  Target target;
  ClassId id;
};
constexpr ClassTarget kClassTargets[] = {
    {"int8", Target::Convert, ClassId::Int8},     {"uint8", Target::Convert, ClassId::UInt8},
    {"int16", Target::Convert, ClassId::Int16},   {"uint16", Target::Convert, ClassId::UInt16},
    {"int32", Target::Convert, ClassId::Int32},   {"uint32", Target::Convert, ClassId::UInt32},
    {"int64", Target::Convert, ClassId::Int64},   {"uint64", Target::Convert, ClassId::UInt64},
    {"single", Target::Convert, ClassId::Single}, {"logical", Target::Convert, ClassId::Logical},
    {"sparse", Target::Sparse, ClassId::Double},  {"cell", Target::Cell, ClassId::Cell},
};

const char kClassList[] =
    "int8, uint8, int16, uint16, int32, uint32, int64, uint64, single, logical, sparse or cell";

// Whole numbers that int64 or uint64 hold exactly, written over their rounded doubles.
void store_wholes(vxArray *a, const std::vector<Whole> &wholes) {
  auto *bytes = static_cast<unsigned char *>(data(a));
  for (const Whole &w : wholes) {
    if (class_of(a) == ClassId::Int64) {
      if (w.magnitude > (w.negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1))
        continue;
      auto v = static_cast<std::int64_t>(w.negative ? 0 - w.magnitude : w.magnitude);
      std::memcpy(bytes + w.index * 8, &v, 8);
    } else if (!w.negative) {
      std::memcpy(bytes + w.index * 8, &w.magnitude, 8);
    }
  }
}

std::string describe(const vxArray *a) {
  switch (class_of(a)) {
  case ClassId::Cell: return "a " + size_text(a) + " cell array";
  case ClassId::Struct: return "a " + size_text(a) + " structure";
  case ClassId::Char: return "a string";
  default: return std::string("a ") + size_text(a) + " " + class_name(class_of(a));
  }
}


// A key that is one of the enclosing array's rows' keys is not kept: key_start is then
// kRowKey and key_size its position among them.
constexpr std::size_t kRowKey = std::numeric_limits<std::size_t>::max();

struct Member {
  Member(std::size_t start, std::size_t size, std::size_t end)
      : key_start(start), key_size(size), key_end(end) {}
  std::size_t key_start; // in the frame's key_text, or kRowKey
  std::size_t key_size;
  std::size_t key_end; // just past the key's closing quote
  Node value;
};

// An open object or array. Frames stay for the next object or array as deep, with their
// buffers.
struct Frame {
  bool is_object = false;
  std::size_t pos = 0; // the '{' or '['
  // Objects: the keys one after another, and the members.
  std::vector<Member> members;
  std::string key_text;
  std::unordered_set<std::string> key_index; // for objects with many keys
  bool has_class = false;                     // a "$class" key
  // Each key so far is the one of the same position in the enclosing array's objects,
  // which all have the same keys: row_names[0, row_name_count), which stay where they
  // are while this object is open.
  bool follows_rows = false;
  const std::string *row_names = nullptr;
  std::size_t row_name_count = 0;
  // Arrays.
  ListValue list;

  std::string_view key(const Member &m) const {
    if (m.key_start == kRowKey) return row_names[m.key_size];
    return std::string_view(key_text).substr(m.key_start, m.key_size);
  }
};

// Whether a byte of the text is 0xED, the lead byte of an encoded surrogate: eight bytes
// at a time.
bool holds_ed(std::string_view s) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    w ^= 0xED * kOnes; // a zero byte where s has 0xED
    if (((w - kOnes) & ~w & kHighs) != 0) return true;
  }
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) == 0xED) return true;
  return false;
}

// Keys are short: compared in place, without a call.
bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Frames' buffers beyond these sizes go back when their object ends.
constexpr std::size_t kKeptMembers = 1024;
constexpr std::size_t kKeptKeyText = std::size_t{64} << 10;

// A number literal of at most 15 digits without fraction or exponent is a whole number
// that a double holds exactly, which from_chars would give: counted up digit by digit,
// which is quicker. False for any other literal.
bool read_small_whole(std::string_view t, double &out) {
  const bool negative = !t.empty() && t.front() == '-';
  const std::size_t digits = t.size() - (negative ? 1 : 0);
  if (digits == 0 || digits > 15) return false;
  std::uint64_t v = 0;
  for (std::size_t i = negative ? 1 : 0; i < t.size(); ++i) {
    const unsigned d = static_cast<unsigned char>(t[i]) - unsigned{'0'};
    if (d > 9) return false;
    v = v * 10 + d;
  }
  out = static_cast<double>(v);
  if (negative) out = -out;
  return true;
}

class Builder {
public:
  // `cursor` is where the reader is in the text.
  Builder(std::string_view text, std::string_view source, const char *const &cursor)
      : text_(text), doc_(text, source), cursor_(cursor) {
    frames_.reserve(16);
  }

  [[noreturn]] void fail(std::size_t offset, const std::string &message) const {
    doc_.fail(offset, message);
  }

  // The opening quote of the string that ends just before `end`.
  std::size_t string_start(std::size_t end) const { return opening_quote_before(text_, end - 1); }

  std::size_t start_of(const Node &node) const {
    return node.pos_is_string_end ? string_start(node.pos) : node.pos;
  }

  ArrayPtr result() { return map_node(root_, doc_).array; }

  // Events from the reader.
  bool Null() {
    if (ListValue *list = texts_list()) { // straight into the list of texts and nulls
      list->items.push(make_double(0, 0));
      ++list->nulls;
      return true;
    }
    Node n;
    n.pos = tell() - 4;
    n.array = make_double(0, 0);
    place(std::move(n));
    return true;
  }

  bool Bool(bool b) {
    Node n;
    n.kind = Node::Kind::Logical;
    n.pos = tell() - (b ? 4 : 5);
    n.logical = b;
    place(std::move(n));
    return true;
  }

  bool RawNumber(const char *s, rapidjson::SizeType length, bool) {
    std::string_view t(s, length);
    const std::size_t pos = tell() - length;
    double number = 0;
    std::optional<Whole> whole;
    if (!read_small_whole(t, number)) {
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), number);
      if (ec == std::errc::result_out_of_range) {
        if (!is_tiny(t)) fail(pos, "number too large for a double");
        number = t.front() == '-' ? -0.0 : 0.0;
      } else if (ec != std::errc() || end != t.data() + t.size()) {
        fail(pos, "bad number"); // the reader has checked the syntax
      }
      if (std::fabs(number) >= 0x1p53 && t.find_first_of(".eE") == std::string_view::npos)
        whole = whole_of(t);
    }
    // Straight into the member or the array of numbers that takes it.
    if (depth_ > 0) {
      Frame &f = frames_[depth_ - 1];
      if (f.is_object) {
        Node &v = f.members.back().value; // as made by Key: no whole number yet
        v.kind = Node::Kind::Number;
        v.pos = pos;
        v.number = number;
        if (whole) v.whole = *whole;
        return true;
      }
      ListValue &list = f.list;
      if (list.mode == ListValue::Mode::Empty || list.mode == ListValue::Mode::Numbers) {
        list.mode = ListValue::Mode::Numbers;
        if (whole) list.wholes.push_back({list.numbers.size(), whole->negative, whole->magnitude});
        list.numbers.push_back(number);
        return true;
      }
    }
    Node n;
    n.kind = Node::Kind::Number;
    n.pos = pos;
    n.number = number;
    n.whole = whole;
    place(std::move(n));
    return true;
  }

  bool String(const char *s, rapidjson::SizeType length, bool) {
    check_text(std::string_view(s, length));
    ArrayPtr text = make_string(std::string_view(s, length));
    if (depth_ > 0 && frames_[depth_ - 1].is_object) { // straight into the member
      Node &v = frames_[depth_ - 1].members.back().value;
      v.pos = tell();
      v.pos_is_string_end = true;
      v.array = std::move(text);
      return true;
    }
    if (ListValue *list = texts_list()) { // straight into the list of texts and nulls
      list->items.push(std::move(text));
      return true;
    }
    Node n;
    n.pos = tell();
    n.pos_is_string_end = true;
    n.array = std::move(text);
    place(std::move(n));
    return true;
  }

  bool StartObject() { return open(true); }
  bool StartArray() { return open(false); }

  bool Key(const char *s, rapidjson::SizeType length, bool) {
    std::string_view key(s, length);
    Frame &f = frames_[depth_ - 1];
    // The next key of the rows' keys, which are distinct: then not one this object has,
    // nor "$class", and as good UTF-8 as that one.
    const std::size_t k = f.members.size();
    if (f.follows_rows)
      f.follows_rows = k < f.row_name_count && same_text(f.row_names[k], key);
    if (!f.follows_rows) {
      check_text(key);
      if (repeated(f, key)) fail(string_start(tell()), "repeated key " + quoted(key));
      if (key == "$class") f.has_class = true;
    }
    if (f.follows_rows) {
      f.members.emplace_back(kRowKey, k, tell());
    } else {
      f.members.emplace_back(f.key_text.size(), key.size(), tell());
      f.key_text.append(key);
    }
    return true;
  }

  bool EndObject(rapidjson::SizeType) {
    Frame &f = frames_[depth_ - 1];
    if (f.has_class) {
      auto cls = std::find_if(f.members.begin(), f.members.end(),
                              [&](const Member &m) { return f.key(m) == "$class"; });
      Node n = class_value(f, *cls);
      close_object(f);
      place(std::move(n));
      return true;
    }
    if (depth_ >= 2 && !frames_[depth_ - 2].is_object) {
      ListValue &list = frames_[depth_ - 2].list;
      if (list.mode == ListValue::Mode::Empty || list.mode == ListValue::Mode::Objects) {
        add_object(list, f);
        close_object(f);
        return true;
      }
    }
    Node n;
    n.pos = f.pos;
    n.array = struct_of(f);
    close_object(f);
    place(std::move(n));
    return true;
  }

  bool EndArray(rapidjson::SizeType) {
    Frame &f = frames_[depth_ - 1];
    // A row of a matrix goes straight into it.
    if (depth_ >= 2 && !frames_[depth_ - 2].is_object &&
        add_row_of_numbers(frames_[depth_ - 2].list, f.list)) {
      f.list.clear();
      --depth_;
      return true;
    }
    Node n;
    n.kind = Node::Kind::List;
    n.pos = f.pos;
    n.list.reset(new ListValue(std::move(f.list)));
    f.list.clear();
    --depth_;
    place(std::move(n));
    return true;
  }

  // Numbers arrive as text (RawNumber), never as these.
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(std::int64_t) { return false; }
  bool Uint64(std::uint64_t) { return false; }
  bool Double(double) { return false; }

private:
  std::string_view text_;
  Document doc_;
  const char *const &cursor_;

  // The list of the open array when it holds nothing but texts and nulls so far, which
  // then takes the next text or null as it is; otherwise none.
  ListValue *texts_list() {
    if (depth_ == 0) return nullptr;
    Frame &f = frames_[depth_ - 1];
    if (f.is_object) return nullptr;
    ListValue &list = f.list;
    if (list.mode == ListValue::Mode::Empty) list.mode = ListValue::Mode::Texts;
    return list.mode == ListValue::Mode::Texts ? &list : nullptr;
  }

  // The offset the reader is at.
  std::size_t tell() const { return static_cast<std::size_t>(cursor_ - text_.data()); }
  std::vector<Frame> frames_; // frames_[0, depth_) are open
  std::size_t depth_ = 0;
  Node root_;

  bool open(bool is_object) {
    // The reader calls once it has taken the bracket: the bracket is just before Tell().
    const std::size_t bracket = tell() - 1;
    if (depth_ >= kMaxDepth)
      fail(bracket, "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    if (depth_ == frames_.size()) frames_.emplace_back();
    Frame &f = frames_[depth_];
    f.is_object = is_object;
    f.pos = bracket;
    if (is_object) {
      f.members.clear();
      f.key_text.clear();
      if (!f.key_index.empty()) f.key_index.clear();
      f.has_class = false;
      const ListValue *outer =
          depth_ > 0 && !frames_[depth_ - 1].is_object ? &frames_[depth_ - 1].list : nullptr;
      f.follows_rows = outer != nullptr && outer->mode == ListValue::Mode::Objects &&
                       outer->objects.same_keys;
      f.row_names = f.follows_rows ? outer->objects.names.data() : nullptr;
      f.row_name_count = f.follows_rows ? outer->objects.names.size() : 0;
    } else {
      f.list.clear();
    }
    ++depth_;
    return true;
  }

  // The object frame f, done with: its frame goes for the next one.
  void close_object(Frame &f) {
    if (f.members.capacity() > kKeptMembers) std::vector<Member>().swap(f.members);
    else f.members.clear();
    if (f.key_text.capacity() > kKeptKeyText) std::string().swap(f.key_text);
    if (!f.key_index.empty()) std::unordered_set<std::string>().swap(f.key_index);
    --depth_;
  }

  void place(Node &&node) {
    if (depth_ == 0) {
      root_ = std::move(node);
    } else if (Frame &f = frames_[depth_ - 1]; f.is_object) {
      f.members.back().value = std::move(node);
    } else {
      append(f.list, std::move(node), doc_);
    }
  }

  // The complete object of frame f as a 1x1 structure, its values mapped in order.
  ArrayPtr struct_of(Frame &f) {
    ArrayPtr out(detail::new_array(ClassId::Struct, 1, 1));
    detail::ArrayExtra &x = out->x();
    x.field_names.reserve(f.members.size());
    x.children.reserve(f.members.size());
    for (Member &m : f.members) {
      x.field_names.emplace_back(f.key(m));
      ArrayPtr value = array_of(m.value, doc_);
      if (!value) value = make_double(0, 0);
      vxArray *child = value.release();
      child->owner = detail::Owner::Parent;
      x.children.push_back(child);
    }
    return out;
  }

  // The complete object of frame f as the next element of a list of objects, its values
  // mapped in order.
  void add_object(ListValue &list, Frame &f) {
    ObjectRows &rows = list.objects;
    if (list.mode == ListValue::Mode::Empty) {
      list.mode = ListValue::Mode::Objects;
      rows.names.reserve(f.members.size());
      for (const Member &m : f.members) rows.names.emplace_back(f.key(m));
    } else if (rows.same_keys && !(f.follows_rows && f.members.size() == rows.names.size())) {
      rows.make_general();
    }
    if (rows.values.capacity() - rows.values.size() < f.members.size())
      make_room(rows.values, f.members.size(), frames_[depth_ - 2].pos);
    if (rows.same_keys) {
      for (Member &m : f.members) rows.values.push(array_of(m.value, doc_));
    } else {
      for (Member &m : f.members) {
        const bool known = m.key_start == kRowKey; // then key_size is its position
        rows.fields.push_back(known ? m.key_size : rows.index.find_or_add(rows.names, f.key(m)));
        rows.values.push(array_of(m.value, doc_));
      }
      rows.starts.push_back(rows.values.size());
    }
    ++rows.count;
  }

  // Room for n more values of a large array of objects that began at `start`, as many as
  // the rest of the text holds at the rate so far (at least half as many again as it
  // has, at most eight times as many): one move instead of a doubling after doubling.
  void make_room(Children &values, std::size_t n, std::size_t start) {
    constexpr std::size_t kEstimateFrom = std::size_t{1} << 16;
    const std::size_t have = values.size();
    if (have < kEstimateFrom) return; // doubled as usual
    const std::size_t at = tell();
    const double rate = static_cast<double>(have) / static_cast<double>(at - start);
    const double rest = rate * static_cast<double>(text_.size() - at) * 1.02;
    const double most = 8.0 * static_cast<double>(have);
    std::size_t more = static_cast<std::size_t>(std::min(rest, most));
    more = std::max({more, have / 2, n});
    values.reserve(have + more);
  }

  bool repeated(Frame &f, std::string_view key) {
    if (f.members.size() < kLinearKeys)
      return std::any_of(f.members.begin(), f.members.end(),
                         [&](const Member &m) { return f.key(m) == key; });
    if (f.key_index.empty())
      for (const Member &m : f.members) f.key_index.emplace(f.key(m));
    return !f.key_index.emplace(key).second;
  }

  // The reader lets a \uDC00-\uDFFF escape without a high surrogate before it through,
  // as bytes ED B0..BF that are not UTF-8. Find it in the source to report it.
  // A string just read (the reader is past its closing quote): its bytes are UTF-8 as
  // the text spells them, and its \u escapes pair their surrogates. A string of ASCII
  // alone, as most are, passes at once.
  void check_text(std::string_view decoded) const {
    if (is_ascii(decoded)) return;
    const std::size_t end = tell();
    const std::size_t bad = first_bad_utf8(text_, string_start(end) + 1, end - 1);
    if (bad != std::string_view::npos) fail(bad, "invalid UTF-8 in a string");
    check_surrogates(decoded);
  }

  void check_surrogates(std::string_view decoded) const {
    if (!holds_ed(decoded)) return;
    bool bad = false;
    for (std::size_t i = 0; i + 1 < decoded.size() && !bad; ++i)
      bad = static_cast<unsigned char>(decoded[i]) == 0xED &&
            static_cast<unsigned char>(decoded[i + 1]) >= 0xA0;
    if (!bad) return;
    std::size_t end = tell();
    std::size_t p = string_start(end) + 1;
    while (p + 1 < end) {
      if (text_[p] != '\\') {
        ++p;
        continue;
      }
      if (text_[p + 1] != 'u') {
        p += 2;
        continue;
      }
      unsigned code = 0;
      std::from_chars(text_.data() + p + 2, text_.data() + p + 6, code, 16);
      if (code >= 0xDC00 && code <= 0xDFFF) break;
      p += code >= 0xD800 && code <= 0xDBFF ? 12 : 6; // a pair: both escapes
    }
    fail(p, "unpaired surrogate in a \\u escape");
  }

  // {"$class": C, "value": V}: V as class C.
  Node class_value(Frame &f, Member &cls) {
    const Node &name_node = cls.value;
    if (name_node.kind != Node::Kind::Array || class_of(name_node.array.get()) != ClassId::Char)
      fail(start_of(name_node), "\"$class\" must be a string naming a class");
    std::string name = text(name_node.array.get());
    const ClassTarget *target = nullptr;
    for (const ClassTarget &t : kClassTargets)
      if (t.name == name) target = &t;
    if (target == nullptr)
      fail(start_of(name_node),
           "unknown class " + quoted(name) + " in \"$class\" (expected " + kClassList + ")");
    Member *value = nullptr;
    for (Member &m : f.members) {
      const std::string_view key = f.key(m);
      if (key == "value") {
        value = &m;
      } else if (key != "$class") {
        fail(string_start(m.key_end), "unexpected key " + quoted(key) +
                                          " beside \"$class\" (only \"value\" may go with it)");
      }
    }
    if (value == nullptr) fail(f.pos, "\"$class\" without \"value\"");
    Node &v = value->value;
    std::string what = "\"$class\": " + quoted(name) + " ";

    Node out;
    out.pos = f.pos;
    if (target->target == Target::Cell) {
      if (v.kind != Node::Kind::List) fail(start_of(v), what + "needs an array as \"value\"");
      out.array = cells_of(*v.list);
      return out;
    }
    std::size_t at = start_of(v);
    Mapped m = map_node(v, doc_);
    ClassId id = class_of(m.array.get());
    bool takes = target->target == Target::Sparse ? (is_numeric_class(id) || id == ClassId::Logical)
                                                  : (id != ClassId::Cell && id != ClassId::Struct);
    if (!takes)
      fail(at, what + "needs " +
                   (target->target == Target::Sparse ? "numbers or true/false"
                                                     : "numbers, true/false or a string") +
                   " as \"value\", not " + describe(m.array.get()));
    try {
      if (target->target == Target::Sparse) {
        out.array = make_sparse(m.array.get());
      } else {
        out.array = convert(m.array.get(), target->id);
        if (target->id == ClassId::Int64 || target->id == ClassId::UInt64)
          store_wholes(out.array.get(), m.wholes);
      }
    } catch (const HostError &e) {
      fail(at, e.what());
    }
    return out;
  }
};

struct SyntaxFault {
  std::size_t offset;
  std::string message;
};

// RapidJSON's error at `offset`, worded as the notation words its own.
SyntaxFault syntax_fault(rapidjson::ParseErrorCode code, std::string_view text,
                         std::size_t offset) {
  auto byte_at = [&](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  auto at = [&](std::string message) { return SyntaxFault{offset, std::move(message)}; };
  auto control = [&] {
    return at("unescaped control character " +
              hex_byte(static_cast<unsigned char>(byte_at(offset))) +
              " in a string (write it as an escape such as \\n or \\u0000)");
  };
  // A fault inside a string comes after any bytes before it in that string that are not
  // UTF-8, which are reported first (as a reader that checks byte by byte finds them).
  switch (code) {
  case rapidjson::kParseErrorStringEscapeInvalid:
  case rapidjson::kParseErrorStringMissQuotationMark:
  case rapidjson::kParseErrorStringInvalidEncoding:
  case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
  case rapidjson::kParseErrorStringUnicodeSurrogateInvalid: {
    const std::size_t bad = first_bad_utf8(text, opening_quote_before(text, offset) + 1, offset);
    if (bad != std::string_view::npos) return {bad, "invalid UTF-8 in a string"};
    break;
  }
  default: break;
  }
  auto unterminated = [&] {
    return SyntaxFault{opening_quote_before(text, text.size()),
                       "unterminated string: no closing '\"'"};
  };
  switch (code) {
  case rapidjson::kParseErrorDocumentEmpty:
  case rapidjson::kParseErrorValueInvalid: {
    // A word (NaN, Infinity, True, or a literal cut short such as "tru"): from its start.
    std::size_t start = offset;
    while (start > 0 && is_word_char(text[start - 1])) --start;
    std::size_t end = offset;
    while (end < text.size() && is_word_char(text[end])) ++end;
    if (start < end && !(text[start] >= '0' && text[start] <= '9'))
      return {start, "unknown name '" +
                         std::string(text.substr(start, std::min<std::size_t>(end - start, 40))) +
                         "'"};
    if (offset > 0 && text[offset - 1] == '-') return at("expected a digit after '-'");
    return at("expected a value");
  }
  case rapidjson::kParseErrorDocumentRootNotSingular:
    return at("expected the end of the input after the value");
  case rapidjson::kParseErrorObjectMissName: return at("expected a key in double quotes");
  case rapidjson::kParseErrorObjectMissColon: return at("expected ':' after the key");
  case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket: return at("expected ',' or '}'");
  case rapidjson::kParseErrorArrayMissCommaOrSquareBracket: return at("expected ',' or ']'");
  case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
    return at("expected four hexadecimal digits after \\u");
  case rapidjson::kParseErrorStringUnicodeSurrogateInvalid:
    return at("unpaired surrogate in a \\u escape");
  case rapidjson::kParseErrorStringEscapeInvalid: {
    // This RapidJSON reports raw control characters in strings as bad escapes.
    if (offset < text.size() && byte_at(offset) < 0x20) return control();
    if (offset + 1 >= text.size()) return unterminated(); // a backslash at the very end
    auto next = static_cast<char>(byte_at(offset + 1));
    if (next > 0x20 && next < 0x7F) return at(std::string("invalid escape '\\") + next + "'");
    return at("invalid escape");
  }
  case rapidjson::kParseErrorStringMissQuotationMark:
    return offset < text.size() ? control() : unterminated(); // a NUL byte, or the end
  case rapidjson::kParseErrorStringInvalidEncoding:
    return byte_at(offset) < 0x20 ? control() : at("invalid UTF-8 in a string");
  case rapidjson::kParseErrorNumberTooBig: return at("number too large for a double");
  case rapidjson::kParseErrorNumberMissFraction:
    return at("expected a digit after the decimal point");
  case rapidjson::kParseErrorNumberMissExponent: return at("expected a digit in the exponent");
  default: return at("not valid JSON");
  }
}

} // namespace

namespace {

// Reads the text through `in`, a stream over it that starts after any byte-order mark.
template <class Stream> ArrayPtr parse_with(Stream &in, std::string_view text, std::string_view source) {
  Builder builder(text, source, in.cursor());
  rapidjson::Reader reader;
  rapidjson::ParseResult r = reader.Parse<kParseFlags>(in, builder);
  if (r.IsError()) {
    SyntaxFault fault = syntax_fault(r.Code(), text, r.Offset());
    builder.fail(fault.offset, fault.message);
  }
  // The reader stops at a NUL byte as at the end.
  if (in.Tell() < text.size())
    builder.fail(in.Tell(), "expected the end of the input after the value");
  return builder.result();
}

// A UTF-8 byte order mark is skipped (columns still count its bytes).
std::size_t text_start(std::string_view text) { return text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0; }

// A reader for JSON as data files mostly hold it, in about half the instructions of
// RapidJSON's. It hands the builder the very events RapidJSON's reader hands it, with the
// cursor where that reader's would be at each, and gives up (false) at the first thing
// it does not take on: a syntax fault, a lone surrogate in a \u escape, a control
// character in a string, a number that is not plain (more than 18 digits before the
// point, an exponent of more than three digits or above 308), anything after the value,
// a NUL byte. The text is then read again by RapidJSON's reader, from the start and with
// a fresh builder, which finds the same values or reports the fault as always. What it
// takes on, RapidJSON's reader takes too, with the same events; so the builder's own
// checks (UTF-8, nesting, repeated keys) fail at the same event either way. The text
// ends in a NUL byte at `end`.
class QuickReader {
public:
  QuickReader(const char *start, const char *end, const char *&cursor)
      : p_(start), end_(end), cursor_(cursor) {}

  template <class Handler> bool read(Handler &h) {
    blanks();
    if (!value(h)) return false;
    while (depth_ > 0) {
      blanks();
      const bool object = object_[depth_ - 1];
      if (*p_ == ',') {
        ++p_;
        blanks();
        if (object && !key(h)) return false;
        if (!value(h)) return false;
      } else if (*p_ == (object ? '}' : ']')) {
        ++p_;
        cursor_ = p_;
        if (!(object ? h.EndObject(count_[depth_ - 1]) : h.EndArray(count_[depth_ - 1]))) return false;
        close();
      } else {
        return false;
      }
    }
    blanks();
    return p_ == end_;
  }

private:
  const char *p_;
  const char *const end_;
  const char *&cursor_;
  // The open objects (true) and arrays, and their members or elements so far. The
  // builder stops nesting at kMaxDepth levels.
  std::size_t depth_ = 0;
  std::array<bool, kMaxDepth + 1> object_;
  std::array<rapidjson::SizeType, kMaxDepth + 1> count_;
  std::string unescaped_;

  void blanks() {
    while (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t') ++p_;
  }
  void close() {
    --depth_;
    counted();
  }

  // One value from its first byte; an object or array is opened and read on to its first
  // value, and so on, without recursing.
  template <class Handler> bool value(Handler &h) {
    for (;;) {
      switch (*p_) {
      case '{':
      case '[': {
        const bool object = *p_++ == '{';
        cursor_ = p_;
        if (!(object ? h.StartObject() : h.StartArray()) || depth_ > kMaxDepth) return false;
        object_[depth_] = object;
        count_[depth_++] = 0;
        blanks();
        if (*p_ == (object ? '}' : ']')) {
          ++p_;
          cursor_ = p_;
          if (!(object ? h.EndObject(0) : h.EndArray(0))) return false;
          close();
          return true;
        }
        if (object && !key(h)) return false;
        continue; // the first member's value or element
      }
      case '"': return string(h, false) && counted();
      case 't': return word("true", 4) && h.Bool(true) && counted();
      case 'f': return word("false", 5) && h.Bool(false) && counted();
      case 'n': return word("null", 4) && h.Null() && counted();
      default: return number(h) && counted();
      }
    }
  }

  bool counted() {
    if (depth_ > 0) ++count_[depth_ - 1];
    return true;
  }

  bool word(const char *w, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, w, n) != 0) return false;
    p_ += n;
    cursor_ = p_;
    return true;
  }

  // A key, the blanks around it and its colon.
  template <class Handler> bool key(Handler &h) {
    if (*p_ != '"' || !string(h, true)) return false;
    blanks();
    if (*p_ != ':') return false;
    ++p_;
    blanks();
    return true;
  }

  template <class Handler> bool string(Handler &h, bool is_key) {
    const char *const start = ++p_;
    const char *q = start;
#ifdef __SSE2__
    // 16 bytes at a time, to the first quote, backslash or control character.
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20), flip = _mm_set1_epi8(static_cast<char>(0x80));
    while (end_ - q >= 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
      // Below 0x20 as unsigned bytes: compared as signed ones with their top bits flipped.
      const __m128i control = _mm_cmplt_epi8(_mm_xor_si128(x, flip), _mm_xor_si128(space, flip));
      const int hit = _mm_movemask_epi8(
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)), control));
      if (hit != 0) {
        q += std::countr_zero(static_cast<unsigned>(hit));
        break;
      }
      q += 16;
    }
#endif
    while (*q != '"' && *q != '\\' && static_cast<unsigned char>(*q) >= 0x20) ++q;
    if (*q == '\\') return escaped(h, start, q, is_key);
    if (*q != '"' || q - start > std::numeric_limits<rapidjson::SizeType>::max())
      return false; // a control character, the end
    p_ = q + 1;
    cursor_ = p_;
    const auto length = static_cast<rapidjson::SizeType>(q - start);
    return is_key ? h.Key(start, length, true) : h.String(start, length, true);
  }

  // The rest of a string from its first escape at `q`.
  template <class Handler> bool escaped(Handler &h, const char *start, const char *q, bool is_key) {
    unescaped_.assign(start, q);
    for (;;) {
      const char c = *q;
      if (c == '"') break;
      if (c == '\\') {
        char e;
        switch (q[1]) {
        case '"': e = '"'; break;
        case '\\': e = '\\'; break;
        case '/': e = '/'; break;
        case 'b': e = '\b'; break;
        case 'f': e = '\f'; break;
        case 'n': e = '\n'; break;
        case 'r': e = '\r'; break;
        case 't': e = '\t'; break;
        case 'u': {
          // A character, or a pair of surrogates; a lone surrogate is left to RapidJSON.
          unsigned code = hex4(q + 2);
          q += 6;
          if (code >= 0xD800 && code <= 0xDBFF) {
            const unsigned low = q[0] == '\\' && q[1] == 'u' ? hex4(q + 2) : kNotHex;
            if (low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            q += 6;
          } else if ((code >= 0xDC00 && code <= 0xDFFF) || code == kNotHex) {
            return false; // a low surrogate alone, or not four digits
          }
          append_utf8(code);
          continue;
        }
        default: return false; // a bad escape, the end
        }
        unescaped_.push_back(e);
        q += 2;
        continue;
      }
      if (static_cast<unsigned char>(c) < 0x20) return false;
      unescaped_.push_back(c);
      ++q;
    }
    p_ = q + 1;
    cursor_ = p_;
    if (unescaped_.size() > std::numeric_limits<rapidjson::SizeType>::max()) return false;
    const auto length = static_cast<rapidjson::SizeType>(unescaped_.size());
    return is_key ? h.Key(unescaped_.data(), length, true) : h.String(unescaped_.data(), length, true);
  }

  static constexpr unsigned kNotHex = 0x110000;

  // The four hexadecimal digits at p, or kNotHex (the text's NUL byte stops the reading).
  static unsigned hex4(const char *p) {
    unsigned code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = p[i];
      unsigned d;
      if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
      else return kNotHex;
      code = code << 4 | d;
    }
    return code;
  }

  // A code point below 0x110000 as UTF-8, as RapidJSON encodes it.
  void append_utf8(unsigned code) {
    if (code < 0x80) {
      unescaped_.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      unescaped_.push_back(static_cast<char>(0xC0 | code >> 6));
      unescaped_.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      unescaped_.push_back(static_cast<char>(0xE0 | code >> 12));
      unescaped_.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      unescaped_.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      unescaped_.push_back(static_cast<char>(0xF0 | code >> 18));
      unescaped_.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
      unescaped_.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      unescaped_.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  // -?(0|[1-9][0-9]{0,17})(\.[0-9]+)?([eE][+-]?[0-9]{1,3})?, an exponent without '-' at
  // most 308: numbers RapidJSON reads without a fault, as the same text.
  template <class Handler> bool number(Handler &h) {
    const char *const start = p_;
    const char *q = p_;
    if (*q == '-') ++q;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (*q == '0') {
      ++q;
    } else if (*q >= '1' && *q <= '9') {
      const char *const first = q;
      while (digit(*q)) ++q;
      if (q - first > 18) return false;
    } else {
      return false;
    }
    if (*q == '.') {
      ++q;
      if (!digit(*q)) return false;
      while (digit(*q)) ++q;
    }
    if (*q == 'e' || *q == 'E') {
      ++q;
      const bool minus = *q == '-';
      if (*q == '+' || *q == '-') ++q;
      int exponent = 0;
      const char *const first = q;
      while (digit(*q) && q - first < 4) exponent = exponent * 10 + (*q++ - '0');
      if (q == first || q - first > 3 || (!minus && exponent > 308)) return false;
    }
    if (q - start > std::numeric_limits<rapidjson::SizeType>::max()) return false;
    p_ = q;
    cursor_ = p_;
    return h.RawNumber(start, static_cast<rapidjson::SizeType>(q - start), true);
  }
};

// Where the arrays of a value read from JSON begin, found by walking the text once more
// beside the value: only when asked, so that the builder's hot paths stay as they are.
// The text is valid JSON (it was just read); each open object or array is matched with
// the array it became: an object's members with the fields of its structure (or of its
// element of a structure array), an array's elements with the cells of its cell array,
// and the "value" of {"$class": "cell", ...} with that cell array. Numbers, true/false
// and the rows of a matrix are elements of an array, not arrays of their own.
class PositionWalk {
public:
  PositionWalk(std::string_view text, SourcePositions &positions) : s_(text), positions_(positions) {}

  void run(const vxArray *root) {
    p_ = text_start(s_);
    blanks();
    begin({root, 0, true});
    while (!open_.empty() && p_ < s_.size()) {
      blanks();
      const char c = at(p_);
      if (c == '}' || c == ']') {
        ++p_;
        open_.pop_back();
        continue;
      }
      if (c == ',') {
        ++p_;
        blanks();
      }
      Open &o = open_.back();
      Target child;
      if (o.object) {
        const std::string key = read_key();
        blanks();
        if (at(p_) == ':') ++p_;
        blanks();
        child = member(o.target, key);
      } else {
        child = element(o.target, o.count);
      }
      ++o.count;
      if (p_ >= s_.size()) return;
      begin(child);
    }
  }

private:
  // The array a JSON value became; for an object of a structure array, the array and
  // the element. `noted`: whether the value begins the array (not an element of it).
  struct Target {
    const vxArray *array = nullptr;
    std::size_t element = 0;
    bool noted = true;
  };
  struct Open {
    bool object;
    Target target;
    std::size_t count = 0;
  };

  std::string_view s_;
  SourcePositions &positions_;
  std::size_t p_ = 0;
  std::vector<Open> open_;

  char at(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
  void blanks() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\r' || s_[p_] == '\t')) ++p_;
  }

  static Target member(const Target &t, const std::string &key) {
    if (t.array == nullptr) return {};
    if (class_of(t.array) == ClassId::Struct) return {field(t.array, t.element, key), 0, true};
    // {"$class": "cell", "value": [...]}: the array's elements are the cells.
    if (class_of(t.array) == ClassId::Cell && key == "value") return {t.array, 0, false};
    return {};
  }
  static Target element(const Target &t, std::size_t i) {
    if (t.array == nullptr) return {};
    if (class_of(t.array) == ClassId::Cell) return {cell(t.array, i), 0, true};
    if (class_of(t.array) == ClassId::Struct) return {t.array, i, false};
    return {};
  }

  void begin(const Target &t) {
    if (t.array != nullptr && t.noted) positions_.note(t.array, p_);
    const char c = at(p_);
    if (c == '{' || c == '[') {
      open_.push_back({c == '{', t, 0});
      ++p_;
    } else if (c == '"') {
      skip_string();
    } else {
      while (p_ < s_.size() && std::string_view(",]} \n\r\t").find(s_[p_]) == std::string_view::npos) ++p_;
    }
  }

  void skip_string() {
    ++p_;
    while (p_ < s_.size() && s_[p_] != '"') p_ += s_[p_] == '\\' ? 2 : 1;
    ++p_;
  }

  // A key at its opening quote, its escapes decoded as the reader decodes them.
  std::string read_key() {
    std::string key;
    if (at(p_) != '"') return key;
    ++p_;
    while (p_ < s_.size() && s_[p_] != '"') {
      if (s_[p_] != '\\') {
        key += s_[p_++];
        continue;
      }
      const char e = at(p_ + 1);
      p_ += 2;
      switch (e) {
      case 'b': key += '\b'; break;
      case 'f': key += '\f'; break;
      case 'n': key += '\n'; break;
      case 'r': key += '\r'; break;
      case 't': key += '\t'; break;
      case 'u': {
        unsigned code = hex4();
        if (code >= 0xD800 && code <= 0xDBFF && at(p_) == '\\' && at(p_ + 1) == 'u') {
          p_ += 2;
          code = 0x10000 + ((code - 0xD800) << 10) + (hex4() - 0xDC00);
        }
        append_utf8(key, code);
        break;
      }
      default: key += e; break;
      }
    }
    ++p_;
    return key;
  }

  unsigned hex4() {
    unsigned code = 0;
    for (int i = 0; i < 4 && p_ < s_.size(); ++i, ++p_) {
      const char c = s_[p_];
      code = code << 4 | static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return code;
  }

  static void append_utf8(std::string &out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
};

ArrayPtr with_positions(ArrayPtr value, std::string_view text, std::string_view source,
                        SourcePositions *positions) {
  if (positions != nullptr) {
    positions->start(text, source);
    PositionWalk(text, *positions).run(value.get());
  }
  return value;
}

} // namespace

ArrayPtr parse_json(std::string_view text, std::string_view source) { return parse_json(text, source, nullptr); }

ArrayPtr parse_json_string(const std::string &text, std::string_view source) {
  return parse_json_string(text, source, nullptr);
}

ArrayPtr parse_json(std::string_view text, std::string_view source, SourcePositions *positions) {
  if (positions != nullptr) positions->clear();
  TextStream in(text, text_start(text));
  return with_positions(parse_with(in, text, source), text, source, positions);
}

ArrayPtr parse_json_string(const std::string &text, std::string_view source, SourcePositions *positions) {
  if (positions != nullptr) positions->clear();
  const std::size_t start = text_start(text);
  {
    const char *cursor = text.data() + start;
    Builder builder(text, source, cursor);
    if (QuickReader(cursor, text.data() + text.size(), cursor).read(builder))
      return with_positions(builder.result(), text, source, positions);
  }
  TerminatedTextStream in(text, start);
  return with_positions(parse_with(in, text, source), text, source, positions);
}

} // namespace vorlan

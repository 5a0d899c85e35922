// JSON data read as host arrays.
//
// RapidJSON's reader tokenizes the text (iteratively, with UTF-8 checked) and hands us
// events; we build the arrays on an explicit stack of open objects and arrays, so deep
// documents recurse neither in the reader nor here. How an array maps depends on its
// elements and, for the value of a {"$class": ..., "value": ...} object, on its
// container, so each array stays "pending" (numbers packed, objects kept as key lists)
// until the value that holds it is complete.
//
// Numbers come from the reader as their text and are converted with std::from_chars:
// correctly rounded and blind to the locale. (The full-precision conversion of the
// RapidJSON 1.1.0 we build against goes wrong near the bottom of the double range:
// 1e-324 reads as NaN and 1e-325 as -2.2e307.)
#include "vorlan/json.h"

#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vorlan/errors.h"
#include "vorlan/internal.h"

namespace vorlan {

namespace {

// Objects and arrays open at once, as in the value notation.
constexpr std::size_t kMaxDepth = 1000;
// Objects with this many keys or more look for repeated keys in a hash set.
constexpr std::size_t kLinearKeys = 16;

constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag |
                                 rapidjson::kParseValidateEncodingFlag |
                                 rapidjson::kParseNumbersAsStringsFlag;

// The input as RapidJSON reads it: bounded by the view (the text need not end in a NUL
// byte; Peek() gives '\0' at the end). No copy optimisation, so the reader advances this
// very stream and Tell() inside a handler call is the offset just past the current token
// (or, for '{' and '[', of the bracket itself).
class TextStream {
public:
  using Ch = char;
  TextStream(std::string_view text, std::size_t start)
      : begin_(text.data()), cur_(text.data() + start), end_(text.data() + text.size()) {}
  Ch Peek() const { return cur_ < end_ ? *cur_ : '\0'; }
  Ch Take() { return cur_ < end_ ? *cur_++ : '\0'; }
  std::size_t Tell() const { return static_cast<std::size_t>(cur_ - begin_); }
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

private:
  const char *begin_;
  const char *cur_;
  const char *end_;
};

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

// A complete JSON object that is not a "$class" object: its keys, in order, and their
// mapped values.
struct ObjectValue {
  std::vector<std::string> keys;
  std::vector<ArrayPtr> values;
};

// One element of a mixed array: a mapped value, or an object kept for a structure array.
struct Item {
  ArrayPtr array;
  std::unique_ptr<ObjectValue> object;
};

// A JSON array, not yet mapped. Numbers, true/false and rows of numbers are packed.
struct ListValue {
  enum class Mode : std::uint8_t { Empty, Numbers, Logicals, Rows, Items };
  Mode mode = Mode::Empty;
  std::vector<double> numbers; // Numbers; Rows: row after row
  std::vector<Whole> wholes;   // of `numbers`, by index there
  std::vector<std::uint8_t> logicals;
  std::size_t row_len = 0; // Rows
  std::vector<Item> items; // Items

  std::size_t size() const {
    switch (mode) {
    case Mode::Empty: return 0;
    case Mode::Numbers: return numbers.size();
    case Mode::Logicals: return logicals.size();
    case Mode::Rows: return numbers.size() / row_len;
    case Mode::Items: return items.size();
    }
    return 0;
  }
};

// A JSON value read and not yet placed: scalars, objects and arrays stay unmapped
// until their container is complete.
struct Node {
  enum class Kind : std::uint8_t { Array, Number, Logical, Object, List };
  Kind kind = Kind::Array;
  // Where the value begins; for strings, where it ends (the start is looked up on demand).
  std::size_t pos = 0;
  bool pos_is_string_end = false;
  ArrayPtr array; // Array
  double number = 0;
  std::optional<Whole> whole; // Number
  bool logical = false;
  std::unique_ptr<ObjectValue> object;
  std::unique_ptr<ListValue> list;
};

// A mapped value, with the whole numbers it holds in linear (column-major) order.
struct Mapped {
  ArrayPtr array;
  std::vector<Whole> wholes;
};

struct Member {
  std::string key;
  std::size_t key_end; // just past the key's closing quote
  Node value;
};

// An open object or array.
struct Frame {
  bool is_object = false;
  std::size_t pos = 0; // the '{' or '['
  std::vector<Member> members;
  std::unordered_set<std::string> key_index; // for objects with many keys
  ListValue list;
};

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

// Arrays built directly, without first filling every slot with an empty double.
void adopt(std::vector<vxArray *> &children, ArrayPtr value) {
  if (!value) value = make_double(0, 0);
  vxArray *child = value.release();
  child->owner = detail::Owner::Parent;
  children.push_back(child);
}

ArrayPtr cell_of(std::vector<ArrayPtr> values) {
  ArrayPtr out(detail::new_array(ClassId::Cell, 1, values.size()));
  out->x().children.reserve(values.size());
  for (ArrayPtr &v : values) adopt(out->x().children, std::move(v));
  return out;
}

// `values` element after element, one slot per field; empty slots hold [].
ArrayPtr struct_of(Dims dims, std::vector<std::string> names, std::vector<ArrayPtr> values) {
  ArrayPtr out(detail::new_array(ClassId::Struct, std::move(dims)));
  out->x().field_names = std::move(names);
  out->x().children.reserve(values.size());
  for (ArrayPtr &v : values) adopt(out->x().children, std::move(v));
  return out;
}

ArrayPtr struct_of(std::unique_ptr<ObjectValue> object) {
  return struct_of({1, 1}, std::move(object->keys), std::move(object->values));
}

// A 1xN structure array of objects: the union of their keys, in first-seen order. `at`
// is the array's '['.
ArrayPtr struct_array_of(std::vector<Item> &items, std::size_t at, Document &doc) {
  std::vector<std::string> names;
  std::unordered_map<std::string_view, std::size_t> position;
  std::size_t present = 0;
  for (const Item &item : items) {
    present += item.object->keys.size();
    for (const std::string &key : item.object->keys)
      if (position.emplace(key, names.size()).second) names.push_back(key);
  }
  std::size_t fields = names.size();
  doc.charge_left_out(items.size(), fields, present, at);
  std::vector<ArrayPtr> values(items.size() * fields);
  for (std::size_t i = 0; i < items.size(); ++i) {
    ObjectValue &object = *items[i].object;
    for (std::size_t k = 0; k < object.keys.size(); ++k)
      values[i * fields + position.at(object.keys[k])] = std::move(object.values[k]);
  }
  return struct_of({1, items.size()}, std::move(names), std::move(values));
}

ArrayPtr row_of(const double *x, std::size_t n) {
  ArrayPtr out = make_double(n == 0 ? 0 : 1, n);
  if (n) std::memcpy(data(out.get()), x, n * sizeof(double));
  return out;
}

// Element after element as a cell array ({"$class": "cell"}).
ArrayPtr cells_of(ListValue &list) {
  std::vector<ArrayPtr> values;
  values.reserve(list.size());
  switch (list.mode) {
  case ListValue::Mode::Empty: break;
  case ListValue::Mode::Numbers:
    for (double x : list.numbers) values.push_back(make_scalar(x));
    break;
  case ListValue::Mode::Logicals:
    for (std::uint8_t b : list.logicals) values.push_back(make_logical(b != 0));
    break;
  case ListValue::Mode::Rows:
    for (std::size_t r = 0; r < list.size(); ++r)
      values.push_back(row_of(list.numbers.data() + r * list.row_len, list.row_len));
    break;
  case ListValue::Mode::Items:
    for (Item &item : list.items)
      values.push_back(item.object ? struct_of(std::move(item.object)) : std::move(item.array));
    break;
  }
  return values.empty() ? make_cell({0, 0}) : cell_of(std::move(values));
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
  case ListValue::Mode::Items: {
    bool all_objects = std::all_of(list.items.begin(), list.items.end(),
                                   [](const Item &item) { return item.object != nullptr; });
    out.array = all_objects ? struct_array_of(list.items, at, doc) : cells_of(list);
    break;
  }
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
  case Node::Kind::Object: return {struct_of(std::move(node.object)), {}};
  case Node::Kind::List: return map_list(*node.list, node.pos, doc);
  }
  return {};
}

// The packed elements of a list as separate items.
void unpack(ListValue &list) {
  if (list.mode == ListValue::Mode::Items) return;
  std::vector<Item> items;
  items.reserve(list.size() + 1);
  switch (list.mode) {
  case ListValue::Mode::Numbers:
    for (double x : list.numbers) items.push_back({make_scalar(x), nullptr});
    break;
  case ListValue::Mode::Logicals:
    for (std::uint8_t b : list.logicals) items.push_back({make_logical(b != 0), nullptr});
    break;
  case ListValue::Mode::Rows:
    for (std::size_t r = 0; r < list.size(); ++r)
      items.push_back({row_of(list.numbers.data() + r * list.row_len, list.row_len), nullptr});
    break;
  default: break;
  }
  list.numbers.clear();
  list.numbers.shrink_to_fit();
  list.wholes.clear();
  list.logicals.clear();
  list.items = std::move(items);
  list.mode = ListValue::Mode::Items;
}

void append(ListValue &list, Node node, Document &doc) {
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
  case Node::Kind::List: {
    ListValue &row = *node.list;
    if (row.mode == Mode::Numbers &&
        (list.mode == Mode::Empty || (list.mode == Mode::Rows && list.row_len == row.size()))) {
      list.mode = Mode::Rows;
      list.row_len = row.size();
      for (Whole w : row.wholes) {
        w.index += list.numbers.size();
        list.wholes.push_back(w);
      }
      list.numbers.insert(list.numbers.end(), row.numbers.begin(), row.numbers.end());
      return;
    }
    break;
  }
  default: break;
  }
  unpack(list);
  if (node.kind == Node::Kind::Object) {
    list.items.push_back({nullptr, std::move(node.object)});
  } else {
    list.items.push_back({map_node(node, doc).array, nullptr});
  }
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

class Builder {
public:
  Builder(std::string_view text, std::string_view source, const TextStream &in)
      : text_(text), doc_(text, source), in_(in) {}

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
    Node n;
    n.pos = in_.Tell() - 4;
    n.array = make_double(0, 0);
    place(std::move(n));
    return true;
  }

  bool Bool(bool b) {
    Node n;
    n.kind = Node::Kind::Logical;
    n.pos = in_.Tell() - (b ? 4 : 5);
    n.logical = b;
    place(std::move(n));
    return true;
  }

  bool RawNumber(const char *s, rapidjson::SizeType length, bool) {
    std::string_view t(s, length);
    Node n;
    n.kind = Node::Kind::Number;
    n.pos = in_.Tell() - length;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n.number);
    if (ec == std::errc::result_out_of_range) {
      if (!is_tiny(t)) fail(n.pos, "number too large for a double");
      n.number = t.front() == '-' ? -0.0 : 0.0;
    } else if (ec != std::errc() || end != t.data() + t.size()) {
      fail(n.pos, "bad number"); // the reader has checked the syntax
    }
    if (std::fabs(n.number) >= 0x1p53 && t.find_first_of(".eE") == std::string_view::npos)
      n.whole = whole_of(t);
    place(std::move(n));
    return true;
  }

  bool String(const char *s, rapidjson::SizeType length, bool) {
    check_surrogates(std::string_view(s, length));
    Node n;
    n.pos = in_.Tell();
    n.pos_is_string_end = true;
    n.array = make_string(std::string_view(s, length));
    place(std::move(n));
    return true;
  }

  bool StartObject() { return open(true); }
  bool StartArray() { return open(false); }

  bool Key(const char *s, rapidjson::SizeType length, bool) {
    std::string_view key(s, length);
    check_surrogates(key);
    Frame &f = frames_.back();
    if (repeated(f, key)) fail(string_start(in_.Tell()), "repeated key " + quoted(key));
    f.members.push_back({std::string(key), in_.Tell(), Node{}});
    return true;
  }

  bool EndObject(rapidjson::SizeType) {
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    auto cls = std::find_if(f.members.begin(), f.members.end(),
                            [](const Member &m) { return m.key == "$class"; });
    if (cls != f.members.end()) {
      place(class_value(f, *cls));
      return true;
    }
    Node n;
    n.kind = Node::Kind::Object;
    n.pos = f.pos;
    n.object = std::make_unique<ObjectValue>();
    n.object->keys.reserve(f.members.size());
    n.object->values.reserve(f.members.size());
    for (Member &m : f.members) {
      n.object->keys.push_back(std::move(m.key));
      n.object->values.push_back(map_node(m.value, doc_).array);
    }
    place(std::move(n));
    return true;
  }

  bool EndArray(rapidjson::SizeType) {
    Node n;
    n.kind = Node::Kind::List;
    n.pos = frames_.back().pos;
    n.list = std::make_unique<ListValue>(std::move(frames_.back().list));
    frames_.pop_back();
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
  const TextStream &in_;
  std::vector<Frame> frames_;
  Node root_;

  bool open(bool is_object) {
    // The reader calls before it takes the bracket: Tell() is the bracket.
    if (frames_.size() >= kMaxDepth)
      fail(in_.Tell(), "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    Frame &f = frames_.emplace_back();
    f.is_object = is_object;
    f.pos = in_.Tell();
    return true;
  }

  void place(Node node) {
    if (frames_.empty()) {
      root_ = std::move(node);
    } else if (frames_.back().is_object) {
      frames_.back().members.back().value = std::move(node);
    } else {
      append(frames_.back().list, std::move(node), doc_);
    }
  }

  static bool repeated(Frame &f, std::string_view key) {
    if (f.members.size() < kLinearKeys)
      return std::any_of(f.members.begin(), f.members.end(),
                         [&](const Member &m) { return m.key == key; });
    if (f.key_index.empty())
      for (const Member &m : f.members) f.key_index.insert(m.key);
    return !f.key_index.insert(std::string(key)).second;
  }

  // The reader lets a \uDC00-\uDFFF escape without a high surrogate before it through,
  // as bytes ED B0..BF that are not UTF-8. Find it in the source to report it.
  void check_surrogates(std::string_view decoded) const {
    bool bad = false;
    for (std::size_t i = 0; i + 1 < decoded.size() && !bad; ++i)
      bad = static_cast<unsigned char>(decoded[i]) == 0xED &&
            static_cast<unsigned char>(decoded[i + 1]) >= 0xA0;
    if (!bad) return;
    std::size_t end = in_.Tell();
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
      if (m.key == "value") {
        value = &m;
      } else if (m.key != "$class") {
        fail(string_start(m.key_end), "unexpected key " + quoted(m.key) +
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

ArrayPtr parse_json(std::string_view text, std::string_view source) {
  // A UTF-8 byte order mark is skipped (columns still count its bytes).
  std::size_t start = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  TextStream in(text, start);
  Builder builder(text, source, in);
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

} // namespace vorlan

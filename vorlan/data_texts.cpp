/*
 * Converts texts between the form the page shows and the form the data holds, keeping track of
 * which bytes came from the data. Decoding turns each escape into one marked character, the append
 * functions carry the marks into new texts, and showing escapes just the marked ranges again. A
 * global count of living guards decides whether the functions that read and return host arrays
 * convert at all. Two static lists tie these functions to the running plug-in call.
 */
#include "vorlan/data_texts.h"

#include <algorithm>
#include <array>

namespace vorlan {

namespace {

// A count, not a flag, so that the end of an inner EscapedData leaves an outer one in force.
constinit int gEscapedData = 0;

// The escapes that append_shown writes, and their characters.
struct Escape {
  std::string_view text;
  char c;
};
// Must agree with the switch in append_shown and with changes_in_page. No entry is a prefix of
// another, so their order does not matter.
constexpr std::array<Escape, 7> ESCAPES{{{"&amp;", '&'},
                                         {"&lt;", '<'},
                                         {"&gt;", '>'},
                                         {"&quot;", '"'},
                                         {"&#39;", '\''},
                                         {"&#61;", '='},
                                         {NUL_STAND_IN, '\0'}}};

} // namespace

void append_shown(std::string &out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&#39;"; break;
    // A parser reads "&#61;" as "=" in text and in attribute values, but never as the
    // sign that gives an attribute its value: a data text that lands in a tag (an
    // alignment from the data, written unquoted) adds at most a name.
    case '=': out += "&#61;"; break;
    case '\0': out += NUL_STAND_IN; break;
    default: out += c;
    }
  }
}

bool changes_when_shown(std::string_view text) {
  return std::any_of(text.begin(), text.end(), changes_in_page);
}

// One pass, so nothing is decoded twice: "&amp;lt;" becomes "&lt;" with only the "&" marked.
// "R&amp;D" becomes "R&D" with data {[1, 2)}.
MarkedText decode_shown(std::string_view shown) {
  MarkedText t;
  t.text.reserve(shown.size());
  std::size_t plain = 0; // start of the text not yet appended
  // The search set needs the first byte of every entry in ESCAPES; an escape starting otherwise
  // would be passed over.
  for (std::size_t i = shown.find_first_of("&\xE2"); i != std::string_view::npos;
       i = shown.find_first_of("&\xE2", i)) {
    const std::string_view rest = shown.substr(i);
    const auto escape = std::find_if(ESCAPES.begin(), ESCAPES.end(),
                                     [rest](const Escape &e) { return rest.starts_with(e.text); });
    if (escape == ESCAPES.end()) {
      // A lone "&" or another character starting with this byte stays in the pending plain text.
      ++i;
      continue;
    }
    t.append(shown.substr(plain, i - plain), false);
    t.append(std::string_view(&escape->c, 1), true);
    i += escape->text.size();
    plain = i;
  }
  t.append(shown.substr(plain), false);
  return t;
}

void MarkedText::append(std::string_view s, bool from_data) {
  if (s.empty()) return;
  const std::size_t begin = text.size();
  text += s;
  if (!from_data) return;
  // Touching pieces merge, so "&lt;&gt;" gives the single range [0, 2).
  if (!data.empty() && data.back().second == begin) data.back().second = text.size();
  else data.emplace_back(begin, text.size());
}

void MarkedText::append(const MarkedText &t, std::size_t from, std::size_t count) {
  from = std::min(from, t.text.size());
  // Compared by subtraction because from + count would overflow for the default count.
  const std::size_t end = count >= t.text.size() - from ? t.text.size() : from + count;
  std::size_t at = from;
  for (const auto &[b, e] : t.data) {
    // Clips the piece to the requested bytes; one wholly outside gives lo >= hi.
    const std::size_t lo = std::max(b, at), hi = std::min(e, end);
    if (lo >= hi) continue;
    append(std::string_view(t.text).substr(at, lo - at), false);
    append(std::string_view(t.text).substr(lo, hi - lo), true);
    at = hi;
  }
  if (at < end) append(std::string_view(t.text).substr(at, end - at), false);
}

std::string MarkedText::shown() const {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t at = 0;
  for (const auto &[b, e] : data) {
    // Relies on ordered, disjoint ranges: otherwise b - at would wrap around.
    out.append(text, at, b - at);
    append_shown(out, std::string_view(text).substr(b, e - b));
    at = e;
  }
  out.append(text, at);
  return out;
}

bool MarkedText::changes_when_shown() const {
  return std::any_of(data.begin(), data.end(), [this](const auto &piece) {
    return vorlan::changes_when_shown(std::string_view(text).substr(piece.first, piece.second - piece.first));
  });
}

EscapedData::EscapedData() noexcept { ++gEscapedData; }
EscapedData::~EscapedData() { --gEscapedData; }
bool EscapedData::active() noexcept { return gEscapedData > 0; }

MarkedText held_text(const vxArray *a) {
  // Looked up first, by address: these arrays are already decoded, and decoding again would turn a
  // literal "&lt;" into "<".
  for (const detail::LentText &lent : detail::lent_texts())
    if (lent.array == a) return lent.text;
  if (gEscapedData > 0 && class_of(a) == ClassId::Char)
    return decode_shown(std::string_view(static_cast<const char *>(data(a)), numel(a)));
  MarkedText plain;
  plain.text = text(a);
  return plain;
}

ArrayPtr shown_text(const MarkedText &t) {
  if (gEscapedData == 0 || !t.changes_when_shown()) return make_string(t.text);
  ArrayPtr a = make_string(t.shown());
  // Lets HeldTexts::show skip this array, which it would otherwise escape a second time. The
  // pointer is not owned.
  detail::shown_outputs().push_back(a.get());
  return a;
}

namespace detail {

std::vector<LentText> &lent_texts() {
  static std::vector<LentText> lent;
  return lent;
}

std::vector<const vxArray *> &shown_outputs() {
  static std::vector<const vxArray *> outputs;
  return outputs;
}

} // namespace detail

} // namespace vorlan

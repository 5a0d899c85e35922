// The data's texts as the page shows them and as the data holds them.
//
// The command writes the data's texts into the page HTML-escaped, so that data never
// becomes markup: it hands the plug-in escaped copies ("R&D" becomes "R&amp;D"). The
// plug-in passes a text on to a host function as a new array made from its copy, so a
// host function alone would compute on the escaped text: "R&amp;D" has 7 characters and
// is not 'R&D'. While an EscapedData lives, a host function reads each text with the
// escapes decoded (held_text): "R&amp;D" is "R&D", and its "&" is marked as one that the
// page must show escaped. The text it returns has exactly the marked characters escaped
// again (shown_text), its own text as it stands: sprintf('<b>%s</b>') on "vector<int>"
// gives "<b>vector&lt;int&gt;</b>", and a function of that result reads it in turn.
//
// Decoding is the inverse of the escaping: a text decoded and shown again is the text
// it was, template texts included. A template text that writes one of the escapes
// itself ('$a &lt; b') is read as the character it stands for, which is what it shows.
#ifndef VORLAN_DATA_TEXTS_H
#define VORLAN_DATA_TEXTS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorlan/array.h"

namespace vorlan {

/// A text and which of its pieces came from the data.
struct MarkedText {
  std::string text;
  /// [begin, end) byte ranges of `text` that came from the data, in order, disjoint.
  std::vector<std::pair<std::size_t, std::size_t>> data;

  /// Appends `s`, from the data or not.
  void append(std::string_view s, bool from_data);
  /// Appends bytes [from, from + count) of `t` with their marks.
  void append(const MarkedText &t, std::size_t from = 0, std::size_t count = std::string::npos);
  /// `text` with its data pieces in their page form (append_shown); the rest as it is.
  std::string shown() const;
  /// Whether the page form differs from `text`.
  bool changes_when_shown() const;
};

/// The stand-in for a NUL character in a data text: U+2400 SYMBOL FOR NULL. The plug-in
/// takes texts as C strings, so a NUL would end the text there.
inline constexpr std::string_view NUL_STAND_IN = "\xE2\x90\x80";

/// Whether `c` is a character that the page form of a data text changes.
inline bool changes_in_page(char c) {
  return c == '&' || c == '<' || c == '>' || c == '"' || c == '\'' || c == '=' || c == '\0';
}

/// Appends a data text in its page form: & < > " ' = as &amp; &lt; &gt; &quot; &#39;
/// &#61; and NUL as NUL_STAND_IN. Safe in HTML text and in quoted attribute values; in
/// a tag, unquoted, the text can give no attribute a value.
void append_shown(std::string &out, std::string_view text);
/// Whether the page form of `text` differs from it.
bool changes_when_shown(std::string_view text);
/// Whether `shown` may hold one of the escapes that append_shown writes: each begins
/// with '&' or the first byte of NUL_STAND_IN.
inline bool may_hold_escapes(std::string_view shown) {
  return shown.find_first_of("&\xE2") != std::string_view::npos;
}
/// The page form decoded: each of the escapes that append_shown writes becomes its
/// character, marked as the data's; everything else stays as it is, unmarked.
MarkedText decode_shown(std::string_view shown);

/// The data's texts reach the plug-in escaped while one of these lives: host functions
/// then read texts decoded and return them shown. Nests; not thread-safe (a plug-in
/// call is single-threaded).
class EscapedData {
public:
  EscapedData() noexcept;
  ~EscapedData();
  EscapedData(const EscapedData &) = delete;
  EscapedData &operator=(const EscapedData &) = delete;

  /// Whether one lives.
  static bool active() noexcept;
};

/// For host functions: the text of char array `a` as the data holds it, with the pieces
/// that came from the data marked (decoded while an EscapedData lives); the array's own
/// text, unmarked, otherwise.
MarkedText held_text(const vxArray *a);

/// For host functions: the array to return for a text result: while an EscapedData
/// lives, its marked pieces in their page form; the text as it is otherwise.
ArrayPtr shown_text(const MarkedText &t);

namespace detail {

/// Inside the host: while a plug-in's host function call runs, the inputs it was given
/// decoded in place of the plug-in's texts, and the texts they hold.
struct LentText {
  const vxArray *array;
  MarkedText text;
};
std::vector<LentText> &lent_texts();
/// Outputs made by shown_text during the running host function call.
std::vector<const vxArray *> &shown_outputs();

} // namespace detail

} // namespace vorlan

#endif

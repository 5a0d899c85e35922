// The data's texts as the page shows them and as the data holds them.
//
// The command writes the data's texts into the page HTML-escaped, so that data never
// becomes markup: it hands the plug-in escaped copies ("R&D" becomes "R&amp;D"). The
// plug-in passes a text on to a host function as a new array made from its copy, so a
// host function alone would compute on the escaped text: "R&amp;D" has 7 characters and
// is not 'R&D'. While a DataTexts is installed, the host looks up each text that the
// plug-in hands to a host function; the function computes on the text as the data holds
// it, and the text it returns has the pieces that came from the data escaped again.
// Those results are kept here too, so that a function of a function's result sees
// through them in turn.
//
// The lookup goes by content: a template text that happens to spell the escaped form of
// a data text ("R&amp;D" beside the data's "R&D") is taken for that data text. What it
// writes into the page is the same either way.
#ifndef VORLAN_DATA_TEXTS_H
#define VORLAN_DATA_TEXTS_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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
  /// `text` with its data pieces in their page form (shown_form); the rest as it is.
  std::string shown() const;
  /// Whether the page form differs from `text`.
  bool changes_when_shown() const;
};

/// The standing-in for a NUL character in a data text: U+2400 SYMBOL FOR NULL. The
/// plug-in takes texts as C strings, so a NUL would end the text there.
inline constexpr std::string_view NUL_STAND_IN = "\xE2\x90\x80";

/// Whether `c` is a character that the page form of a data text changes.
inline bool changes_in_page(char c) {
  return c == '&' || c == '<' || c == '>' || c == '"' || c == '\'' || c == '\0';
}

/// Appends a data text in its page form: & < > " ' as &amp; &lt; &gt; &quot; &#39;
/// (safe in HTML text and in quoted attribute values) and NUL as NUL_STAND_IN.
void append_shown(std::string &out, std::string_view text);
/// Whether the page form of `text` differs from it.
bool changes_when_shown(std::string_view text);

/// The table of escaped data texts for the plug-in calls made while it is installed
/// (the last one installed). Not thread-safe: a plug-in call is single-threaded.
class DataTexts {
public:
  /// Installs the table, in place of the one installed before, if any.
  DataTexts();
  /// Uninstalls it, putting back the one before.
  ~DataTexts();
  DataTexts(const DataTexts &) = delete;
  DataTexts &operator=(const DataTexts &) = delete;

  /// The installed table, or null.
  static DataTexts *current() noexcept;

  /// Records that the page shows `text` (a text of the data, wholly) as `shown`.
  void add(std::string shown, std::string text);
  /// Records that the page shows `text` as `shown`.
  void add(std::string shown, MarkedText text);
  /// The text that the page form `shown` stands for, or null when it is none recorded.
  const MarkedText *find(std::string_view shown) const;
  std::size_t size() const { return texts_.size(); }

private:
  DataTexts *previous_;
  std::unordered_map<std::string_view, std::unique_ptr<std::pair<std::string, MarkedText>>> texts_;
};

/// For host functions: the text of char array `a` as the data holds it, with the pieces
/// that came from the data marked. Without an installed table, or for a text not in it,
/// the array's own text, unmarked.
MarkedText held_text(const vxArray *a);

/// For host functions: the array to return for a text result, in its page form while a
/// table is installed (the data pieces escaped, the result recorded); the text as it is
/// otherwise.
ArrayPtr shown_text(const MarkedText &t);

namespace detail {

/// Inside the host: while a plug-in's host function call runs, the inputs it was given
/// in place of escaped texts, and the texts they hold.
struct LentText {
  const vxArray *array;
  const MarkedText *text;
};
std::vector<LentText> &lent_texts();
/// Outputs made by shown_text during the running host function call.
std::vector<const vxArray *> &shown_outputs();

} // namespace detail

} // namespace vorlan

#endif

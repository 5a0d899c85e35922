// Reading the command's inputs (data, template, options) as host arrays.
#ifndef HT_TOOLS_INPUTS_H
#define HT_TOOLS_INPUTS_H

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <new>
#include <vector>

#include "files.h"
#include "vorlan/array.h"
#include "vorlan/notation.h"

namespace ht_cli {

/// How an input is written. Auto: JSON for a file name ending in ".json", an lcov
/// tracefile (readers/lcov.h) for one ending in ".info", JUnit XML test results
/// (readers/junit.h) for one ending in ".xml", the value notation for any other file and
/// for standard input.
enum class InputFormat { Auto, Notation, Json, Lcov, Junit };

/// Reads "notation", "json", "lcov", "junit" or "" (Auto), as the --*-format options
/// take them.
InputFormat input_format(const std::string &name);

/// The name an input goes by in messages: the file name, "<stdin>" for "-".
std::string input_name(const std::string &path);

/// What reading an input showed beside its value.
struct InputFacts {
  /// Read as JSON from a text without `&` `<` `>` `'` `=` or a backslash: none of its texts
  /// holds a character that HTML escaping changes (a `"` inside a JSON string is always
  /// written `\"`, a character from a `\u` escape needs a backslash too).
  bool plain_json_texts = false;
};

/// Reads and parses one input ("-": standard input) of at most `max_bytes`. Throws
/// CommandError with "FILE: reason" for a file that cannot be read (or is larger, or
/// needs more memory than there is) and "FILE:LINE:COL: message" for one that cannot be
/// parsed. With the format left to the name, standard input is read as a tracefile when
/// it begins as the tracefile reader takes one (after blank lines, a record KEY: with an
/// upper-case KEY, or end_of_record), else in the value notation, or as JSON when only
/// JSON can read it; the error of one that neither can
/// read names `format_option` (such as "--data-format"), when given, as the way to say
/// it is JSON. `facts`, when given, receives what the reading showed beside the value;
/// `positions`, where the arrays of a value in the notation or JSON begin (left empty for
/// a tracefile or test results).
vorlan::ArrayPtr read_value(const std::string &path, InputFormat format,
                            std::size_t max_bytes = DEFAULT_MAX_INPUT, std::string_view format_option = {},
                            InputFacts *facts = nullptr, vorlan::SourcePositions *positions = nullptr);

/// Reads the inputs ("-": standard input), each of at most `max_bytes`, into `reader` in
/// order (`reader.read(text, name)`), as several tracefiles or result files merge.
/// Throws CommandError "FILE:LINE:COL: ..." for one that cannot be parsed and "FILE: not
/// enough memory to read it".
template <typename Reader>
void read_into(Reader &reader, const std::vector<std::string> &paths, std::size_t max_bytes) {
  for (const std::string &path : paths) {
    const std::string name = input_name(path);
    try {
      reader.read(read_input(path, max_bytes), name);
    } catch (const vorlan::NotationError &e) {
      throw CommandError(e.what());
    } catch (const std::bad_alloc &) {
      throw CommandError(name + ": not enough memory to read it");
    }
  }
}

/// Appends the text to `out` with `&` `<` `>` `"` `'` `=` written as `&amp;` `&lt;`
/// `&gt;` `&quot;` `&#39;` `&#61;`: safe in HTML text and in quoted attribute values.
void append_html_escaped(std::string &out, std::string_view text);

/// What prepare_data_texts found.
struct DataTextFacts {
  /// Texts that hold a NUL character, and the place of the first, such as "data(2).log".
  std::size_t nul_texts = 0;
  std::string first_nul_place;
};

/// Makes the texts of a data value, wherever they are, what the page is to show: with
/// `escape`, HTML-escaped: `&` `<` `>` `"` `'` `=` become `&amp;` `&lt;` `&gt;` `&quot;`
/// `&#39;` `&#61;` (no text can then give an attribute a value, wherever it lands), a
/// text of several rows that holds any of them one row of its characters in element
/// order (the order in which the plug-in writes them), field names, numbers and
/// logicals as they are (host functions read the texts decoded
/// while a vorlan::EscapedData lives); always, each NUL character written as U+2400 (the
/// plug-in takes texts as C strings, which a NUL would end). The texts of the fields
/// named in `markup`, wherever they are, are left as they stand: HTML that the command
/// made itself, its texts escaped as it was made (the file pages' highlighted source).
DataTextFacts prepare_data_texts(vorlan::ArrayPtr &value, bool escape, std::span<const std::string_view> markup = {});

} // namespace ht_cli

#endif

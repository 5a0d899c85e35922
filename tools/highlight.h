// Source lines as HTML for the coverage site's file pages: escaped, and C and C++ tokens
// marked by a few plain elements that the stylesheet colours.
#ifndef HT_TOOLS_HIGHLIGHT_H
#define HT_TOOLS_HIGHLIGHT_H

#include <string>
#include <string_view>

namespace ht_cli {

/// Whether a source path names C or C++ by its extension, in any case: .c .h .cc .cp .cpp
/// .cxx .c++ .hh .hpp .hxx .h++ .ipp .tpp .txx .tcc .inl .icc .cu .cuh .cppm .ixx .ccm .cxxm
/// .c++m (.C and .H among them). Only the last component of the path counts, and a name
/// that is nothing but the extension (".c") is not a source.
bool is_c_family(std::string_view path);

/// What a line leaves open for the next. Start each file with a default-constructed
/// state and pass it, line after line, to append_highlighted_c.
struct HighlightState {
  enum class Open : unsigned char {
    nothing,
    block_comment, // /* without its */
    line_comment,  // a // comment whose line ends with a backslash
    string,        // a string or character literal whose line ends with a backslash
    raw_string,    // R"delim( without its )delim"
  };
  Open open = Open::nothing;
  char quote = 0;              // of a continued string: '"' or '\''
  bool escape_pending = false; // the continued string's last backslash escapes the next line's first byte
  bool directive = false;      // the line was a preprocessor directive that goes on
  unsigned char delimiter_length = 0; // of a raw string, at most 16
  char delimiter[16] = {};

  friend bool operator==(const HighlightState &, const HighlightState &) = default;
};

/// Appends one source line (without its newline) to `out` as HTML for the inside of a
/// <pre>: '&', '<' and '>' as &amp; &lt; &gt;, each NUL byte as U+2400, and tokens
/// wrapped: keywords of C17, C23 and C++23 (true, false and nullptr among them) in <b>,
/// comments in <i>, string and character literals (with their prefixes) and the header
/// name of #include, #include_next, #import and #embed in <em>, and a preprocessor
/// directive's '#' and name in <u>. Every element opened is closed within the line: a
/// comment or string that goes on is opened again on the next. `state` says what the
/// previous line left open and is updated for the next. Time is linear in the line's length.
void append_highlighted_c(std::string &out, std::string_view line, HighlightState &state);

/// Appends a line with the same escaping as append_highlighted_c and no elements, for
/// other languages and for pages without highlighting.
void append_source_html(std::string &out, std::string_view line);

} // namespace ht_cli

#endif

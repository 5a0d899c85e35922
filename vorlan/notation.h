// The value notation: templates, data and options written as text, such as
// {'ForEach', '#items', '#label', '\n'}.
#ifndef VORLAN_NOTATION_H
#define VORLAN_NOTATION_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "vorlan/array.h"
#include "vorlan/positions.h"

namespace vorlan {

/// Bad notation. what() reads "SOURCE:LINE:COL: MESSAGE".
class NotationError : public std::runtime_error {
public:
  NotationError(std::string source, std::size_t line, std::size_t column,
                std::string message);
  const std::string &source() const { return source_; }
  std::size_t line() const { return line_; }
  std::size_t column() const { return column_; }
  const std::string &message() const { return message_; }

private:
  std::string source_;
  std::size_t line_;
  std::size_t column_;
  std::string message_;
};

/// Parses one value. `source` names the text in error messages (a file name).
/// Throws NotationError.
ArrayPtr parse_notation(std::string_view text, std::string_view source = "<input>");
/// The same; with `positions` (not null), also notes there where each array of the value
/// begins (emptied when the text cannot be parsed).
ArrayPtr parse_notation(std::string_view text, std::string_view source, SourcePositions *positions);

/// Writes an array back as notation that parses to an equal array.
std::string to_notation(const vxArray *a);

} // namespace vorlan

#endif

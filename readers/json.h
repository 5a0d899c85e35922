// JSON data: a JSON document read as a host array.
#ifndef READERS_JSON_H
#define READERS_JSON_H

#include <string>
#include <string_view>

#include "vorlan/array.h"
#include "vorlan/notation.h"

namespace vorlan {

/// Reads one JSON document as a host array:
/// - an object is a 1x1 structure, its keys the fields in document order (a repeated
///   key is an error);
/// - an array of objects is a 1xN structure array whose fields are the union of the
///   objects' keys in first-seen order ([] where an object lacks one);
/// - an array of numbers is a 1xN double, of true/false a 1xN logical, of equal-length
///   arrays of numbers a matrix (one inner array per row); [] is the 0x0 double; any
///   other array is a 1xN cell array;
/// - a string is a 1xN char, a number a 1x1 double, true/false a 1x1 logical, null [];
/// - {"$class": C, "value": V} converts V to class C (int8 ... uint64, single, logical,
///   sparse, cell).
/// Throws NotationError naming `source`, the line and the column, for input that is not
/// valid JSON (UTF-8 checked, nesting bounded) or cannot be mapped.
ArrayPtr parse_json(std::string_view text, std::string_view source = "<input>");
/// The same; with `positions` (not null), also notes there where each array of the value
/// begins (its first byte: the bracket, the quote, the number; emptied when the text
/// cannot be read).
ArrayPtr parse_json(std::string_view text, std::string_view source, SourcePositions *positions);

/// parse_json of a text held in a std::string, read up to the NUL byte that ends the
/// string: the same value or error, without checking bounds byte by byte.
ArrayPtr parse_json_string(const std::string &text, std::string_view source = "<input>");
ArrayPtr parse_json_string(const std::string &text, std::string_view source, SourcePositions *positions);

} // namespace vorlan

#endif

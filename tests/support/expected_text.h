// Pieces of the plug-in's expected HTML and console reports, as string literals for the
// rows of end-to-end tables.
#ifndef HT_TESTS_SUPPORT_EXPECTED_TEXT_H
#define HT_TESTS_SUPPORT_EXPECTED_TEXT_H

#define TABLE_START "<table >\n"
#define TABLE_END " </tr> \n</table>\n"
#define ROW " <tr> "
#define ROW_END " </tr>\n"
#define RED_ROW " <tr bgcolor=#FFD0D0> "
#define CELL(text) " <td > " text " </td>"
// A whole table around its rows.
#define TABLE(rows) TABLE_START rows TABLE_END

// The console report of a template error.
#define TEMPLATE_ERROR(message, path, context)                                             \
  "ERROR: " message "\n\nOccured while interpreting the format element:\n    FORMAT" path  \
  "\n\nIn the data context: \n    " context "\n\nVORLAN v-file stack trace:\n"
// A template error outside any loop.
#define TOP_LEVEL_ERROR(message, path) TEMPLATE_ERROR(message, path, "data.")
#define UNINTERPRETABLE(tag) "\nThe tag '" tag "' could not be interpreted.  Possible missing $\n"
#define MISSING_FIELD(name, tag)                                                           \
  "Could not find field '" name "' \nreferenced by the tag '" tag "'\n\n"
// The console report of a failed check in a unit of the plug-in (file relative to the
// project root), with any line number.
#define ASSERTION(file, expression)                                                        \
  "failed assertion in " file " at line {LINE}:\n\t" expression                           \
  "\nVORLAN v-file stack trace:\nAssertion: " expression "\n"

#endif

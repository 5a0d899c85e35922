// Evaluating template elements, and the template error report.
#ifndef HT_HTML_TABLE_ELEMENT_H
#define HT_HTML_TABLE_ELEMENT_H

#include <cstdint>

#include "host/vx.h"
#include "html_fcns/template_rules.h" // FMT_PATH_SIZE
#include "html_table/values.h"

/// The element path: [0] the top-level cell, [j] the cell of the construct at depth j.
extern std::int32_t fmtPath[FMT_PATH_SIZE];
extern std::int32_t fmtDepth;

/// Evaluates one element of the template (which keeps it). Returns a new value the
/// caller releases, or none (the row break, a function without a value). Does not
/// return when the element is in error.
DataValue *evaluate_element(const vxArray *element);

/// Prints the template error report (message, element path, data context, the host's
/// script stack) and takes the error exit. The message is taken literally.
[[noreturn]] void format_error(const char *message);
/// format_error with a message formatted into 2048 characters (longer ones are cut).
[[noreturn]] void format_errorf(const char *format, ...) __attribute__((format(printf, 1, 2)));

/// Adds a level to the element path, at cell 0, for a construct being entered. Does not
/// return when the path is full.
void push_element_level();
/// Removes the innermost level.
void pop_element_level();

/// The data-context text of an error report ("data.items(1)."), built into text.
void data_context_text(StringBuffer *text);

#endif

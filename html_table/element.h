// Evaluating template elements, and the template error report.
#ifndef HT_HTML_TABLE_ELEMENT_H
#define HT_HTML_TABLE_ELEMENT_H

#include <cstdint>

#include "host/vx.h"
#include "html_fcns/html_fcns.h"      // ReportFunction
#include "html_fcns/template_rules.h" // FMT_PATH_SIZE
#include "html_table/values.h"

/// The element path: [0] the top-level cell, [j] the cell of the construct at depth j.
extern std::int32_t fmtPath[FMT_PATH_SIZE];
extern std::int32_t fmtDepth;

/// Evaluates one element of the template (which keeps it). Returns a new value the
/// caller releases, or none (the row break, a function without a value). Does not
/// return when the element is in error.
DataValue *evaluate_element(const vxArray *element);

/// Room for the text of a prepared text element, its terminator included.
constexpr std::size_t PREPARED_TEXT_SIZE = 48;

/// A text element of the template read once, for a loop that evaluates it again and
/// again: a call never changes its template.
struct PreparedText {
  ReportFunction function; // the report function a '&' text names
  // A '#' text: the first text of the loop's body that is the same, and in that one the
  // array it names and the step of the loops (gForEachSteps) it was resolved at: within
  // one iteration the data context is the same for every cell of the body.
  PreparedText *same;
  const vxArray *field;
  std::uint64_t resolvedAt; // 0: never
  // A field that is a real (a number or a logical, one element): its value, read at the
  // step numberAt (0: never); each use makes a value of its own from it.
  double number;
  std::uint64_t numberAt;
  bool fieldTag;            // '#' and one field name: resolve_field_tag
#ifndef NDEBUG
  // The data context the field was resolved in, checked at each use of what is kept:
  // it may not change without a step (see gForEachSteps).
  std::uint64_t context;
#endif
  char text[PREPARED_TEXT_SIZE];
};

/// Reads a text element for evaluate_text when that can evaluate it from its text
/// alone: a '$', '#' or '@' text, a row break, or a '&' text that names a report
/// function, fitting the room. false for any other element, which is left to
/// evaluate_element.
bool prepare_text(const vxArray *element, PreparedText *prepared);

/// evaluate_element of a text element whose text is given: a prepared one, or one
/// just read (function then none: a '&' text is looked up by name).
DataValue *evaluate_text(const char *text, ReportFunction function);

/// evaluate_text of a prepared text; a '#' text resolves its tag once per iteration.
DataValue *evaluate_prepared_text(const PreparedText &prepared);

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

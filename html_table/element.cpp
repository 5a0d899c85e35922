// Evaluating one template element, the element path, and the template error report.
#include "html_table/element.h"

#include <cassert>
#include <cstdarg>
#include <cstring>

#include "host/kz.h"
#include "host/vlx.h"
#include "html_fcns/html_fcns.h"
#include "html_table/constructs.h"
#include "html_table/context.h"
#include "html_table/writer.h"
#include "utils/errors.h"

std::int32_t fmtPath[FMT_PATH_SIZE];
std::int32_t fmtDepth = 0;

namespace {

// Formatted error texts, terminator included; longer ones are cut.
constexpr std::size_t MESSAGE_SIZE = 2048;

void append_index(StringBuffer *text, std::int32_t zero_based) {
  append_int(text, zero_based + 1);
}

// The name of data level e for the report; a level may have none.
const char *level_name(std::int32_t e) {
  if (e < 0 || e >= gDataCtxt.depth || e >= CONTEXT_NAME_COUNT) return "";
  const char *name = gDataCtxt.names[e].string;
  return name != nullptr ? name : "";
}

void element_path_text(StringBuffer *text) {
  strbuf_assign(text, "");
  const std::int32_t depth = fmtDepth < FMT_PATH_SIZE ? fmtDepth : FMT_PATH_SIZE;
  for (std::int32_t j = 0; j < depth; ++j) {
    strbuf_append_literal(text, "{");
    append_index(text, fmtPath[j]);
    strbuf_append_literal(text, "}");
  }
}

} // namespace

void data_context_text(StringBuffer *text) {
  strbuf_assign(text, level_name(0));
  // Levels over the root data itself come first and have no name: "data(5)." (or
  // "data(5)(2)." for one such level inside another); the named levels follow.
  std::int32_t unnamed = 0;
  if (gDataCtxt.rootIndexed) {
    unnamed = idxTop + 1 - (gDataCtxt.depth - 1);
    if (unnamed < 1) unnamed = 1;
    for (std::int32_t e = 0; e < unnamed && e <= idxTop; ++e) {
      strbuf_append_literal(text, "(");
      append_index(text, idxStack[e]);
      strbuf_append_literal(text, ")");
    }
  }
  strbuf_append_literal(text, ".");
  for (std::int32_t e = unnamed; e <= idxTop; ++e) {
    strbuf_append(text, level_name(e - unnamed + 1));
    strbuf_append_literal(text, "(");
    append_index(text, idxStack[e]);
    strbuf_append_literal(text, ").");
  }
}

void format_error(const char *message) {
  ScopedStringBuffer context;
  ScopedStringBuffer path;
  data_context_text(&context.buffer);
  element_path_text(&path.buffer);

  vlxPrintf("ERROR: %s\n", message);
  vlxPrintf("\n");
  vlxPrintf("Occured while interpreting the format element:\n");
  vlxPrintf("    FORMAT%s\n", path.buffer.string);
  vlxPrintf("\n");
  vlxPrintf("In the data context: \n");
  vlxPrintf("    %s\n", context.buffer.string);
  vlxPrintf("\n");
  strbuf_release(&context.buffer);
  strbuf_release(&path.buffer);

  print_host_stack();
  error_exit(0);
}

void format_errorf(const char *format, ...) {
  char message[MESSAGE_SIZE];
  va_list args;
  va_start(args, format);
  kzVsnprintf(message, sizeof message, format, args);
  va_end(args);
  format_error(message);
}

void push_element_level() {
  if (fmtDepth >= FMT_PATH_SIZE) format_errorf("Constructs nested more than %d deep", FMT_PATH_SIZE - 1);
  fmtPath[fmtDepth++] = 0;
}

void pop_element_level() { --fmtDepth; }

namespace {

// A text element: its first character is its tag. Out of line, so that its text buffer
// is not part of the frame that every level of a nested template goes through.
[[gnu::noinline]] DataValue *evaluate_tag(const vxArray *element) {
  HostText tag(element);
  return evaluate_text(tag.get(), nullptr);
}

} // namespace

DataValue *evaluate_text(const char *text, ReportFunction function) {
  switch (text[0]) {
  case '$': {
    ValuePtr value(value_new());
    value_make_string(value.get());
    strbuf_append(&value->strArray[0], text + 1);
    return value.release();
  }
  case '#': return value_from_array(resolve_tag(text));
  case '&': return function != nullptr ? function(0, nullptr) : call_function(text + 1, 0, nullptr);
  case '@': {
    const std::int32_t counter = loop_counter_value(text);
    DataValue *value = value_new();
    value->type = DATA_INT_TYPE;
    value->intValue = counter;
    return value;
  }
  case '\\':
    // Only the second character counts: any text starting with backslash-n breaks the row.
    if (text[1] == 'n') {
      end_row();
      return nullptr;
    }
    format_error("Unrecognized escape sequence");
  default:
    format_errorf("\nThe tag '%s' could not be interpreted.  Possible missing $\n", text);
  }
}

DataValue *evaluate_element(const vxArray *element) {
  if (vxIsCell(element)) return evaluate_construct(element);

  if (!vxIsChar(element)) {
    // Any other single element is read as a real, whatever its class.
    DataValue *value = value_new();
    if (vxGetNumberOfElements(element) == 1) {
      value->type = DATA_DOUBLE_TYPE;
      value->doubleValue = vxGetScalar(element);
    } else {
      value->type = DATA_ARRAY_TYPE;
      value->array = const_cast<vxArray *>(element);
    }
    return value;
  }

  return evaluate_tag(element);
}

bool prepare_text(const vxArray *element, PreparedText *prepared) {
  // A text that does not fit the room is left to evaluate_element; the array's size tells.
  if (!vxIsChar(element) || vxGetNumberOfElements(element) >= PREPARED_TEXT_SIZE) return false;
  vxGetString(element, prepared->text, PREPARED_TEXT_SIZE);
  const char *text = prepared->text;
  prepared->function = nullptr;
  prepared->same = prepared;
  prepared->field = nullptr;
  prepared->resolvedAt = 0;
  prepared->numberAt = 0;
#ifndef NDEBUG
  prepared->context = 0;
#endif
  prepared->fieldTag = text[0] == '#' && text[1] != '\0' && text[1] != '<' &&
                       std::strchr(text + 1, '.') == nullptr;
  switch (text[0]) {
  case '$':
  case '#':
  case '@': return true;
  case '\\': return text[1] == 'n';
  case '&':
    prepared->function = report_function(text + 1);
    return prepared->function != nullptr;
  default: return false;
  }
}

DataValue *evaluate_prepared_text(const PreparedText &prepared) {
  if (prepared.text[0] != '#') return evaluate_text(prepared.text, prepared.function);
  PreparedText &first = *prepared.same;
  // No template, data or options can break this, only a change of the plug-in, so it is
  // the debug build's assert and not a check that the command explains to users.
  assert(first.resolvedAt != gForEachSteps || first.context == data_context_fingerprint());
  if (first.numberAt == gForEachSteps) {
    // What value_from_array makes of the same field again, without asking the host.
    DataValue *value = value_new();
    value->type = DATA_DOUBLE_TYPE;
    value->doubleValue = first.number;
    return value;
  }
  if (first.resolvedAt != gForEachSteps) {
    first.field = prepared.fieldTag ? resolve_field_tag(prepared.text) : resolve_tag(prepared.text);
    first.resolvedAt = gForEachSteps;
#ifndef NDEBUG
    first.context = data_context_fingerprint();
#endif
  }
  DataValue *value = value_from_array(first.field);
  if (value->type == DATA_DOUBLE_TYPE) {
    first.number = value->doubleValue;
    first.numberAt = gForEachSteps;
  }
  return value;
}

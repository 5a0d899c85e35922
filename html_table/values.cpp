// Template values: creation, conversion from host arrays, reading and release.
#include "html_table/values.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "host/kz.h"
#include "html_table/element.h"
#include "utils/errors.h"

namespace {

// Every string of a value starts with this much room.
constexpr std::uint32_t VALUE_STRING_ROOM = 256;

// Appends the text of a char array to a new, empty string of a value. A text shorter than
// the string's room (by the array's size) is read straight into it; a longer one is fetched.
void append_host_text(StringBuffer *target, const vxArray *text_array) {
  // The strict comparison leaves a place for the terminator: 255 characters are read in place, 256
  // are fetched. The test of maxLength ensures that the buffer really has the room the read is
  // told of.
  if (target->length == 0 && target->maxLength == VALUE_STRING_ROOM &&
      vxGetNumberOfElements(text_array) < VALUE_STRING_ROOM) {
    vxGetString(text_array, target->string, VALUE_STRING_ROOM); // what it returns means nothing
    // The length comes from the terminator, not from the array's size, so a text with a zero
    // character inside ends there.
    target->length = static_cast<std::uint32_t>(std::strlen(target->string));
    return;
  }
  // Needs storage already reserved, which value_make_string and value_make_string_array see to.
  // Terminating it gives strbuf_append an empty string to start from.
  if (target->length == 0) target->string[0] = '\0';
  HostText text(text_array);
  strbuf_append(target, text.get());
}

} // namespace

std::int32_t truncate_to_int32(double x) {
  if (std::isnan(x)) return 0;
  // Both ends are settled before the cast, which is undefined for a real outside the range. So 3e9
  // gives 2147483647, where whole_number would wrap it.
  if (x <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (x >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(x);
}

namespace {
DataValue *kept_record();
StringBuffer *kept_string_list();
bool keep(DataValue *value);
} // namespace

DataValue *value_new() {
  DataValue *output = kept_record();
  if (output == nullptr) output = static_cast<DataValue *>(kzCalloc(1, sizeof(DataValue)));
  HT_ASSERT(output != nullptr, "output!=NULL", nullptr);
  return output;
}

void value_make_string(DataValue *input) {
  input->type = DATA_STR_TYPE;
  input->strArray = kept_string_list();
  if (input->strArray == nullptr)
    input->strArray = static_cast<StringBuffer *>(kzCalloc(1, sizeof(StringBuffer)));
  HT_ASSERT(input->strArray != nullptr, "input->strArray != NULL", nullptr);
  input->strCount = 1; // a kept list comes with its room, a new one without
  if (input->strArray[0].string == nullptr) strbuf_reserve(&input->strArray[0], VALUE_STRING_ROOM);
}

void value_make_string_array(DataValue *input, std::int32_t count) {
  input->type = DATA_STR_ARRAY_TYPE;
  std::size_t records = count > 0 ? static_cast<std::size_t>(count) : 0;
  // An allocator may answer a request for nothing with NULL, which is no failure here:
  // an empty list takes one record it never uses.
  input->strArray = static_cast<StringBuffer *>(kzCalloc(records ? records : 1, sizeof(StringBuffer)));
  HT_ASSERT(input->strArray != nullptr, "input->strArray != NULL", nullptr);
  // Set before the buffers are reserved: value_free walks strCount records, and those not yet
  // reached are still zeroed and are skipped.
  input->strCount = static_cast<std::int32_t>(records);
  for (std::size_t i = 0; i < records; ++i) strbuf_reserve(&input->strArray[i], VALUE_STRING_ROOM);
}

void value_free(DataValue *input) {
  if (input == nullptr || keep(input)) return;
  if (input->strArray != nullptr) {
    std::int32_t buffers = input->type == DATA_STR_ARRAY_TYPE ? input->strCount : 1;
    for (std::int32_t i = 0; i < buffers; ++i)
      if (input->strArray[i].string != nullptr) kzFree(input->strArray[i].string);
    kzFree(input->strArray);
  }
  kzFree(input);
}

DataValue *value_from_array(const vxArray *input) {
  // The holder owns the value until release() at the end, so a cell that fails the check below
  // does not leak the strings already read.
  ValuePtr output(value_new());
  DataValue *v = output.get();
  if (vxIsChar(input)) { // before the numeric test: a host may count a char array as numeric
    value_make_string(v);
    append_host_text(&v->strArray[0], input);
  } else if (vxIsCell(input)) {
    std::size_t n = vxGetNumberOfElements(input);
    value_make_string_array(v, static_cast<std::int32_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
      const vxArray *cell = vxGetCell(input, i);
      HT_ASSERT(vxIsChar(cell), "vxIsChar(vxGetCell(input, i))", nullptr);
      append_host_text(&v->strArray[i], cell);
    }
  } else if (vxIsNumeric(input) && vxGetNumberOfElements(input) == 1) {
    v->type = DATA_DOUBLE_TYPE;
    v->doubleValue = vxGetScalar(input);
  } else if (vxIsLogical(input) && vxGetNumberOfElements(input) == 1) {
    v->type = DATA_DOUBLE_TYPE;
    v->doubleValue = vxIsLogicalScalarTrue(input) ? 1.0 : 0.0;
  } else {
    v->type = DATA_ARRAY_TYPE;
    // No copy is made, so the value must not be used after the host array is gone. The cast only
    // fits the field's type, and value_free leaves the array alone.
    v->array = const_cast<vxArray *>(input);
  }
  return output.release();
}

std::int32_t value_to_int(const DataValue *input) {
  HT_ASSERT(input != nullptr, "input != NULL", nullptr);
  if (input->type == DATA_INT_TYPE) return input->intValue;
  if (input->type == DATA_DOUBLE_TYPE) return truncate_to_int32(input->doubleValue);
  format_error("Could not convert a value to integer\n");
}

std::int32_t value_count(const DataValue *input) {
  HT_ASSERT(input != nullptr, "input != NULL", nullptr);
  if (input->type == DATA_INT_TYPE || input->type == DATA_DOUBLE_TYPE) return 1;
  HT_ASSERT(input->type == DATA_ARRAY_TYPE, "false", nullptr);
  std::size_t n = vxGetNumberOfElements(input->array);
  // A count beyond 32 bits is held at 2147483647 rather than wrapping to a negative number.
  return n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())
             ? std::numeric_limits<std::int32_t>::max()
             : static_cast<std::int32_t>(n);
}

double value_at(const DataValue *input, std::int32_t index) {
  HT_ASSERT(input != nullptr, "input != NULL", nullptr);
  switch (input->type) {
  case DATA_INT_TYPE:
    HT_ASSERT(index == 0, "index==0", nullptr);
    return input->intValue;
  case DATA_DOUBLE_TYPE:
    HT_ASSERT(index == 0, "index==0", nullptr);
    // Drops the fraction but stays a real, so 2.7 gives 2, -2.7 gives -2, and 3e9 is not clamped
    // as value_to_int would clamp it.
    return std::trunc(input->doubleValue);
  case DATA_ARRAY_TYPE: {
    const vxArray *a = input->array;
    // The sign is tested first, because the cast would turn -1 into a huge unsigned number.
    bool in_bounds = index >= 0 && static_cast<std::size_t>(index) < vxGetNumberOfElements(a);
    if (!vxIsSparse(a) && vxIsDouble(a)) {
      if (!in_bounds) format_error("Trying to index outside the VORLAN array bounds");
      return vxGetPr(a)[index];
    }
    if (!vxIsSparse(a) && vxIsLogical(a)) {
      if (!in_bounds) format_error("Trying to index outside the VORLAN array bounds");
      return vxGetLogicals(a)[index] ? 1.0 : 0.0;
    }
    format_error("Trying to index a non-double or sparse VORLAN array");
  }
  default: format_error("Trying to index a non-numeric value");
  }
}

void value_to_text(char *buffer, const DataValue *input) {
  std::to_chars_result end{};
  if (input != nullptr && input->type == DATA_INT_TYPE) {
    // to_chars writes no terminator, so one place is held back for the one stored at the end.
    end = std::to_chars(buffer, buffer + VALUE_TEXT_SIZE - 1, input->intValue);
  } else if (input != nullptr && input->type == DATA_DOUBLE_TYPE) {
    // General format with precision 6 matches "%g": 0.5 gives 0.5, and 1234567 gives 1.23457e+06.
    end = std::to_chars(buffer, buffer + VALUE_TEXT_SIZE - 1, input->doubleValue,
                        std::chars_format::general, 6);
  } else {
    format_error("Could not convert value to a string");
  }
  *end.ptr = '\0';
}

// --- Recycling ---------------------------------------------------------------------

namespace {

// What recycling keeps: released records, and the one-string lists of released string
// values whose string has its first room, each on a stack of its own. A table's cells
// make and release their values one after another, so few are kept at a time; past the
// room a released value goes back to the host.
struct ValueRecycler {
  static constexpr std::size_t ROOM = 64;
  bool on = false;
  std::size_t recordCount = 0;
  std::size_t listCount = 0;
  DataValue *records[ROOM];
  StringBuffer *lists[ROOM];
};
ValueRecycler gRecycler;

// A kept record, zeroed; none when nothing is kept.
DataValue *kept_record() {
  if (gRecycler.recordCount == 0) return nullptr;
  DataValue *record = gRecycler.records[--gRecycler.recordCount];
  *record = DataValue{};
  return record;
}

// A kept one-string list, its string empty with its first room; none when nothing is
// kept.
StringBuffer *kept_string_list() {
  if (gRecycler.listCount == 0) return nullptr;
  return gRecycler.lists[--gRecycler.listCount];
}

void release_list(StringBuffer *list) {
  kzFree(list->string);
  kzFree(list);
}

// Releases the strings of a value, as value_free does.
void release_strings(DataValue *value) {
  if (value->strArray == nullptr) return;
  const std::int32_t buffers = value->type == DATA_STR_ARRAY_TYPE ? value->strCount : 1;
  for (std::int32_t i = 0; i < buffers; ++i)
    if (value->strArray[i].string != nullptr) kzFree(value->strArray[i].string);
  kzFree(value->strArray);
  value->strArray = nullptr;
}

// While recycling is on, keeps what it can of a released value (its record, and its
// one-string list when the string never grew) and releases the rest; false when it is
// off, or when there is no room for the record, and value_free releases the value.
bool keep(DataValue *value) {
  if (!gRecycler.on || gRecycler.recordCount == ValueRecycler::ROOM) return false;
  StringBuffer *text = value->strArray;
  if (value->type == DATA_STR_TYPE && text != nullptr && text->string != nullptr &&
      text->maxLength == VALUE_STRING_ROOM && gRecycler.listCount < ValueRecycler::ROOM) {
    text->length = 0;
    text->string[0] = '\0';
    gRecycler.lists[gRecycler.listCount++] = text;
    value->strArray = nullptr;
  }
  release_strings(value);
  gRecycler.records[gRecycler.recordCount++] = value;
  return true;
}

} // namespace

void value_recycling_start() {
  value_recycling_forget();
  gRecycler.on = true;
}

void value_recycling_stop() {
  for (std::size_t i = 0; i < gRecycler.recordCount; ++i) kzFree(gRecycler.records[i]);
  for (std::size_t i = 0; i < gRecycler.listCount; ++i) release_list(gRecycler.lists[i]);
  value_recycling_forget();
}

void value_recycling_forget() {
  gRecycler.on = false;
  gRecycler.recordCount = 0;
  gRecycler.listCount = 0;
}

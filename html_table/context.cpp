// The data context: where `#` tags look for fields, the stacks of enclosing loops, and
// the loop counters that `@` tags read.
#include "html_table/context.h"

#include <cstring>

#include "html_table/element.h"
#include "utils/errors.h"

const vxArray *ctxStack[CTX_STACK_SIZE];
std::int32_t ctxDepth = 0;
std::int32_t idxStack[IDX_STACK_SIZE];
std::int32_t idxTop = -1;
std::int32_t loopCounter[LOOP_STACK_SIZE];
std::int32_t loopTop = -1;
DataContextNames gDataCtxt;

namespace {

constexpr const char *MISSING_FIELD = "Could not find field '%s' \nreferenced by the tag '%s'\n\n";

// Field names of a path are read from at most this many characters.
constexpr std::size_t MAX_PATH_LENGTH = 1023;

void check_loop_room() {
  if (loopTop + 1 >= LOOP_STACK_SIZE)
    format_errorf("Loops nested more than %d deep", LOOP_STACK_SIZE);
}

} // namespace

namespace {

// The rest of resolve_tag for a dotted path (or an over-long name): the path is split
// into its field names, each looked up in the array the one before it names.
__attribute__((noinline)) const vxArray *resolve_path(const char *tag, const char *rest,
                                                      const vxArray *subNode, std::int32_t k) {
  const std::size_t length = strnlen(rest, MAX_PATH_LENGTH);
  char path[MAX_PATH_LENGTH + 1];
  std::memcpy(path, rest, length);
  path[length] = '\0';

  bool named = false;
  for (char *name = path; *name != '\0';) {
    char *end = std::strchr(name, '.');
    char *next = end != nullptr ? end + 1 : name + std::strlen(name);
    if (end != nullptr) *end = '\0';
    if (*name != '\0') {
      named = true;
      HT_ASSERT(vxIsStruct(subNode), "vxIsStruct(subNode)", nullptr);
      std::size_t index = 0;
      // Walk back down through the elements the inner loops are at.
      if (k >= 0 && idxTop >= k) {
        index = static_cast<std::size_t>(idxStack[idxTop - k]);
        --k;
      }
      const vxArray *field = vxGetField(subNode, index, name);
      if (field == nullptr) format_errorf(MISSING_FIELD, name, tag);
      subNode = field;
    }
    name = next;
  }
  // "#", "#<" or "#..": no field is named, and there is no field without a name.
  if (!named) format_errorf(MISSING_FIELD, "", tag);
  return subNode;
}

} // namespace

const vxArray *resolve_tag(const char *tag) {
  std::int32_t k = 0;
  while (tag[1 + k] == '<') ++k;
  if (k > ctxDepth)
    format_errorf("The tag '%s' goes out %d ForEach levels, but only %d enclose it", tag, k,
                  ctxDepth);
  const vxArray *subNode = ctxStack[ctxDepth - k];
  const char *rest = tag + 1 + k;
  if (rest[0] == '.' && rest[1] == '\0') return subNode;

  // A single field name is read in place: the path would hold just this name.
  const char *stop = strchrnul(rest, '.');
  const std::size_t length = static_cast<std::size_t>(stop - rest);
  if (*stop != '\0' || length == 0 || length > MAX_PATH_LENGTH)
    return resolve_path(tag, rest, subNode, k);
  HT_ASSERT(vxIsStruct(subNode), "vxIsStruct(subNode)", nullptr);
  std::size_t index = 0;
  if (idxTop >= k) index = static_cast<std::size_t>(idxStack[idxTop - k]);
  const vxArray *field = vxGetField(subNode, index, rest);
  if (field == nullptr) format_errorf(MISSING_FIELD, rest, tag);
  return field;
}

void foreach_level_enter(const vxArray *subject, const char *target) {
  if (ctxDepth + 1 >= CTX_STACK_SIZE)
    format_errorf("ForEach loops nested more than %d deep", CTX_STACK_SIZE - 1);
  check_loop_room();
  const bool over_root = target[0] != '\0' && target[1] == '.';
  if (!over_root && gDataCtxt.depth >= CONTEXT_NAME_COUNT)
    format_errorf("Named ForEach loops nested more than %d deep", CONTEXT_NAME_COUNT - 1);

  ctxStack[++ctxDepth] = subject;
  loopCounter[++loopTop] = 0;
  idxStack[++idxTop] = 0;
  if (over_root) {
    HT_ASSERT(gDataCtxt.depth == 1, "gDataCtxt.depth==1", nullptr);
    gDataCtxt.rootIndexed = true;
  } else {
    strbuf_assign(&gDataCtxt.names[gDataCtxt.depth], target + 1);
    ++gDataCtxt.depth;
  }
}

std::uint64_t gForEachSteps = 1;

#ifndef NDEBUG
std::uint64_t data_context_fingerprint() {
  // FNV-1a over the levels and the elements they are at: every input of resolve_tag.
  std::uint64_t hash = 14695981039346656037ull;
  auto mix = [&hash](std::uint64_t word) {
    for (int byte = 0; byte < 8; ++byte, word >>= 8) hash = (hash ^ (word & 0xff)) * 1099511628211ull;
  };
  mix(static_cast<std::uint32_t>(ctxDepth));
  for (std::int32_t d = 0; d <= ctxDepth && d < CTX_STACK_SIZE; ++d)
    mix(reinterpret_cast<std::uintptr_t>(ctxStack[d]));
  mix(static_cast<std::uint32_t>(idxTop));
  for (std::int32_t i = 0; i <= idxTop && i < IDX_STACK_SIZE; ++i)
    mix(static_cast<std::uint32_t>(idxStack[i]));
  return hash;
}
#endif

void foreach_level_next() {
  ++idxStack[idxTop];
  ++loopCounter[loopTop];
  ++gForEachSteps;
}

void foreach_level_leave() {
  ctxStack[ctxDepth] = nullptr;
  idxStack[idxTop] = 0;
  loopCounter[loopTop] = 0;
  --idxTop;
  --ctxDepth;
  --loopTop;
  // The popped name keeps its buffer for the next level named at this depth. Levels
  // over the root data are the outermost ones; the flag stays while any is left.
  if (gDataCtxt.depth > 1) --gDataCtxt.depth;
  else if (ctxDepth == 0) gDataCtxt.rootIndexed = false;
}

void loop_level_enter() {
  check_loop_room();
  loopCounter[++loopTop] = 0;
}

void loop_level_next() { ++loopCounter[loopTop]; }

void loop_level_leave() {
  loopCounter[loopTop] = 0;
  --loopTop;
}

std::int32_t loop_counter_value(const char *tag) {
  const char *p = tag + 1;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
  bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  if (*p < '0' || *p > '9') format_errorf("The tag '%s' names no loop", tag);
  // Numbers too large for any loop are kept just beyond the largest, not wrapped.
  std::int32_t n = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    if (n <= LOOP_STACK_SIZE) n = n * 10 + (*p - '0');
  if (negative) n = -n;
  if (n < 1 || n > loopTop + 1)
    format_errorf("The tag '%s' names loop %d, but %d loops enclose it", tag, n, loopTop + 1);
  return loopCounter[loopTop - n + 1] + 1;
}

const vxArray *resolve_field_tag(const char *tag) {
  const vxArray *subNode = ctxStack[ctxDepth];
  const vxArray *field = nullptr;
  if (vxIsStruct(subNode))
    field = vxGetField(subNode, idxTop >= 0 ? static_cast<std::size_t>(idxStack[idxTop]) : 0, tag + 1);
  // A field that is not there is reported by resolve_tag, as for any tag.
  return field != nullptr ? field : resolve_tag(tag);
}

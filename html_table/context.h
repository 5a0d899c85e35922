// The data context: the stacks of enclosing loops, `#` tags and `@` counters.
#ifndef HT_HTML_TABLE_CONTEXT_H
#define HT_HTML_TABLE_CONTEXT_H

#include <cstdint>

#include "host/vx.h"
#include "html_fcns/template_rules.h" // CTX_STACK_SIZE, LOOP_STACK_SIZE, CONTEXT_NAME_COUNT
#include "utils/strutils.h"

constexpr int IDX_STACK_SIZE = 101;

extern const vxArray *ctxStack[CTX_STACK_SIZE];
extern std::int32_t ctxDepth;
extern std::int32_t idxStack[IDX_STACK_SIZE];
extern std::int32_t idxTop;
extern std::int32_t loopCounter[LOOP_STACK_SIZE];
extern std::int32_t loopTop;

/// The names of the data levels, for error reports.
struct DataContextNames {
  StringBuffer names[CONTEXT_NAME_COUNT];
  std::int32_t depth;
  bool rootIndexed;
};
extern DataContextNames gDataCtxt;

/// The array a `#` tag addresses (tag: the whole text, `#` included), owned by the
/// data. Does not return when the tag addresses nothing.
const vxArray *resolve_tag(const char *tag);

/// resolve_tag of a tag that is `#` and one field name (no `<`, no `.`), for callers
/// that have read the tag once for many uses: the name is looked up without taking the
/// tag apart again.
const vxArray *resolve_field_tag(const char *tag);

/// The "ForEach" level protocol. Enter after the subject is resolved; target is the
/// loop's tag. Does not return when the stacks are full or a level over the root data
/// is asked for inside a named level.
void foreach_level_enter(const vxArray *subject, const char *target);
/// After each whole iteration.
void foreach_level_next();
/// After the last iteration (or none): the context from before the enter again.
void foreach_level_leave();

/// The steps of "ForEach" loops to their next element so far in the call, counting from
/// 1 (reset_run_state starts it again). The prepared texts of a loop's body keep what
/// their tag named, and its value, for the count at which they resolved it
/// (evaluate_prepared_text).
///
/// That cache rests on one invariant: the data context a body's tags are resolved in
/// (ctxStack up to ctxDepth, idxStack up to idxTop) never changes without a step. It
/// holds because foreach_level_next is the one thing that moves a live level to another
/// element, and it steps; foreach_level_enter pushes a level that only the inner body
/// sees, and foreach_level_leave restores exactly the context from before the enter, so
/// the enclosing body sees the same one again at the same count. A loop's body is
/// prepared afresh at each entry. Anything new that changes the context must step too.
/// Debug builds check it at every use of a kept field (data_context_fingerprint).
extern std::uint64_t gForEachSteps;

#ifndef NDEBUG
/// Debug builds: a hash of the whole data context, the same while what every tag names
/// is the same; what a kept field is checked against.
std::uint64_t data_context_fingerprint();
#endif

/// The loop level protocol of "ForN". Enter does not return when the stack is full.
void loop_level_enter();
void loop_level_next();
void loop_level_leave();

/// The `@` rule: the 1-based number of the current iteration of the loop that `@N`
/// names (tag: the whole text, `@` included). Does not return when there is no such
/// loop.
std::int32_t loop_counter_value(const char *tag);

#endif

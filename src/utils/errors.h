// Error exits, assertions and host calls made under the host's error trap.
//
// An error exit unwinds to the innermost registered JumpContext by throwing ErrorExit.
// Whoever registers a context catches ErrorExit, handles it when its target is the
// context's own jumpBuffer and rethrows it otherwise.
#ifndef HT_UTILS_ERRORS_H
#define HT_UTILS_ERRORS_H

#include <cstdint>

#include "host/vx.h"

/// Where an error exit resumes. Only its address matters: each context has its own.
struct JumpBuffer {};

/// A registered unwind target, kept in the frame of the function that registers it.
struct JumpContext {
  std::int32_t level = 0;          // nesting level at registration; 1 for the outermost
  JumpBuffer jumpBuffer;           // the token an error exit aimed here carries
  JumpBuffer *previous = nullptr;  // the token registered before this one, or none
};

/// What an error exit throws: the jumpBuffer of the context it resumes at.
struct ErrorExit {
  JumpBuffer *target;
};

/// The innermost registered context's jumpBuffer; none while no run is active.
extern JumpBuffer *gCurJump;
/// Number of registered contexts.
extern std::int32_t gJumpLevel;
/// Set by the first level mismatch at pop_jump_context; never cleared.
extern bool gJumpPopWarned;
/// Set by the first level change across a trapped host call; never cleared.
extern bool gJumpCallWarned;

/// Most arrays call_product_command passes on: its argument list has 70 places, two of
/// which are its own.
constexpr int MAX_PRODUCT_COMMAND_ARGS = 68;

/// Registers context as the innermost unwind target, at the next level.
void push_jump_context(JumpContext *context);

/// Removes context (which must be the innermost) and lowers the level. A level mismatch
/// is warned once per load; the level is lowered all the same.
void pop_jump_context(JumpContext *context);

/// Formats into a 2048-character buffer (longer texts are cut) and passes it to
/// vlxWarnMsgTxt.
void warn_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

/// Resumes at the innermost registered context by throwing ErrorExit. With no context
/// registered, or with hostErrorOnly 1, raises the host's last error text instead
/// ("**** Error ****" when it is empty) through vlxErrMsgTxt. Does not return.
[[noreturn]] void error_exit(std::int32_t hostErrorOnly);

/// Calls the host function name with the host's error trap on; the trap is off again
/// on return. Returns the host's status, 0 on success, unexamined. outputs receive new
/// arrays owned by the caller. A change of gJumpLevel across the call is warned once
/// per load.
std::int32_t call_host_trapped(int nout, vxArray *outputs[], int nin, vxArray *inputs[],
                               const char *name);

/// Prints "VORLAN v-file stack trace:" and the host's script stack ("dbstack"); a
/// failure of "dbstack" is ignored.
void print_host_stack();

/// Calls the product's command function "kz" under the trap with "Private", command
/// and the nin given arrays (which stay the caller's). Returns the host's status. More
/// than MAX_PRODUCT_COMMAND_ARGS arrays (or a negative count) are refused with a
/// warning and a non-zero status, without calling the host.
std::int32_t call_product_command(int nout, vxArray *outputs[], int nin, vxArray *inputs[],
                                  const char *command);

/// Hands the error (identifier, title, formatted text) to the product's error
/// constructor ("kz" "construct_error"), then takes the error exit: to the innermost
/// context, or the host's last error when none is registered. Does not return.
[[noreturn]] void construct_error_and_exit(std::uint32_t identifier, const char *title,
                                           const char *format, ...)
    __attribute__((format(printf, 3, 4)));

/// Reports a failed check: the assertion line with the expression on the console, the
/// native and the script stacks, then construct_error_and_exit with title "Assertion"
/// and the message (the expression when message is null), taken literally. Does not
/// return.
[[noreturn]] void assertion_failed(const char *expression, const char *file,
                                   std::int32_t line, const char *message);

/// Checks condition; when it fails, reports expression_text (the text to show, which
/// need not be the C++ condition), the source unit and line, and message (or nullptr)
/// through assertion_failed.
#define HT_ASSERT(condition, expression_text, message)                                  \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      assertion_failed((expression_text), __FILE__, __LINE__, (message));                \
    }                                                                                    \
  } while (0)

#endif

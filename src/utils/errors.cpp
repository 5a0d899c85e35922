// Nothing in this unit may keep an object with a destructor alive where vlxErrMsgTxt
// can be reached: inside a plug-in call the host leaves by a non-local jump.
#include "utils/errors.h"

#include <cstdarg>

#include "host/kz.h"
#include "host/vlx.h"

JumpBuffer *gCurJump = nullptr;
std::int32_t gJumpLevel = 0;
bool gJumpPopWarned = false;
bool gJumpCallWarned = false;

namespace {

// Formatted texts, terminator included; longer ones are cut.
constexpr std::size_t TEXT_BUFFER_SIZE = 2048;

constexpr const char *LEVEL_WARNING =
    "Kestrin Internal Warning: Jump buffer inconsistency, expected = %d, actual = %d";

// The host's last error text, kept here so that it outlives the frame that raises it.
char gLastErrorText[TEXT_BUFFER_SIZE];

// A host function may leave a context registered or remove one; that is worth one
// warning per load, not a repair.
void check_level_across_call(std::int32_t before) {
  if (gJumpLevel != before && !gJumpCallWarned) {
    gJumpCallWarned = true;
    warn_printf(LEVEL_WARNING, before, gJumpLevel);
  }
}

[[noreturn]] void raise_last_error() {
  vxArray *outputs[1] = {nullptr};
  // Not trapped: should "lasterr" itself fail, its host error is as good as ours.
  const int status = vlxCallVORLAN(1, outputs, 0, nullptr, "lasterr");
  gLastErrorText[0] = '\0';
  // What the output slot holds after a failure is the host's business, not a result.
  if (status == 0 && outputs[0] != nullptr) {
    vxGetString(outputs[0], gLastErrorText, TEXT_BUFFER_SIZE - 1);
    vxDestroyArray(outputs[0]);
  }
  vlxErrMsgTxt(gLastErrorText[0] != '\0' ? gLastErrorText : "**** Error ****");
}

} // namespace

void push_jump_context(JumpContext *context) {
  // Chain the new target in front of the current one.
  context->previous = gCurJump;
  ++gJumpLevel;
  gCurJump = &context->jumpBuffer;
  context->level = gJumpLevel;
}

void pop_jump_context(JumpContext *context) {
  gCurJump = context->previous;
  if (context->level != gJumpLevel && !gJumpPopWarned) {
    gJumpPopWarned = true;
    warn_printf(LEVEL_WARNING, context->level, gJumpLevel);
  }
  --gJumpLevel;
}

void warn_printf(const char *format, ...) {
  char text[TEXT_BUFFER_SIZE];
  va_list args;
  va_start(args, format);
  kzVsnprintf(text, sizeof text, format, args);
  va_end(args);
  vlxWarnMsgTxt(text);
}

void error_exit(std::int32_t hostErrorOnly) {
  if (hostErrorOnly != 1 && gCurJump != nullptr) {
    throw ErrorExit{gCurJump};
  }
  raise_last_error();
}

std::int32_t call_host_trapped(int nout, vxArray *outputs[], int nin, vxArray *inputs[],
                               const char *name) {
  const std::int32_t before = gJumpLevel;
  vlxSetTrapFlag(1);
  const std::int32_t status = vlxCallVORLAN(nout, outputs, nin, inputs, name);
  vlxSetTrapFlag(0);
  check_level_across_call(before);
  return status;
}

void print_host_stack() {
  vlxPrintf("VORLAN v-file stack trace:\n");
  // "dbstack" may hand back a value even though none is asked for.
  vxArray *outputs[1] = {nullptr};
  // Only a call that succeeded hands back an array; after a failure the slot means nothing.
  if (call_host_trapped(0, outputs, 0, nullptr, "dbstack") == 0 && outputs[0] != nullptr) {
    vxDestroyArray(outputs[0]);
  }
}

std::int32_t call_product_command(int nout, vxArray *outputs[], int nin, vxArray *inputs[],
                                  const char *command) {
  if (nin < 0 || nin > MAX_PRODUCT_COMMAND_ARGS) {
    warn_printf("Kestrin Internal Warning: Product command \"%s\" refused: %d arguments "
                "given, at most %d allowed",
                command, nin, MAX_PRODUCT_COMMAND_ARGS);
    return -1;
  }
  vxArray *arguments[MAX_PRODUCT_COMMAND_ARGS + 2];
  arguments[0] = vxCreateString("Private");
  arguments[1] = vxCreateString(command);
  for (int i = 0; i < nin; ++i) {
    arguments[2 + i] = inputs[i];
  }
  const std::int32_t status = call_host_trapped(nout, outputs, nin + 2, arguments, "kz");
  vxDestroyArray(arguments[0]);
  vxDestroyArray(arguments[1]);
  return status;
}

void construct_error_and_exit(std::uint32_t identifier, const char *title,
                              const char *format, ...) {
  char text[TEXT_BUFFER_SIZE];
  va_list args;
  va_start(args, format);
  kzVsnprintf(text, sizeof text, format, args);
  va_end(args);

  // The constructor tells "no identifier" by an empty matrix, not by the number 0.
  vxArray *arguments[5];
  if (identifier != 0) {
    arguments[0] = vxCreateDoubleMatrix(1, 1, vxREAL);
    vxGetPr(arguments[0])[0] = static_cast<double>(identifier);
  } else {
    arguments[0] = vxCreateDoubleMatrix(0, 0, vxREAL);
  }
  arguments[1] = vxCreateString(title);
  arguments[2] = vxCreateString(text);
  arguments[3] = vxCreateDoubleMatrix(1, 1, vxREAL);
  arguments[4] = vxCreateString("");

  vxArray *outputs[1] = {nullptr};
  const std::int32_t status = call_product_command(1, outputs, 5, arguments, "construct_error");
  for (vxArray *argument : arguments) {
    vxDestroyArray(argument);
  }
  // Only a call that succeeded hands back an array; after a failure the slot means nothing.
  if (status == 0 && outputs[0] != nullptr) {
    vxDestroyArray(outputs[0]);
  }
  error_exit(0);
}

void assertion_failed(const char *expression, const char *file, std::int32_t line,
                      const char *message) {
  vlxPrintf("failed assertion in %s at line %d:\n\t%s\n", file, static_cast<int>(line),
            expression);
  kzStackDump(-1, 0, 0);
  print_host_stack();
  construct_error_and_exit(0, "Assertion", "%s", message != nullptr ? message : expression);
}

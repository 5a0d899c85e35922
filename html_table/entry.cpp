// The plug-in's entry point: the host calls vlxFunction for every call of html_table.
#include "html_table/entry.h"

#include <exception>

#include "host/vlx.h"
#include "host/vx.h"
#include "html_table/context.h"
#include "html_table/element.h"
#include "html_table/loops.h"
#include "html_table/options.h"
#include "html_table/values.h"
#include "html_table/writer.h"
#include "utils/errors.h"
#include "utils/strutils.h"

namespace {

// The output starts with room for this many characters.
constexpr std::uint32_t OUTPUT_ROOM = 2048;

// Steps of a run up to the table's closing text. An error exit leaves from any depth,
// with the run state as the failure left it; the value being written is released by
// its holder on the way out.
void run_template(int nin, const vxArray *inputs[]) {
  begin_run(inputs[0], nin > 2 ? inputs[2] : nullptr);
  value_recycling_start();

  strbuf_assign(&gOutHtml, "<table ");
  if (gTableOptions.tableAttributes.length != 0)
    strbuf_append(&gOutHtml, gTableOptions.tableAttributes.string);
  strbuf_append_literal(&gOutHtml, ">\n");

  const vxArray *format = inputs[1];
  if (vxIsCell(format)) {
    const std::size_t n = vxGetNumberOfElements(format);
    fmtDepth = 1;
    for (std::size_t i = 0; i < n; ++i) {
      fmtPath[0] = static_cast<std::int32_t>(i);
      ValuePtr value(evaluate_element(vxGetCell(format, i)));
      write_value(value.get(), 1, nullptr);
    }
  } else {
    ValuePtr value(evaluate_element(format));
    write_value(value.get(), 1, nullptr);
  }
  strbuf_append_literal(&gOutHtml, " </tr> \n</table>\n");
}

// Runs the template under the entry point's jump context. An error exit aimed at that
// context ends the run here, with the HTML written so far.
void run_under_context(int nin, const vxArray *inputs[]) {
  JumpContext context;
  push_jump_context(&context);
  try {
    run_template(nin, inputs);
  } catch (const ErrorExit &exit) {
    pop_jump_context(&context);
    if (exit.target != &context.jumpBuffer) throw;
    return;
  } catch (...) {
    pop_jump_context(&context);
    throw;
  }
  pop_jump_context(&context);
}

} // namespace

void begin_run(const vxArray *data, const vxArray *options) {
  value_recycling_forget();
  // Empty after every call that ended here; after one that a host error ended, its
  // buffer went back to the host with the call's other blocks.
  gOutHtml = StringBuffer{};
  strbuf_reserve(&gOutHtml, OUTPUT_ROOM);
  reset_run_state();
  ctxStack[0] = data;
  clear_table_options();
  if (options != nullptr) read_options(options);
  gDataCtxt.depth = 1;
  strbuf_assign(&gDataCtxt.names[0], "data");
  // Finish the row numbered -1 without writing it: the first row is row 0.
  if (cellsInRow > maxRowCells) maxRowCells = cellsInRow;
  ++rowIndex;
  cellsInRow = 0;
}

void end_run() {
  value_recycling_stop();
  release_prepared_bodies();
  release_options();
  for (StringBuffer &name : gDataCtxt.names) strbuf_release(&name);
}

void reset_run_state() {
  loopTop = -1;
  idxTop = -1;
  cellsInRow = -1;
  rowIndex = -1;
  for (std::int32_t &level : fmtPath) level = 0;
  fmtDepth = 0;
  ctxDepth = 0;
  maxRowCells = 0;
  gTableOptions.useRowGroups = 0;
  redRows = false;
  // The previous call released these buffers.
  for (StringBuffer &name : gDataCtxt.names) name = StringBuffer{};
  gDataCtxt.rootIndexed = false;
  gForEachSteps = 1;
}

extern "C" __attribute__((visibility("default"))) void
vlxFunction(int nout, vxArray *outputs[], int nin, const vxArray *inputs[]) {
  // The host error leaves this frame by a non-local jump, so it comes before anything
  // with a destructor.
  if (nout != 1 || nin < 2) {
    vlxErrMsgTxt("writevx requires at least two input and one output argument");
  }
  try {
    run_under_context(nin, inputs);
  } catch (const ErrorExit &) {
    // Aimed past the outermost context: there is nowhere further to go.
  } catch (const std::exception &e) {
    // From the standard library (std::bad_alloc): the run ends as after an error.
    vlxPrintf("ERROR: %s\n", e.what());
  }
  end_run();
  outputs[0] = vxCreateString(gOutHtml.string != nullptr ? gOutHtml.string : "");
  strbuf_release(&gOutHtml);
}

// The shared layer's own state, for checked_io.cpp and run_error.cpp alone:
// one object holding the pending input/output code and its check, and the
// run-time error report's hook, end of the process and floating-point check
// mode. Nothing outside this folder includes this header; the programs reach
// the state through checked_io.h and run_error.h.
#pragma once

#include "common/run_error.h"

namespace orlax::detail {

// What FpStore does after a store: end the program on a raised flag, leave
// the flags for one reading at the end, or note the first faulting statement.
enum class FpCheckMode { kEndProgram, kDeferred, kRecording };

struct ReportState {
  // Checked input/output: the pending code (0 for none) and whether the
  // check after each statement is on.
  int pending_code;
  bool checking;

  // The run-time error report: the program's closing of its standard input
  // and output (none registered: nullptr), and the end of the process.
  CloseStandardIo close_hook;
  EndProcess end_process;

  // The floating-point checks of FpStore, and while recording, the first
  // fault found (code 0 until one is).
  FpCheckMode check_mode;
  FpFault recorded_fault;
};

// Defined in run_error.cpp, where its starting values are.
extern ReportState report_state;

}  // namespace orlax::detail

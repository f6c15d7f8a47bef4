/*
 * Keeps the first input/output failure code in the shared report_state until IoResult takes it,
 * either for the program or for IoCheck to end the run.
 */
#include "common/checked_io.h"

#include "common/report_state.h"
#include "common/run_error.h"

namespace orlax {

using detail::report_state;

void SetIoFailure(int code) {
  if (report_state.pending_code == 0) report_state.pending_code = code;
}

bool IoPending() { return report_state.pending_code != 0; }

int IoResult() {
  int code = report_state.pending_code;
  report_state.pending_code = 0;
  return code;
}

void SetIoChecking(bool on) { report_state.checking = on; }
bool IoChecking() { return report_state.checking; }

void IoCheck(Place where) {
  // Fetching through IoResult clears the code before RunError calls the close hook, so output
  // flushed there doesn't find IoPending true.
  if (report_state.checking && report_state.pending_code != 0) RunError(IoResult(), where);
}

}  // namespace orlax

/*
 * Holds the pending code and the checking switch as plain unsynchronised globals, so callers on
 * several threads would race.
 */
#include "common/checked_io.h"

#include "common/run_error.h"

namespace orlax {
namespace {

int pending_code = 0;
bool checking = true;

}  // namespace

void SetIoFailure(int code) {
  if (pending_code == 0) pending_code = code;
}

bool IoPending() { return pending_code != 0; }

int IoResult() {
  int code = pending_code;
  pending_code = 0;
  return code;
}

void SetIoChecking(bool on) { checking = on; }
bool IoChecking() { return checking; }

void IoCheck(Place where) {
  // IoResult clears the code before RunError calls its close hook; left pending, it would silence
  // text output there.
  if (checking && pending_code != 0) RunError(IoResult(), where);
}

}  // namespace orlax

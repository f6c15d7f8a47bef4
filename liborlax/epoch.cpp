// The exported C entry points of liborlax-epoch: they check the caller's
// arguments, hand the orbits to ReduceBatch (dispatch.h) and report the
// outcome as the header promises. Nothing here throws; every function is
// noexcept, so nothing can cross the C interface.

#include "orlax/epoch.h"

#include <algorithm>
#include <cstddef>

#include "liborlax/dispatch.h"

namespace {

using orlax::liborlax::Batch;

// Takes a plain int because a C caller can pass a value outside the enum. CheckMethod runs this
// test before its cast to orlax_method, and both reduce functions run CheckMethod before theirs,
// which meets ReduceBatch's precondition.
constexpr bool KnownMethod(int method) {
  return method == ORLAX_METHOD_CLASSIC || method == ORLAX_METHOD_IAU2006 || method == ORLAX_METHOD_LONG_TERM;
}

// ORLAX_OK when the method can be used, else the refusal.
int CheckMethod(int method) {
  if (!KnownMethod(method)) return ORLAX_ERROR_UNKNOWN_METHOD;
  if (!orlax::liborlax::MethodAvailable(static_cast<orlax_method>(method))) return ORLAX_ERROR_METHOD_NOT_AVAILABLE;
  return ORLAX_OK;
}

// A caller that wants no per-orbit faults still needs the first: its
// orbits go through in pieces of this many with the faults kept here.
constexpr std::size_t kPiece = 256;

}  // namespace

extern "C" {

const char* orlax_epoch_version(void) ORLAX_EPOCH_NOTHROW { return ORLAX_EPOCH_LIBRARY_VERSION; }

int orlax_method_available(int method) ORLAX_EPOCH_NOTHROW { return CheckMethod(method) == ORLAX_OK ? 1 : 0; }

// The text is a string literal, so the caller must not free or change it. A code without a case
// gets "unknown code", so the result is not null.
const char* orlax_code_text(int code) ORLAX_EPOCH_NOTHROW {
  switch (code) {
    case ORLAX_OK:
      return "no fault";
    case ORLAX_FAULT_DIVISION_BY_ZERO:
      return "floating-point division by zero";
    case ORLAX_FAULT_OVERFLOW:
      return "floating-point overflow";
    case ORLAX_FAULT_INVALID:
      return "invalid floating-point operation";
    case ORLAX_ERROR_UNKNOWN_METHOD:
      return "unknown method";
    case ORLAX_ERROR_METHOD_NOT_AVAILABLE:
      return "method not available in this build";
    case ORLAX_ERROR_NULL_ARGUMENT:
      return "null pointer argument";
    case ORLAX_ERROR_YEAR_OUT_OF_RANGE:
      return "year outside the range of the method";
    default:
      return "unknown code";
  }
}

int orlax_reduce_elements_batch(int method, double from_year, double to_year, size_t count, const double* inclination,
                                const double* node, const double* perihelion, double* out_inclination, double* out_node,
                                double* out_perihelion, orlax_fault* faults, size_t* first_fault) ORLAX_EPOCH_NOTHROW {
  if (const int refusal = CheckMethod(method); refusal != ORLAX_OK) return refusal;
  // Null arrays are refused only when there are orbits to read. With count 0 the loop below does
  // not run, and the call returns ORLAX_OK with *first_fault set to 0. faults and first_fault may
  // be null at any count.
  if (count > 0 && (inclination == nullptr || node == nullptr || perihelion == nullptr || out_inclination == nullptr ||
                    out_node == nullptr || out_perihelion == nullptr)) {
    return ORLAX_ERROR_NULL_ARGUMENT;
  }
  // The value count means that no orbit has faulted, since valid indexes end at count - 1.
  std::size_t first = count;
  int code = ORLAX_OK;
  orlax_fault kept[kPiece];
  // With a faults array the whole batch is one piece, and max keeps the step above 0. Without one,
  // the faults must fit in kept: 600 orbits go through as 256, 256 and 88.
  const std::size_t piece = faults != nullptr ? std::max<std::size_t>(count, 1) : kPiece;
  for (std::size_t start = 0; start < count; start += piece) {
    const std::size_t n = std::min(piece, count - start);
    orlax_fault* piece_faults = faults != nullptr ? faults + start : kept;
    const Batch batch{from_year,
                      to_year,
                      n,
                      inclination + start,
                      node + start,
                      perihelion + start,
                      out_inclination + start,
                      out_node + start,
                      out_perihelion + start,
                      piece_faults};
    // A refusal depends on the method and the years, which are the same for each piece, so it
    // comes at the first piece, before any output is written. *first_fault is then left as it was.
    if (const int refusal = orlax::liborlax::ReduceBatch(static_cast<orlax_method>(method), batch);
        refusal != ORLAX_OK) {
      return refusal;
    }
    // Only the lowest faulting index counts: a fault at k = 10 of the second piece of 256 gives
    // first = 266, which ends this scan and skips the later ones. The remaining pieces are still
    // reduced.
    for (std::size_t k = 0; k < n && first == count; ++k) {
      if (piece_faults[k].code != ORLAX_OK) {
        first = start + k;
        code = piece_faults[k].code;
      }
    }
  }
  if (first_fault != nullptr) *first_fault = first;
  return code;
}

// Reduces one orbit in place as a batch of 1. The results go to locals first, because ReduceBatch
// puts NaN in the outputs of a faulted orbit; the caller's three angles thus change only on
// success.
int orlax_reduce_elements(int method, double from_year, double to_year, double* inclination, double* node,
                          double* perihelion, orlax_fault* fault) ORLAX_EPOCH_NOTHROW {
  if (const int refusal = CheckMethod(method); refusal != ORLAX_OK) return refusal;
  if (inclination == nullptr || node == nullptr || perihelion == nullptr) return ORLAX_ERROR_NULL_ARGUMENT;
  double out[3];
  orlax_fault outcome{};
  const Batch batch{from_year, to_year, 1, inclination, node, perihelion, &out[0], &out[1], &out[2], &outcome};
  if (const int refusal = orlax::liborlax::ReduceBatch(static_cast<orlax_method>(method), batch); refusal != ORLAX_OK) {
    return refusal;
  }
  // Written on success too, with code ORLAX_OK, but not after a refusal.
  if (fault != nullptr) *fault = outcome;
  if (outcome.code == ORLAX_OK) {
    *inclination = out[0];
    *node = out[1];
    *perihelion = out[2];
  }
  return outcome.code;
}

}  // extern "C"

// The floating-point state a reduction runs in, for the reduction's own
// use: the caller's x87 control and status words and MXCSR saved on the way
// in and given back on the way out, the converter's policy (every exception
// masked, rounding to nearest, the x87 at its full 64-bit precision, no
// flush of tiny values to zero) in between, and the sticky flags cleared and
// read inline. Nothing here is shared between threads: the state is each
// thread's own, and what is saved lives in the caller's frame.
#pragma once

#include <cfenv>

#include "common/run_error.h"

namespace orlax::epoch::fp {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

// Control word 037Fh: all six exceptions masked, 64-bit precision, to
// nearest. MXCSR 1F80h: all masked, to nearest, no flush to zero, no
// denormals read as zero, no flag raised.
constexpr unsigned short kPolicyControl = 0x037F;
constexpr unsigned int kPolicyMxcsr = 0x1F80;

// What the caller had.
struct Saved {
  unsigned short control;
  unsigned short status;
  unsigned int mxcsr;
};

// Saves the caller's state and puts the policy's in place, with no flag
// raised. The flags go first: a caller that unmasked an exception and has
// its flag raised would otherwise have it delivered by the load of the
// control word. The control word is loaded only when it differs.
inline Saved Enter() {
  Saved saved{};
  __asm__ volatile("fnstcw %0" : "=m"(saved.control));
  __asm__ volatile("fnstsw %0" : "=am"(saved.status));
  __asm__ volatile("stmxcsr %0" : "=m"(saved.mxcsr));
  const unsigned int mxcsr = kPolicyMxcsr;
  __asm__ volatile("fnclex\n\tldmxcsr %0" : : "m"(mxcsr) : "memory");
  if (saved.control != kPolicyControl) {
    const unsigned short policy = kPolicyControl;
    __asm__ volatile("fldcw %0" : : "m"(policy) : "memory");
  }
  return saved;
}

// Gives the caller back its control word, its MXCSR with its flags, and
// the exception flags of its x87 status word. The x87 flags can only be
// written through the whole environment, which is slow, so that is done
// only when they differ from the caller's (commonly both hold just
// "inexact" and nothing is written).
inline void Leave(const Saved& saved) {
  unsigned short status = 0;
  __asm__ volatile("fnstsw %0" : "=am"(status) : : "memory");
  if ((status & 0xFF) != (saved.status & 0xFF)) {
    // fnstenv's 28-byte image: control word, status word, tag word, ...
    unsigned short environment[14];
    __asm__ volatile("fnstenv %0" : "=m"(environment) : : "memory");
    environment[0] = saved.control;
    environment[2] = static_cast<unsigned short>((environment[2] & 0xFF00) | (saved.status & 0x00FF));
    __asm__ volatile("fldenv %0" : : "m"(environment) : "memory");
  } else if (saved.control != kPolicyControl) {
    __asm__ volatile("fldcw %0" : : "m"(saved.control) : "memory");
  }
  __asm__ volatile("ldmxcsr %0" : : "m"(saved.mxcsr) : "memory");
}

inline void Clear() {
  const unsigned int mxcsr = kPolicyMxcsr;
  __asm__ volatile("fnclex\n\tldmxcsr %0" : : "m"(mxcsr) : "memory");
}

// The run-time error code of the flags raised since the last clear: 207
// invalid, 200 division by zero, 205 overflow (that precedence), 0 none.
inline int FaultCode() {
  unsigned short status = 0;
  unsigned int mxcsr = 0;
  __asm__ volatile("fnstsw %0" : "=am"(status) : : "memory");
  __asm__ volatile("stmxcsr %0" : "=m"(mxcsr) : : "memory");
  const unsigned raised = (status | mxcsr) & 0x0D;  // invalid, division by zero, overflow
  if (raised == 0) return 0;
  return (raised & 0x01) != 0 ? 207 : (raised & 0x04) != 0 ? 200 : 205;
}

// Makes the compiler take the values as changed here: arithmetic on them
// cannot be moved before this point, nor shared with arithmetic on the same
// values before it. Put after a clear, it keeps a computation's flags on
// the right side of the clear; put before a reading of the flags, with the
// results, it keeps the computation on the near side of the reading.
inline void BarrierOne(double& value) { __asm__ volatile("" : "+x"(value)); }
template <typename... T>
inline void Barrier(T&... values) {
  (BarrierOne(values), ...);
}

#else

struct Saved {
  std::fenv_t environment;
};

inline Saved Enter() {
  Saved saved{};
  std::feholdexcept(&saved.environment);
  std::fesetround(FE_TONEAREST);
  return saved;
}

inline void Leave(const Saved& saved) { std::fesetenv(&saved.environment); }

inline void Clear() { std::feclearexcept(FE_ALL_EXCEPT); }

inline int FaultCode() {
  const int raised = std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  if (raised == 0) return 0;
  return (raised & FE_INVALID) != 0 ? 207 : (raised & FE_DIVBYZERO) != 0 ? 200 : 205;
}

inline void BarrierOne(double& value) { __asm__ volatile("" : "+m"(value) : : "memory"); }
template <typename... T>
inline void Barrier(T&... values) {
  (BarrierOne(values), ...);
}

#endif

// The stores of one reduction's statements. A store rounds the statement's
// value to a double (the caller has done so in passing it) and, depending
// on the kind, checks the flags.

// No check: the flags are read once afterwards.
struct QuietStore {
  double operator()(double rounded, Place /*where*/) const { return rounded; }
};

// Notes the first statement after which a flag is found raised: the
// statement a run that checked every store would have ended at. Out of
// line (recorded_store.cpp), so that the statement is evaluated and rounded
// before its check, as with the run-time checks.
double RecordStore(double rounded, Place where, FpFault& first);
struct RecordingStore {
  FpFault first{0, Place{0, 0}};
  double operator()(double rounded, Place where) { return RecordStore(rounded, where, first); }
};

// The run-time check of the converter: a fault ends the program there.
struct CheckedStore {
  double operator()(double rounded, Place where) const { return FpStore(rounded, where); }
};

}  // namespace orlax::epoch::fp

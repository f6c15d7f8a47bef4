#include "common/run_error.h"

#include <unistd.h>
#include <cerrno>
#include <cfenv>
#include <cstddef>
#include <cstdlib>

#include "common/report_state.h"

namespace orlax {
namespace {

void ExitProcess(int exit_code) { std::exit(exit_code); }

void PutHex4(char* out, unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int i = 3; i >= 0; --i) {
    out[i] = kDigits[value & 0xF];
    value >>= 4;
  }
}

}  // namespace

namespace detail {

// Nothing pending and checking on; no closing hook; the end of the process
// is exit; the floating-point checks end the program.
ReportState report_state{0, true, nullptr, ExitProcess, FpCheckMode::kEndProgram, FpFault{0, Place{0, 0}}};

}  // namespace detail

using detail::FpCheckMode;
using detail::report_state;

bool WriteStandardOutput(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(STDOUT_FILENO, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

void SetCloseStandardIo(CloseStandardIo hook) { report_state.close_hook = hook; }

void SetEndProcess(EndProcess end) { report_state.end_process = end != nullptr ? end : ExitProcess; }

int FormatRunError(int code, Place where, char* out) {
  static constexpr char kHead[] = "Runtime error ";
  int n = 0;
  for (const char* p = kHead; *p != '\0'; ++p) out[n++] = *p;
  // The code as exactly three decimal digits; codes are 1 to 255 here, but a
  // larger one still prints its last three digits rather than overrun.
  unsigned c = static_cast<unsigned>(code) % 1000u;
  out[n++] = static_cast<char>('0' + c / 100);
  out[n++] = static_cast<char>('0' + c / 10 % 10);
  out[n++] = static_cast<char>('0' + c % 10);
  for (const char* p = " at "; *p != '\0'; ++p) out[n++] = *p;
  PutHex4(out + n, where.unit);
  n += 4;
  out[n++] = ':';
  PutHex4(out + n, where.line);
  n += 4;
  out[n++] = '.';
  out[n++] = '\r';
  out[n++] = '\n';
  return n;
}

void RunError(int code, Place where) {
  if (report_state.close_hook != nullptr) {
    CloseStandardIo hook = report_state.close_hook;
    report_state.close_hook = nullptr;  // a failure inside the hook must not come back here
    hook();
  }
  char line[64];
  const int n = FormatRunError(code, where, line);
  WriteStandardOutput(line, static_cast<std::size_t>(n));  // on a failure, nowhere is left to report to
  EndProcessWith(code & 0xFF);
}

void EndProcessWith(int exit_code) {
  report_state.end_process(exit_code);
  std::abort();  // the end of the process came back
}

bool FpExtendedToNearest() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // Rounding control (bits 10-11) to nearest, precision control (bits 8-9)
  // at 64 bits.
  unsigned short control = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  return (control & 0x0F00u) == 0x0300u;
#else
  return false;
#endif
}

// Every reduction starts here, so the clearing is inline: the library's
// feclearexcept stores and reloads the whole x87 environment, several times
// the cost of fnclex and one MXCSR update. fnclex also clears the x87
// denormal-operand and stack-fault bits, which no flag test here or in the
// library's FE_ALL_EXCEPT looks at; MXCSR keeps its denormal bit as the
// library leaves it.
void FpClear() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  unsigned int mxcsr = 0;
  __asm__ volatile("fnclex");
  __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
  mxcsr &= ~static_cast<unsigned int>(FE_ALL_EXCEPT);
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
#else
  std::feclearexcept(FE_ALL_EXCEPT);
#endif
}

namespace {

// The sticky flags of both units that compute on x86-64: the x87 status
// word (extended-precision arithmetic and its stores into doubles) and
// MXCSR (double arithmetic). Read inline: the check follows every computing
// statement, and the library call costs several times the two instructions.
int RaisedFpFlags() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  unsigned short status = 0;
  unsigned int mxcsr = 0;
  __asm__ volatile("fnstsw %0" : "=am"(status));
  __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
  // Both keep invalid, division by zero and overflow in bits 0, 2 and 3,
  // the values of FE_INVALID, FE_DIVBYZERO and FE_OVERFLOW there.
  static_assert(FE_INVALID == 0x01 && FE_DIVBYZERO == 0x04 && FE_OVERFLOW == 0x08);
  return static_cast<int>((status | mxcsr) & (FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW));
#else
  return std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
#endif
}

// The run-time error code of the raised flags, 0 for none.
int FpFaultCode() {
  const int raised = RaisedFpFlags();
  if (raised == 0) return 0;
  return (raised & FE_INVALID) != 0 ? 207 : (raised & FE_DIVBYZERO) != 0 ? 200 : 205;
}

}  // namespace

void FpCheck(Place where) {
  const int code = FpFaultCode();
  if (code != 0) RunError(code, where);
}

double FpStore(double rounded, Place where) {
  switch (report_state.check_mode) {
    case FpCheckMode::kEndProgram:
      FpCheck(where);
      break;
    case FpCheckMode::kDeferred:
      break;
    case FpCheckMode::kRecording:
      if (report_state.recorded_fault.code == 0) {
        const int code = FpFaultCode();
        if (code != 0) report_state.recorded_fault = FpFault{code, where};
      }
      break;
  }
  return rounded;
}

void SetFpChecksDeferred(bool deferred) {
  report_state.check_mode = deferred ? FpCheckMode::kDeferred : FpCheckMode::kEndProgram;
}

void StartFpRecording() {
  report_state.recorded_fault = FpFault{0, Place{0, 0}};
  report_state.check_mode = FpCheckMode::kRecording;
}

FpFault StopFpRecording() {
  report_state.check_mode = FpCheckMode::kEndProgram;
  return report_state.recorded_fault;
}

bool FpRaised() { return RaisedFpFlags() != 0; }

}  // namespace orlax

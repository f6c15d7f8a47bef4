// The terminal layer's table of signals: what the installer does with each
// signal a Linux process can get. Every signal whose default action ends
// the program must restore the terminal first, so none may be missing.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "install/screen/terminal.h"

namespace orlax::screen::term {
namespace {

TEST(SignalTable, EverySignalHasItsAction) {
  const struct {
    int sig;
    OnSignal action;
  } rows[] = {
      {SIGINT, OnSignal::kBreak},      {SIGTERM, OnSignal::kEnd},       {SIGHUP, OnSignal::kEnd},
      {SIGQUIT, OnSignal::kEnd},       {SIGABRT, OnSignal::kEnd},       {SIGALRM, OnSignal::kEnd},
      {SIGUSR1, OnSignal::kEnd},       {SIGUSR2, OnSignal::kEnd},       {SIGPIPE, OnSignal::kEnd},
      {SIGXCPU, OnSignal::kEnd},       {SIGVTALRM, OnSignal::kEnd},     {SIGPROF, OnSignal::kEnd},
      {SIGIO, OnSignal::kEnd},         {SIGPWR, OnSignal::kEnd},        {SIGSTKFLT, OnSignal::kEnd},
      {SIGTRAP, OnSignal::kEnd},       {SIGSEGV, OnSignal::kEnd},       {SIGBUS, OnSignal::kEnd},
      {SIGFPE, OnSignal::kEnd},        {SIGILL, OnSignal::kEnd},        {SIGSYS, OnSignal::kEnd},
      {SIGTSTP, OnSignal::kStop},      {SIGTTIN, OnSignal::kStopOnly},  {SIGTTOU, OnSignal::kStopOnly},
      {SIGCONT, OnSignal::kContinue},  {SIGWINCH, OnSignal::kResize},   {SIGXFSZ, OnSignal::kIgnore},
      {SIGKILL, OnSignal::kUntouched}, {SIGSTOP, OnSignal::kUntouched}, {SIGCHLD, OnSignal::kUntouched},
      {SIGURG, OnSignal::kUntouched},  {SIGRTMIN, OnSignal::kEnd},      {SIGRTMIN + 5, OnSignal::kEnd},
      {SIGRTMAX, OnSignal::kEnd},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ActionFor(row.sig), row.action) << strsignal(row.sig);
  }
}

// No signal that ends a process by default is left to end it with the
// terminal raw: from 1 to the last real-time signal, every one is kEnd but
// those the system ignores, stops or continues by default, those that
// cannot be caught, the Ctrl-Break and the ignored SIGXFSZ.
TEST(SignalTable, NoEndingSignalIsLeftOut) {
  for (int sig = 1; sig <= SIGRTMAX; ++sig) {
    if (sig > SIGSYS && sig < SIGRTMIN) continue;  // numbers the C library keeps for itself
    const bool must_end = sig != SIGKILL && sig != SIGSTOP && sig != SIGCHLD && sig != SIGURG && sig != SIGWINCH &&
                          sig != SIGCONT && sig != SIGTSTP && sig != SIGTTIN && sig != SIGTTOU && sig != SIGXFSZ &&
                          sig != SIGINT;
    if (must_end) {
      EXPECT_EQ(ActionFor(sig), OnSignal::kEnd) << sig << " " << strsignal(sig);
    }
  }
}

}  // namespace
}  // namespace orlax::screen::term

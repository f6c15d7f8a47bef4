// What the installer does with every signal a Linux process can catch, seen
// from outside: the probe takes the terminal as the installer does, runs as
// a shell's job and waits for a key, and the test sends it one signal.
//
// What is expected follows from what the system does with the signal by
// default: one that would end the program ends it by the same signal, but
// only after the terminal is given back (so that no end leaves it raw);
// one the system ignores, or that continues, leaves the program running;
// job control's stops stop it. The exceptions are the interrupt (SIGINT, the
// Ctrl-Break: exit code 255), SIGXFSZ (ignored, so that a write past a
// file-size limit comes back short), SIGTSTP (the terminal given back
// before the stop) and SIGCONT and SIGWINCH (the picture repainted).
#include <termios.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "tests/harness/term_harness.h"

namespace {

using orlax::testing::TermSession;

constexpr const char* kProbe = ORLAX_SCREEN_PROBE_BIN;

// The probe's run: the picture, a key read, a line after it, and a second
// key read that keeps it running while the test looks.
const std::vector<std::string> kProbeRun = {"attr=17", "clr", "w=waiting", "rk", "wl=", "wl=went on", "rk"};

// What the system does with a signal that nothing catches.
enum class Default { kEnd, kIgnore, kStop, kContinue };

Default DefaultAction(int sig) {
  switch (sig) {
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
      return Default::kIgnore;
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
      return Default::kStop;
    case SIGCONT:
      return Default::kContinue;
    default:
      return Default::kEnd;
  }
}

// What the installer does with it.
enum class Expected {
  kEndsAfterGivingBack,   // the terminal given back, then the signal's own end
  kCtrlBreak,             // "^C", the terminal given back, exit code 255
  kGoesOn,                // the program runs on
  kStopsAfterGivingBack,  // the terminal given back, then stopped
  kStopsTouchingNothing,  // stopped with the terminal as it is
};

Expected ExpectedFor(int sig) {
  if (sig == SIGINT) return Expected::kCtrlBreak;
  if (sig == SIGXFSZ) return Expected::kGoesOn;
  if (sig == SIGTSTP) return Expected::kStopsAfterGivingBack;
  switch (DefaultAction(sig)) {
    case Default::kEnd:
      return Expected::kEndsAfterGivingBack;
    case Default::kIgnore:
    case Default::kContinue:
      return Expected::kGoesOn;
    case Default::kStop:
      break;
  }
  return Expected::kStopsTouchingNothing;
}

// Every signal a process can catch: from 1 to the last real-time signal,
// less SIGKILL and SIGSTOP and the numbers the C library keeps for itself
// between SIGSYS and SIGRTMIN.
std::vector<int> CatchableSignals() {
  std::vector<int> sigs;
  for (int sig = 1; sig <= SIGRTMAX; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP || (sig > SIGSYS && sig < SIGRTMIN)) continue;
    sigs.push_back(sig);
  }
  return sigs;
}

std::string SignalName(int sig) {
  if (sig >= SIGRTMIN) return "RTMIN_" + std::to_string(sig - SIGRTMIN);
  const char* abbrev = sigabbrev_np(sig);
  return abbrev != nullptr ? std::string("SIG") + abbrev : std::to_string(sig);
}

// Whether the terminal's modes are the line discipline's own, as the probe
// found them (cooked, echoing), rather than the installer's raw ones.
bool Cooked(const TermSession& term) {
  const struct termios m = term.Modes();
  return (m.c_lflag & ICANON) != 0 && (m.c_lflag & ECHO) != 0;
}

// The colour reset, the cursor shown and the modes back.
void ExpectGivenBack(const TermSession& term) {
  EXPECT_TRUE(Cooked(term)) << "the modes given back";
  EXPECT_EQ(term.PenFg(), -1) << "the colour reset";
  EXPECT_EQ(term.PenBg(), -1) << "the colour reset";
  EXPECT_TRUE(term.CursorVisible());
}

class EverySignal : public ::testing::TestWithParam<int> {
 protected:
  // The probe waiting for its first key, with SIGTTIN, SIGTTOU and SIGTSTP
  // ignored by whoever started it for a signal of job control: they stop
  // the installer all the same.
  void StartProbe(int sig) {
    std::string script;
    if (DefaultAction(sig) == Default::kStop) script = "trap '' TTIN TTOU TSTP; ";
    script += std::string("exec ") + kProbe;
    for (const std::string& command : kProbeRun) script += " '" + command + "'";
    ASSERT_TRUE(term_.StartJob("/bin/sh", {"-c", script}, Environment()));
    ASSERT_TRUE(term_.WaitForText("waiting"));
  }

  // Two keys that end the probe's run: the first after the line that shows
  // it went on.
  void TypeKeysToTheEnd() {
    term_.Type("a");
    ASSERT_TRUE(term_.WaitForText("went on"));
    term_.Type("b");
    ASSERT_TRUE(term_.WaitForExit());
    EXPECT_EQ(term_.ExitCode(), 0);
    ExpectGivenBack(term_);
  }

  // The default environment; the processor faults sent by another process
  // go to the installer, not to the sanitizers' handlers.
  static std::vector<std::string> Environment() {
    std::vector<std::string> env = TermSession::DefaultEnvironment();
    const std::string faults = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0";
    bool set = false;
    for (std::string& entry : env) {
      if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
        entry += ":" + faults;
        set = true;
      }
    }
    if (!set) env.push_back("ASAN_OPTIONS=" + faults);
    return env;
  }

  TermSession term_;
};

TEST_P(EverySignal, DoesWhatItsKindAsks) {
  const int sig = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartProbe(sig));
  switch (ExpectedFor(sig)) {
    case Expected::kEndsAfterGivingBack:
      term_.Signal(sig);
      ASSERT_TRUE(term_.WaitForExit());
      EXPECT_EQ(term_.EndSignal(), sig);
      EXPECT_EQ(term_.RowTrimmed(1), "waiting") << "nothing cleared";
      ExpectGivenBack(term_);
      break;

    case Expected::kCtrlBreak:
      term_.Signal(sig);
      ASSERT_TRUE(term_.WaitForExit());
      EXPECT_EQ(term_.ExitCode(), 255);
      EXPECT_EQ(term_.RowTrimmed(1), "waiting^C");
      ExpectGivenBack(term_);
      break;

    case Expected::kGoesOn: {
      // Something else writes over the picture, and changes a mode the
      // installer sets: only the signals that take the terminal back
      // (SIGCONT) or tell of a new size (SIGWINCH) repaint the picture, and
      // only SIGCONT sets the installer's modes again.
      const bool repaints = sig == SIGCONT || sig == SIGWINCH;
      const bool takes_back = sig == SIGCONT;
      term_.FeedOutput("\x1b[1;1HJUNK\x1b[1;8H");
      struct termios changed = term_.Modes();
      const cc_t kill_char = changed.c_cc[VKILL];
      changed.c_cc[VKILL] = 0x0B;
      term_.SetModes(changed);
      term_.Signal(sig);
      if (repaints) {
        ASSERT_TRUE(term_.WaitForText("waiting")) << "repainted";
      }
      term_.Type("a");
      ASSERT_TRUE(term_.WaitForText("went on"));
      EXPECT_EQ(term_.RowTrimmed(1), repaints ? "waitingrk 61" : "JUNKingrk 61");
      EXPECT_EQ(term_.Modes().c_cc[VKILL], takes_back ? kill_char : 0x0B);
      term_.Type("b");
      ASSERT_TRUE(term_.WaitForExit());
      EXPECT_EQ(term_.ExitCode(), 0);
      ExpectGivenBack(term_);
      break;
    }

    case Expected::kStopsAfterGivingBack:
    case Expected::kStopsTouchingNothing: {
      const bool gives_back = ExpectedFor(sig) == Expected::kStopsAfterGivingBack;
      term_.Signal(sig);
      ASSERT_TRUE(term_.WaitFor([&] { return term_.Stopped() || term_.Ended(); }, "the probe stopped"));
      ASSERT_TRUE(term_.Stopped());
      if (gives_back) {
        ASSERT_TRUE(term_.WaitFor([&] { return term_.PenFg() == -1; }, "the colour reset"));
        ExpectGivenBack(term_);
      } else {
        EXPECT_FALSE(Cooked(term_)) << "the modes left as the installer set them";
        EXPECT_EQ(term_.PenBg(), 4) << "no colour reset";
      }
      term_.Signal(SIGCONT);
      ASSERT_TRUE(term_.WaitFor([&] { return !term_.Stopped() && !Cooked(term_); }, "the terminal taken back"));
      ASSERT_NO_FATAL_FAILURE(TypeKeysToTheEnd());
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, EverySignal, ::testing::ValuesIn(CatchableSignals()),
                         [](const ::testing::TestParamInfo<int>& param) { return SignalName(param.param); });

}  // namespace

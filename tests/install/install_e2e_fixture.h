// What the tests of the real install program share, on top of
// install_fixture.h: starting it over a drive table in a pseudo-terminal,
// answering its dialogue and reading its screen.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <termios.h>

#include <memory>
#include <string>
#include <vector>

#include "install_fixture.h"
#include "tests/harness/term_harness.h"

namespace orlax::install::testing {

using ::orlax::testing::TermSession;

// The environment the program runs in: the harness's, with the drive table
// in the given directory.
inline std::vector<std::string> InstallerEnvironment(const fs::path& table) {
  std::vector<std::string> env = TermSession::DefaultEnvironment();
  env.push_back("ORLAX_DRIVES=" + table.string());
  return env;
}

// Starts program (the built installer unless given) in term over the drive
// table, in the table's root directory.
inline ::testing::AssertionResult StartInstallerIn(TermSession& term, const TempDriveTable& drives,
                                                   const std::string& program = ORLAX_INSTALL_BIN) {
  return term.Start(program, {}, InstallerEnvironment(drives.Table()), drives.Root().string());
}

// The directory dialogue: each answer typed once its question shows (an
// empty string accepts the default), then Y once the confirmation shows.
inline ::testing::AssertionResult AnswerDialogue(TermSession& term, const std::string& program_keys,
                                                 const std::string& objects_keys) {
  if (::testing::AssertionResult shown = term.WaitForText(kProgramQuestion); !shown) return shown;
  term.Type(program_keys + kEnter);
  if (::testing::AssertionResult shown = term.WaitForText(kObjectsQuestion); !shown) return shown;
  term.Type(objects_keys + kEnter);
  if (::testing::AssertionResult shown = term.WaitForText(kConfirm); !shown) return shown;
  term.Type("y");
  return ::testing::AssertionSuccess();
}

// How many rows hold text somewhere.
inline int RowsWith(const TermSession& term, const std::string& text) {
  int n = 0;
  for (int row = 1; row <= term.rows(); ++row) n += term.Row(row).find(text) != std::string::npos ? 1 : 0;
  return n;
}

// Until the count-th insert prompt stands on the screen.
inline ::testing::AssertionResult WaitForInsertPrompt(TermSession& term, int count) {
  return term.WaitFor([&] { return RowsWith(term, kInsertPrompt) >= count; }, "insert prompt " + std::to_string(count));
}

// The screen's rows from the one that starts with first, trimmed, up to
// the last row with text.
inline std::vector<std::string> LinesFrom(const TermSession& term, const std::string& first) {
  std::vector<std::string> lines;
  int last = term.rows();
  while (last > 0 && term.RowTrimmed(last).empty()) --last;
  bool on = false;
  for (int row = 1; row <= last; ++row) {
    std::string line = term.RowTrimmed(row);
    if (!on && line.rfind(first, 0) == 0) on = true;
    if (on) lines.push_back(line);
  }
  return lines;
}

// Holds back what the program writes to the terminal, as Ctrl-S does on a
// terminal that obeys flow control: its next write waits until
// ReleaseOutput. The program's own modes turn flow control off, so it is
// turned on again here, as a shell's stty would.
inline void HoldOutput(TermSession& term) {
  struct termios modes = term.Modes();
  modes.c_iflag |= IXON;
  term.SetModes(modes);
  term.Type("\x13");
}
inline void ReleaseOutput(TermSession& term) { term.Type("\x11"); }

// Until the process pid waits in a write (to a terminal whose output is
// held), as the system reports the call it is in.
inline ::testing::AssertionResult WaitUntilWriting(TermSession& term, pid_t pid) {
  return term.WaitFor(
      [pid] {
        std::string call = ReadFile("/proc/" + std::to_string(pid) + "/syscall");
        return call.rfind(std::to_string(SYS_write) + " ", 0) == 0;
      },
      "process " + std::to_string(pid) + " waiting in a write");
}

// A whole run of the real program: a fresh drive table and a terminal of
// 80 by 70, tall enough that no line of a whole set scrolls away.
class InstallRunTest : public ::testing::Test {
 protected:
  explicit InstallRunTest(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    drives.Make(prefix_);
    session_ = std::make_unique<TermSession>(80, 70);
  }
  void TearDown() override {
    session_.reset();  // ends a program still running before its disks go
    drives.Remove();
  }
  // A new temporary directory and terminal, for the next row of a table.
  void Fresh() {
    TearDown();
    SetUp();
  }

  TermSession& term() const { return *session_; }
  fs::path HardDisk() const { return drives.HardDisk(); }
  ::testing::AssertionResult Start() { return StartInstallerIn(term(), drives); }
  ::testing::AssertionResult Answer(const std::string& program_keys, const std::string& objects_keys) {
    return AnswerDialogue(term(), program_keys, objects_keys);
  }
  ::testing::AssertionResult WaitForPrompt(int count) { return WaitForInsertPrompt(term(), count); }
  int RowsWith(const std::string& text) const { return testing::RowsWith(term(), text); }
  std::vector<std::string> LinesFrom(const std::string& first) const { return testing::LinesFrom(term(), first); }

  void ExpectEndedWith(int code) {
    ASSERT_TRUE(term().WaitForExit());
    EXPECT_EQ(term().ExitCode(), code) << term().ScreenDump();
  }

  TempDriveTable drives;

 private:
  std::string prefix_;
  std::unique_ptr<TermSession> session_;
};

}  // namespace orlax::install::testing

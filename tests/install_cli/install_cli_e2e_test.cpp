// orlax-install end to end: the built front end in a pseudo-terminal, with
// the real installer behind it, over sample disks as FAT images made here
// and as directory disks. Each test looks at the exit code (the front end's
// own or the installer's passed back), the hard disk, the terminal, and the
// temporary directory, where the drive table must be gone afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/fat/loop_device.h"
#include "tests/fat/made_images.h"
#include "tests/install/install_e2e_fixture.h"

namespace orlax::install_cli {
namespace {

namespace fs = std::filesystem;
using namespace ::orlax::install::testing;
using ::orlax::testing::TermSession;

constexpr const char* kCtrlF4 = "\x1b[1;5S";
constexpr const char* kFrontEnd = ORLAX_ORLAX_INSTALL_BIN;

class FrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    fs::create_directories(Path("tmp"));
    fs::create_directories(Path("disks"));
    term_ = std::make_unique<TermSession>(80, 70);
  }
  void TearDown() override {
    term_.reset();  // ends a program still running before its disks go
  }

  std::string Path(const std::string& name) const { return dir_.Path(name); }
  TermSession& term() { return *term_; }
  // A new terminal of cols by rows in place of the fixture's, nothing in it.
  void NewTerminal(int cols, int rows) { term_ = std::make_unique<TermSession>(cols, rows); }

  // The harness's environment with the test's own temporary directory, so
  // that a drive table left behind shows, and a data directory of its own.
  std::vector<std::string> Environment() const {
    std::vector<std::string> env = TermSession::DefaultEnvironment();
    env.push_back("TMPDIR=" + Path("tmp"));
    env.push_back("XDG_DATA_HOME=" + Path("data"));
    return env;
  }

  ::testing::AssertionResult Run(const std::vector<std::string>& args) {
    return term().Start(kFrontEnd, args, Environment(), Path(""));
  }

  // What the front end left in the temporary directory.
  std::vector<std::string> LeftInTmp() const {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(Path("tmp"))) left.push_back(entry.path().filename().string());
    return left;
  }

  // A copy of a sample disk as a directory disk, with or without some files.
  std::string CopyDisk(const std::string& set, const std::string& disk, const std::string& name,
                       const std::vector<std::string>& leave_out = {}) {
    std::string to = Path("disks/" + name);
    fs::copy(SampleDisk(set, disk), to, fs::copy_options::recursive);
    for (const std::string& file : leave_out) fs::remove(to + "/" + file);
    return to;
  }

  // A 1.44 MB image of a four-disk sample disk, labelled as the disk is.
  std::string MakeImage(const std::string& disk) {
    const fs::path from = SampleDisk("four-disk", disk);
    std::string label = ReadFile(from / ".label");
    label = label.substr(0, label.find_first_of("\r\n"));
    std::string image = Path("disks/" + disk + ".img");
    EXPECT_TRUE(fat::made::RunTool({"mkfs.fat", "-n", label, "-C", image, "1440"}, dir_.Log())) << dir_.LogText();
    for (const auto& entry : fs::directory_iterator(from)) {
      if (entry.path().filename() == ".label") continue;
      EXPECT_TRUE(fat::made::RunTool({"mcopy", "-i", image, entry.path().string(), "::"}, dir_.Log()))
          << dir_.LogText();
    }
    return image;
  }

  ::testing::AssertionResult ExitedWith(int code) {
    if (::testing::AssertionResult ended = term().WaitForExit(); !ended) return ended;
    if (term().ExitCode() == code) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "exit code " << term().ExitCode() << " (signal " << term().EndSignal()
                                         << "), not " << code << "\n"
                                         << term().ScreenDump();
  }

  int RowsWith(const std::string& text) const { return ::orlax::install::testing::RowsWith(*term_, text); }

 private:
  fat::made::ImageDir dir_;
  std::unique_ptr<TermSession> term_;
};

TEST_F(FrontEndTest, FourImagesInAnyOrderAreInstalledByTheirLabels) {
  ORLAX_REQUIRE_FAT_TOOLS();
  std::vector<std::string> images;
  for (const char* disk : {"disk3", "disk1", "disk4", "disk2"}) images.push_back(MakeImage(disk));
  ASSERT_FALSE(HasFailure());
  std::vector<std::string> args = {"--yes", "--hd", Path("hd")};
  args.insert(args.end(), images.begin(), images.end());
  ASSERT_TRUE(Run(args));
  ASSERT_TRUE(AnswerDialogue(term(), "", ""));
  // Disk 1 comes first; each Ctrl+F4 brings the next by number.
  for (int prompt = 1; prompt <= 3; ++prompt) {
    ASSERT_TRUE(term().WaitFor([&] { return RowsWith(kInsertPrompt) >= prompt; }, "insert prompt"));
    term().Type(kCtrlF4);
    term().Type(" ");
  }
  ASSERT_TRUE(ExitedWith(0));
  EXPECT_EQ(FilesBelow(Path("hd")), SampleInstall("four-disk", {"disk1", "disk2", "disk3", "disk4"}));
  for (const char* shown :
       {"Copying from Disk 1", "Copying from Disk 2", "Copying from Disk 3", "Copying from Disk 4"}) {
    EXPECT_EQ(RowsWith(shown), 1) << shown << "\n" << term().ScreenDump();
  }
  EXPECT_EQ(RowsWith("currently in A: drive."), 3) << "a disk came twice or out of order\n" << term().ScreenDump();
  EXPECT_NE(term().Output().find("The installer ended with exit code 0"), std::string::npos);
  EXPECT_TRUE(LeftInTmp().empty()) << ::testing::PrintToString(LeftInTmp());
}

// The rows that hold text, in order from the top, trimmed.
std::vector<std::string> RowsHolding(const TermSession& term, const std::string& text) {
  std::vector<std::string> rows;
  for (int row = 1; row <= term.rows(); ++row) {
    if (term.Row(row).find(text) != std::string::npos) rows.push_back(term.RowTrimmed(row));
  }
  return rows;
}

// The whole four-disk set from images with nothing but what each terminal
// sends for the keys a user presses at "Please insert another disk": the
// stack in drive A: moves on by itself. A key that comes as F4 (a Ctrl+F4 on
// a terminal that sends no modifiers) is an extended key, which the
// installer takes as two answers: two disks move on, each still copied once.
// Where Ctrl+F4 arrives, it changes the disk and the key after it does not
// move it again.
TEST_F(FrontEndTest, EveryTerminalsKeysInstallTheWholeSetFromImages) {
  ORLAX_REQUIRE_FAT_TOOLS();
  std::vector<std::string> images;
  for (const char* disk : {"disk2", "disk4", "disk1", "disk3"}) images.push_back(MakeImage(disk));
  ASSERT_FALSE(HasFailure());
  struct Case {
    const char* what;
    const char* term;
    const char* keys;  // typed once at each new "Please insert another disk"
  };
  const Case cases[] = {
      {"the Linux console, Enter", "linux", kEnter},
      {"the Linux console, a space", "linux", " "},
      {"the Linux console, its F4 (ESC [ [ D), then a space", "linux", "\x1b[[D "},
      {"no modifiers on function keys (ESC [ 14 ~), then a space", "screen", "\x1b[14~ "},
      {"no modifiers on function keys (ESC O S), then Enter", "screen", "\x1bOS\r"},
      {"Ctrl+F4 where it arrives, then a space", "xterm-256color", "\x1b[1;5S "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    std::vector<std::string> env = Environment();
    for (std::string& var : env) {
      if (var.rfind("TERM=", 0) == 0) var = std::string("TERM=") + c.term;
    }
    std::vector<std::string> args = {"--yes", "--hd", Path("hd")};
    args.insert(args.end(), images.begin(), images.end());
    ASSERT_TRUE(term().Start(kFrontEnd, args, env, Path("")));
    ASSERT_TRUE(AnswerDialogue(term(), "", ""));
    // A user answers what the screen shows: once at each new question.
    int answered = 0;
    while (RowsWith("Install complete.") == 0) {
      ASSERT_TRUE(
          term().WaitFor([&] { return RowsWith(kInsertPrompt) > answered || RowsWith("Install complete.") > 0; },
                         "the next question or the end"));
      if (RowsWith(kInsertPrompt) == answered) break;
      answered = RowsWith(kInsertPrompt);
      ASSERT_LE(answered, 3) << term().ScreenDump();
      term().Type(c.keys);
    }
    ASSERT_TRUE(ExitedWith(0));
    EXPECT_EQ(FilesBelow(Path("hd")), SampleInstall("four-disk", {"disk1", "disk2", "disk3", "disk4"}));
    EXPECT_EQ(RowsHolding(term(), "Copying from Disk "),
              (std::vector<std::string>{"Copying from Disk 1", "Copying from Disk 2", "Copying from Disk 3",
                                        "Copying from Disk 4"}))
        << term().ScreenDump();
    EXPECT_EQ(RowsWith("currently in A: drive."), 3) << "a disk came twice\n" << term().ScreenDump();
    EXPECT_TRUE(LeftInTmp().empty()) << ::testing::PrintToString(LeftInTmp());
  }
}

// A disk of no set among the disks (started all the same): shown once as
// Disk 0 and passed over. With disks missing as well, the stack goes round
// once with nothing the set needs and then stays, so the question stays the
// same rather than go round for ever; Ctrl+F4 still changes the disk, and
// Ctrl-C ends the run.
TEST_F(FrontEndTest, AForeignDiskInTheStackIsPassedOverAndNeverGoesRoundForEver) {
  std::string d1 = CopyDisk("four-disk", "disk1", "d1");
  std::string d2 = CopyDisk("four-disk", "disk2", "d2");
  std::string d3 = CopyDisk("four-disk", "disk3", "d3");
  std::string d4 = CopyDisk("four-disk", "disk4", "d4");
  std::string foreign = CopyDisk("one-disk", "disk1", "foreign");
  WriteFile(foreign + "/.label", "GAMES\n");

  ASSERT_TRUE(Run({"--force", "--yes", "--order", "given", "--hd", Path("hd"), d1, foreign, d2, d3, d4}));
  ASSERT_TRUE(AnswerDialogue(term(), "", ""));
  for (int prompt = 1; prompt <= 4; ++prompt) {
    ASSERT_TRUE(WaitForInsertPrompt(term(), prompt));
    term().Type(kEnter);
  }
  ASSERT_TRUE(ExitedWith(0));
  EXPECT_EQ(FilesBelow(Path("hd")), SampleInstall("four-disk", {"disk1", "disk2", "disk3", "disk4"}));
  EXPECT_EQ(RowsHolding(term(), "currently in A: drive."),
            (std::vector<std::string>{"Disk 1 currently in A: drive.", "Disk 0 currently in A: drive.",
                                      "Disk 2 currently in A: drive.", "Disk 3 currently in A: drive."}))
      << term().ScreenDump();

  // Disks 3 and 4 missing: after 1 and 2 the stack shows the foreign disk,
  // 1 and 2 once more (a full turn), and then keeps disk 2.
  TearDown();
  SetUp();
  ASSERT_TRUE(Run({"--force", "--yes", "--hd", Path("hd2"), d2, foreign, d1}));
  ASSERT_TRUE(AnswerDialogue(term(), "", ""));
  for (int prompt = 1; prompt <= 8; ++prompt) {
    ASSERT_TRUE(WaitForInsertPrompt(term(), prompt));
    term().Type(kEnter);
  }
  ASSERT_TRUE(WaitForInsertPrompt(term(), 9));
  // Ctrl+F4 still changes the disk (to the foreign one after disk 2), and
  // the Enter after it moves it no further.
  term().Type(std::string(kCtrlF4) + kEnter);
  ASSERT_TRUE(WaitForInsertPrompt(term(), 10));
  std::vector<std::string> shown;
  for (const std::string& row : RowsHolding(term(), "currently in A: drive.")) shown.push_back(row.substr(0, 6));
  EXPECT_EQ(shown, (std::vector<std::string>{"Disk 1", "Disk 2", "Disk 0", "Disk 1", "Disk 2", "Disk 2", "Disk 2",
                                             "Disk 2", "Disk 2", "Disk 0"}))
      << term().ScreenDump();
  EXPECT_EQ(RowsWith("Copying from Disk "), 2) << term().ScreenDump();
  term().Type("\x03");
  ASSERT_TRUE(ExitedWith(255));
  EXPECT_TRUE(fs::exists(Path("hd2/ORLAX/OBJECTS/LOCAL.OLX")));
  EXPECT_FALSE(fs::exists(Path("hd2/ORLAX/OBJECTS/MAIN.AST")));
  EXPECT_TRUE(LeftInTmp().empty()) << ::testing::PrintToString(LeftInTmp());
}

// The second disk is taken out once the installer has recognised it (held
// at its "Copying from Disk 2" line meanwhile): the installer's run-time
// error, its code passed back, and no record written.
TEST_F(FrontEndTest, ADiskTakenOutDuringTheRunEndsItWithTheInstallersError) {
  std::string d5 = CopyDisk("two-disk", "disk1", "d5");
  std::string d6 = CopyDisk("two-disk", "disk2", "d6");
  ASSERT_TRUE(Run({"--yes", "--hd", Path("hd"), d5, d6}));
  ASSERT_TRUE(AnswerDialogue(term(), "", ""));
  ASSERT_TRUE(term().WaitFor([&] { return RowsWith(kInsertPrompt) >= 1; }, "insert prompt"));
  std::vector<pid_t> installer = ::orlax::testing::ChildrenOf(term().pid());
  ASSERT_EQ(installer.size(), 1u);
  HoldOutput(term());
  term().Type(kCtrlF4);
  term().Type(" ");
  ASSERT_TRUE(WaitUntilWriting(term(), installer[0]));
  fs::rename(d6, d6 + ".gone");
  ReleaseOutput(term());
  ASSERT_TRUE(ExitedWith(152));
  EXPECT_NE(term().Output().find("Runtime error 152 at 0205:"), std::string::npos) << term().ScreenDump();
  EXPECT_EQ(RowsWith("Install complete."), 0) << term().ScreenDump();
  EXPECT_EQ(ReadFile(Path("hd/ORLAX/ORLAX.CFG")), ReadFile(d5 + "/ORLAX.CFG")) << "the record was written";
  EXPECT_FALSE(fs::exists(Path("hd/ORLAX/OBJECTS/HALLEY.CMT")));
  EXPECT_TRUE(LeftInTmp().empty()) << ::testing::PrintToString(LeftInTmp());
}

TEST_F(FrontEndTest, TheOneDiskSetFromADirectoryDiskAfterEnter) {
  std::string disk = CopyDisk("one-disk", "disk1", "hd-disk");
  // The default hard disk, orlax/c under $XDG_DATA_HOME, is made with its
  // parents.
  const std::string hd = Path("data/orlax/c");
  ASSERT_TRUE(Run({disk}));
  ASSERT_TRUE(term().WaitForText("Press Enter to start the installer"));
  EXPECT_TRUE(term().Contains("7SAMPLE")) << term().ScreenDump();
  EXPECT_TRUE(term().Contains("one-disk, disk 1 of 1"));
  EXPECT_TRUE(term().Contains("press any key: the next disk goes in by itself."));
  EXPECT_TRUE(term().Contains("Hard disk C: is " + hd));
  EXPECT_TRUE(fs::is_directory(hd));
  term().Type(kEnter);
  ASSERT_TRUE(AnswerDialogue(term(), "", ""));
  ASSERT_TRUE(ExitedWith(0));
  EXPECT_EQ(FilesBelow(hd), SampleInstall("one-disk", {"disk1"}));
  EXPECT_TRUE(fs::exists(disk + "/.label")) << "the disk was touched";
  EXPECT_TRUE(LeftInTmp().empty()) << ::testing::PrintToString(LeftInTmp());
}

TEST_F(FrontEndTest, TheInstallersExitCodeIsPassedBack) {
  // Without its configuration file the set is copied and the closing ends
  // with run-time error 2 (file not found).
  std::string disk = CopyDisk("one-disk", "disk1", "no-cfg", {"ORLAX.CFG"});
  ASSERT_TRUE(Run({"-y", "-C", Path("hd"), disk}));
  ASSERT_TRUE(AnswerDialogue(term(), "", ""));
  ASSERT_TRUE(ExitedWith(2));
  EXPECT_NE(term().Output().find("Runtime error 002 at "), std::string::npos);
  EXPECT_TRUE(LeftInTmp().empty()) << ::testing::PrintToString(LeftInTmp());
}

TEST_F(FrontEndTest, CtrlCEndsTheInstallerWith255AndTheTableGoes) {
  std::string disk1 = CopyDisk("four-disk", "disk1", "d1");
  std::string disk2 = CopyDisk("four-disk", "disk2", "d2");
  // An incomplete set, started all the same.
  ASSERT_TRUE(Run({"--force", "--yes", "--hd", Path("hd"), disk2, disk1}));
  ASSERT_TRUE(AnswerDialogue(term(), "", ""));
  ASSERT_TRUE(term().WaitForText("Copying A:ORLAX.CFG"));
  ASSERT_TRUE(term().WaitFor([&] { return RowsWith(kInsertPrompt) >= 1; }, "insert prompt"));
  EXPECT_NE(term().Output().find("set is incomplete"), std::string::npos);
  term().Type("\x03");
  ASSERT_TRUE(ExitedWith(255));
  EXPECT_TRUE(fs::exists(Path("hd/ORLAX/ORLAX.CFG")));
  EXPECT_TRUE(LeftInTmp().empty()) << ::testing::PrintToString(LeftInTmp());
}

// SIGTERM or SIGHUP sent to the front end alone goes on to the installer,
// which gives the terminal back as it ends; the front end then ends by the
// same signal, the table gone.
TEST_F(FrontEndTest, TermOrHangupEndsTheInstallerRestoresTheTerminalAndRemovesTheTable) {
  std::string disk = CopyDisk("one-disk", "disk1", "d7");
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(sig));
    TearDown();
    SetUp();
    ASSERT_TRUE(Run({"--yes", "--hd", Path("hd"), disk}));
    ASSERT_TRUE(term().WaitForText(kProgramQuestion));
    EXPECT_FALSE(LeftInTmp().empty()) << "no drive table while the installer runs";
    term().Signal(sig);
    ASSERT_TRUE(term().WaitForExit());
    EXPECT_EQ(term().EndSignal(), sig) << term().ScreenDump();
    const struct termios modes = term().Modes();
    EXPECT_NE(modes.c_lflag & ICANON, 0u) << "the terminal was left in the installer's modes";
    EXPECT_NE(modes.c_lflag & ECHO, 0u);
    EXPECT_TRUE(LeftInTmp().empty()) << ::testing::PrintToString(LeftInTmp());
  }
}

// The modes the harness's terminal starts in, as a shell leaves them (what
// stty -a shows as icanon echo isig icrnl opost), not the installer's.
void ExpectCookedModes(const struct termios& modes) {
  EXPECT_NE(modes.c_lflag & ICANON, 0u) << "the terminal was left in the installer's modes";
  EXPECT_NE(modes.c_lflag & ECHO, 0u);
  EXPECT_NE(modes.c_lflag & ISIG, 0u);
  EXPECT_NE(modes.c_iflag & ICRNL, 0u);
  EXPECT_NE(modes.c_oflag & OPOST, 0u);
}

// True once no process pid is left (a zombie counts as gone: it runs no more).
bool Gone(pid_t pid) {
  const char state = ::orlax::testing::ProcessState(pid);
  return state == 0 || state == 'Z' || state == 'X';
}

// The installer killed by a signal it cannot catch, as the OOM killer does,
// or one that ends it at once: the front end gives the terminal back in its
// place (the modes from before the start, the colour and cursor reset),
// removes the table and ends by the same signal.
TEST_F(FrontEndTest, AnInstallerKilledByASignalLeavesTheTerminalAsItWas) {
  std::string disk = CopyDisk("one-disk", "disk1", "d7");
  // SIGKILL cannot be caught; SIGABRT the installer catches, gives the
  // terminal back and ends by, and the front end's second give-back does
  // no harm.
  for (int sig : {SIGKILL, SIGABRT}) {
    SCOPED_TRACE(::strsignal(sig));
    TearDown();
    SetUp();
    ASSERT_TRUE(Run({"--yes", "--hd", Path("hd"), disk}));
    ASSERT_TRUE(term().WaitForText(kProgramQuestion));
    std::vector<pid_t> installer = ::orlax::testing::ChildrenOf(term().pid());
    ASSERT_EQ(installer.size(), 1u);
    EXPECT_EQ(term().Modes().c_lflag & ICANON, 0u) << "the installer's modes are not set";
    const std::size_t killed_at = term().Output().size();
    ::kill(installer[0], sig);
    ASSERT_TRUE(term().WaitForExit());
    EXPECT_EQ(term().EndSignal(), sig) << term().ScreenDump();
    ExpectCookedModes(term().Modes());
    EXPECT_NE(term().Output().find("\x1b[0m\x1b[?25h", killed_at), std::string::npos) << "no give-back sent";
    EXPECT_TRUE(term().CursorVisible());
    EXPECT_TRUE(LeftInTmp().empty()) << ::testing::PrintToString(LeftInTmp());
  }
}

// The front end killed (SIGKILL, which it cannot catch): the installer ends
// with it, giving the terminal back as at a hang-up, rather than run on
// alone; the table it leaves is removed by the next run, and nothing the
// table links to.
TEST_F(FrontEndTest, AKilledFrontEndTakesTheInstallerWithItAndTheNextRunRemovesItsTable) {
  std::string disk = CopyDisk("one-disk", "disk1", "d7");
  const FileList disk_files = FilesBelow(disk);
  fs::create_directories(Path("hd"));
  WriteFile(Path("hd/KEPT.TXT"), "on the hard disk");
  ASSERT_TRUE(Run({"--yes", "--hd", Path("hd"), disk}));
  ASSERT_TRUE(term().WaitForText(kProgramQuestion));
  std::vector<pid_t> installer = ::orlax::testing::ChildrenOf(term().pid());
  ASSERT_EQ(installer.size(), 1u);
  term().Signal(SIGKILL);
  ASSERT_TRUE(term().WaitForExit());
  // The installer ends on its own time after the front end: a wait on the
  // terminal would give up as soon as the front end's output is all read.
  const auto deadline = std::chrono::steady_clock::now() + TermSession::kDeadline;
  while (!Gone(installer[0]) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(Gone(installer[0])) << "the installer ran on alone";
  ExpectCookedModes(term().Modes());
  const std::vector<std::string> left = LeftInTmp();
  ASSERT_EQ(left.size(), 1u) << ::testing::PrintToString(left);

  TearDown();
  SetUp();
  ASSERT_TRUE(Run({"--check", disk}));
  ASSERT_TRUE(ExitedWith(0));
  EXPECT_TRUE(LeftInTmp().empty()) << ::testing::PrintToString(LeftInTmp());
  EXPECT_TRUE(FilesBelow(disk) == disk_files) << "the disk was touched";
  EXPECT_EQ(ReadFile(Path("hd/KEPT.TXT")), "on the hard disk");
}

// Ctrl-C, Ctrl-\, SIGTERM or the end of input at the prompt before the installer
// starts: nothing started, the table gone, the front end ended by the signal
// (or with 65 at the end of input).
TEST_F(FrontEndTest, StoppedAtThePromptNothingStartsAndTheTableGoes) {
  std::string disk = CopyDisk("one-disk", "disk1", "d7");
  struct Case {
    const char* what;
    std::function<void(TermSession&)> act;
    int signal;
    int exit_code;
  };
  const Case cases[] = {
      {"Ctrl-C", [](TermSession& t) { t.Type("\x03"); }, SIGINT, -1},
      {"Ctrl-\\", [](TermSession& t) { t.Type("\x1c"); }, SIGQUIT, -1},
      {"SIGTERM", [](TermSession& t) { t.Signal(SIGTERM); }, SIGTERM, -1},
      {"end of input", [](TermSession& t) { t.Type("\x04"); }, 0, 65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ASSERT_TRUE(Run({"--hd", Path("hd"), disk}));
    ASSERT_TRUE(term().WaitForText("Press Enter to start the installer"));
    EXPECT_EQ(LeftInTmp().size(), 1u) << "no drive table before the start";
    c.act(term());
    ASSERT_TRUE(term().WaitForExit());
    EXPECT_EQ(term().EndSignal(), c.signal) << term().ScreenDump();
    EXPECT_EQ(term().ExitCode(), c.exit_code);
    EXPECT_EQ(term().Output().find(kProgramQuestion), std::string::npos) << "the installer was started";
    EXPECT_TRUE(LeftInTmp().empty()) << ::testing::PrintToString(LeftInTmp());
  }
}

// What SignalRightAfterWriting did.
enum class Traced { kSignalled, kTooLate, kCannotTrace, kFailed };

// Waits up to 20 s for a stop of the traced pid; false when none came.
// Each stop is announced by SIGCHLD, held back meanwhile so that none is
// missed between the look and the wait.
bool WaitForStop(pid_t pid, int& status) {
  sigset_t child;
  sigset_t before;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  ::pthread_sigmask(SIG_BLOCK, &child, &before);
  bool stopped = false;
  for (int waits = 0; waits < 200; ++waits) {
    pid_t got = ::waitpid(pid, &status, __WALL | WNOHANG);
    if (got != 0) {
      stopped = got == pid && WIFSTOPPED(status);
      break;
    }
    const struct timespec step = {0, 100'000'000};
    ::sigtimedwait(&child, nullptr, &step);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return stopped;
}

// Holds pid (a child of the test, the program in term, traced from now on)
// at every system call until the first one after its write of text to
// standard output, sends sig to it there, and lets it go: the widest window
// between a prompt and the wait that follows it. kTooLate when the text was
// written before the tracing began (under load the program may get that
// far first), kCannotTrace when the system allows no tracing here, kFailed
// when tracing fails or the write never comes.
Traced SignalRightAfterWriting(TermSession& term, pid_t pid, const std::string& text, int sig) {
  if (::ptrace(PTRACE_SEIZE, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD)) != 0) {
    return errno == EPERM ? Traced::kCannotTrace : Traced::kFailed;
  }
  ::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr);
  int status = 0;
  if (!WaitForStop(pid, status)) return Traced::kFailed;
  // Held now: what it wrote before is all in the terminal.
  if (term.WaitFor([&] { return term.Contains(text); }, "nothing", std::chrono::milliseconds(100))) {
    ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    return Traced::kTooLate;
  }
  bool written = false;
  int pass_on = 0;
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass_on))) != 0) {
      return Traced::kFailed;
    }
    pass_on = 0;
    if (!WaitForStop(pid, status)) return Traced::kFailed;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      // A signal on its way to it goes on; a ptrace event stop does not.
      if (WSTOPSIG(status) != SIGTRAP && (status >> 16) != PTRACE_EVENT_STOP) pass_on = WSTOPSIG(status);
      continue;
    }
    struct __ptrace_syscall_info info {};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0) {
      return Traced::kFailed;
    }
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
    if (written) {
      ::kill(pid, sig);
      return ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr) == 0 ? Traced::kSignalled : Traced::kFailed;
    }
    if (info.entry.nr == SYS_write && info.entry.args[0] == 1) {
      std::string bytes(static_cast<std::size_t>(info.entry.args[2]), '\0');
      struct iovec local {
        bytes.data(), bytes.size()
      };
      struct iovec remote {
        reinterpret_cast<void*>(info.entry.args[1]), bytes.size()
      };
      if (::process_vm_readv(pid, &local, 1, &remote, 1, 0) > 0 && bytes.find(text) != std::string::npos) {
        written = true;  // stops again at its end, then at the next call
      }
    }
  }
}

// A signal that comes in the moment after "Press Enter" shows and before
// the wait for it ends the front end at once, as one during the wait does.
TEST_F(FrontEndTest, ASignalRightAfterThePromptIsTakenAtOnce) {
  std::string disk = CopyDisk("one-disk", "disk1", "d7");
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(::strsignal(sig));
    Traced traced = Traced::kTooLate;
    for (int attempt = 0; attempt < 10 && traced == Traced::kTooLate; ++attempt) {
      TearDown();
      SetUp();
      ASSERT_TRUE(Run({"--hd", Path("hd"), disk}));
      traced = SignalRightAfterWriting(term(), term().pid(), "Press Enter", sig);
    }
    if (traced == Traced::kCannotTrace) GTEST_SKIP() << "tracing is not allowed here: " << std::strerror(EPERM);
    ASSERT_EQ(traced, Traced::kSignalled) << "could not hold the front end at its prompt: " << std::strerror(errno);
    ASSERT_TRUE(term().WaitForExit(std::chrono::seconds(10))) << "the signal waits for Enter";
    EXPECT_EQ(term().EndSignal(), sig) << term().ScreenDump();
    EXPECT_EQ(term().Output().find(kProgramQuestion), std::string::npos) << "the installer was started";
    EXPECT_TRUE(LeftInTmp().empty()) << ::testing::PrintToString(LeftInTmp());
  }
}

// The installer stopped alone (not by the terminal) stops the front end,
// and continuing the front end continues the installer.
TEST_F(FrontEndTest, FollowsTheInstallersStopsAndContinues) {
  std::string disk = CopyDisk("one-disk", "disk1", "d7");
  ASSERT_TRUE(Run({"--yes", "--hd", Path("hd"), disk}));
  ASSERT_TRUE(term().WaitForText(kProgramQuestion));
  auto state = [](pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t paren = text.rfind(')');
    return paren == std::string::npos || paren + 2 >= text.size() ? '?' : text[paren + 2];
  };
  std::ifstream children("/proc/" + std::to_string(term().pid()) + "/task/" + std::to_string(term().pid()) +
                         "/children");
  pid_t installer = 0;
  ASSERT_TRUE(children >> installer) << "no child of the front end";
  ASSERT_EQ(::kill(installer, SIGSTOP), 0);
  ASSERT_TRUE(term().WaitFor([&] { return state(term().pid()) == 'T'; }, "the front end stopped"));
  ::kill(term().pid(), SIGCONT);
  ASSERT_TRUE(
      term().WaitFor([&] { return state(installer) != 'T' && state(term().pid()) != 'T'; }, "both running again"));
  ASSERT_TRUE(AnswerDialogue(term(), "", ""));
  ASSERT_TRUE(ExitedWith(0));
}

// kill -TSTP on the job's process, the front end, as a user would send it
// from another terminal: the installer gives the terminal back and stops,
// and the front end stops only after it; at fg both run again and the
// installation goes on.
TEST_F(FrontEndTest, AStopSentToTheFrontEndStopsTheInstallerWithTheTerminalGivenBack) {
  std::string disk = CopyDisk("one-disk", "disk1", "d7");
  ASSERT_TRUE(term().StartJob(kFrontEnd, {"--yes", "--hd", Path("hd"), disk}, Environment(), Path("")));
  ASSERT_TRUE(term().WaitForText(kProgramQuestion));
  term().Signal(SIGTSTP);
  ASSERT_TRUE(term().WaitFor(
      [&] {
        const struct termios modes = term().Modes();
        return term().Stopped() && (modes.c_lflag & ICANON) != 0 && (modes.c_lflag & ECHO) != 0 &&
               term().CursorVisible();
      },
      "the job stopped with the terminal given back"))
      << term().ScreenDump();
  ASSERT_TRUE(term().SetForeground(false));
  ASSERT_TRUE(term().SetForeground(true));
  term().Signal(SIGCONT);
  ASSERT_TRUE(term().WaitFor([&] { return !term().Stopped() && (term().Modes().c_lflag & ICANON) == 0; },
                             "the installer's modes again"));
  ASSERT_TRUE(AnswerDialogue(term(), "", ""));
  ASSERT_TRUE(ExitedWith(0));
  EXPECT_EQ(FilesBelow(Path("hd")), SampleInstall("one-disk", {"disk1"}));
  EXPECT_TRUE(LeftInTmp().empty()) << ::testing::PrintToString(LeftInTmp());
}

TEST_F(FrontEndTest, RefusedDisksStartNothing) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, const char*>> disks;  // disk of four-disk, label written over (or none)
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"no label", {{"disk1", nullptr}}, {}},
      {"label 8", {{"disk1", "8SAMPLE"}}, {}},
      {"two sets mixed", {{"disk1", "1A"}, {"disk2", "2A"}, {"disk3", "3A"}, {"disk4", "4A"}, {"disk2", "5A"}}, {}},
      {"a duplicate disk", {{"disk1", "1A"}, {"disk2", "2A"}, {"disk3", "3A"}, {"disk4", "4A"}, {"disk4", "4B"}}, {}},
      {"first disk starts no set",
       {{"disk2", "2A"}, {"disk1", "1A"}, {"disk3", "3A"}, {"disk4", "4A"}},
       {"--order", "given"}},
      {"incomplete set", {{"disk1", "1A"}, {"disk2", "2A"}, {"disk4", "4A"}}, {}},
      {"a two-disk set labelled 1 and 2", {{"disk1", "1A"}, {"disk2", "2A"}}, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--yes", "--hd", Path("hd")});
    for (const auto& [disk, label] : c.disks) {
      std::string copy = CopyDisk("four-disk", disk, "case" + std::to_string(n++));
      fs::remove(copy + "/.label");
      if (label != nullptr) WriteFile(copy + "/.label", std::string(label) + "\n");
      args.push_back(copy);
    }
    ASSERT_TRUE(Run(args));
    ASSERT_TRUE(ExitedWith(65));
    EXPECT_NE(term().Output().find("orlax-install: nothing started"), std::string::npos);
    EXPECT_EQ(term().Output().find(kProgramQuestion), std::string::npos) << "the installer was started";
    EXPECT_FALSE(fs::exists(Path("hd"))) << "the hard disk was made for a refused run";
    EXPECT_TRUE(LeftInTmp().empty()) << ::testing::PrintToString(LeftInTmp());
  }
}

TEST_F(FrontEndTest, CheckAloneShowsTheTableAndStartsNothing) {
  std::vector<std::string> args = {"--check", "--hd", Path("hd")};
  for (const char* disk : {"disk4", "disk2", "disk1", "disk3"}) args.push_back(SampleDisk("four-disk", disk).string());
  ASSERT_TRUE(Run(args));
  ASSERT_TRUE(ExitedWith(0));
  for (int n = 1; n <= 4; ++n) {
    std::string row = "four-disk, disk " + std::to_string(n) + " of 4";
    EXPECT_NE(term().Output().find(row), std::string::npos) << row << "\n" << term().ScreenDump();
  }
  // In the order of the numbers.
  std::string out = term().Output();
  EXPECT_LT(out.find("disk1"), out.find("disk2"));
  EXPECT_LT(out.find("disk2"), out.find("disk3"));
  EXPECT_LT(out.find("disk3"), out.find("disk4"));
  EXPECT_EQ(out.find(kProgramQuestion), std::string::npos);
  EXPECT_FALSE(fs::exists(Path("hd")));
  EXPECT_TRUE(LeftInTmp().empty());

  // --force with --check shows the refusal and stops all the same, with 0.
  TearDown();
  SetUp();
  ASSERT_TRUE(Run({"--check", "--force", SampleDisk("four-disk", "disk1").string()}));
  ASSERT_TRUE(ExitedWith(0));
  EXPECT_NE(term().Output().find("set is incomplete"), std::string::npos);
}

// A hard disk that is a disk or lies inside one, or holds a directory disk,
// is refused with 64 and one line before anything is read or made, by the
// run and by --check alike; an image kept inside the hard disk is fine.
TEST_F(FrontEndTest, AHardDiskThatOverlapsADiskIsRefused) {
  std::string d7 = CopyDisk("one-disk", "disk1", "d7");
  fs::create_directories(Path("hd"));
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"the disk itself", {"--yes", "--hd", d7, d7}},
      {"inside it, by ..", {"--yes", "--hd", Path("disks/../disks/d7/C"), d7}},
      {"--check too", {"--check", "--hd", d7 + "/C", d7}},
      {"a drive inside it", {"--check", "--hd", Path("hd"), "--drive", "d=" + d7 + "/D", d7}},
  };
  const FileList before = FilesBelow(d7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ASSERT_TRUE(Run(c.args));
    ASSERT_TRUE(ExitedWith(64));
    EXPECT_NE(term().Output().find("the directory disk '" + d7 + "'"), std::string::npos) << term().ScreenDump();
    EXPECT_EQ(term().Output().find(kProgramQuestion), std::string::npos) << "the installer was started";
    EXPECT_TRUE(FilesBelow(d7) == before) << "the disk was written into";
    EXPECT_TRUE(LeftInTmp().empty()) << ::testing::PrintToString(LeftInTmp());
  }
  EXPECT_FALSE(fs::exists(d7 + "/ORLAX"));
  EXPECT_FALSE(fs::exists(d7 + "/C"));

  // A directory disk kept inside the hard disk would be copied into.
  TearDown();
  SetUp();
  std::string inside = Path("hd/disks/d7");
  fs::create_directories(Path("hd/disks"));
  fs::copy(d7, inside, fs::copy_options::recursive);
  ASSERT_TRUE(Run({"--check", "--hd", Path("hd"), inside}));
  ASSERT_TRUE(ExitedWith(64));
  EXPECT_NE(term().Output().find("lies inside the hard disk"), std::string::npos) << term().ScreenDump();

  // An image inside the hard disk passes the check.
  ORLAX_REQUIRE_FAT_TOOLS();
  TearDown();
  SetUp();
  std::string image = Path("hd/disk1.img");
  ASSERT_TRUE(fat::made::RunTool({"mkfs.fat", "-n", "7ORLAX", "-C", image, "1440"}, Path("tools.log")));
  ASSERT_TRUE(Run({"--check", "--hd", Path("hd"), image}));
  ASSERT_TRUE(ExitedWith(0));
}

// Labels that hold terminal controls or bytes that are no UTF-8 are shown
// escaped in the table and in the refusals, never sent raw.
TEST_F(FrontEndTest, LabelsAreShownEscaped) {
  struct Case {
    const char* label;
    const char* shown;
  };
  const Case cases[] = {
      // In DOS form, as the installer reads it: upper case, a dot after eight.
      {"7\x1b]2;owned\x07", "7\\x1b]2;OWN.ED\\x07"},
      {"7\x1b[41mRED", "7\\x1b[41MRE.D"},
      {"X\xe9\x1b[41m", "X\\xe9\\x1b[41M"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    TearDown();
    SetUp();
    std::string disk = CopyDisk("one-disk", "disk1", "d" + std::to_string(++n));
    WriteFile(disk + "/.label", std::string(c.label) + "\n");
    ASSERT_TRUE(Run({"--check", disk}));
    ASSERT_TRUE(term().WaitForExit());
    const std::string& out = term().Output();
    EXPECT_NE(out.find(c.shown), std::string::npos) << term().ScreenDump();
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << "a raw escape reached the terminal";
    EXPECT_EQ(out.find('\x07'), std::string::npos);
    EXPECT_EQ(out.find('\xe9'), std::string::npos);
  }
}

TEST_F(FrontEndTest, UsageErrorsEndWith64AndHelpAndVersionWith0) {
  const std::vector<std::vector<std::string>> usage = {
      {},
      {"--bogus", "x"},
      {"--drive", "a=/tmp", "x"},
      {"--drive", "c=/tmp", "x"},
      {"--order", "size", "x"},
      {"--hd"},
      // A drive that holds the installer: it would look for its disks there.
      {"--yes", "--drive", "d=/", SampleDisk("one-disk", "disk1").string()},
  };
  for (const auto& args : usage) {
    SCOPED_TRACE(::testing::PrintToString(args));
    TearDown();
    SetUp();
    ASSERT_TRUE(Run(args));
    ASSERT_TRUE(ExitedWith(64));
    EXPECT_NE(term().Output().find("orlax-install: "), std::string::npos);
    EXPECT_NE(term().Output().find("Try 'orlax-install --help'"), std::string::npos);
  }
  for (const char* args : {"--help", "--version"}) {
    TearDown();
    SetUp();
    ASSERT_TRUE(Run({args}));
    ASSERT_TRUE(ExitedWith(0));
    EXPECT_TRUE(term().Contains(std::string(args) == "--help" ? "Usage: orlax-install" : "orlax-install (ORLAX)"));
  }
}

// What the front end did with no terminal at all: standard input from
// /dev/null, standard output and error pipes.
struct Piped {
  std::string out;
  std::string err;
  int exit_code = -1;
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

Piped RunPiped(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& cwd) {
  int out[2];
  int err[2];
  Piped ran;
  if (::pipe(out) != 0) return ran;
  if (::pipe(err) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return ran;
  }
  std::vector<char*> argv{const_cast<char*>(kFrontEnd)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::close(out[0]);
    ::close(err[0]);
    if (::chdir(cwd.c_str()) != 0) std::_Exit(126);
    ::execve(kFrontEnd, argv.data(), envp.data());
    std::_Exit(126);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (pid > 0) {
    // What either says is a few lines: standard error fits its pipe while
    // standard output is read.
    ran.out = ReadAll(out[0]);
    ran.err = ReadAll(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) ran.exit_code = WEXITSTATUS(status);
  }
  ::close(out[0]);
  ::close(err[0]);
  return ran;
}

constexpr const char* kNoTerminal =
    "orlax-install: standard input and output must be a terminal to run the installer (--check needs none)\n";

// No terminal: one line from the front end itself and status 1, before
// anything is made (no table shown, no hard disk, nothing in the temporary
// directory), with or without --yes, and with either end not a terminal.
// --check needs none.
TEST_F(FrontEndTest, WithoutATerminalOneLineAndNothingMade) {
  const std::string disk = CopyDisk("one-disk", "disk1", "d7");
  const std::vector<std::vector<std::string>> runs = {
      {"--yes", "--hd", Path("hd"), disk},
      {"--hd", Path("hd"), disk},
      {"--yes", disk},  // the default hard disk, under $XDG_DATA_HOME
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Piped ran = RunPiped(args, Environment(), Path(""));
    EXPECT_EQ(ran.exit_code, 1);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err, kNoTerminal);
    EXPECT_FALSE(fs::exists(Path("hd")));
    EXPECT_FALSE(fs::exists(Path("data")));
    EXPECT_TRUE(LeftInTmp().empty()) << ::testing::PrintToString(LeftInTmp());
  }

  // Input from the terminal, output to a file.
  ASSERT_TRUE(term().Start("/bin/sh", {"-c", "exec \"$0\" \"$@\" >out", kFrontEnd, "--yes", "--hd", Path("hd"), disk},
                           Environment(), Path("")));
  ASSERT_TRUE(ExitedWith(1));
  EXPECT_EQ(term().Output(), std::string(kNoTerminal).insert(std::strlen(kNoTerminal) - 1, "\r"));
  EXPECT_EQ(ReadFile(Path("out")), "");
  EXPECT_FALSE(fs::exists(Path("hd")));
  EXPECT_TRUE(LeftInTmp().empty()) << ::testing::PrintToString(LeftInTmp());

  const Piped check = RunPiped({"--check", disk}, Environment(), Path(""));
  EXPECT_EQ(check.exit_code, 0) << check.err;
  EXPECT_NE(check.out.find("7SAMPLE"), std::string::npos) << check.out;
  EXPECT_EQ(check.err, "");
}

std::string TooSmall(int cols, int rows, const std::string& then) {
  return "orlax-install: the terminal is " + std::to_string(cols) + "x" + std::to_string(rows) +
         ", smaller than the installer's screen of 80x25; " + then;
}

// Under --yes a terminal smaller than the installer's screen, in either
// direction, is refused as no terminal is: one line, status 1, nothing
// made. 80x25 itself is enough.
TEST_F(FrontEndTest, UnderYesATerminalSmallerThan80x25IsRefused) {
  const std::string disk = CopyDisk("one-disk", "disk1", "d7");
  struct Size {
    int cols;
    int rows;
  };
  for (const Size size : {Size{60, 20}, Size{79, 25}, Size{100, 24}}) {
    SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
    NewTerminal(size.cols, size.rows);
    ASSERT_TRUE(Run({"--yes", "--hd", Path("hd"), disk}));
    ASSERT_TRUE(ExitedWith(1));
    EXPECT_EQ(term().Output(),
              TooSmall(size.cols, size.rows, "enlarge it, or leave out --yes to start all the same\r\n"));
    EXPECT_FALSE(fs::exists(Path("hd")));
    EXPECT_TRUE(LeftInTmp().empty()) << ::testing::PrintToString(LeftInTmp());
  }
  NewTerminal(80, 25);
  ASSERT_TRUE(Run({"--yes", "--hd", Path("hd"), disk}));
  ASSERT_TRUE(term().WaitForText(kProgramQuestion));
  EXPECT_EQ(term().Output().find("smaller than"), std::string::npos);
}

// Without --yes a 60x20 terminal is said in one line before the prompt, and
// Enter starts the installer all the same.
TEST_F(FrontEndTest, A60x20TerminalIsSaidAndEnterStartsTheInstallerAnyway) {
  const std::string disk = CopyDisk("one-disk", "disk1", "d7");
  NewTerminal(60, 20);
  ASSERT_TRUE(Run({"--hd", Path("hd"), disk}));
  ASSERT_TRUE(term().WaitForText("(Ctrl-C to stop here)"));
  const std::string& out = term().Output();
  const std::size_t said = out.find(TooSmall(60, 20, "Enter starts it all the same\r\n"));
  ASSERT_NE(said, std::string::npos) << term().ScreenDump();
  EXPECT_LT(out.find("Hard disk C: is "), said);
  EXPECT_EQ(out.find("Press Enter to start the installer"),
            said + TooSmall(60, 20, "Enter starts it all the same\r\n").size());
  term().Type(kEnter);
  ASSERT_TRUE(term().WaitFor([&] { return term().Output().find(kProgramQuestion) != std::string::npos; },
                             "the installer's first question"));
  term().Type("\x03");
  ASSERT_TRUE(ExitedWith(255));
  EXPECT_TRUE(LeftInTmp().empty()) << ::testing::PrintToString(LeftInTmp());

  // The prompt is the usual one: Ctrl-C there ends the front end by SIGINT
  // with nothing started.
  NewTerminal(60, 20);
  ASSERT_TRUE(Run({"--hd", Path("hd"), disk}));
  ASSERT_TRUE(term().WaitForText("(Ctrl-C to stop here)"));
  term().Type("\x03");
  ASSERT_TRUE(term().WaitForExit());
  EXPECT_EQ(term().EndSignal(), SIGINT) << term().ScreenDump();
  EXPECT_EQ(term().Output().find(kProgramQuestion), std::string::npos) << "the installer was started";
  EXPECT_TRUE(LeftInTmp().empty()) << ::testing::PrintToString(LeftInTmp());
}

// A temporary directory that cannot be made is no fault of the disks: the
// installer cannot be started (127), whether for the check or the run.
TEST_F(FrontEndTest, NoTemporaryDirectoryIsNoRefusalOfTheDisks) {
  WriteFile(Path("not-a-dir"), "");
  std::vector<std::string> env = Environment();
  for (std::string& var : env) {
    if (var.rfind("TMPDIR=", 0) == 0) var = "TMPDIR=" + Path("not-a-dir");
  }
  for (const char* check : {"--check", "--yes"}) {
    SCOPED_TRACE(check);
    TearDown();
    SetUp();
    ASSERT_TRUE(
        term().Start(kFrontEnd, {check, "--hd", Path("hd"), SampleDisk("one-disk", "disk1").string()}, env, Path("")));
    ASSERT_TRUE(ExitedWith(127));
    EXPECT_NE(term().Output().find("orlax-install: cannot make a temporary directory in " + Path("not-a-dir")),
              std::string::npos)
        << term().ScreenDump();
    EXPECT_EQ(term().Output().find(kProgramQuestion), std::string::npos) << "the installer was started";
  }
}

// A temporary directory on a full file system: the directory is made, but
// nothing can be written into it. That is the front end's own trouble
// (127, with the path and the system's error), not an unreadable disk.
TEST_F(FrontEndTest, AFullTemporaryDirectoryIsNoRefusalOfTheDisks) {
  const std::string full = Path("full");
  fs::create_directories(full);
  if (::mount("orlax-test", full.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << ")";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{full};
  {
    std::ofstream filler(full + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
  }
  std::vector<std::string> env = Environment();
  for (std::string& var : env) {
    if (var.rfind("TMPDIR=", 0) == 0) var = "TMPDIR=" + full;
  }
  ASSERT_TRUE(term().Start(kFrontEnd, {"--check", SampleDisk("one-disk", "disk1").string()}, env, Path("")));
  ASSERT_TRUE(ExitedWith(127));
  const std::string& out = term().Output();
  EXPECT_NE(out.find("orlax-install: the temporary directory " + full + " cannot be used: cannot "), std::string::npos)
      << term().ScreenDump();
  EXPECT_NE(out.find(std::strerror(ENOSPC)), std::string::npos) << term().ScreenDump();
  EXPECT_EQ(out.find("(none)"), std::string::npos) << "a good disk was blamed";
  EXPECT_EQ(out.find("label"), std::string::npos) << "a good disk was blamed";
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(full)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"filler"});
}

// Another drive is in the table beside A: and C: for as long as the run.
TEST_F(FrontEndTest, AnotherDriveIsInTheTable) {
  std::string disk = CopyDisk("one-disk", "disk1", "d7");
  fs::create_directories(Path("ddrive"));
  ASSERT_TRUE(Run({"--yes", "--hd", Path("hd"), "--drive", "d=" + Path("ddrive"), disk}));
  ASSERT_TRUE(term().WaitForText(kProgramQuestion));
  std::vector<std::string> left = LeftInTmp();
  ASSERT_EQ(left.size(), 1u);
  const fs::path drives = fs::path(Path("tmp")) / left[0] / "drives";
  EXPECT_EQ(fs::read_symlink(drives / "d"), fs::path(Path("ddrive")));
  EXPECT_EQ(fs::read_symlink(drives / "c"), fs::path(Path("hd")));
  // The objects go to drive D:.
  ASSERT_TRUE(AnswerDialogue(term(), "", std::string(kEmptyField) + "d:\\objects"));
  ASSERT_TRUE(ExitedWith(0));
  EXPECT_TRUE(fs::exists(Path("ddrive/OBJECTS/MAIN.AST"))) << term().ScreenDump();
  EXPECT_TRUE(fs::is_directory(Path("ddrive"))) << "the drive's directory went with the table";
  EXPECT_TRUE(LeftInTmp().empty());
}

}  // namespace
}  // namespace orlax::install_cli

namespace orlax::install_cli {
namespace {

// Puts image into the read-only loop device as a new floppy into a drive:
// the device stays attached all along (the kernel's own change of a loop
// device's file), so no other program can take it over meanwhile.
bool ChangeFloppy(const std::string& device, const std::string& image) {
  int loop = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
  int file = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
  bool changed = loop >= 0 && file >= 0 && ::ioctl(loop, LOOP_CHANGE_FD, file) == 0;
  if (file >= 0) ::close(file);
  if (loop >= 0) ::close(loop);
  return changed;
}

// A floppy drive, as a loop device whose image is changed as the floppy
// would be: the one drive is checked for the disk in it only, and the
// installer reads each disk from it as the user changes them.
TEST_F(FrontEndTest, ASingleFloppyDriveIsCheckedForItsDiskAndChangedByHand) {
  ORLAX_REQUIRE_FAT_TOOLS();
  std::vector<std::string> images;
  for (const char* disk : {"disk1", "disk2", "disk3", "disk4"}) images.push_back(MakeImage(disk));
  ASSERT_FALSE(HasFailure());
  fat::made::LoopDevice drive(Path("loop.log"));
  std::string why;
  if (!drive.Attach(images[0], why)) GTEST_SKIP() << why;

  ASSERT_TRUE(Run({"--check", drive.path()}));
  ASSERT_TRUE(ExitedWith(0));
  EXPECT_NE(term().Output().find("1SAMPLE       1       four-disk, disk 1 of 4"), std::string::npos)
      << term().ScreenDump();

  TearDown();
  SetUp();
  ASSERT_TRUE(Run({"--yes", "--hd", Path("hd"), drive.path()}));
  ASSERT_TRUE(AnswerDialogue(term(), "", ""));
  EXPECT_NE(term().Output().find("change the floppy, then press any key"), std::string::npos);
  for (int prompt = 1; prompt <= 3; ++prompt) {
    ASSERT_TRUE(term().WaitFor([&] { return RowsWith(kInsertPrompt) >= prompt; }, "insert prompt"));
    ASSERT_TRUE(ChangeFloppy(drive.path(), images[static_cast<std::size_t>(prompt)])) << std::strerror(errno);
    term().Type(" ");
  }
  ASSERT_TRUE(ExitedWith(0));
  EXPECT_EQ(FilesBelow(Path("hd")), SampleInstall("four-disk", {"disk1", "disk2", "disk3", "disk4"}));
  EXPECT_TRUE(LeftInTmp().empty()) << ::testing::PrintToString(LeftInTmp());
}

}  // namespace
}  // namespace orlax::install_cli

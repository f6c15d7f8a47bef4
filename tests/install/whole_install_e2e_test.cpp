// Whole installations: the real install program in a pseudo-terminal, with a
// drive table in a temporary directory whose drive A: is a link to a disk
// directory (the sample disks, or small ones made here) and whose drive C:
// is an empty hard disk. The disk is changed as a user does it, by
// re-pointing A:'s link while the installer waits at its prompt. Each test
// looks at the screen, the files and bytes on the disks, and the exit code.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "install_e2e_fixture.h"
#include "tests/harness/term_harness.h"

// The tests need the install program; a build without it has none of them.
namespace orlax::install {
namespace {

namespace fs = std::filesystem;
using namespace testing;  // the installer tests' shared helpers

class WholeInstallTest : public InstallRunTest {
 protected:
  WholeInstallTest() : InstallRunTest("orlax-whole") {}

  fs::path Disk(const std::string& name) const { return drives.Disk(name); }

  // A copy of a sample disk under the name given, so nothing the installer
  // does can touch the repository.
  fs::path CopySample(const std::string& set, const std::string& disk, const std::string& as) {
    fs::copy(SampleDisk(set, disk), Disk(as), fs::copy_options::recursive);
    return Disk(as);
  }

  // Waits for the count-th insert prompt, then puts disk in and presses key.
  ::testing::AssertionResult AtPrompt(int count, const std::string& disk, const std::string& key = " ") {
    if (::testing::AssertionResult shown = WaitForPrompt(count); !shown) return shown;
    drives.Insert(disk);
    term().Type(key);
    return ::testing::AssertionSuccess();
  }
};

// The sample sets whole, with the default answers: every file of every disk
// in its directory byte for byte, the record written into the configuration
// file, every disk copied once.
TEST_F(WholeInstallTest, SampleSetsInstallWhole) {
  struct Case {
    const char* set;
    std::vector<std::string> order;  // disks in the order they go in
    std::vector<std::string> tail;   // the screen from "Copying from Disk 1" on
  };
  const std::string prompt = kInsertPrompt;
  const Case cases[] = {
      {"four-disk",
       {"disk1", "disk3", "disk2", "disk4"},
       {"Copying from Disk 1",
        "Copying A:ORLAX.CFG",
        "Copying A:ORLAX.TXT",
        "Disk 1 currently in A: drive.",
        prompt,
        "Copying from Disk 3",
        "Copying A:MAIN.AST",
        "Disk 3 currently in A: drive.",
        prompt,
        "Copying from Disk 2",
        "Copying A:STARS.III",
        "Copying A:STARS.II",
        "Copying A:STARS.I",
        "Copying A:MESSIER.DSO",
        "Copying A:SATURN.RSM",
        "Copying A:LOCAL.OLX",
        "Disk 2 currently in A: drive.",
        prompt,
        "Copying from Disk 4",
        "Copying A:HALLEY.CMT",
        "Copying A:MINOR.AST",
        "Copying A:TOOLS.EXE",
        "",
        "Install complete."}},
      {"two-disk",
       {"disk1", "disk2"},
       {"Copying from Disk 1", "Copying A:ORLAX.CFG", "Copying A:ORLAX.TXT", "Copying A:STARS.I", "Copying A:STARS.II",
        "Copying A:STARS.III", "Copying A:MESSIER.DSO", "Copying A:SATURN.RSM", "Copying A:LOCAL.OLX",
        "Disk 1 currently in A: drive.", prompt, "Copying from Disk 2", "Copying A:HALLEY.CMT", "Copying A:MAIN.AST",
        "Copying A:TOOLS.EXE", "", "Install complete."}},
      {"one-disk",
       {"disk1"},
       {"Copying from Disk 1", "Copying A:ORLAX.CFG", "Copying A:ORLAX.TXT", "Copying A:STARS.I", "Copying A:STARS.II",
        "Copying A:STARS.III", "Copying A:MESSIER.DSO", "Copying A:SATURN.RSM", "Copying A:LOCAL.OLX",
        "Copying A:HALLEY.CMT", "Copying A:MAIN.AST", "Copying A:EPOCH.DAT", "",
        "High density disk: only 1 disk needed.", "Install complete."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    Fresh();

    for (const std::string& disk : c.order) CopySample(c.set, disk, disk);
    drives.Insert(c.order[0]);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Answer("", ""));
    for (std::size_t i = 1; i < c.order.size(); ++i) ASSERT_TRUE(AtPrompt(static_cast<int>(i), c.order[i]));
    ExpectEndedWith(0);
    EXPECT_EQ(LinesFrom("Copying from Disk 1"), c.tail);
    EXPECT_EQ(FilesBelow(HardDisk()), SampleInstall(c.set, c.order));
    EXPECT_EQ(ReadFile(HardDisk() / "ORLAX" / "ORLAX.CFG").size(), 64u);
  }
}

TEST_F(WholeInstallTest, AFirstDiskThatStartsNoSetIsReportedAndNothingIsCopied) {
  struct Case {
    const char* what;
    std::string disk;  // "" for an empty drive
  };
  const Case cases[] = {
      {"disk 2 of the four-disk set", "disk2"}, {"a disk without a label", "plain"}, {"an empty drive", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    CopySample("four-disk", "disk2", "disk2");
    CopySample("four-disk", "disk1", "plain");
    fs::remove(Disk("plain") / ".label");
    drives.Insert(c.disk);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Answer("", ""));
    ExpectEndedWith(0);
    EXPECT_EQ(LinesFrom("Making directory c:\\orlax\\objects"),
              (std::vector<std::string>{"Making directory c:\\orlax\\objects", "Install error: Can't recognize disk.",
                                        "Please copy all files from all floppy disks", "to c:\\orlax by hand."}));
    EXPECT_TRUE(FilesBelow(HardDisk()).empty()) << "nothing copied, no configuration written";
    EXPECT_TRUE(fs::is_directory(HardDisk() / "ORLAX" / "OBJECTS")) << "the directories made stay";
  }
}

// Disk 1 reinserted, disk 5 of the other set, and F1 at the prompt: each
// reported as the disk in the drive and asked for another, none copied
// twice. F1 has no character: it answers its prompt with 0 and its pending
// scan code answers the next prompt at once.
TEST_F(WholeInstallTest, UnwantedDisksAndAnExtendedKeyAtThePrompt) {
  for (const char* disk : {"disk1", "disk2", "disk3", "disk4"}) CopySample("four-disk", disk, disk);
  CopySample("two-disk", "disk1", "disk5");
  drives.Insert("disk1");
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Answer("", ""));
  ASSERT_TRUE(AtPrompt(1, "disk1"));       // the copied disk again
  ASSERT_TRUE(AtPrompt(2, "disk5"));       // a disk of the other set
  ASSERT_TRUE(AtPrompt(3, "disk2", kF1));  // disk 2, answered with F1
  // Disk 2 is copied; the next prompt is answered by F1's scan code with
  // disk 2 still in the drive, so one more prompt follows without a key.
  ASSERT_TRUE(term().WaitFor([&] { return RowsWith("Disk 2 currently in A: drive.") == 2; }, "disk 2 reported twice"));
  ASSERT_TRUE(AtPrompt(5, "disk3"));
  ASSERT_TRUE(AtPrompt(6, "disk4"));
  ExpectEndedWith(0);

  const std::string prompt = kInsertPrompt;
  std::vector<std::string> expected = {"Copying from Disk 1",
                                       "Copying A:ORLAX.CFG",
                                       "Copying A:ORLAX.TXT",
                                       "Disk 1 currently in A: drive.",
                                       prompt,
                                       "Disk 1 currently in A: drive.",
                                       prompt,  // disk 1 again
                                       "Disk 1 currently in A: drive.",
                                       prompt,  // disk 5 shows as Disk 1
                                       "Copying from Disk 2",
                                       "Copying A:STARS.III",
                                       "Copying A:STARS.II",
                                       "Copying A:STARS.I",
                                       "Copying A:MESSIER.DSO",
                                       "Copying A:SATURN.RSM",
                                       "Copying A:LOCAL.OLX",
                                       "Disk 2 currently in A: drive.",
                                       prompt,
                                       "Disk 2 currently in A: drive.",
                                       prompt,  // answered by the scan code
                                       "Copying from Disk 3",
                                       "Copying A:MAIN.AST",
                                       "Disk 3 currently in A: drive.",
                                       prompt,
                                       "Copying from Disk 4",
                                       "Copying A:HALLEY.CMT",
                                       "Copying A:MINOR.AST",
                                       "Copying A:TOOLS.EXE",
                                       "",
                                       "Install complete."};
  EXPECT_EQ(LinesFrom("Copying from Disk 1"), expected);
  EXPECT_EQ(FilesBelow(HardDisk()).size(), 12u);
}

// What the typed objects directory makes of the record, and a configuration
// file shorter than the record's end. The directories are there already.
TEST_F(WholeInstallTest, ConfigurationRecordFromTheTypedObjectsDirectory) {
  struct Case {
    std::string objects_dir;  // typed into the emptied field; "" keeps the default
    std::string host_dir;     // the objects directory on the hard disk
    std::size_t cfg_size;
    std::string record;
  };
  const std::string p31 = "c:\\orlax\\objects\\abcdefgh\\ijklm";
  const std::string p40 = "c:\\orlax\\objects\\abcdefgh\\ijklmnop\\qrstu";
  ASSERT_EQ(p31.size(), 31u);
  ASSERT_EQ(p40.size(), 40u);
  const Case cases[] = {
      {"", "ORLAX/OBJECTS", 20, "c:\\orlax\\objects\\"},
      {p31, "ORLAX/OBJECTS/ABCDEFGH/IJKLM", 64, p31 + "\\"},
      {p40, "ORLAX/OBJECTS/ABCDEFGH/IJKLMNOP/QRSTU", 64, p40.substr(0, 32)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.objects_dir.empty() ? "the default" : c.objects_dir);
    Fresh();
    fs::create_directories(HardDisk() / c.host_dir);
    std::string cfg;
    for (std::size_t i = 0; i < c.cfg_size; ++i) cfg += static_cast<char>('A' + i % 26);
    drives.MakeDisk("disk7", "7ORLAX",
                    {{"ORLAX.CFG", cfg}, {"EMPTY.AST", ""}, {"BLOCK.AST", std::string(16384, '\x5a')}});
    drives.Insert("disk7");
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Answer("", c.objects_dir.empty() ? "" : kEmptyField + c.objects_dir));
    ExpectEndedWith(0);

    std::string expected = cfg;
    expected.resize(std::max<std::size_t>(cfg.size(), 43), '\0');
    expected.replace(10, 33, StoredRecord(c.record));
    EXPECT_EQ(ReadFile(HardDisk() / "ORLAX" / "ORLAX.CFG"), expected);
    EXPECT_EQ(ReadFile(HardDisk() / c.host_dir / "EMPTY.AST"), "");
    EXPECT_TRUE(fs::exists(HardDisk() / c.host_dir / "EMPTY.AST"));
    EXPECT_EQ(ReadFile(HardDisk() / c.host_dir / "BLOCK.AST"), std::string(16384, '\x5a'));
  }
}

// A first disk without orlax.cfg: the copies are made, then opening the
// configuration file ends the run with the report, after the terminal is
// given back.
TEST_F(WholeInstallTest, NoConfigurationFileEndsWithRunTimeError2) {
  drives.MakeDisk("disk7", "7ORLAX", {{"ORLAX.TXT", "no configuration here"}, {"A.DSO", "dso"}});
  drives.Insert("disk7");
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Answer("", ""));
  ExpectEndedWith(2);
  EXPECT_EQ(RowsWith("Install complete."), 0);
  std::string out = term().Output();
  std::size_t report = out.rfind("Runtime error 002 at 0206:");
  ASSERT_NE(report, std::string::npos) << term().ScreenDump();
  // The restored terminal turns the report's LF into CR LF itself.
  EXPECT_EQ(out.substr(report + 30, 2), ".\r");
  EXPECT_EQ(out.find_first_not_of("\r\n", report + 31), std::string::npos) << "the report ends the output";
  EXPECT_EQ(out.find('\x1b', report), std::string::npos) << "nothing is drawn after the report";
  EXPECT_NE(term().Modes().c_lflag & ICANON, 0u) << "the terminal's modes were restored";
  EXPECT_TRUE(term().CursorVisible());
  EXPECT_EQ(ReadFile(HardDisk() / "ORLAX" / "ORLAX.TXT"), "no configuration here");
  EXPECT_EQ(ReadFile(HardDisk() / "ORLAX" / "OBJECTS" / "A.DSO"), "dso");
}

// A hard disk with little room (a tmpfs of 64 KiB mounted over it): the
// file that finds the disk full stays as long as the room allowed, and the
// run ends at once with run-time error 101 (a short write), after that
// file's "Copying " line and with the terminal restored; no later file is
// made and the configuration record is not written.
TEST_F(WholeInstallTest, AFullHardDiskEndsTheRunWithRunTimeError101) {
  const std::string cfg = PatternBytes(64, 1);
  const std::string a = PatternBytes(20000, 2);
  const std::string b = PatternBytes(50000, 3);
  drives.MakeDisk("disk7", "7ORLAX", {{"ORLAX.CFG", cfg}, {"A.DSO", a}, {"B.DSO", b}, {"C.DSO", "never copied"}});
  drives.Insert("disk7");
  const std::string hd = HardDisk().string();
  if (::mount("orlax-test", hd.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << "): the full disk is covered "
                 << "through the failure seam only";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{hd};
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Answer("", ""));
  ExpectEndedWith(101);
  const std::string out = term().Output();
  const std::size_t report = out.rfind("Runtime error 101 at 0205:");
  ASSERT_NE(report, std::string::npos) << term().ScreenDump();
  EXPECT_EQ(out.find('\x1b', report), std::string::npos) << "nothing is drawn after the report";
  EXPECT_NE(term().Modes().c_lflag & ICANON, 0u) << "the terminal's modes were restored";
  EXPECT_EQ(RowsWith("Copying A:B.DSO"), 1);
  EXPECT_EQ(RowsWith("Copying A:C.DSO"), 0);
  EXPECT_EQ(RowsWith("Install complete."), 0);

  EXPECT_EQ(ReadFile(HardDisk() / "ORLAX" / "ORLAX.CFG"), cfg) << "the record was not written";
  EXPECT_EQ(ReadFile(HardDisk() / "ORLAX" / "OBJECTS" / "A.DSO"), a);
  const std::string kept = ReadFile(HardDisk() / "ORLAX" / "OBJECTS" / "B.DSO");
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LT(kept.size(), b.size());
  EXPECT_TRUE(kept == b.substr(0, kept.size())) << "the shortened file holds the start of the disk's file";
  EXPECT_FALSE(fs::exists(HardDisk() / "ORLAX" / "OBJECTS" / "C.DSO"));
}

// A directory on the floppy that matches a mask ends the run when it is
// opened as a file; what was copied before stays.
// The second disk goes from the drive after the installer has recognised
// it and before its first mask is searched (the installer is held at its
// "Copying from Disk 2" line meanwhile): the search finds the drive not
// ready, and the run ends with that code, the record not written, rather
// than pass the disk's masks as matching nothing and report the
// installation complete.
TEST_F(WholeInstallTest, ADiskTakenOutBeforeItsMasksEndsTheRunWithItsCode) {
  CopySample("two-disk", "disk1", "d5");
  CopySample("two-disk", "disk2", "d6");
  drives.Insert("d5");
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Answer("", ""));
  ASSERT_TRUE(WaitForPrompt(1));
  drives.Insert("d6");
  HoldOutput(term());
  term().Type(" ");
  ASSERT_TRUE(WaitUntilWriting(term(), term().pid()));
  fs::rename(Disk("d6"), Disk("d6.gone"));
  ReleaseOutput(term());
  ExpectEndedWith(152);
  EXPECT_NE(term().Output().rfind("Runtime error 152 at 0205:"), std::string::npos) << term().ScreenDump();
  EXPECT_EQ(RowsWith("Install complete."), 0) << term().ScreenDump();
  // Disk 1's files, the configuration file as it came from the disk.
  FileList expected;
  for (const auto& [name, bytes] : SampleInstall("two-disk", {"disk1"})) {
    expected.emplace_back(name, name == "ORLAX/ORLAX.CFG" ? ReadFile(Disk("d5") / "ORLAX.CFG") : bytes);
  }
  EXPECT_EQ(FilesBelow(HardDisk()), expected);
}

TEST_F(WholeInstallTest, ADirectoryMatchingAMaskEndsTheRun) {
  drives.MakeDisk("disk7", "7ORLAX", {{"ORLAX.CFG", std::string(64, 'c')}, {"MAIN.I", "i"}, {"NGC.DSO", "dso"}});
  fs::create_directories(Disk("disk7") / "OLD.DSO");
  drives.Insert("disk7");
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Answer("", ""));
  ExpectEndedWith(5);
  EXPECT_NE(term().Output().rfind("Runtime error 005 at 0205:"), std::string::npos) << term().ScreenDump();
  EXPECT_EQ(RowsWith("Copying A:OLD.DSO"), 0) << "the failing open comes before the announcement";
  EXPECT_EQ(FilesBelow(HardDisk()), (FileList{{"ORLAX/MAIN.I", "i"}, {"ORLAX/ORLAX.CFG", std::string(64, 'c')}}));
}

// The emptied program field, started from A:: the program files' copies
// would be the files themselves, so they are announced and left alone; the
// object files go to \objects on the floppy, and the record goes into the
// floppy's own orlax.cfg, the one in the current directory.
TEST_F(WholeInstallTest, EmptiedProgramFieldFromTheSourceDriveKeepsEveryFile) {
  fs::path floppy = CopySample("one-disk", "disk1", "disk7");
  FileList before = FilesBelow(floppy);
  drives.Insert("disk7");
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Answer(kEmptyField, ""));
  ExpectEndedWith(0);

  EXPECT_EQ(RowsWith("Making directory \\objects"), 1);
  EXPECT_EQ(RowsWith("Copying A:ORLAX.CFG"), 1);
  EXPECT_EQ(RowsWith("Copying A:STARS.III"), 1);
  EXPECT_EQ(RowsWith("Install complete."), 1);
  EXPECT_TRUE(FilesBelow(HardDisk()).empty());

  FileList expected = before;
  for (const auto& [name, bytes] : before) {
    if (name == ".label") continue;
    std::string dest = SampleDestination(name);
    if (dest.rfind("ORLAX/OBJECTS/", 0) == 0) expected.emplace_back("OBJECTS/" + name, bytes);
  }
  for (auto& [name, bytes] : expected) {
    if (name == "ORLAX.CFG") bytes.replace(10, 33, StoredRecord("\\objects\\"));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesBelow(floppy), expected);
}

}  // namespace
}  // namespace orlax::install

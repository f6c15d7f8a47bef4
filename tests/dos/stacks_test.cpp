// A stack of disks in one drive: the ".stack" list (comments, blank lines,
// paths that lead anywhere, missing ones), the first disk at start, and the
// disk change moving every stack drive on, the last back to the first.
#include <string>
#include <vector>

#include "dos_fixture.h"
#include "tests/fat/made_images.h"

namespace orlax::dos::testing {
namespace {

// The label of the disk in drive, or "!code" when the search fails.
std::string Label(char drive) {
  const char path[] = {drive, ':', '\\', '*', '.', '*', '\0'};
  SearchRec rec;
  int code = FindFirst(path, kAttrVolumeLabel, rec);
  return code == 0 ? std::string(rec.name.view()) : "!" + std::to_string(code);
}

// The labels the drive shows as the disk is changed count times.
std::vector<std::string> Cycle(char drive, int count) {
  std::vector<std::string> seen;
  for (int i = 0; i < count; ++i) {
    seen.push_back(Label(drive));
    NextStackedDisk();
  }
  return seen;
}

using List = std::vector<std::string>;

class StackTest : public DosTest {
 protected:
  // A stack directory base/name holding the given .stack text, pointed at
  // by drive letter.
  fs::path AddStack(char letter, const std::string& name, const std::string& stack_text) {
    fs::path dir = base_ / name;
    Write(dir / ".stack", stack_text);
    Point(letter, name);
    return dir;
  }
  // A directory disk with a label in dir.
  static void LabelledDisk(const fs::path& dir, const std::string& label) { Write(dir / ".label", label + "\n"); }
};

TEST_F(StackTest, TheListSkipsCommentsAndBlankLinesAndCycles) {
  fs::path stack = AddStack('a', "stack",
                            "# the product's disks\n"
                            "\n"
                            "disk1\n"
                            "   \t\n"
                            "  sub/disk2  \r\n"
                            "#disk9\n"
                            "./disk3/\n"
                            "sub/../disk4");
  LabelledDisk(stack / "disk1", "1SAMPLE");
  LabelledDisk(stack / "sub" / "disk2", "2SAMPLE");
  LabelledDisk(stack / "disk3", "3SAMPLE");
  LabelledDisk(stack / "disk4", "4SAMPLE");
  LabelledDisk(stack / "disk9", "9SAMPLE");
  Start();
  EXPECT_EQ(Cycle('A', 6), (List{"1SAMPLE", "2SAMPLE", "3SAMPLE", "4SAMPLE", "1SAMPLE", "2SAMPLE"}));

  // A new start puts the first disk back in the drive.
  Start();
  EXPECT_EQ(Label('A'), "1SAMPLE");
}

TEST_F(StackTest, ListedPathsMayLeadAnywhereAndMissingOnesAreAnEmptyDrive) {
  Write(base_ / "outside" / ".label", "3OUTSIDE\n");
  Write(base_ / "far" / "away" / ".label", "4FAR\n");
  Write(base_ / "linked" / ".label", "5LINKED\n");
  fs::path stack = AddStack('a', "stack",
                            "disk1\n"
                            "../outside\n" +
                                (base_ / "far" / "away").string() + "\n" +
                                "out\n"
                                "missing\n" +
                                (base_ / "nowhere").string() + "\n" +
                                "dangling\n"
                                "disk1/../../outside\n");
  fs::create_directory_symlink(base_ / "linked", stack / "out");     // a link that leads out
  fs::create_directory_symlink(base_ / "gone", stack / "dangling");  // a link to nothing
  LabelledDisk(stack / "disk1", "1SAMPLE");
  // The way a disk confines its own names plays no part in the list.
  for (bool walk : {false, true}) {
    SCOPED_TRACE(walk ? "component walk" : "openat2");
    host::UseComponentWalk(walk);
    Start();
    EXPECT_EQ(Cycle('A', 9),
              (List{"1SAMPLE", "3OUTSIDE", "4FAR", "5LINKED", "!152", "!152", "!152", "3OUTSIDE", "1SAMPLE"}));
  }

  // With a missing disk in the drive, every operation finds no disk.
  for (int i = 0; i < 4; ++i) NextStackedDisk();
  File f;
  OpenRead(f, "A:\\FILE.DAT");
  EXPECT_EQ(IoResult(), 152);
  ChangeDir("A:\\");
  EXPECT_EQ(IoResult(), 152);
}

TEST_F(StackTest, ADiskReachedThroughTheListStillKeepsItsOwnNamesInside) {
  // The stack's disk is elsewhere on the host; a link on that disk which
  // leads out of it leads nowhere, as on any directory disk.
  Write(base_ / "secret" / "KEY.DAT", "not on the disk");
  LabelledDisk(base_ / "elsewhere", "1AWAY");
  fs::create_symlink(base_ / "secret" / "KEY.DAT", base_ / "elsewhere" / "KEY.DAT");
  Write(base_ / "elsewhere" / "OWN.DAT", "on the disk");
  AddStack('a', "stack", (base_ / "elsewhere").string() + "\n");
  Start();
  EXPECT_EQ(Label('A'), "1AWAY");
  File f;
  OpenRead(f, "A:\\KEY.DAT");
  EXPECT_EQ(IoResult(), 2);
  OpenRead(f, "A:\\OWN.DAT");
  EXPECT_EQ(IoResult(), 0);
  Close(f);
  EXPECT_EQ(IoResult(), 0);
}

TEST_F(StackTest, AStackOfImagesAndDirectoryDisks) {
  ORLAX_REQUIRE_FAT_TOOLS();
  fs::path stack = AddStack('a', "stack", "images/one.img\ndisk2\nimages/three.img\n");
  fs::create_directories(stack / "images");
  std::string log = (base_ / "tools.log").string();
  for (const char* made : {"one", "three"}) {
    std::string image = (stack / "images" / (std::string(made) + ".img")).string();
    std::string label = made[0] == 'o' ? "1IMAGE" : "3IMAGE";
    ASSERT_TRUE(fat::made::RunTool({"mkfs.fat", "-n", label, "-C", image, "1440"}, log)) << Read(log);
  }
  std::string host_file = (base_ / "data").string();
  Write(host_file, "from the first image");
  ASSERT_TRUE(
      fat::made::RunTool({"mcopy", "-i", (stack / "images" / "one.img").string(), host_file, "::DATA.TXT"}, log))
      << Read(log);
  LabelledDisk(stack / "disk2", "2DISK");
  Start();

  // A file opened on one disk of the stack reads on after the change.
  File f;
  OpenRead(f, "A:\\DATA.TXT");
  ASSERT_EQ(IoResult(), 0);
  NextStackedDisk();
  EXPECT_EQ(Label('A'), "2DISK");
  char buffer[64];
  std::uint16_t got = 0;
  BlockRead(f, buffer, sizeof buffer, &got);
  Close(f);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(std::string(buffer, got), "from the first image");

  NextStackedDisk();
  EXPECT_EQ(Label('A'), "3IMAGE");
  MakeDir("A:\\NEW");
  EXPECT_EQ(IoResult(), 150) << "an image of a stack is write-protected too";
  NextStackedDisk();
  EXPECT_EQ(Label('A'), "1IMAGE");
}

TEST_F(StackTest, EveryStackDriveMovesAndOtherDrivesStay) {
  fs::path two = AddStack('a', "two", "d1\nd2\n");
  LabelledDisk(two / "d1", "1A");
  LabelledDisk(two / "d2", "2A");
  fs::path three = AddStack('b', "three", "d1\nd2\nd3\n");
  LabelledDisk(three / "d1", "1B");
  LabelledDisk(three / "d2", "2B");
  LabelledDisk(three / "d3", "3B");
  AddDisk('c', "plain", "PLAIN");
  AddStack('d', "empty", "# nothing listed yet\n\n");
  Start();
  List a;
  List b;
  List c;
  List d;
  for (int i = 0; i < 4; ++i) {
    a.push_back(Label('A'));
    b.push_back(Label('B'));
    c.push_back(Label('C'));
    d.push_back(Label('D'));
    NextStackedDisk();
  }
  EXPECT_EQ(a, (List{"1A", "2A", "1A", "2A"}));
  EXPECT_EQ(b, (List{"1B", "2B", "3B", "1B"}));
  EXPECT_EQ(c, (List{"PLAIN", "PLAIN", "PLAIN", "PLAIN"}));
  EXPECT_EQ(d, (List{"!152", "!152", "!152", "!152"}));
  EXPECT_EQ(IoResult(), 0) << "the change sets no code";
}

TEST_F(StackTest, TheListIsReadAfreshAndOnlyThePlaceIsKept) {
  fs::path stack = AddStack('a', "stack", "d1\nd2\nd3\n");
  LabelledDisk(stack / "d1", "1SAMPLE");
  LabelledDisk(stack / "d2", "2SAMPLE");
  LabelledDisk(stack / "d3", "3SAMPLE");
  Start();
  NextStackedDisk();
  EXPECT_EQ(Label('A'), "2SAMPLE");
  // The second line now names another disk: the drive shows it at once.
  Write(stack / ".stack", "d1\nd3\nd2\n");
  EXPECT_EQ(Label('A'), "3SAMPLE");
  // A disk relabelled in place is seen at once too.
  LabelledDisk(stack / "d3", "4SAMPLE");
  EXPECT_EQ(Label('A'), "4SAMPLE");
  // The list shrinks below the place: the place counts round the new list.
  NextStackedDisk();
  Write(stack / ".stack", "d1\nd2\n");
  EXPECT_EQ(Label('A'), "1SAMPLE");
  // Once the ".stack" file is gone the directory is a disk of its own.
  fs::remove(stack / ".stack");
  LabelledDisk(stack, "5SELF");
  EXPECT_EQ(Label('A'), "5SELF");
}

// What the installer does with its disk drive, as the file services see
// it: 'L' reads the label (the start, or the answer to a disk question),
// 'F' searches for files (it copies from the disk), 'T' is the disk-change
// key. The labels read, in order.
List Installer(char drive, std::string_view steps) {
  List seen;
  const char files[] = {drive, ':', '\\', '*', '.', '*', '\0'};
  for (char step : steps) {
    if (step == 'L') seen.push_back(Label(drive));
    if (step == 'T') NextStackedDisk();
    if (step == 'F') {
      SearchRec rec;
      static_cast<void>(FindFirst(files, kAttrAnyFile, rec));
      while (FindNext(rec) == 0) {
      }
    }
  }
  return seen;
}

// A stack marked "#!turns-by-itself" moves on once at each label search but
// the first; the disk-change key since the last label search stands for the
// move (never two); a full turn with no disk copied from stops the moves
// until a disk is copied from again. An unmarked stack keeps today's ways.
TEST_F(StackTest, AStackThatTurnsByItselfMovesOnceAtEachDiskQuestion) {
  struct Case {
    const char* what;
    const char* marker;
    const char* steps;
    List labels;
  };
  const Case cases[] = {
      {"a whole set in order", "#!turns-by-itself", "LFLFLFLF", {"1S", "2S", "3S", "X"}},
      {"the marker with blanks and CR LF around it", "  #!turns-by-itself \r", "LFLF", {"1S", "2S"}},
      {"the key before the answer moves it once", "#!turns-by-itself", "LFTLFLF", {"1S", "2S", "3S"}},
      {"two keys skip a disk, once each", "#!turns-by-itself", "LFTTLFL", {"1S", "3S", "X"}},
      {"a key while copying counts for the next answer", "#!turns-by-itself", "LFTFLFL", {"1S", "2S", "3S"}},
      // 1, 2 and 3 copied, then X, 1, 2, 3 shown and none copied from: a
      // full turn of four, and the drive keeps 3.
      {"a full turn without a copy stops",
       "#!turns-by-itself",
       "LFLFLFLLLLLLL",
       {"1S", "2S", "3S", "X", "1S", "2S", "3S", "3S", "3S", "3S"}},
      // Once stopped, the key still turns it; a disk copied from starts
      // the moves again.
      {"the key and a copy start it again",
       "#!turns-by-itself",
       "LLLLLLTLFLL",
       {"1S", "2S", "3S", "X", "1S", "1S", "2S", "3S", "X"}},
      {"an unmarked stack waits for the key", "# made by hand", "LFLFTLFL", {"1S", "1S", "2S", "2S"}},
      {"another marker is no marker", "#!turns", "LFLF", {"1S", "1S"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path stack = AddStack('a', "stack", std::string(c.marker) + "\nd1\nd2\nd3\nx\n");
    LabelledDisk(stack / "d1", "1S");
    LabelledDisk(stack / "d2", "2S");
    LabelledDisk(stack / "d3", "3S");
    LabelledDisk(stack / "x", "X");
    Start();
    EXPECT_EQ(Installer('A', c.steps), c.labels);
    EXPECT_EQ(IoResult(), 0) << "the moves set no code";
  }
}

// The moves are each drive's own: the label search of another drive moves
// neither it nor A:, and a new start puts the first disk back.
TEST_F(StackTest, TurningByItselfIsEachDrivesOwnAndANewStartForgetsIt) {
  fs::path a = AddStack('a', "a", "#!turns-by-itself\nd1\nd2\n");
  LabelledDisk(a / "d1", "1A");
  LabelledDisk(a / "d2", "2A");
  fs::path b = AddStack('b', "b", "#!turns-by-itself\nd1\nd2\n");
  LabelledDisk(b / "d1", "1B");
  LabelledDisk(b / "d2", "2B");
  Start();
  EXPECT_EQ(Installer('A', "LF"), (List{"1A"}));
  EXPECT_EQ(Installer('B', "LFL"), (List{"1B", "2B"}));
  EXPECT_EQ(Installer('A', "L"), (List{"2A"}));
  Start();
  EXPECT_EQ(Installer('A', "L"), (List{"1A"}));
  EXPECT_EQ(Installer('B', "L"), (List{"1B"}));
}

}  // namespace
}  // namespace orlax::dos::testing

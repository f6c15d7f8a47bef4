// The check of the disks: labels read as the installer reads them (from
// ".label" on a directory disk, from the root of a FAT image), the disks
// put in order, and every way a list of disks can fail to make one whole
// installation, each refused with a message that says what to do.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "install/dos/host.h"
#include "install_cli/install_cli.h"
#include "tests/fat/made_images.h"
#include "tests/install/install_fixture.h"

namespace orlax::install_cli {
namespace {

namespace fs = std::filesystem;
using ::orlax::install::testing::WriteFile;

// A temporary directory with directory disks and images in it, and an
// empty scratch directory for the check's own drive table.
class CheckTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works on paths below a
  // directory that was not made.
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    fs::create_directory(dir_.Path("scratch"));
  }
  void TearDown() override {
    // The check leaves its scratch directory as it found it.
    EXPECT_TRUE(fs::is_empty(dir_.Path("scratch")));
  }

  // A directory disk whose ".label" holds label (no ".label" when null).
  std::string DirDisk(const std::string& name, const char* label) {
    std::string path = dir_.Path(name);
    // An existing directory is no error here: two disks made under one name would share it and the
    // later label would replace the earlier, so callers give a new name per disk.
    fs::create_directories(path);
    // The label is written with a line end, as a text editor would leave it; the refusal expected
    // for "8SAMPLE" has the label and the words after it on one line, so the check must drop that
    // line end.
    if (label != nullptr) WriteFile(path + "/.label", std::string(label) + "\n");
    WriteFile(path + "/ORLAX.TXT", "text");
    return path;
  }

  // A 1440 KiB FAT12 image with the volume label label (none when empty).
  std::string Image(const std::string& name, const std::string& label) {
    std::string path = dir_.Path(name);
    // With -C the tool makes the file itself, and the size counts blocks of 1024 bytes: 1440 of
    // them are 1,474,560 bytes.
    std::vector<std::string> args = {"mkfs.fat", "-C", path, "1440"};
    // The option goes in right after the program's name, which keeps -C, the path and the size
    // together: mkfs.fat -n 1SAMPLE -C path 1440.
    if (!label.empty()) args.insert(args.begin() + 1, {"-n", label});
    // An ASSERT would not compile in a function that returns a value, so after a failed run the
    // path is still returned and the test goes on.
    EXPECT_TRUE(fat::made::RunTool(args, dir_.Log())) << dir_.LogText();
    return path;
  }

  CheckResult Check(const std::vector<std::string>& disks, DiskOrder order = DiskOrder::kLabel) {
    return CheckDisks(disks, order, dir_.Path("scratch"));
  }

  std::string Path(const std::string& name) const { return dir_.Path(name); }

 private:
  fat::made::ImageDir dir_;
};

// Joins the refusals so that a test can look for a text without knowing which of them holds it;
// the line ends keep a match from running from one into the next.
std::string AllRefusals(const CheckResult& result) {
  std::string all;
  for (const std::string& r : result.refusals) all += r + "\n";
  return all;
}

std::vector<std::string> PathsOf(const CheckResult& result) {
  std::vector<std::string> paths;
  for (const DiskReport& disk : result.disks) paths.push_back(disk.path);
  return paths;
}

TEST_F(CheckTest, WholeSetsPassInTheOrderOfTheirNumbers) {
  struct Case {
    std::vector<const char*> labels;  // as given
    std::vector<int> numbers;         // in the order checked
  };
  // The leading digit alone gives set and place: 1 to 4 are the four-disk set, 5 and 6 the
  // two-disk set, 7 the one-disk set. "6B" before "5A" must therefore come out as 5, 6, and a bare
  // digit is label enough.
  const Case cases[] = {
      {{"3SAMPLE", "1SAMPLE", "4SAMPLE", "2SAMPLE"}, {1, 2, 3, 4}},
      {{"6B", "5A"}, {5, 6}},
      {{"7SAMPLE"}, {7}},
      {{"1", "2", "3", "4"}, {1, 2, 3, 4}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.labels));
    std::vector<std::string> disks;
    // The case number in the name keeps the directories of the cases apart, such as set0_3SAMPLE
    // and set3_3.
    for (const char* label : c.labels) disks.push_back(DirDisk("set" + std::to_string(n) + "_" + label, label));
    ++n;
    CheckResult result = Check(disks);
    EXPECT_TRUE(result.refusals.empty()) << AllRefusals(result);
    // Fatal, because the loop below indexes the disks by the expected count and would read past
    // the end of a shorter list.
    ASSERT_EQ(result.disks.size(), c.numbers.size());
    for (std::size_t i = 0; i < c.numbers.size(); ++i) {
      EXPECT_EQ(result.disks[i].number, c.numbers[i]);
      EXPECT_EQ(result.disks[i].kind, DiskKind::kDirectory);
      EXPECT_TRUE(result.disks[i].problem.empty());
    }
  }
}

TEST_F(CheckTest, TheGivenOrderIsKeptWhenAsked) {
  // The numbers run 1, 3, 2, 4: sorting by label would move the second and third disk, while the
  // given order passes because disk 1 still comes first.
  std::vector<std::string> disks = {DirDisk("a", "1A"), DirDisk("c", "3C"), DirDisk("b", "2B"), DirDisk("d", "4D")};
  CheckResult result = Check(disks, DiskOrder::kGiven);
  EXPECT_TRUE(result.refusals.empty()) << AllRefusals(result);
  EXPECT_EQ(PathsOf(result), disks);
}

TEST_F(CheckTest, EachWrongListIsRefusedWithWhatToDo) {
  struct Case {
    const char* what;
    std::vector<const char*> labels;  // nullptr: a disk without ".label"
    DiskOrder order;
    std::vector<const char*> says;  // each in the refusals
  };
  // The order matters to the outcome: 2, 1, 3, 4 is refused only as given, since sorted by label
  // it would be a whole set. Without disk 1, sorting does not help, as 2 then comes first.
  const Case cases[] = {
      {"no label",
       {nullptr},
       DiskOrder::kLabel,
       {"has no volume label", ".label", "mlabel -s -i IMAGE ::", "fatlabel"}},
      {"label 8", {"8SAMPLE"}, DiskOrder::kLabel, {"8SAMPLE does not start with a disk number 1 to 7"}},
      {"label not a digit", {"ORLAX1"}, DiskOrder::kLabel, {"does not start with a disk number"}},
      {"two sets mixed", {"1", "2", "3", "4", "5"}, DiskOrder::kLabel, {"more than one set (four-disk, two-disk)"}},
      {"one disk twice", {"1", "2", "2", "3", "4"}, DiskOrder::kLabel, {"disk 2 of the four-disk set is given twice"}},
      {"first disk starts no set", {"2", "1", "3", "4"}, DiskOrder::kGiven, {"starts no set", "--order"}},
      {"first disk missing",
       {"2", "3", "4"},
       DiskOrder::kLabel,
       {"starts no set", "disk 1 (label starting with 1) is missing"}},
      {"incomplete", {"1", "2", "4"}, DiskOrder::kLabel, {"four-disk set is incomplete", "disk 3 (label starting"}},
      {"two-disk set alone", {"5"}, DiskOrder::kLabel, {"two-disk set is incomplete: disk 2 (label starting with 6)"}},
      {"a two-disk set labelled 1 and 2",
       {"1A", "2A"},
       DiskOrder::kLabel,
       {"disks 3 (label starting with 3) and 4 (label starting with 4) are missing", "must start with 5 and 6"}},
  };
  // Counts disks, not cases, so that equal labels get directories of their own: in "one disk
  // twice" the two disks labelled 2 are wrong9 and wrong10, and the check has to find the repeat
  // by number, not by path.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> disks;
    for (const char* label : c.labels) disks.push_back(DirDisk("wrong" + std::to_string(n++), label));
    CheckResult result = Check(disks, c.order);
    ASSERT_FALSE(result.refusals.empty());
    for (const char* text : c.says) EXPECT_NE(AllRefusals(result).find(text), std::string::npos) << AllRefusals(result);
  }
}

TEST_F(CheckTest, WhatIsNoDiskIsRefused) {
  std::string fifo = Path("fifo");
  // Nothing opens the other end of this pipe, so a check that opened it for reading in the
  // ordinary blocking way would hang here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string text = Path("notes.txt");
  WriteFile(text, "not a FAT volume, just text that is long enough to be looked at");
  struct Case {
    std::string path;
    DiskKind kind;
    const char* says;
  };
  // The kind follows from what the path is, not from its contents: a plain text file counts as an
  // image and is refused later, for holding no FAT volume.
  const Case cases[] = {
      {Path("missing"), DiskKind::kMissing, "cannot read"},
      {fifo, DiskKind::kOther, "is no disk image, block device or directory disk"},
      {text, DiskKind::kImage, "is no FAT12 or FAT16 disk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CheckResult result = Check({c.path});
    ASSERT_EQ(result.disks.size(), 1u);
    EXPECT_EQ(result.disks[0].kind, c.kind);
    EXPECT_EQ(result.disks[0].number, 0);
    EXPECT_NE(result.disks[0].problem.find(c.says), std::string::npos) << result.disks[0].problem;
    // Exactly one refusal: a disk that cannot be used must not also be reported as an incomplete
    // set or a wrong first disk.
    EXPECT_EQ(result.refusals.size(), 1u) << AllRefusals(result);
  }
}

TEST_F(CheckTest, ImagesAreReadByTheirVolumeLabel) {
  ORLAX_REQUIRE_FAT_TOOLS();
  std::vector<std::string> disks = {Image("d2.img", "2SAMPLE"), Image("d1.img", "1SAMPLE"), DirDisk("d3", "3SAMPLE"),
                                    Image("d4.img", "4SAMPLE")};
  CheckResult result = Check(disks);
  EXPECT_TRUE(result.refusals.empty()) << AllRefusals(result);
  // Given as 2, 1, 3, 4, the disks come back as indexes 1, 0, 2, 3; images and a directory disk
  // together make one set.
  EXPECT_EQ(PathsOf(result), (std::vector<std::string>{disks[1], disks[0], disks[2], disks[3]}));
  EXPECT_EQ(result.disks[0].label, "1SAMPLE");
  EXPECT_EQ(result.disks[0].kind, DiskKind::kImage);
  EXPECT_EQ(result.disks[2].kind, DiskKind::kDirectory);

  CheckResult unlabelled = Check({Image("none.img", "")});
  ASSERT_EQ(unlabelled.disks.size(), 1u);
  // A missing label is a problem of the disk but leaves it readable, so the two fields have to be
  // looked at separately.
  EXPECT_TRUE(unlabelled.disks[0].readable);
  EXPECT_NE(unlabelled.disks[0].problem.find("has no volume label"), std::string::npos) << unlabelled.disks[0].problem;
  EXPECT_NE(unlabelled.disks[0].problem.find("mlabel -i IMAGE ::1DISK"), std::string::npos);
}

// A label of eleven blanks is blank to the installer too (no disk number),
// not a damaged disk; a read that fails while the label is looked for names
// the system's error.
TEST_F(CheckTest, ABlankLabelAndAFailedReadAreSaidForWhatTheyAre) {
  ORLAX_REQUIRE_FAT_TOOLS();
  const std::string blank = Image("blank.img", "1SAMPLE");
  fat::made::Bytes bytes = fat::made::ReadHostFile(blank);
  const std::size_t entry = fat::made::RootEntryAt(bytes, fat::made::LayoutOf(bytes), "1SAMPLE    ");
  ASSERT_NE(entry, 0u);
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(entry), 11, ' ');
  fat::made::WriteHostFile(blank, bytes);
  CheckResult result = Check({blank});
  ASSERT_EQ(result.disks.size(), 1u);
  EXPECT_NE(result.disks[0].problem.find("has a blank volume label"), std::string::npos) << result.disks[0].problem;
  EXPECT_EQ(result.disks[0].problem.find("damaged"), std::string::npos) << result.disks[0].problem;

  const std::string good = Image("good.img", "7SAMPLE");
  dos::host::ResetSeam();
  ASSERT_TRUE(Check({good}).refusals.empty());
  // The last but one read of the check is one of the image's own: the
  // drive table's come first, and the last finds the label already read.
  const auto reads = static_cast<int>(dos::host::CallCount(dos::host::Call::kRead));
  for (int error : {EIO, ENXIO}) {
    SCOPED_TRACE(error);
    dos::host::ResetSeam();
    dos::host::FailNext(dos::host::Call::kRead, error, reads - 2);
    CheckResult failed = Check({good});
    dos::host::ResetSeam();
    ASSERT_EQ(failed.disks.size(), 1u);
    EXPECT_NE(failed.disks[0].problem.find(Path("good.img") + "': " + std::strerror(error)), std::string::npos)
        << failed.disks[0].problem;
    EXPECT_EQ(failed.disks[0].number, 0);
  }
}

// A block device read by the check, as the file services would read it.
DiskReport Device(int number) {
  DiskReport disk;
  disk.path = "/dev/sdx";
  disk.kind = DiskKind::kDevice;
  disk.readable = true;
  // Label and number are set side by side with no parsing between them, so they must agree: 5
  // gives "5FLOPPY".
  disk.label = std::to_string(number) + "FLOPPY";
  disk.number = number;
  return disk;
}

TEST(JudgeDisks, ASingleBlockDeviceIsCheckedForTheDiskInItOnly) {
  CheckResult one;
  one.disks = {Device(1)};
  JudgeDisks(one, DiskOrder::kLabel);
  EXPECT_TRUE(one.refusals.empty()) << AllRefusals(one);

  CheckResult five;
  // As a directory disk, a lone 5 is refused as an incomplete set; in a drive it passes, because
  // the user can change the disk there.
  five.disks = {Device(5)};
  JudgeDisks(five, DiskOrder::kLabel);
  EXPECT_TRUE(five.refusals.empty()) << AllRefusals(five);

  // The disk in it must still start a set.
  CheckResult two;
  two.disks = {Device(2)};
  JudgeDisks(two, DiskOrder::kLabel);
  EXPECT_NE(AllRefusals(two).find("starts no set"), std::string::npos) << AllRefusals(two);

  // Beside other disks a device is one disk of the list like any other.
  CheckResult with_image;
  // Two entries end the exception for a lone drive, so the list must hold the whole set, and 1 and
  // 2 lack disks 3 and 4.
  with_image.disks = {Device(1), Device(2)};
  with_image.disks[1].kind = DiskKind::kImage;
  JudgeDisks(with_image, DiskOrder::kLabel);
  EXPECT_NE(AllRefusals(with_image).find("incomplete"), std::string::npos) << AllRefusals(with_image);
}

TEST(CheckTable, OneLinePerDiskWithLabelNumberAndSet) {
  CheckResult result;
  result.disks = {Device(5), Device(6)};
  result.disks[1].path = "/images/second.img";
  // Nothing but the path is set, so this row shows what the table prints for a disk that was not
  // read: a note for the label and dashes for number and set.
  DiskReport bad;
  bad.path = "x";
  result.disks.push_back(bad);
  const std::string table = FormatCheckTable(result);
  // The first column is 20 wide, the 18 characters of the longest path and two spaces. Number and
  // place differ in the two-disk set: 5 is disk 1 of 2.
  EXPECT_EQ(table,
            "DISK                LABEL         NUMBER  SET\n"
            "/dev/sdx            5FLOPPY       5       two-disk, disk 1 of 2\n"
            "/images/second.img  6FLOPPY       6       two-disk, disk 2 of 2\n"
            "x                   (unreadable)  -       -\n");
}

// The hard disk and the drives against the disks, compared as real paths.
TEST_F(CheckTest, AHardDiskOrDriveThatOverlapsADiskIsRefused) {
  const std::string d1 = DirDisk("disks/d1", "1ORLAX");
  fs::create_directories(Path("disks/other"));
  WriteFile(Path("disk.img"), "an image");
  fs::create_directory_symlink(d1, Path("link-to-d1"));
  fs::create_directories(Path("hd/images"));
  WriteFile(Path("hd/images/disk2.img"), "an image kept in the DOS drive");
  DirDisk("hd/disks/d3", "3ORLAX");
  fs::create_directories(Path("stack"));
  WriteFile(Path("stack/.stack"), "../disks/d1\n");
  struct Case {
    const char* what;
    std::vector<std::string> disks;
    std::string hd;
    std::vector<ExtraDrive> drives;
    const char* shown;  // what the refusal says; empty when none
  };
  const Case cases[] = {
      {"the hard disk is a directory disk", {d1}, d1, {}, "the hard disk '"},
      {"the same by a link", {d1}, Path("link-to-d1"), {}, "is the directory disk"},
      {"the same by ..", {d1}, Path("disks/other/../d1"), {}, "is the directory disk"},
      {"the hard disk is an image", {Path("disk.img")}, Path("disk.img"), {}, "is the disk '"},
      {"a hard disk not made yet inside a directory disk", {d1}, d1 + "/ORLAX/C", {}, "lies inside the directory disk"},
      {"the same through a link and ..", {d1}, Path("link-to-d1/new/../C"), {}, "lies inside the directory disk"},
      {"a directory disk inside the hard disk", {Path("hd/disks/d3")}, Path("hd"), {}, "lies inside the hard disk"},
      {"a drive inside a directory disk", {d1}, Path("hd"), {{'d', d1 + "/sub"}}, "drive D: '"},
      {"a drive that is an image", {Path("disk.img")}, Path("hd"), {{'e', Path("disk.img")}}, "drive E: '"},
      {"a disk listed in a stack", {Path("stack")}, d1 + "/C", {}, "lies inside the directory disk"},
      {"an image inside the hard disk", {Path("hd/images/disk2.img")}, Path("hd"), {}, ""},
      {"all apart", {d1, Path("disk.img")}, Path("hd"), {{'d', Path("disks/other")}}, ""},
      {"a disk beside a hard disk whose name starts like it", {d1}, d1 + "-hd", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string problem = OverlapProblem(c.disks, c.hd, c.drives);
    if (*c.shown == '\0') {
      EXPECT_EQ(problem, "");
      continue;
    }
    EXPECT_NE(problem.find(c.shown), std::string::npos) << problem;
    // One line, naming the two paths as given.
    EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
    EXPECT_NE(problem.find("'" + (c.drives.empty() ? c.hd : c.drives.front().path) + "'"), std::string::npos)
        << problem;
  }
}

// Bytes from disks and paths never reach the terminal raw: controls and
// invalid UTF-8 escaped, the backslash doubled, text left alone.
TEST(Shown, ControlsAndInvalidBytesAreEscapedAndTextIsKept) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  const Case cases[] = {
      {"1DISK", "1DISK"},
      {"1\x1b]2;owned\x07", "1\\x1b]2;owned\\x07"},  // a window title set
      {"1\x1b[41mRED", "1\\x1b[41mRED"},             // a colour
      {"tab\there\x7f", "tab\\x09here\\x7f"},
      {"1\xc2\x9b"
       "31m",
       "1\\xc2\\x9b31m"},  // the C1 control CSI in UTF-8
      {"1\x9b"
       "31m",
       "1\\x9b31m"},                            // and as a lone byte: invalid UTF-8
      {"1\x82\xe9T\xe9", "1\\x82\\xe9T\\xe9"},  // a DOS code page label
      {"\xc0\xaf", "\\xc0\\xaf"},               // an overlong "/"
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},      // a surrogate
      {"\xe2\x82", "\\xe2\\x82"},               // cut short
      {"c:\\orlax", "c:\\\\orlax"},
      {"Disquette \xc3\xa9t\xc3\xa9 \xe6\x98\x9f", "Disquette \xc3\xa9t\xc3\xa9 \xe6\x98\x9f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(Shown(c.bytes), c.shown);
  }
  EXPECT_EQ(DisplayWidth("abc"), 3u);
  EXPECT_EQ(DisplayWidth("\xc3\xa9t\xc3\xa9"), 3u);
  EXPECT_EQ(DisplayWidth("\xe6\x98\x9f\xe6\x98\x9f"), 4u);  // two wide characters
  EXPECT_EQ(DisplayWidth("e\xcc\x81"), 1u);                 // a combining accent
}

TEST(CheckTable, LabelsAndPathsAreShownEscapedAndAlignedByWidth) {
  CheckResult result;
  result.disks = {Device(1), Device(2)};
  result.disks[0].path = "/disks/\xe6\x98\x9f\xe6\x98\x9f.img";  // two wide characters
  result.disks[0].label = "1\x1b]2;x\x07";
  result.disks[1].path = "/disks/\x1b[41m";
  result.disks[1].label = "2\xe9T\xe9";
  EXPECT_EQ(FormatCheckTable(result),
            "DISK             LABEL         NUMBER  SET\n"
            "/disks/\xe6\x98\x9f\xe6\x98\x9f.img  1\\x1b]2;x\\x07  1       four-disk, disk 1 of 4\n"
            "/disks/\\x1b[41m  2\\xe9T\\xe9    2       four-disk, disk 2 of 4\n");
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A row is one line while every row fits in 80 columns: a path of 34
// columns leaves exactly 80 for the longest set; one more column and each
// path stands on a line of its own, the rest under it.
TEST(CheckTable, OneLinePerDiskUpTo80ColumnsThenThePathAboveTheRest) {
  CheckResult result;
  result.disks = {Device(1), Device(2)};
  result.disks[0].path = "/" + std::string(33, 'p');
  std::vector<std::string> lines = LinesOf(FormatCheckTable(result));
  ASSERT_EQ(lines.size(), 3u) << FormatCheckTable(result);
  EXPECT_EQ(lines[1], result.disks[0].path + "  1FLOPPY       1       four-disk, disk 1 of 4");
  EXPECT_EQ(lines[1].size(), 80u);

  result.disks[0].path += "p";
  EXPECT_EQ(FormatCheckTable(result),
            "DISK\n"
            "  LABEL         NUMBER  SET\n" +
                result.disks[0].path +
                "\n"
                "  1FLOPPY       1       four-disk, disk 1 of 4\n"
                "/dev/sdx\n"
                "  2FLOPPY       2       four-disk, disk 2 of 4\n");

  // Disks without a set make short rows: the heading is then the widest
  // line, and it decides.
  CheckResult unnumbered;
  unnumbered.disks = {DiskReport(), DiskReport()};
  unnumbered.disks[0].path = "/" + std::string(52, 'p');
  unnumbered.disks[1].path = "/" + std::string(53, 'p');
  for (const DiskReport& disk : unnumbered.disks) {
    CheckResult one;
    one.disks = {disk};
    lines = LinesOf(FormatCheckTable(one));
    SCOPED_TRACE(FormatCheckTable(one));
    for (const std::string& line : lines) EXPECT_LE(DisplayWidth(line), 80u);
    EXPECT_EQ(lines.size(), disk.path.size() <= 53 ? 2u : 4u);
  }
}

// Paths wider than a line of their own are shortened in the middle with
// "...", keeping their beginning and their end and the width of a line;
// no escape and no character is cut, and no accent is parted from its
// letter. Every line fits in 80 columns of display width.
TEST(CheckTable, EveryLineFitsIn80ColumnsWhateverThePaths) {
  const std::string star = "\xe6\x98\x9f";  // a wide character
  const std::string e_acute = "e\xcc\x81";  // e and a combining accent
  const std::string u_umlaut = "\xc3\xbc";  // a narrow two-byte one
  struct Case {
    const char* what;
    std::string path;
    std::string label;
    std::string shown_as;  // the path's line, as a pattern
  };
  const Case cases[] = {
      {"200 characters", "/srv/" + std::string(185, 'p') + "/disk1.img", "1FLOPPY", R"(/srv/p+\.\.\.p+/disk1\.img)"},
      {"wide UTF-8 names", "/disks/" + Repeat(star, 100) + ".img", "1FLOPPY",
       "/disks/(" + star + ")+\\.\\.\\.(" + star + ")+\\.img"},
      {"combining accents", "/d/" + Repeat(e_acute, 150), "1FLOPPY",
       "/d/(" + e_acute + ")+\\.\\.\\.(" + e_acute + ")+"},
      {"escaped controls", "/d/" + std::string(200, '\x1b'), "1FLOPPY", R"(/d/(\\x1b)+\.\.\.(\\x1b)+)"},
      {"escaped backslashes", "/d/" + std::string(200, '\\'), "1FLOPPY", R"(/d/(\\\\)+\.\.\.(\\\\)+)"},
      {"a UTF-8 name that fits its own line", "/media/" + Repeat(u_umlaut, 70), "1FLOPPY",
       "/media/(" + u_umlaut + "){70}"},
      {"a long label of controls", "/d/" + std::string(100, 'q'), std::string(30, '\x07'), R"(/d/q+\.\.\.q+)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CheckResult result;
    result.disks = {Device(1), Device(2)};
    result.disks[0].path = c.path;
    result.disks[0].label = c.label;
    const std::string table = FormatCheckTable(result);
    const std::vector<std::string> lines = LinesOf(table);
    for (const std::string& line : lines) EXPECT_LE(DisplayWidth(line), 80u) << line;
    ASSERT_EQ(lines.size(), 6u) << table;
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(c.shown_as))) << lines[2];
    // A shortened path takes its line, but for less than a piece at each
    // side of the mark (an escape takes four columns).
    EXPECT_GE(DisplayWidth(lines[2]), std::min<std::size_t>(74, DisplayWidth(Shown(c.path)))) << lines[2];
    EXPECT_TRUE(lines[3].ends_with("  1       four-disk, disk 1 of 4")) << lines[3];
    EXPECT_EQ(lines[4], "/dev/sdx");
  }
}

// Drive tables left by front ends that were killed: removed by the next run
// only when provably stale (this user's, the lock held by nobody), and then
// only their links and the front end's own files, never what they lead to.
TEST(StaleTables, OnlyUnlockedTablesOfThisUserGoAndOnlyTheirLinks) {
  fat::made::ImageDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string tmp = dir.Path("tmp");
  const std::string hd = dir.Path("hd");
  const std::string disk = dir.Path("disk1");
  fs::create_directories(tmp);
  fs::create_directories(hd);
  fs::create_directories(disk);
  WriteFile(hd + "/KEPT.TXT", "on the hard disk");
  WriteFile(disk + "/.label", "1ORLAX\n");
  // A table as a running front end makes it, with its lock.
  auto make = [&](DriveTable& table) {
    std::string error;
    ASSERT_TRUE(MakeDriveTable({disk}, hd, {{'d', hd}}, tmp, table, error)) << error;
  };
  DriveTable stale;
  DriveTable live;
  DriveTable foreign;
  DriveTable unlocked;
  make(stale);
  make(live);
  make(foreign);
  make(unlocked);
  // The stale one's front end is gone (its lock released); the live one's
  // runs on; the foreign one is another user's; the unlocked one has no lock
  // file (an older front end's, or one being made).
  ::close(stale.lock);
  ::close(foreign.lock);
  ASSERT_EQ(::chown(foreign.root.c_str(), 65534, 65534), 0);
  ::close(unlocked.lock);
  fs::remove(unlocked.root + "/.lock");
  // A check directory left as it was during the check.
  const std::string check_dir = tmp + "/orlax-install-check.abcdef";
  fs::create_directories(check_dir + "/drives");
  fs::create_directories(check_dir + "/stack");
  fs::create_directory_symlink(check_dir + "/stack", check_dir + "/drives/a");
  fs::create_directory_symlink(disk, check_dir + "/stack/disk");
  WriteFile(check_dir + "/stack/.stack", "disk\n");
  ::close(LockTemporaryDir(check_dir));
  // And something of the user's that merely looks like a table.
  fs::create_directories(tmp + "/orlax-install.mine");
  WriteFile(tmp + "/orlax-install.mine/.lock", "");
  WriteFile(tmp + "/orlax-install.mine/notes.txt", "mine");

  EXPECT_EQ(RemoveStaleTables(tmp), 2);
  EXPECT_FALSE(fs::exists(stale.root));
  EXPECT_FALSE(fs::exists(check_dir));
  EXPECT_TRUE(fs::exists(live.root + "/drives/c"));
  EXPECT_TRUE(fs::exists(foreign.root + "/drives/c"));
  EXPECT_TRUE(fs::exists(unlocked.root + "/drives/c"));
  EXPECT_EQ(::orlax::install::testing::ReadFile(tmp + "/orlax-install.mine/notes.txt"), "mine");
  EXPECT_TRUE(fs::exists(tmp + "/orlax-install.mine/.lock"));
  // What the links led to is untouched.
  EXPECT_EQ(::orlax::install::testing::ReadFile(hd + "/KEPT.TXT"), "on the hard disk");
  EXPECT_EQ(::orlax::install::testing::ReadFile(disk + "/.label"), "1ORLAX\n");

  EXPECT_TRUE(RemoveDriveTable(live));
  EXPECT_FALSE(fs::exists(live.root));
  ASSERT_EQ(::chown(foreign.root.c_str(), ::getuid(), ::getgid()), 0);
  foreign.lock = -1;
  EXPECT_TRUE(RemoveDriveTable(foreign));
  unlocked.lock = -1;
  EXPECT_TRUE(RemoveDriveTable(unlocked));
}

}  // namespace
}  // namespace orlax::install_cli

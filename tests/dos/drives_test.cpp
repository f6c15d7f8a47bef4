// The drive table: start-up, the program path and current drive, drives
// with and without a disk, changing and making directories, and a disk
// changed by re-pointing its link.
#include <algorithm>
#include <string>

#include "dos_fixture.h"

namespace orlax::dos::testing {
namespace {

TEST_F(DosTest, AMissingDriveTableIsReportedAndChangesNothing) {
  AddDisk('c', "c");
  Start();
  ChangeDir("C:\\");
  ASSERT_EQ(IoResult(), 0);
  std::string missing = (base_ / "nowhere").string();
  EXPECT_EQ(StartDrives(missing.c_str(), nullptr), DrivesStart::kNoTable);
  EXPECT_EQ(CurrentDrive(), 'C');  // the earlier table still stands
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  ReportNoDriveTable();
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find(missing), std::string::npos) << err;
  EXPECT_NE(err.find("ORLAX_DRIVES"), std::string::npos) << err;
  EXPECT_NE(err.find("image"), std::string::npos) << "an entry may be a disk image: " << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
}

TEST_F(DosTest, TheEnvironmentNamesTheTable) {
  AddDisk('b', "b");
  setenv("ORLAX_DRIVES", table_.c_str(), 1);
  DrivesStart found = StartDrivesFromEnvironment();
  setenv("ORLAX_DRIVES", (base_ / "none").c_str(), 1);
  DrivesStart missing = StartDrivesFromEnvironment();
  unsetenv("ORLAX_DRIVES");
  EXPECT_EQ(found, DrivesStart::kOk);
  EXPECT_EQ(missing, DrivesStart::kNoTable);
  // Unset: "drives" in the current directory.
  fs::path cwd = fs::current_path();
  fs::current_path(base_);
  DrivesStart relative = StartDrivesFromEnvironment();
  fs::current_path(cwd);
  EXPECT_EQ(relative, DrivesStart::kOk);
  EXPECT_TRUE(DriveRootHostPath('b') == fs::canonical(base_ / "b").string());
}

TEST_F(DosTest, TheProgramPathComesThroughTheDriveThatHoldsIt) {
  fs::path a = AddDisk('a', "floppy");
  Write(a / "install.exe", "");
  Write(a / "sub" / "Setup", "");
  Write(a / "long-directory" / "install", "");
  Write(a / "bad+name" / "install", "");
  fs::create_directories(a / "inner");
  fs::create_directory_symlink(a / "inner", table_ / "d");  // a root inside A's root
  Write(a / "inner" / "install.exe", "");
  Write(base_ / "elsewhere" / "install", "");
  struct Case {
    fs::path exe;
    const char* program;
  } cases[] = {
      {a / "install.exe", "A:\\INSTALL.EXE"},
      {a / "sub" / "Setup", "A:\\SUB\\SETUP"},
      {a / "long-directory" / "install", "A:\\LONG-DIR\\INSTALL"},  // cut like a typed name
      {a / "inner" / "install.exe", "D:\\INSTALL.EXE"},             // the longest root wins
      {a / "bad+name" / "install", "A:\\INSTALL.EXE"},              // no drive can name it
      {base_ / "elsewhere" / "install", "A:\\INSTALL.EXE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe.string());
    Start(c.exe.string());
    EXPECT_EQ(std::string(ProgramPath().view()), c.program);
    EXPECT_EQ(CurrentDrive(), c.program[0]);
    EXPECT_EQ(std::string(CurrentDir(c.program[0]).view()), std::string(1, c.program[0]) + ":\\");
  }
  // Through a link to the executable, its real path counts.
  fs::create_symlink(a / "sub" / "Setup", base_ / "setup-link");
  Start((base_ / "setup-link").string());
  EXPECT_EQ(std::string(ProgramPath().view()), "A:\\SUB\\SETUP");
}

TEST_F(DosTest, ChangeDirFollowsTheDosRules) {
  fs::path c = AddDisk('c', "c");
  fs::create_directories(c / "orlax");
  Write(c / "file.txt", "");
  // The longest current directory a drive keeps: 124 characters after "C:\",
  // one of 125 refused. Thirteen names of eight, then one of seven or eight.
  std::string deep;
  fs::path host_deep = c;
  for (int k = 0; k < 13; ++k) {
    deep += "D1234567\\";
    host_deep /= "D1234567";
  }
  fs::create_directories(host_deep / "ABCDEFG");
  fs::create_directories(host_deep / "ABCDEFGH");
  AddDisk('a', "a");
  Point('e', "empty-drive");  // a drive with no disk in it
  Start();
  ASSERT_EQ(CurrentDrive(), 'A');
  struct Step {
    const char* path;
    int code;
    char drive_after;
    const char* c_dir_after;
  };
  const std::string longest = "C:\\" + deep + "ABCDEFG";
  const std::string too_long = "C:\\" + deep + "ABCDEFGH";
  const Step steps[] = {
      {"", 0, 'A', "C:\\"},
      {"c:", 0, 'C', "C:\\"},  // only the drive changes
      {"a:", 0, 'A', "C:\\"},
      {"c:\\orlax", 0, 'C', "C:\\ORLAX"},
      {"a:", 0, 'A', "C:\\ORLAX"},           // each drive keeps its own directory
      {"c:\\nothere", 3, 'C', "C:\\ORLAX"},  // the drive stays selected
      {"a:", 0, 'A', "C:\\ORLAX"},
      {"q:\\orlax", 15, 'A', "C:\\ORLAX"},  // no such drive: not selected
      {"q:", 15, 'A', "C:\\ORLAX"},
      {"c:\\file.txt", 3, 'C', "C:\\ORLAX"},  // a file is no directory
      {"\\", 0, 'C', "C:\\"},
      {"ORLAX\\", 0, 'C', "C:\\ORLAX"},  // a closing separator is allowed
      {longest.c_str(), 0, 'C', longest.c_str()},
      {too_long.c_str(), 3, 'C', longest.c_str()},
      {"c:\\orlax", 0, 'C', "C:\\ORLAX"},
      {"e:", 0, 'E', "C:\\ORLAX"},       // selecting needs no disk...
      {"e:\\", 152, 'E', "C:\\ORLAX"},   // ... using it does
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.path);
    ChangeDir(s.path);
    EXPECT_EQ(IoResult(), s.code);
    EXPECT_EQ(CurrentDrive(), s.drive_after);
    EXPECT_EQ(std::string(CurrentDir('C').view()), s.c_dir_after);
  }
  // While a code is pending, nothing happens.
  SetIoFailure(106);
  ChangeDir("c:\\orlax");
  EXPECT_EQ(CurrentDrive(), 'E');
  EXPECT_EQ(IoResult(), 106);
  // A new start: the program's drive is current, every drive at its root.
  Start();
  EXPECT_EQ(CurrentDrive(), 'A');
  EXPECT_EQ(std::string(CurrentDir('C').view()), "C:\\");
}

TEST_F(DosTest, MakeDirMakesOneLevel) {
  fs::path c = AddDisk('c', "c", "ORLAXDISK1");
  Write(c / "taken.txt", "");
  Write(c / "existing" / "x", "");
  Write(c / "Lower" / "x", "");
  Start();
  struct Case {
    const char* path;
    int code;
  } cases[] = {
      {"c:\\orlax", 0},
      {"c:\\orlax\\objects", 0},
      {"c:\\ORLAX", 5},  // exists
      {"c:\\existing", 5},
      {"c:\\lower", 5},        // exists in another case
      {"c:\\taken.txt", 5},    // a file holds the name
      {"c:\\orlaxdis.k1", 5},  // the volume label holds the name
      {"c:\\a\\b", 3},         // one level only
      {"c:\\taken.txt\\sub", 3},
      {"c:\\", 5},
      {"", 3},
      {"c:\\bad+name", 3},
      {"q:\\x", 15},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path);
    MakeDir(k.path);
    EXPECT_EQ(IoResult(), k.code);
  }
  EXPECT_TRUE(fs::is_directory(c / "ORLAX" / "OBJECTS"));  // upper case on the host
  EXPECT_FALSE(fs::exists(c / "a"));
  EXPECT_EQ(CurrentDrive(), 'A');  // making a directory enters nothing
  EXPECT_EQ(std::string(CurrentDir('C').view()), "C:\\");
}

TEST_F(DosTest, DrivesWithoutADiskOrWithAnImage) {
  Point('b', "no-such-disk");
  Write(base_ / "image.img", std::string(1024, '\0'));
  fs::create_symlink(base_ / "image.img", table_ / "i");
  fs::create_symlink("l", table_ / "l");  // a link that leads to itself
  Start();
  struct Case {
    char drive;
    int code;
  } cases[] = {{'B', 152}, {'I', 162}, {'Z', 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive);
    std::string root = std::string(1, c.drive) + ":\\";
    SearchRec rec;
    EXPECT_EQ(FindFirst(root + "*.*", kAttrVolumeLabel, rec), c.code);
    EXPECT_EQ(FindFirst(root + "*.*", kAttrAnyFile, rec), c.code);
    File f;
    OpenRead(f, root + "X.TXT");
    EXPECT_EQ(IoResult(), c.code);
    Create(f, root + "X.TXT");
    EXPECT_EQ(IoResult(), c.code);
    EXPECT_EQ(f.handle, -1);
    MakeDir(root + "DIR");
    EXPECT_EQ(IoResult(), c.code);
    ChangeDir(root);
    EXPECT_EQ(IoResult(), c.code);
  }
  ChangeDir("L:\\");  // no disk either
  EXPECT_EQ(IoResult(), 152);
}

TEST_F(DosTest, EntriesNamedByOneLetterOfEitherCaseAreTheDrives) {
  Write(base_ / "upper" / ".label", "UPPER\n");
  Write(base_ / "lower" / ".label", "LOWER\n");
  fs::create_directory_symlink(base_ / "upper", table_ / "A");
  fs::create_directory_symlink(base_ / "lower", table_ / "b");
  Write(table_ / "e" / ".label", "IN TABLE\n");                  // a directory, not a link
  fs::create_directory_symlink(base_ / "upper", table_ / "cd");  // two letters
  fs::create_directory_symlink(base_ / "upper", table_ / "d.lnk");
  fs::create_directory_symlink(base_ / "upper", table_ / "1");
  Start();
  struct Case {
    char drive;
    List label;
  } cases[] = {
      {'a', {"UPPER"}},    {'A', {"UPPER"}}, {'b', {"LOWER"}}, {'B', {"LOWER"}},
      {'e', {"IN TABLE"}}, {'c', {"!15"}},   {'d', {"!15"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive);
    EXPECT_EQ(Names(std::string(1, c.drive) + ":\\*.*", kAttrVolumeLabel), c.label);
    ChangeDir(std::string(1, c.drive) + ":");
    EXPECT_EQ(IoResult(), c.label[0] == "!15" ? 15 : 0);
  }
}

TEST_F(DosTest, ADiskIsChangedByRePointingTheLink) {
  AddDisk('a', "disk1", "1");
  Write(base_ / "disk1" / "orlax.cfg", "one");
  AddDisk('a', "disk2", "2");
  Write(base_ / "disk2" / "stars.dso", "two");
  Point('a', "disk1");
  Start();
  SearchRec rec;
  ASSERT_EQ(FindFirst("A:\\*.*", kAttrVolumeLabel, rec), 0);
  EXPECT_EQ(std::string(rec.name.view()), "1");
  Point('a', "disk2");
  ASSERT_EQ(FindFirst("A:\\*.*", kAttrVolumeLabel, rec), 0);
  EXPECT_EQ(std::string(rec.name.view()), "2");
  ASSERT_EQ(FindFirst("A:*.*", kAttrAnyFile, rec), 0);
  EXPECT_EQ(std::string(rec.name.view()), "2");  // the label comes first
  ASSERT_EQ(FindNext(rec), 0);
  EXPECT_EQ(std::string(rec.name.view()), "STARS.DSO");
  EXPECT_EQ(FindNext(rec), kNoMoreFiles);
  // The link taken out: the drive is there, its disk is not.
  fs::remove(base_ / "disk2" / ".label");
  fs::remove_all(base_ / "disk2");
  EXPECT_EQ(FindFirst("A:\\*.*", kAttrVolumeLabel, rec), 152);
  Point('a', "disk1");
  EXPECT_EQ(FindFirst("A:\\*.*", kAttrVolumeLabel, rec), 0);
  EXPECT_EQ(DriveRootHostPath('a'), fs::canonical(base_ / "disk1").string());
}

}  // namespace
}  // namespace orlax::dos::testing

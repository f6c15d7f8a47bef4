// DOS paths on the host: canonical form, confinement beneath the disk's
// root (with openat2 and with the component walk), case and invisible names.
#include <fcntl.h>

#include <string>

#include "dos_fixture.h"

namespace orlax::dos::testing {
namespace {

// Every case runs with both ways of resolving beneath the root.
class Confinement : public DosTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    host::UseComponentWalk(GetParam());
    disk_ = AddDisk('a', "disk");
    Write(base_ / "outside" / "secret.txt", "outside");
    Write(disk_ / "inside.txt", "inside");
    Write(disk_ / "sub" / "deep" / "file.txt", "deep");
    fs::create_directory_symlink(base_ / "outside", disk_ / "abslink");  // absolute, leads off the disk
    fs::create_directory_symlink("../outside", disk_ / "uplink");        // relative, climbs off the disk
    fs::create_directory_symlink("../../outside", disk_ / "sub" / "up2");
    fs::create_directory_symlink("sub/deep", disk_ / "deeplink");                // stays on the disk
    fs::create_directory_symlink("../../sub", disk_ / "sub" / "deep" / "back");  // climbs, but not off
    fs::create_symlink("/etc/hostname", disk_ / "etc.txt");
    fs::create_symlink("inside.txt", disk_ / "alias.txt");
    Start();
  }

  fs::path disk_;
};

TEST_P(Confinement, NothingLeadsOffTheDisk) {
  struct Case {
    const char* path;
    int code;
    const char* contents;
  } cases[] = {
      {"A:\\INSIDE.TXT", 0, "inside"},
      {"a:/sub/deep/file.txt", 0, "deep"},
      {"A:\\SUB\\..\\INSIDE.TXT", 0, "inside"},
      {"A:\\SUB\\.\\DEEP\\.\\FILE.TXT", 0, "deep"},
      {"A:\\..\\OUTSIDE\\SECRET.TXT", 3, ""},  // ".." above the root
      {"A:\\SUB\\..\\..\\INSIDE.TXT", 3, ""},
      {"A:\\ABSLINK\\SECRET.TXT", 3, ""},  // an absolute link
      {"A:\\UPLINK\\SECRET.TXT", 3, ""},   // a link that climbs out
      {"A:\\SUB\\UP2\\SECRET.TXT", 3, ""},
      {"A:\\ETC.TXT", 2, ""},                 // a file link to the host
      {"A:\\ALIAS.TXT", 0, "inside"},         // a file link on the disk
      {"A:\\DEEPLINK\\FILE.TXT", 0, "deep"},  // a directory link on the disk
      {"A:\\SUB\\DEEP\\BACK\\DEEP\\FILE.TXT", 0, "deep"},
      {"A:\\SU*B\\FILE.TXT", 3, ""},  // characters DOS refuses
      {"A:\\A+B.TXT", 3, ""},
      {"A:\\SUB\\\\DEEP\\FILE.TXT", 3, ""},  // an empty component
      {"A:\\INSIDE.TXT\\X", 3, ""},          // a file used as a directory
      {"A:\\MISSING\\X.TXT", 3, ""},
      {"A:\\MISSING.TXT", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int code = -1;
    std::string got = ContentsOf(c.path, code);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(got, c.contents);
  }
  ChangeDir("A:\\ABSLINK");
  EXPECT_EQ(IoResult(), 3);
  ChangeDir("A:\\DEEPLINK");
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(std::string(CurrentDir('A').view()), "A:\\DEEPLINK");
}

TEST_P(Confinement, NothingIsMadeOffTheDisk) {
  File f;
  Create(f, "A:\\UPLINK\\NEW.TXT");
  EXPECT_EQ(IoResult(), 3);
  MakeDir("A:\\ABSLINK\\NEWDIR");
  EXPECT_EQ(IoResult(), 3);
  EXPECT_FALSE(fs::exists(base_ / "outside" / "NEW.TXT"));
  EXPECT_FALSE(fs::exists(base_ / "outside" / "NEWDIR"));
  Create(f, "A:\\DEEPLINK\\NEW.TXT");  // through a link that stays on the disk
  ASSERT_EQ(IoResult(), 0);
  Close(f);
  EXPECT_TRUE(fs::exists(disk_ / "sub" / "deep" / "NEW.TXT"));
}

INSTANTIATE_TEST_SUITE_P(Resolve, Confinement, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "ComponentWalk" : "Openat2"; });

TEST_F(DosTest, RelativePathsStartAtTheDrivesCurrentDirectory) {
  fs::path disk = AddDisk('c', "c");
  Write(disk / "orlax" / "objects" / "a.ast", "ast");
  Write(disk / "top.txt", "top");
  Start();
  ChangeDir("C:\\ORLAX");
  ASSERT_EQ(IoResult(), 0);
  ChangeDir("objects");
  ASSERT_EQ(IoResult(), 0);
  EXPECT_EQ(std::string(CurrentDir('c').view()), "C:\\ORLAX\\OBJECTS");
  EXPECT_TRUE(SameFile("a.ast", "C:\\ORLAX\\OBJECTS\\A.AST"));
  EXPECT_TRUE(SameFile("..\\..\\TOP.TXT", "C:\\TOP.TXT"));
  EXPECT_TRUE(SameFile("C:..\\OBJECTS\\A.AST", "c:/orlax/objects/a.ast"));
  ChangeDir("..\\..\\..");
  EXPECT_EQ(IoResult(), 3);  // above the root
  EXPECT_EQ(std::string(CurrentDir('C').view()), "C:\\ORLAX\\OBJECTS");
  ChangeDir("\\");
  ASSERT_EQ(IoResult(), 0);
  EXPECT_EQ(std::string(CurrentDir('C').view()), "C:\\");
}

TEST_F(DosTest, NamesAreFoundWithoutRegardToCase) {
  fs::path disk = AddDisk('a', "a");
  Write(disk / "lower.txt", "lower");
  Write(disk / "Mixed.Txt", "mixed");
  Write(disk / "twin.dat", "small");  // two host spellings of one DOS name:
  Write(disk / "TWIN.DAT", "BIG");    // the first in byte order wins
  Write(disk / "Twin.dat", "Mid");
  Write(disk / "Dir" / "inner.txt", "inner");
  Start();
  struct Case {
    const char* name;
    const char* contents;
  } cases[] = {
      {"A:\\LOWER.TXT", "lower"}, {"a:\\lower.txt", "lower"},      {"A:\\mixed.txt", "mixed"},
      {"A:\\twin.dat", "BIG"},    {"A:\\dir\\INNER.TXT", "inner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    File f;
    OpenRead(f, c.name);
    ASSERT_EQ(IoResult(), 0);
    char buffer[16];
    std::uint16_t got = 0;
    BlockRead(f, buffer, sizeof buffer, &got);
    Close(f);
    EXPECT_EQ(std::string(buffer, got), c.contents);
  }
  // Without its upper-case spelling, the next in byte order takes the name.
  fs::remove(disk / "TWIN.DAT");
  EXPECT_TRUE(SameFile("A:\\TWIN.DAT", "A:\\Twin.dat"));
  EXPECT_FALSE(SameFile("A:\\TWIN.DAT", "A:\\LOWER.TXT"));
}

TEST_F(DosTest, HostNamesThatAreNot83CannotBeReached) {
  fs::path disk = AddDisk('a', "a", "1");
  Write(disk / "longfilename.txt", "x");
  Write(disk / "name.text", "x");
  Write(disk / ".hidden", "x");
  Start();
  File f;
  // A typed long name is cut as DOS cuts it, so it names a different file.
  OpenRead(f, "A:\\longfilename.txt");
  EXPECT_EQ(IoResult(), 2);
  OpenRead(f, "A:\\NAME.TEX");
  EXPECT_EQ(IoResult(), 2);
  OpenRead(f, "A:\\.hidden");
  EXPECT_EQ(IoResult(), 3);
  OpenRead(f, "A:\\.label");
  EXPECT_EQ(IoResult(), 3);
  // Creating the cut name makes a new, visible file beside the long one.
  Create(f, "A:\\longfilename.txt");
  ASSERT_EQ(IoResult(), 0);
  Close(f);
  EXPECT_TRUE(fs::exists(disk / "LONGFILE.TXT"));
  EXPECT_EQ(Read(disk / "longfilename.txt"), "x");
}

}  // namespace
}  // namespace orlax::dos::testing

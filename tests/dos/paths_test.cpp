// DOS paths on the host: canonical form, confinement beneath the disk's
// root (with openat2 and with the component walk), case and invisible names.
#include <fcntl.h>

#include <sys/stat.h>

#include <string>
#include <vector>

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

// One rule for which host entry a DOS name is: the one the search lists
// for it, the first in byte order of the spellings DOS sees. Each row makes
// the host spellings of ORLAX.CFG in a fresh disk; the search, the open and
// the identity all agree on one of them, or on none.
TEST_F(DosTest, ANameIsTheEntryTheSearchListsForIt) {
  enum class Kind { kFile, kDirectory, kPipe, kLinkOut, kLinkIn, kDangling };
  struct Spelling {
    const char* name;
    Kind kind;
    const char* contents;  // a file's bytes
  };
  struct Case {
    const char* what;
    std::vector<Spelling> spellings;
    const char* listed;  // what a search of all kinds lists for the name; "" for nothing
    const char* read;    // what opening the name reads, or "!code"
  };
  const Case cases[] = {
      {"the exact spelling", {{"ORLAX.CFG", Kind::kFile, "upper"}}, "ORLAX.CFG", "upper"},
      {"another case", {{"orlax.cfg", Kind::kFile, "lower"}}, "ORLAX.CFG", "lower"},
      {"both, the upper case first",
       {{"orlax.cfg", Kind::kFile, "lower"}, {"ORLAX.CFG", Kind::kFile, "upper"}},
       "ORLAX.CFG",
       "upper"},
      {"the exact spelling a link off the disk",
       {{"ORLAX.CFG", Kind::kLinkOut, nullptr}, {"orlax.cfg", Kind::kFile, "real"}},
       "ORLAX.CFG",
       "real"},
      {"the exact spelling a pipe",
       {{"ORLAX.CFG", Kind::kPipe, nullptr}, {"orlax.cfg", Kind::kFile, "real"}},
       "ORLAX.CFG",
       "real"},
      {"the exact spelling a link to nothing",
       {{"ORLAX.CFG", Kind::kDangling, nullptr}, {"Orlax.Cfg", Kind::kFile, "mixed"}},
       "ORLAX.CFG",
       "mixed"},
      {"the exact spelling a link on the disk",
       {{"ORLAX.CFG", Kind::kLinkIn, nullptr}, {"orlax.cfg", Kind::kFile, "lower"}},
       "ORLAX.CFG",
       "through the link"},
      {"several unseen before the first seen",
       {{"ORLAX.CFG", Kind::kLinkOut, nullptr},
        {"Orlax.cfg", Kind::kPipe, nullptr},
        {"orlax.CFG", Kind::kFile, "second"},
        {"orlax.cfg", Kind::kFile, "third"}},
       "ORLAX.CFG",
       "second"},
      {"none seen", {{"ORLAX.CFG", Kind::kPipe, nullptr}, {"orlax.cfg", Kind::kLinkOut, nullptr}}, "", "!2"},
      {"a directory first",
       {{"ORLAX.CFG", Kind::kDirectory, nullptr}, {"orlax.cfg", Kind::kFile, "hidden by it"}},
       "ORLAX.CFG",
       "!5"},
  };
  Write(base_ / "outside" / "ORLAX.CFG", "off the disk");
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path disk = AddDisk('a', "row" + std::to_string(row++));
    Write(disk / "TARGET.DAT", "through the link");
    for (const Spelling& sp : c.spellings) {
      fs::path at = disk / sp.name;
      switch (sp.kind) {
        case Kind::kFile:
          Write(at, sp.contents);
          break;
        case Kind::kDirectory:
          fs::create_directory(at);
          break;
        case Kind::kPipe:
          ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
          break;
        case Kind::kLinkOut:
          fs::create_symlink(base_ / "outside" / "ORLAX.CFG", at);
          break;
        case Kind::kLinkIn:
          fs::create_symlink("TARGET.DAT", at);
          break;
        case Kind::kDangling:
          fs::create_symlink("MISSING.DAT", at);
          break;
      }
    }
    Start();
    List listed = Names("A:\\ORLAX.CFG", kAttrAnyFile);
    EXPECT_EQ(listed, *c.listed == '\0' ? List{"!18"} : List{c.listed});
    int code = 0;
    std::string read = ContentsOf("A:\\orlax.cfg", code);
    EXPECT_EQ(code == 0 ? read : "!" + std::to_string(code), c.read);
    if (*c.listed != '\0') {
      // The name and its other spellings are one entry.
      EXPECT_TRUE(SameFile("A:\\ORLAX.CFG", "A:\\Orlax.cfg"));
    }
  }
}

// A directory component goes by the same rule: a link off the disk does not
// hide the directory the search lists under its name.
TEST_F(DosTest, ADirectoryIsTheEntryTheSearchListsForIt) {
  fs::path disk = AddDisk('a', "a");
  Write(base_ / "outside" / "X.DAT", "off the disk");
  Write(disk / "sub" / "X.DAT", "on the disk");
  fs::create_directory_symlink(base_ / "outside", disk / "SUB");
  Start();
  EXPECT_EQ(Names("A:\\*.*", kAttrAnyFile), (List{"SUB"}));
  ChangeDir("A:\\SUB");
  EXPECT_EQ(IoResult(), 0);
  int code = 0;
  EXPECT_EQ(ContentsOf("X.DAT", code), "on the disk");
  EXPECT_EQ(code, 0);
  MakeDir("A:\\SUB\\NEW");
  EXPECT_EQ(IoResult(), 0);
  EXPECT_TRUE(fs::is_directory(disk / "sub" / "NEW"));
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

// The directory search on a directory disk: attribute masks with and
// without a label, "." and "..", the order of entries, names and sizes.
#include <string>
#include <vector>

#include "dos_fixture.h"

namespace orlax::dos::testing {
namespace {

class Search : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    disk_ = AddDisk('a', "disk", "1 orlax");
    Make(disk_, {{"orlax", "x"},
                 {"orlax.cfg", "12345"},
                 {"a.i", ""},
                 {"a.ii", ""},
                 {"b.iii", ""},
                 {"Epoch.dat", ""},
                 {"epoch10.dat", ""},
                 {"longfilename.dat", ""},  // not seen by DOS
                 {"zeta/inner.ast", ""},
                 {"Alpha", nullptr},
                 {"empty", nullptr}});
    Write(base_ / "nolabel" / "file.txt", "");
    Point('b', "nolabel");
    Start();
  }
  fs::path disk_;
};

TEST_F(Search, MasksSelectTheKindsOfEntry) {
  struct Case {
    const char* path;
    std::uint8_t attr;
    List names;
  } cases[] = {
      {"A:\\*.*", kAttrVolumeLabel, {"1 ORLAX"}},
      {"B:\\*.*", kAttrVolumeLabel, {"!18"}},        // no label
      {"A:\\ZETA\\*.*", kAttrVolumeLabel, {"!18"}},  // the label lives in the root
      {"A:\\2*.*", kAttrVolumeLabel, {"!18"}},       // the label is matched too
      {"A:\\*.*",
       kAttrAnyFile,
       {"1 ORLAX", "ALPHA", "EMPTY", "ZETA", "A.I", "A.II", "B.III", "EPOCH.DAT", "EPOCH10.DAT", "ORLAX", "ORLAX.CFG"}},
      {"A:\\*.*", 0, {"A.I", "A.II", "B.III", "EPOCH.DAT", "EPOCH10.DAT", "ORLAX", "ORLAX.CFG"}},
      {"A:\\*.*",
       kAttrDirectory,
       {"ALPHA", "EMPTY", "ZETA", "A.I", "A.II", "B.III", "EPOCH.DAT", "EPOCH10.DAT", "ORLAX", "ORLAX.CFG"}},
      {"A:\\ZETA\\*.*", kAttrAnyFile, {".", "..", "INNER.AST"}},
      {"A:\\EMPTY\\*.*", kAttrAnyFile, {".", ".."}},
      {"A:\\EMPTY\\*.*", 0, {"!18"}},
      {"A:\\ZETA\\*.ast", kAttrAnyFile, {"INNER.AST"}},  // the dots are matched too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " mask " + std::to_string(c.attr));
    EXPECT_EQ(Names(c.path, c.attr), c.names);
  }
}

// The label of a directory disk is the first line of its ".label", cut to
// 11 characters and upper case; a search gives its DOS form.
TEST_F(DosTest, TheLabelOfADirectoryDiskIsTheFirstLineOfItsLabelFile) {
  struct Case {
    const char* name;
    std::string contents;  // of .label
    List label;            // what the label search gives
    const char* mask;      // a pattern that must find it too, or nullptr
  } cases[] = {
      {"upper case", "1 orlax\n", {"1 ORLAX"}, "1*.*"},
      {"a CR LF line end", "ORLAXDISK1\r\n", {"ORLAXDIS.K1"}, "orlaxdis.k1"},
      {"11 characters without a line end", "ORLAX DISK1", {"ORLAX DI.SK1"}, "ORLAX?DI.SK1"},
      {"cut to 11 characters", "abcdefghijklmnop\n", {"ABCDEFGH.IJK"}, "*.ijk"},
      {"only the first line", "FIRST\nSECOND\n", {"FIRST"}, "FIRST"},
      {"blanks at the end go", "DISK1   \n", {"DISK1"}, "DISK1"},
      {"blanks that pad the first eight go", "disk    1\n", {"DISK.1"}, "DISK.1"},
      {"an empty file is no label", "", {"!18"}, nullptr},
      {"an empty first line is no label", "\nSECOND\n", {"!18"}, nullptr},
      // What some editors put in front of a UTF-8 file is not part of it.
      {"a byte-order mark",
       "\xEF\xBB\xBF"
       "7ORLAX\r\n",
       {"7ORLAX"},
       "7*.*"},
      {"a byte-order mark and no label", "\xEF\xBB\xBF\n", {"!18"}, nullptr},
      {"two bytes of a mark are no mark",
       "\xEF\xBB"
       "1X\n",
       {"\xEF\xBB"
        "1X"},
       nullptr},
  };
  fs::path disk = AddDisk('a', "disk");
  Write(disk / "file.txt", "");
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(disk / ".label", c.contents);  // read afresh at every search
    EXPECT_EQ(Names("A:\\*.*", kAttrVolumeLabel), c.label);
    List all = c.label[0][0] == '!' ? List{"FILE.TXT"} : List{c.label[0], "FILE.TXT"};
    EXPECT_EQ(Names("A:\\*.*", kAttrAnyFile), all) << "the label first, then the files";
    if (c.mask != nullptr) {
      EXPECT_EQ(Names(std::string("A:\\") + c.mask, kAttrVolumeLabel), c.label);
    }
  }
}

TEST_F(Search, TheInstallersMasksOnARealDisk) {
  struct Case {
    const char* path;
    List names;
  } cases[] = {
      {"A:*.i", {"A.I"}},
      {"A:*.ii", {"A.II"}},
      {"A:*.iii", {"B.III"}},
      {"A:orlax.*", {"ORLAX", "ORLAX.CFG"}},
      {"A:epoch*.*", {"EPOCH.DAT", "EPOCH10.DAT"}},
      {"A:*.dso", {"!18"}},
      {"A:longfile.dat", {"!18"}},
      {"A:\\NOWHERE\\*.*", {"!3"}},
      {"A:\\ORLAX.CFG\\*.*", {"!3"}},
      {"A:\\bad+.*", {"!3"}},
      {"A:\\", {"!18"}},
      {"Q:\\*.*", {"!15"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Names(c.path, kAttrAnyFile), c.names);
  }
}

TEST_F(Search, EntriesCarryAttributesAndSizes) {
  fs::permissions(disk_ / "a.i", fs::perms::owner_read | fs::perms::group_read);
  struct Case {
    const char* path;
    const char* name;
    std::uint8_t attr;
    std::uint32_t size;
  } cases[] = {
      {"A:\\*.*", "1 ORLAX", kAttrVolumeLabel, 0},
      {"A:\\orlax.cfg", "ORLAX.CFG", kAttrArchive, 5},
      {"A:\\a.i", "A.I", kAttrArchive | kAttrReadOnly, 0},
      {"A:\\zeta", "ZETA", kAttrDirectory, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SearchRec rec;
    ASSERT_EQ(FindFirst(c.path, kAttrAnyFile, rec), 0);
    EXPECT_EQ(std::string(rec.name.view()), c.name);
    EXPECT_EQ(EntryAttr(rec), c.attr);
    EXPECT_EQ(EntrySize(rec), c.size);
  }
}

// A search of files reads the directory and nothing more; the read-only
// bit and the size of each file are read when asked for, and are what a
// look at the file at that moment gives, at every place of the listing.
TEST_F(Search, FilesAreDescribedWhenAskedForAndNotBefore) {
  fs::permissions(disk_ / "a.ii", fs::perms::owner_read | fs::perms::group_read);
  fs::create_symlink("orlax.cfg", disk_ / "link.cfg");
  struct Want {
    const char* name;
    std::uint8_t attr;
    std::uint32_t size;
  };
  const Want wants[] = {{"ALPHA", kAttrDirectory, 0},
                        {"EMPTY", kAttrDirectory, 0},
                        {"ZETA", kAttrDirectory, 0},
                        {"A.I", kAttrArchive, 7},
                        {"A.II", kAttrArchive | kAttrReadOnly, 0},
                        {"B.III", kAttrArchive, 0},
                        {"EPOCH.DAT", kAttrArchive, 0},
                        {"EPOCH10.DAT", kAttrArchive, 0},
                        {"LINK.CFG", kAttrArchive, 5},
                        {"ORLAX", kAttrArchive, 1},
                        {"ORLAX.CFG", kAttrArchive, 5}};
  // The search looks at the link and at the last entry, which it hands out
  // described, and at no other file: as many looks for 60 files as for 2.
  const fs::path counts = AddDisk('c', "counts");
  for (int i = 0; i < 60; ++i) Write(counts / "many" / ("f" + std::to_string(i) + ".dat"), "");
  for (int i = 0; i < 2; ++i) Write(counts / "few" / ("f" + std::to_string(i) + ".dat"), "");
  std::uint64_t looks[2] = {};
  for (int k = 0; k < 2; ++k) {
    host::ResetSeam();
    SearchRec walk;
    ASSERT_EQ(FindFirst(k == 0 ? "C:\\MANY\\*.*" : "C:\\FEW\\*.*", 0, walk), 0);
    looks[k] = host::CallCount(host::Call::kStat);
    while (FindNext(walk) == 0) {
    }
  }
  EXPECT_EQ(looks[0], looks[1]) << "files were looked at by the search";

  SearchRec rec;
  int code = FindFirst("A:\\*.*", kAttrDirectory, rec);
  Write(disk_ / "a.i", "1234567");  // changed after the search, before it is asked for
  for (const Want& w : wants) {
    SCOPED_TRACE(w.name);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(std::string(rec.name.view()), w.name);
    EXPECT_EQ(EntryAttr(rec), w.attr);
    EXPECT_EQ(EntrySize(rec), w.size);
    code = FindNext(rec);
  }
  EXPECT_EQ(code, kNoMoreFiles);
}

TEST_F(Search, CaseTwinsShowOnceAndSpecialFilesNotAtAll) {
  Write(disk_ / "zeta" / "INNER.AST", "upper");  // beside inner.ast
  fs::create_symlink("inner.ast", disk_ / "zeta" / "link.ast");
  fs::create_symlink("/etc/hostname", disk_ / "zeta" / "host.ast");
  fs::create_symlink("missing", disk_ / "zeta" / "broken.ast");
  ASSERT_EQ(mkfifo((disk_ / "zeta" / "pipe.ast").c_str(), 0644), 0);
  EXPECT_EQ(Names("A:\\ZETA\\*.AST", 0), (List{"INNER.AST", "LINK.AST"}));
  // A name the search does not list names nothing: the pipe is neither
  // waited on nor opened.
  File f;
  OpenRead(f, "A:\\ZETA\\PIPE.AST");
  EXPECT_EQ(IoResult(), 2);
}

TEST_F(Search, SearchNextMakesNoHostCallsAndEndedSearchesHoldNothing) {
  for (int i = 0; i < 50; ++i) Write(disk_ / "zeta" / ("f" + std::to_string(i) + ".dat"), "");
  SearchRec rec;
  ASSERT_EQ(FindFirst("A:\\ZETA\\*.DAT", 0, rec), 0);
  std::uint64_t calls = 0;
  for (int k = 0; k < static_cast<int>(host::Call::kCount); ++k) calls += host::CallCount(static_cast<host::Call>(k));
  int more = 0;
  while (FindNext(rec) == 0) ++more;
  std::uint64_t after = 0;
  for (int k = 0; k < static_cast<int>(host::Call::kCount); ++k) after += host::CallCount(static_cast<host::Call>(k));
  EXPECT_EQ(more, 49);
  EXPECT_EQ(after, calls);
  EXPECT_EQ(rec.slot, -1);
  // Two searches at once keep apart, and a record started again drops its
  // old listing.
  SearchRec one;
  SearchRec two;
  ASSERT_EQ(FindFirst("A:\\*.I*", 0, one), 0);
  ASSERT_EQ(FindFirst("A:\\EPOCH*.*", 0, two), 0);
  ASSERT_EQ(FindNext(one), 0);
  EXPECT_EQ(std::string(one.name.view()), "A.II");
  ASSERT_EQ(FindNext(two), 0);
  EXPECT_EQ(std::string(two.name.view()), "EPOCH10.DAT");
  ASSERT_EQ(FindFirst("A:\\ORLAX.*", 0, one), 0);
  EXPECT_EQ(std::string(one.name.view()), "ORLAX");
  ASSERT_EQ(FindNext(one), 0);
  EXPECT_EQ(std::string(one.name.view()), "ORLAX.CFG");
}

TEST_F(Search, TheSearchIgnoresAndKeepsThePendingCode) {
  SetIoFailure(106);
  EXPECT_EQ(Names("A:\\*.*", kAttrVolumeLabel), List{"1 ORLAX"});
  EXPECT_EQ(Names("A:\\*.dso", 0), List{"!18"});
  EXPECT_EQ(IoResult(), 106);
}

TEST_F(Search, HostFailuresBecomeSearchCodes) {
  struct Case {
    host::Call call;
    int error;
    int code;
  } cases[] = {
      {host::Call::kReadDir, EIO, 162},
      {host::Call::kOpen, EACCES, 5},
      {host::Call::kOpen, EMFILE, 4},
      {host::Call::kOpen, ENOENT, 152},  // the drive's link found broken
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.error));
    host::FailNext(c.call, c.error);
    SearchRec rec;
    EXPECT_EQ(FindFirst("A:\\*.*", kAttrAnyFile, rec), c.code);
    EXPECT_EQ(rec.slot, -1);
    host::ResetSeam();
  }
}

}  // namespace
}  // namespace orlax::dos::testing

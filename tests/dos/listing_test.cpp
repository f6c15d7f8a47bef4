// The directory listings a directory disk keeps between operations: a
// change of the disk, or of the directory on the host, between two
// operations in one directory is seen at the second; the services' own
// creates and directory makes keep a listing instead of reading the
// directory again for every name.
#include <fcntl.h>

#include <functional>
#include <string>

#include "dos_fixture.h"

namespace orlax::dos::testing {
namespace {

// Writes text into name, made or emptied by Create; the code it leaves.
int CreateWith(std::string_view name, const std::string& text) {
  File f;
  Create(f, name);
  std::uint16_t put = 0;
  BlockWrite(f, text.data(), static_cast<std::uint16_t>(text.size()), &put);
  Close(f);
  return IoResult();
}

class KeptListing : public DosTest {
 public:
  // For the changes a case makes.
  const fs::path& Base() const { return base_; }
  using DosTest::Point;
};

TEST_F(KeptListing, AChangeBetweenTwoCreatesInOneDirectoryIsSeen) {
  struct Case {
    const char* what;
    // Between the two creates: changes what drive C: holds. The second
    // create is of B.DAT, which then exists only as the host's "b.dat".
    std::function<void(KeptListing&)> change;
    const char* disk;  // where C:\B.DAT must have landed, beneath base_
  };
  const Case cases[] = {
      {"the drive's link re-pointed",
       [](KeptListing& t) {
         Write(t.Base() / "other" / "b.dat", "old");
         t.Point('c', "other");
       },
       "other"},
      {"the disk changed in a stack",
       [](KeptListing& t) {
         Write(t.Base() / "stack" / "disk2" / "b.dat", "old");
         NextStackedDisk();
       },
       "stack/disk2"},
      {"the directory changed on the host",
       [](KeptListing& t) { Write(t.Base() / "stack" / "disk1" / "b.dat", "old"); }, "stack/disk1"},
      {"the directory made anew on the host",
       [](KeptListing& t) {
         fs::rename(t.Base() / "stack" / "disk1", t.Base() / "stack" / "gone");
         Write(t.Base() / "stack" / "disk1" / "b.dat", "old");
       },
       "stack/disk1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    fs::remove_all(base_ / "stack", ignored);
    fs::remove_all(base_ / "other", ignored);
    Write(base_ / "stack" / ".stack", "disk1\ndisk2\n");
    fs::create_directories(base_ / "stack" / "disk1" / "SUB");
    fs::create_directories(base_ / "stack" / "disk2");
    Point('c', "stack");
    Start();

    // The first create reads the directory; the name is then known to be free.
    ASSERT_EQ(CreateWith("C:\\A.DAT", "first"), 0);
    ASSERT_EQ(CreateWith("C:\\SUB\\A.DAT", "first"), 0);
    c.change(*this);
    EXPECT_EQ(CreateWith("C:\\B.DAT", "second"), 0);
    const fs::path disk = base_ / c.disk;
    EXPECT_EQ(Read(disk / "b.dat"), "second") << "the host's spelling was not found";
    EXPECT_FALSE(fs::exists(disk / "B.DAT")) << "a second spelling was made";
    int code = 0;
    EXPECT_EQ(ContentsOf("C:\\B.DAT", code), "second");
    EXPECT_TRUE(SameFile("C:\\B.DAT", "C:\\b.dat"));
  }
}

TEST_F(KeptListing, AFileRemovedOnTheHostIsNoLongerFound) {
  fs::path disk = AddDisk('c', "hd");
  Make(disk, {{"x.dat", "there"}});
  Start();
  int code = 0;
  EXPECT_EQ(ContentsOf("C:\\X.DAT", code), "there");
  fs::remove(disk / "x.dat");
  ContentsOf("C:\\X.DAT", code);
  EXPECT_EQ(code, 2);
  // Made again on the host in another case: found again.
  Make(disk, {{"X.dat", "back"}});
  EXPECT_EQ(ContentsOf("C:\\x.dat", code), "back");
}

TEST_F(KeptListing, OwnCreatesAndMakesDoNotReadTheDirectoryAgain) {
  AddDisk('c', "hd");
  Start();
  MakeDir("C:\\ORLAX");
  MakeDir("C:\\ORLAX\\OBJECTS");
  ASSERT_EQ(IoResult(), 0);
  host::ResetSeam();
  // Every create looks for its name twice (whether it is the file being
  // read, then the create itself); none of that may read the directory
  // whole again, or the cost of a file would grow with the files before it.
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) {
    std::string name = "C:\\ORLAX\\OBJECTS\\F" + std::to_string(i) + ".DSO";
    EXPECT_FALSE(SameFile("C:\\ORLAX\\F0.DSO", name));
    ASSERT_EQ(CreateWith(name, "x"), 0) << name;
  }
  EXPECT_LT(host::CallCount(host::Call::kReadDir), 10u) << "the directory was read again for new names";
  // And what was made is what the host holds, found by the search.
  EXPECT_EQ(Names("C:\\ORLAX\\OBJECTS\\F29*.DSO", kAttrAnyFile),
            (List{"F29.DSO", "F290.DSO", "F291.DSO", "F292.DSO", "F293.DSO", "F294.DSO", "F295.DSO", "F296.DSO",
                  "F297.DSO", "F298.DSO", "F299.DSO"}));
}

TEST_F(KeptListing, AListingReadWithinATickOfTheLastChangeIsNotKept) {
  fs::path disk = AddDisk('c', "hd");
  Make(disk, {{"SUB/x.dat", "x"}});
  Start();
  struct stat st {};
  ASSERT_EQ(stat((disk / "SUB").c_str(), &st), 0);
  struct Case {
    const char* what;
    std::int64_t clock;  // seconds after the epoch
    bool kept;
  };
  const Case cases[] = {
      {"read in the second the directory last changed", st.st_ctim.tv_sec, false},
      {"read long after", st.st_ctim.tv_sec + 3600, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start();  // nothing kept from the case before
    host::FixClock(c.clock);
    int code = 0;
    EXPECT_EQ(ContentsOf("C:\\SUB\\X.DAT", code), "x");
    const std::uint64_t reads = host::CallCount(host::Call::kReadDir);
    EXPECT_EQ(ContentsOf("C:\\SUB\\X.DAT", code), "x");
    EXPECT_EQ(host::CallCount(host::Call::kReadDir) == reads, c.kept);
  }
}

// A change made while a listing is being read may be missed by the read; it
// hides from the next look only when it fell in the tick of the change
// before, so what counts is when the read began, however long it took.
TEST_F(KeptListing, AListingWhoseReadBeganWithinATickIsNotKeptHoweverLongTheReadTook) {
  fs::path disk = AddDisk('c', "hd");
  Make(disk, {{"x.dat", "x"}});
  Start();
  // The disk's last change at a whole second, as coarse timestamps show it
  // (a tick of two seconds), or with nanoseconds, as fine ones do (a tick of
  // 20 ms).
  constexpr time_t kLastChange = 2'000'000'000;
  struct Case {
    const char* what;
    long change_ns;      // the nanoseconds of the last change
    std::int64_t clock;  // seconds after the epoch when the read begins
    bool kept;
  };
  const Case cases[] = {
      {"begun in the tick of the last change, ended past it", 0, kLastChange, false},
      {"begun past the tick", 0, kLastChange + 3, true},
      {"begun a second after a whole-second change, inside its coarse tick", 0, kLastChange + 1, false},
      {"begun half a second after a fine change, past its tick", 500'000'001, kLastChange + 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const timespec times[2] = {{kLastChange, c.change_ns}, {kLastChange, c.change_ns}};
    ASSERT_EQ(utimensat(AT_FDCWD, disk.c_str(), times, 0), 0);
    Start();  // nothing kept from the case before
    // Each directory read takes a second and a half.
    host::FixClock(c.clock, 1'500'000'000);
    int code = 0;
    const std::uint64_t before = host::CallCount(host::Call::kReadDir);
    EXPECT_EQ(ContentsOf("C:\\X.DAT", code), "x");
    const std::uint64_t reads = host::CallCount(host::Call::kReadDir);
    ASSERT_GE(reads - before, 2u) << "the premise: the read ends past the tick it began in";
    EXPECT_EQ(ContentsOf("C:\\X.DAT", code), "x");
    EXPECT_EQ(host::CallCount(host::Call::kReadDir) == reads, c.kept);
  }
}

}  // namespace
}  // namespace orlax::dos::testing

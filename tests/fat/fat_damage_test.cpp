// Damaged images: each row takes an intact image made by mkfs.fat and
// mtools, damages one structure in a copy, and names the step that must
// report the damage (so every step before it must still succeed). Every row
// runs on a FAT12 floppy and on a FAT16 volume, whose links are coded
// differently.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "install/dos/fat/fat_image.h"
#include "tests/fat/made_images.h"

namespace orlax::fat {
namespace {

using made::Bytes;
using made::Get16;
using made::Layout;
using made::Put16;
using made::Put32;
using made::SetLink;

// What the damage tests need to know of an intact image, found from its
// own bytes.
struct Base {
  const char* name;
  Bytes bytes;
  // Offsets, cluster size and FAT width come from here; a row's damage and the chain walks below
  // both use it, so it has to be filled from the same bytes.
  Layout layout;
  // Both entry fields are byte offsets into bytes. Zero stands for not found, and MakeBase stops
  // the test on it, so the rows can add 26 or 28 to them without a check.
  std::size_t file_entry = 0;  // root entry of FILE.BIN (70,000 bytes)
  std::size_t sub_entry = 0;   // root entry of SUB (three clusters of entries)
  std::uint32_t file_cluster = 0;
  std::uint32_t sub_cluster = 0;
  std::uint32_t total_sectors = 0;

  // Counts from 0: FileCluster(0) is the first cluster and FileCluster(3) the fourth.
  std::uint32_t FileCluster(int n) const { return Nth(file_cluster, n); }
  std::uint32_t SubCluster(int n) const { return Nth(sub_cluster, n); }
  // Data clusters are numbered from 2, so with 100 of them the valid numbers are 2 to 101 and this
  // gives 102, the nearest number outside the volume. A bound that is off by one would let it
  // through.
  std::uint32_t PastLastCluster() const { return layout.clusters + 2; }
  // All bits of a link set, in the 12 or 16 bits that the FAT type gives it.
  std::uint32_t EndMark() const { return layout.fat12 ? 0xFFF : 0xFFFF; }
  // Lies just below the end marks, which begin at 0xFF8 or 0xFFF8, so an end test that starts one
  // too low would take it for a normal end.
  std::uint32_t BadMark() const { return layout.fat12 ? 0xFF7 : 0xFFF7; }

 private:
  // Follows n links in the intact bytes, never in the damaged copy, so a row gets the true cluster
  // numbers whatever it has already changed. Nothing here stops at an end mark: n has to stay
  // below the number of clusters in the chain.
  std::uint32_t Nth(std::uint32_t c, int n) const {
    for (int i = 0; i < n; ++i) c = made::GetLink(bytes, layout, c);
    return c;
  }
};

// The first step that must fail for a row. Check goes through open, then either the SUB branch or
// the FILE.BIN branch, so a kListSub row never opens the file and a file row never lists SUB.
enum class Step {
  kOpen,           // Open refuses the image
  kOpenFile,       // OpenFile of FILE.BIN refuses the chain
  kReadAfterOpen,  // the image changes after OpenFile; ReadFile catches it
  kListSub,        // listing SUB, and looking up a missing name in it, fail
};

struct Damage {
  const char* name;
  Step step;
  // Changes the copy in its first argument; the second is the intact image, used to look up where
  // the damage goes.
  std::function<void(Bytes&, const Base&)> apply;
};

const char* StepName(Step step) {
  switch (step) {
    case Step::kOpen:
      return "open";
    case Step::kOpenFile:
      return "open file";
    case Step::kReadAfterOpen:
      return "read after open";
    case Step::kListSub:
      return "list SUB";
  }
  // Reached only by a value that is no enumerator. The switch has no default, so a compiler can
  // still warn when a new step lacks its name.
  return "?";
}

// Builds the table afresh on each call. A row holds what it needs by value, set_total included, so
// the rows outlive this function's locals.
std::vector<Damage> Damages() {
  // The boot sector has a 16-bit sector count at offset 19 and a 32-bit one at 32, which counts
  // when the first is 0. The short field is kept if it is in use and the total fits. A floppy of
  // 2880 sectors times 40 gives 115200, which does not fit, so offset 19 becomes 0 and the total
  // goes to 32.
  auto set_total = [](Bytes& b, std::uint32_t total) {
    if (total < 0x10000 && Get16(b, 19) != 0) {
      Put16(b, 19, total);
    } else {
      Put16(b, 19, 0);
      Put32(b, 32, total);
    }
  };
  return {
      // The boot sector.
      {"boot signature cleared", Step::kOpen, [](Bytes& b, const Base&) { b[510] = 0; }},
      {"boot signature's second byte cleared", Step::kOpen, [](Bytes& b, const Base&) { b[511] = 0; }},
      {"no jump at the start", Step::kOpen, [](Bytes& b, const Base&) { b[0] = 0; }},
      {"sector size 0", Step::kOpen, [](Bytes& b, const Base&) { Put16(b, 11, 0); }},
      {"sector size 256", Step::kOpen, [](Bytes& b, const Base&) { Put16(b, 11, 256); }},
      {"sector size 768, not a power of two", Step::kOpen, [](Bytes& b, const Base&) { Put16(b, 11, 768); }},
      {"sector size 8192", Step::kOpen, [](Bytes& b, const Base&) { Put16(b, 11, 8192); }},
      {"sectors per cluster 0", Step::kOpen, [](Bytes& b, const Base&) { b[13] = 0; }},
      {"sectors per cluster 3", Step::kOpen, [](Bytes& b, const Base&) { b[13] = 3; }},
      {"no reserved sector", Step::kOpen, [](Bytes& b, const Base&) { Put16(b, 14, 0); }},
      {"no FAT", Step::kOpen, [](Bytes& b, const Base&) { b[16] = 0; }},
      {"no root entries", Step::kOpen, [](Bytes& b, const Base&) { Put16(b, 17, 0); }},
      {"total sectors 0 in both fields", Step::kOpen,
       [](Bytes& b, const Base&) {
         // A zero here alone is the ordinary sign that the count stands at offset 32, so both
         // fields are cleared to leave no count at all.
         Put16(b, 19, 0);
         Put32(b, 32, 0);
       }},
      {"sectors per FAT 0", Step::kOpen, [](Bytes& b, const Base&) { Put16(b, 22, 0); }},
      {"FAT too small for the clusters", Step::kOpen, [](Bytes& b, const Base&) { Put16(b, 22, 1); }},
      {"media byte 00h", Step::kOpen, [](Bytes& b, const Base&) { b[21] = 0; }},
      {"reserved sectors cover the volume", Step::kOpen,
       [](Bytes& b, const Base& base) { Put16(b, 14, base.total_sectors); }},
      {"volume past the 16-bit sector count, FAT too small for it", Step::kOpen,
       [set_total](Bytes& b, const Base& base) { set_total(b, base.total_sectors * 40); }},
      // The file. (One cut after the first FAT is a trimmed image, read as
      // far as it goes: see fat_read_test.cpp.)
      {"image cut inside the first FAT", Step::kOpen,
       [](Bytes& b, const Base& base) { b.resize(base.layout.fat + base.layout.bytes_per_sector / 2); }},
      {"image cut after the reserved sectors", Step::kOpen,
       [](Bytes& b, const Base& base) { b.resize(base.layout.fat); }},
      {"image cut inside the boot sector", Step::kOpen, [](Bytes& b, const Base&) { b.resize(100); }},
      {"empty file", Step::kOpen, [](Bytes& b, const Base&) { b.clear(); }},
      {"text, not an image", Step::kOpen,
       [](Bytes& b, const Base&) {
         const std::string text = "This is a list of files, not a disk image.\n";
         // The text is repeated over the full length, so the image keeps its size and has to be
         // refused for its contents.
         for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(text[i % text.size()]);
       }},
      // A file's chain.
      {"file chain leaves the volume", Step::kOpenFile,
       [](Bytes& b, const Base& base) { SetLink(b, base.layout, base.FileCluster(1), base.PastLastCluster()); }},
      {"file chain loops back to its start", Step::kOpenFile,
       [](Bytes& b, const Base& base) { SetLink(b, base.layout, base.FileCluster(3), base.file_cluster); }},
      {"file chain's last link loops into the middle", Step::kOpenFile,
       [](Bytes& b, const Base& base) {
         // Rounds the size up to whole clusters: with 512-byte clusters, 70511 / 512 gives 137, so
         // the last cluster is FileCluster(136).
         const std::uint32_t clusters = (70000 + base.layout.bytes_per_cluster - 1) / base.layout.bytes_per_cluster;
         // The chain still has enough clusters for the size; only the link after the last one is
         // wrong. OpenFile therefore has to look at that link too, and not stop once the size is
         // covered.
         SetLink(b, base.layout, base.FileCluster(static_cast<int>(clusters) - 1), base.FileCluster(1));
       }},
      {"file chain links to itself", Step::kOpenFile,
       [](Bytes& b, const Base& base) { SetLink(b, base.layout, base.FileCluster(2), base.FileCluster(2)); }},
      {"file chain runs into a free cluster", Step::kOpenFile,
       [](Bytes& b, const Base& base) { SetLink(b, base.layout, base.FileCluster(1), 0); }},
      {"file chain runs into a bad cluster mark", Step::kOpenFile,
       [](Bytes& b, const Base& base) { SetLink(b, base.layout, base.FileCluster(1), base.BadMark()); }},
      {"file chain shorter than the size", Step::kOpenFile,
       [](Bytes& b, const Base& base) { SetLink(b, base.layout, base.FileCluster(1), base.EndMark()); }},
      {"file starts past the volume", Step::kOpenFile,
       [](Bytes& b, const Base& base) { Put16(b, base.file_entry + 26, base.PastLastCluster()); }},
      {"file of 70,000 bytes starts at cluster 0", Step::kOpenFile,
       [](Bytes& b, const Base& base) { Put16(b, base.file_entry + 26, 0); }},
      {"file size larger than the volume", Step::kOpenFile,
       [](Bytes& b, const Base& base) { Put32(b, base.file_entry + 28, 0xFFFFFFFF); }},
      // The image changing under an open file.
      {"file chain cut after open", Step::kReadAfterOpen,
       [](Bytes& b, const Base& base) { SetLink(b, base.layout, base.FileCluster(2), base.EndMark()); }},
      {"file chain sent outside after open", Step::kReadAfterOpen,
       [](Bytes& b, const Base& base) { SetLink(b, base.layout, base.FileCluster(2), base.PastLastCluster()); }},
      // A directory's chain.
      {"directory starts past the volume", Step::kListSub,
       [](Bytes& b, const Base& base) { Put16(b, base.sub_entry + 26, base.PastLastCluster()); }},
      {"directory starts at cluster 1", Step::kListSub,
       [](Bytes& b, const Base& base) { Put16(b, base.sub_entry + 26, 1); }},
      {"directory chain leaves the volume", Step::kListSub,
       [](Bytes& b, const Base& base) { SetLink(b, base.layout, base.sub_cluster, base.PastLastCluster()); }},
      {"directory chain loops back to its start", Step::kListSub,
       [](Bytes& b, const Base& base) { SetLink(b, base.layout, base.SubCluster(1), base.sub_cluster); }},
      {"directory chain sent outside from its second cluster", Step::kListSub,
       [](Bytes& b, const Base& base) { SetLink(b, base.layout, base.SubCluster(1), base.PastLastCluster()); }},
      {"directory chain links to itself", Step::kListSub,
       [](Bytes& b, const Base& base) { SetLink(b, base.layout, base.sub_cluster, base.sub_cluster); }},
      {"directory chain runs into a free cluster", Step::kListSub,
       [](Bytes& b, const Base& base) { SetLink(b, base.layout, base.sub_cluster, 0); }},
      {"directory chain runs into a bad cluster mark", Step::kListSub,
       [](Bytes& b, const Base& base) { SetLink(b, base.layout, base.sub_cluster, base.BadMark()); }},
  };
}

// Holds the scratch directory that both steps of the test share: MakeBase builds the intact images
// in it, and Check writes each damaged copy there.
class DamagedImage : public ::testing::Test {
 protected:
  void SetUp() override {
    ORLAX_REQUIRE_FAT_TOOLS();
    // A fatal failure in SetUp keeps the test body from running, so the helpers can count on the
    // directory.
    ASSERT_TRUE(dir_.ok());
  }

  // An intact image with a label, FILE.BIN of 70,000 bytes and SUB holding
  // forty files, so that SUB takes three clusters of 512 bytes, the first two
  // full: a damaged link out of either is met before the end marker.
  void MakeBase(Base& base, const char* kib, std::vector<std::string> extra) {
    // The size is part of the image's name and of the host directory's below, so the two bases can
    // share dir_. A second base of the same size would fail at create_directory.
    const std::string image = dir_.Path(std::string("base_") + kib + ".img");
    // One sector a cluster makes the chains long: FILE.BIN takes 137 clusters, which gives the
    // rows room for links in the middle of it.
    std::vector<std::string> mkfs = {"mkfs.fat", "-C", image, kib, "-n", "1 DISK", "-s", "1"};
    mkfs.insert(mkfs.end(), extra.begin(), extra.end());
    ASSERT_TRUE(made::RunTool(mkfs, dir_.Log())) << dir_.LogText();
    // The seed 1 must match the pattern that the intact check in the test compares with.
    made::WriteHostFile(dir_.Path("FILE.BIN"), made::PatternBytes(70000, 1));
    ASSERT_TRUE(made::RunTool({"mcopy", "-i", image, dir_.Path("FILE.BIN"), "::FILE.BIN"}, dir_.Log()))
        << dir_.LogText();
    ASSERT_TRUE(made::RunTool({"mmd", "-i", image, "::SUB"}, dir_.Log())) << dir_.LogText();
    std::vector<std::string> copy = {"mcopy", "-i", image};
    ASSERT_TRUE(std::filesystem::create_directory(dir_.Path(std::string("sub_") + kib)));
    // With "." and ".." SUB has 42 entries of 32 bytes. Sixteen fit in a cluster, so they fill two
    // clusters and put ten entries in the third.
    for (int i = 0; i < 40; ++i) {
      const std::string host = dir_.Path(std::string("sub_") + kib + "/F" + std::to_string(i) + ".TXT");
      made::WriteHostFile(host, made::PatternBytes(20, i));
      copy.push_back(host);
    }
    copy.emplace_back("::SUB");
    ASSERT_TRUE(made::RunTool(copy, dir_.Log())) << dir_.LogText();

    // Read only after the last tool has run, so that the bytes hold the final FAT and directories.
    base.bytes = made::ReadHostFile(image);
    base.layout = made::LayoutOf(base.bytes);
    // Names are given as the entry stores them: eight characters and three, padded with blanks,
    // without the dot.
    base.file_entry = made::RootEntryAt(base.bytes, base.layout, "FILE    BIN");
    base.sub_entry = made::RootEntryAt(base.bytes, base.layout, "SUB        ");
    ASSERT_NE(base.file_entry, 0u);
    ASSERT_NE(base.sub_entry, 0u);
    // Offset 26 of an entry holds its first cluster, the same field that the "starts at" rows
    // overwrite.
    base.file_cluster = Get16(base.bytes, base.file_entry + 26);
    base.sub_cluster = Get16(base.bytes, base.sub_entry + 26);
    base.total_sectors = Get16(base.bytes, 19) != 0 ? Get16(base.bytes, 19) : made::Get32(base.bytes, 32);
    // Two links on from the first cluster there must still be a cluster and no end mark, which
    // proves at least three. The rows that damage SubCluster(1) rely on it.
    ASSERT_FALSE(made::IsEndLink(base.layout, base.SubCluster(2))) << "SUB should take three clusters";
  }

  // Runs the steps up to the row's step on the damaged copy: the earlier
  // steps must succeed, the row's step must report the damage.
  void Check(const Base& base, const Damage& damage) {
    SCOPED_TRACE(::testing::Message() << base.name << ", " << damage.name << " (" << StepName(damage.step) << ")");
    // Each row starts from its own copy, so no damage carries over to the next row.
    Bytes damaged = base.bytes;
    damage.apply(damaged, base);
    const std::string path = dir_.Path("damaged.img");
    // A kReadAfterOpen row begins with the intact image, since its open steps must succeed; its
    // damage is written further down.
    made::WriteHostFile(path, damage.step == Step::kReadAfterOpen ? base.bytes : damaged);

    Volume volume;
    const Status opened = OpenPath(path.c_str(), volume);
    if (damage.step == Step::kOpen) {
      EXPECT_EQ(opened, Status::kDamaged);
      Close(volume);
      return;
    }
    ASSERT_EQ(opened, Status::kOk);

    if (damage.step == Step::kListSub) {
      Entry sub;
      ASSERT_EQ(Lookup(volume, "SUB", sub), Status::kOk);
      DirCursor cursor;
      // The damage may show here or only at a later NextEntry, depending on which cluster it
      // touches; the loop and the check after it accept either.
      Status status = OpenDir(volume, sub, cursor);
      Entry entry;
      int listed = 0;
      // The limit ends a listing that would go round a looped chain for ever. Status is then still
      // kOk, so the check below fails instead of the test hanging.
      while (status == Status::kOk && listed < 100000) {
        status = NextEntry(volume, cursor, entry);
        ++listed;
      }
      EXPECT_EQ(status, Status::kDamaged) << "after " << listed << " entries";
      // The name is not in SUB, so the search has to go on until it meets the damage. The answer
      // must be kDamaged and not kNoFile, which the intact image gives for the same path.
      EXPECT_EQ(Lookup(volume, "SUB\\NONE.TXT", entry), Status::kDamaged);
      Close(volume);
      return;
    }

    Entry file_entry;
    // Finding the entry needs only the root directory, so this must succeed even when the entry's
    // first cluster, size or chain is bad; that is for OpenFile to report.
    ASSERT_EQ(Lookup(volume, "FILE.BIN", file_entry), Status::kOk);
    FileCursor file;
    const Status file_opened = OpenFile(volume, file_entry, file);
    if (damage.step == Step::kOpenFile) {
      EXPECT_EQ(file_opened, Status::kDamaged);
      Close(volume);
      return;
    }
    ASSERT_EQ(file_opened, Status::kOk);
    // Now the image changes under the open file, as a disk swapped in the
    // drive would; the reads must notice and stay inside what is there.
    {
      // Truncating and rewriting the same file keeps its inode, so the descriptor the volume
      // already holds sees the new bytes. Putting a new file in its place would leave the volume
      // reading the old one.
      const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, damaged.data(), damaged.size()), static_cast<ssize_t>(damaged.size()));
      ::close(fd);
    }
    Bytes buffer(70000);
    std::uint32_t moved = 0;
    // Reading from 0 to the end has to cross the changed link of the third cluster, so a cursor
    // that remembers places from before the change cannot avoid it unnoticed.
    EXPECT_EQ(ReadFile(volume, file, 0, buffer.data(), 70000, moved), Status::kDamaged);
    Close(volume);
  }

  made::ImageDir dir_;
};

TEST_F(DamagedImage, EveryDamageIsReportedAtItsStep) {
  // The members not named here start from their default initializers, and MakeBase fills them in.
  Base bases[2] = {{"FAT12 1.44 MiB floppy", {}, {}}, {"FAT16 4 MiB volume", {}, {}}};
  // An ASSERT inside MakeBase returns only from MakeBase; this wrapper ends the test as well, so
  // no row runs on a half-made base.
  ASSERT_NO_FATAL_FAILURE(MakeBase(bases[0], "1440", {}));
  ASSERT_NO_FATAL_FAILURE(MakeBase(bases[1], "4096", {"-F", "16"}));
  // Confirms that the tools made one image of each link width; otherwise both passes could test
  // the same coding.
  ASSERT_TRUE(bases[0].layout.fat12);
  ASSERT_FALSE(bases[1].layout.fat12);

  for (const Base& base : bases) {
    // The intact image passes every step, so each row's failure is its damage.
    {
      SCOPED_TRACE(base.name);
      const std::string path = dir_.Path("intact.img");
      made::WriteHostFile(path, base.bytes);
      Volume volume;
      ASSERT_EQ(OpenPath(path.c_str(), volume), Status::kOk);
      Entry entry;
      FileCursor file;
      ASSERT_EQ(Lookup(volume, "FILE.BIN", entry), Status::kOk);
      ASSERT_EQ(OpenFile(volume, entry, file), Status::kOk);
      Bytes buffer(70000);
      std::uint32_t moved = 0;
      ASSERT_EQ(ReadFile(volume, file, 0, buffer.data(), 70000, moved), Status::kOk);
      EXPECT_EQ(buffer, made::PatternBytes(70000, 1));
      // F39.TXT was copied last and is entry 41 of SUB, in the third cluster, so finding it
      // follows both directory links that the rows damage.
      ASSERT_EQ(Lookup(volume, "SUB\\F39.TXT", entry), Status::kOk);
      EXPECT_EQ(Lookup(volume, "SUB\\NONE.TXT", entry), Status::kNoFile);
      Close(volume);
    }
    // Not wrapped as MakeBase is: a fatal failure in Check ends only its own row, and the
    // remaining rows still run.
    for (const Damage& damage : Damages()) Check(base, damage);
  }
}

// Host files that are not images at all.
TEST(NotAnImage, HostFilesThatAreNoImagesAreRefused) {
  // These cases need no made image, so the test stands outside the fixture and does not ask for
  // the FAT tools.
  made::ImageDir dir;
  ASSERT_TRUE(dir.ok());
  Volume volume;
  EXPECT_EQ(OpenPath(dir.Path("missing.img").c_str(), volume), Status::kDamaged) << "missing file";
  EXPECT_EQ(OpenPath(dir.Path("").c_str(), volume), Status::kDamaged) << "a directory";
  EXPECT_EQ(Open(-1, volume), Status::kDamaged) << "no descriptor";
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // The descriptor is valid and open, but a pipe has no positions to read at, so it cannot serve
  // as an image.
  EXPECT_EQ(Open(pipe_fds[0], volume), Status::kDamaged) << "a pipe";
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  // After a refusal the volume must hold no descriptor, even though the last call was given an
  // open one. The pipe's ends stay the test's own to close.
  EXPECT_EQ(volume.fd, -1);
}

}  // namespace
}  // namespace orlax::fat

// Disk images as drives, through the file services: images made at test
// time by mkfs.fat and mtools, labels, search order and masks, files read
// back byte for byte, the write protection, and images that are not FAT or
// are damaged.
#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "dos_fixture.h"
#include "tests/fat/made_images.h"

namespace orlax::dos::testing {
namespace {

using fat::made::Bytes;
using fat::made::PatternBytes;
using fat::made::RunTool;

// A file's bytes read through the services in blocks of block bytes; the
// pending code is left for the caller.
Bytes ReadThrough(std::string_view name, std::uint16_t block) {
  File f;
  OpenRead(f, name);
  Bytes out;
  std::vector<std::uint8_t> buffer(block);
  // Starts at zero so that a BlockRead which leaves the count alone, because the open failed,
  // still ends the loop.
  std::uint16_t got = 0;
  // The end of the file is a read that gives no bytes, so a file that fills its blocks exactly
  // takes one read more: 16384 bytes in blocks of 16384 come as 16384 and then 0.
  do {
    BlockRead(f, buffer.data(), block, &got);
    out.insert(out.end(), buffer.begin(), buffer.begin() + got);
  } while (got != 0);
  // Closing a file that is not open is an error of its own (103), so a file that failed to open is
  // left alone and the caller finds the code of the open.
  if (f.handle >= 0) Close(f);
  return out;
}

// Puts FAT images in the drive table in place of directories: MakeImage formats a file in base_,
// Put and Mtool fill it with the host's tools, and PointAt links a drive letter to it. The
// services see the drives once Start has run. Everything lies beneath base_, so the inherited
// TearDown removes it.
class ImageTest : public DosTest {
 protected:
  void SetUp() override {
    // Runs first because base_, which holds the images and the tools' log, does not exist before
    // it.
    DosTest::SetUp();
    ORLAX_REQUIRE_FAT_TOOLS();
  }

  // Handed to each tool run, and read back into the message when that run fails.
  std::string Log() const { return (base_ / "tools.log").string(); }

  // mkfs.fat -C base/name kib with the FAT type and, when not empty, the label.
  std::string MakeImage(const std::string& name, const std::string& kib, const std::string& fat_bits,
                        const std::string& label = "") {
    std::string image = (base_ / name).string();
    // With -C the tool makes the file itself and takes the last argument as its size in KiB:
    // "1440" gives 1440 * 1024 = 1474560 bytes. It refuses a name that already exists.
    std::vector<std::string> args = {"mkfs.fat", "-F", fat_bits, "-C", image, kib};
    // Inserted after the program's name, which has to stay the first argument: mkfs.fat -n LABEL
    // -F 12 and so on.
    if (!label.empty()) args.insert(args.begin() + 1, {"-n", label});
    // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void. After
    // a failure the test runs on, with a path that may name no usable image.
    EXPECT_TRUE(RunTool(args, Log())) << Read(Log());
    return image;
  }

  // Copies bytes onto the image as target ("::NAME.EXT", "::SUB/NAME.EXT").
  void Put(const std::string& image, const std::string& target, const Bytes& bytes) {
    // One host name serves every call; the name on the image comes from target alone. A directory
    // in target must have been made before, with mmd.
    std::string host_file = (base_ / "host_file").string();
    fat::made::WriteHostFile(host_file, bytes);
    EXPECT_TRUE(RunTool({"mcopy", "-i", image, host_file, target}, Log())) << Read(Log());
  }

  void Mtool(const std::vector<std::string>& args) { EXPECT_TRUE(RunTool(args, Log())) << Read(Log()); }

  // Points drive letter at the host file or directory path.
  void PointAt(char letter, const std::string& path) {
    // Unlike Point, this takes path as it is, not relative to base_, so an image can be linked by
    // the full path that MakeImage returns.
    fs::path entry = table_ / std::string(1, letter);
    std::error_code ignored;
    // create_symlink fails when the entry exists, so an earlier link goes first. Only the link is
    // removed, not the disk it leads to, and on a letter's first use there is nothing to remove.
    fs::remove(entry, ignored);
    fs::create_symlink(path, entry);
  }
};

// Searches with the label bit alone, so Names gives the label or, when none matches, "!18".
TEST_F(ImageTest, TheLabelIsTheRootsLabelEntry) {
  // A label is eleven characters, shown as a name of eight and an extension of three. "DISK    1"
  // is DISK, four blanks and a 1 in ninth place: the blanks pad the first part and are dropped,
  // which leaves "DISK.1". The blank in "ORLAX DISK1" stands between letters and stays.
  struct Case {
    const char* name;
    const char* fat_bits;
    const char* kib;
    const char* label;  // "" for none
    const char* pattern;
    List expected;
  } cases[] = {
      {"FAT12 label", "12", "1440", "1SAMPLE", "A:\\*.*", {"1SAMPLE"}},
      {"FAT16 label", "16", "16384", "4SAMPLE", "A:\\*.*", {"4SAMPLE"}},
      {"no label", "12", "720", "", "A:\\*.*", {"!18"}},
      {"11 characters, a dot after the eighth", "12", "1440", "ORLAX DISK1", "A:\\*.*", {"ORLAX DI.SK1"}},
      {"blanks that pad the first eight go, as on a directory disk", "12", "1440", "DISK    1", "A:\\*.*", {"DISK.1"}},
      {"the label is matched by the pattern", "12", "1440", "1SAMPLE", "A:\\2*.*", {"!18"}},
      {"and found by a matching one", "12", "1440", "1SAMPLE", "A:\\1*", {"1SAMPLE"}},
      {"a relative search still reads the root's label", "12", "1440", "1SAMPLE", "A:*.*", {"1SAMPLE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string image = MakeImage("label.img", c.kib, c.fat_bits, c.label);
    PointAt('a', image);
    Start();
    EXPECT_EQ(Names(c.pattern, kAttrVolumeLabel), c.expected);
    // The next case makes label.img again, and mkfs.fat -C does not write over an existing file.
    fs::remove(image);
  }
  // A label entry of blanks, written by hand (mkfs.fat writes none): the
  // empty name of "A:\\" matches nothing, not that entry.
  const std::string image = MakeImage("blank.img", "720", "12");
  Bytes bytes = fat::made::ReadHostFile(image);
  const std::size_t root = fat::made::LayoutOf(bytes).root;
  // The image has no label and no files, so the first root entry is free to take. A directory
  // entry starts with its eleven name bytes, and the attribute byte follows at offset 11.
  for (std::size_t k = 0; k < 11; ++k) bytes[root + k] = ' ';
  bytes[root + 11] = kAttrVolumeLabel;
  fat::made::WriteHostFile(image, bytes);
  PointAt('a', image);
  Start();
  EXPECT_EQ(Names("A:\\", kAttrVolumeLabel), (List{"!18"}));
}

TEST_F(ImageTest, FilesReadBackByteForByteOnFat12AndFat16) {
  // An empty file, a single byte, exactly one block of 16384, and a size beyond 16 bits. In blocks
  // of 16384 the last one reads as four full blocks (65536 bytes), then 4464 bytes, then 0.
  const std::size_t sizes[] = {0, 1, 16384, 70000};
  for (const char* fat_bits : {"12", "16"}) {
    SCOPED_TRACE(std::string("FAT") + fat_bits);
    // The second character tells the types apart: "12" takes the 1440 KiB floppy, "16" the 16384
    // KiB image, as FAT16 needs more clusters than a floppy has.
    std::string image =
        MakeImage(std::string("f") + fat_bits + ".img", fat_bits[1] == '2' ? "1440" : "16384", fat_bits, "2DISK");
    std::vector<Bytes> contents;
    // Every file is made with a seed of its own, so that bytes taken from another file's clusters
    // can show up in the comparison.
    unsigned seed = 1;
    for (std::size_t size : sizes) {
      contents.push_back(PatternBytes(size, seed++));
      Put(image, "::F" + std::to_string(size) + ".DAT", contents.back());
    }
    Mtool({"mmd", "-i", image, "::/SUB"});
    Bytes inner = PatternBytes(5000, 99);
    Put(image, "::/SUB/INNER.AST", inner);
    PointAt('a', image);
    Start();

    for (std::size_t i = 0; i < std::size(sizes); ++i) {
      std::string name = "A:\\F" + std::to_string(sizes[i]) + ".DAT";
      SCOPED_TRACE(name);
      // Blocks of 1000 bytes do not line up with 512-byte sectors, so reads start and end inside a
      // sector: 16384 bytes come as sixteen blocks of 1000 and one of 384.
      for (std::uint16_t block : {std::uint16_t{16384}, std::uint16_t{1000}}) {
        EXPECT_TRUE(ReadThrough(name, block) == contents[i]) << "block " << block;
        EXPECT_EQ(IoResult(), 0);
      }
      SearchRec rec;
      ASSERT_EQ(FindFirst(name, 0, rec), 0);
      EXPECT_EQ(EntrySize(rec), sizes[i]);
      EXPECT_EQ(EntryAttr(rec) & kAttrDirectory, 0);
    }
    // A file in a subdirectory, by an absolute and by a relative name.
    EXPECT_TRUE(ReadThrough("A:\\SUB\\INNER.AST", 4096) == inner);
    // From here a name without a drive or a leading separator starts in A:\SUB. "..\\f1.dat"
    // therefore climbs to the root and finds F1.DAT, the file of sizes[1], which is one byte long.
    ChangeDir("A:\\sub");
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(CurrentDir('A').view(), "A:\\SUB");
    EXPECT_TRUE(ReadThrough("inner.ast", 4096) == inner);
    EXPECT_TRUE(ReadThrough("..\\f1.dat", 4096) == contents[1]);
    EXPECT_EQ(IoResult(), 0);
    fs::remove(image);
  }
}

TEST_F(ImageTest, SeekAndShortReadsWorkAsOnADirectoryDisk) {
  std::string image = MakeImage("seek.img", "1440", "12", "2DISK");
  Bytes bytes = PatternBytes(70000, 7);
  Put(image, "::BIG.DAT", bytes);
  PointAt('a', image);
  Start();

  File f;
  OpenRead(f, "A:\\BIG.DAT");
  ASSERT_EQ(IoResult(), 0);
  std::uint8_t buffer[300];
  std::uint16_t got = 0;
  // Backwards and forwards across clusters: the file's place in the chain
  // must follow each seek.
  for (std::uint32_t at : {69000u, 512u, 40000u, 0u, 69900u}) {
    Seek(f, at);
    BlockRead(f, buffer, sizeof buffer, &got);
    ASSERT_EQ(IoResult(), 0);
    // The file has 70000 bytes, so at 69900 only 100 of the 300 asked for are left; the other
    // positions give the full 300.
    std::uint16_t want = static_cast<std::uint16_t>(std::min<std::size_t>(sizeof buffer, bytes.size() - at));
    ASSERT_EQ(got, want) << "at " << at;
    EXPECT_TRUE(std::equal(buffer, buffer + got, bytes.begin() + at)) << "at " << at;
  }
  Seek(f, 200000);  // past the end is allowed; a read there moves nothing
  EXPECT_EQ(IoResult(), 0);
  // Set to something other than zero, so that the zero expected next has to come from BlockRead.
  got = 1;
  BlockRead(f, buffer, sizeof buffer, &got);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(IoResult(), 0);
  // Leaves 50 bytes before the end, fewer than the 100 asked for. With no count to report this
  // through, the short read becomes code 100.
  Seek(f, 69950);
  BlockRead(f, buffer, 100, nullptr);  // a short read without a count
  EXPECT_EQ(IoResult(), 100);
  BlockRead(f, buffer, 0, &got);  // nothing asked, nothing done
  EXPECT_EQ(IoResult(), 0);
  Close(f);
  EXPECT_EQ(IoResult(), 0);
  // The first Close ended the file's use, so a second one finds it not open and leaves 103.
  Close(f);
  EXPECT_EQ(IoResult(), 103);
}

// The order in which the tools add the entries is the order the searches must return, so the steps
// that build the image cannot be rearranged without changing the expected lists.
TEST_F(ImageTest, SearchesReturnTheOnDiskOrderWithTheMasksOfDos) {
  std::string image = MakeImage("order.img", "1440", "12", "1SAMPLE");
  // Written out of name order, with a subdirectory between the files, a
  // deleted file in the middle and a hidden and a system file.
  Put(image, "::ZETA.DAT", PatternBytes(10, 1));
  Mtool({"mmd", "-i", image, "::/SUB"});
  Put(image, "::GONE.DAT", PatternBytes(10, 2));
  Put(image, "::ALPHA.DAT", PatternBytes(20, 3));
  Put(image, "::MID.TXT", PatternBytes(30, 4));
  Put(image, "::HID.DAT", PatternBytes(5, 5));
  Put(image, "::SYS.DAT", PatternBytes(5, 6));
  Put(image, "::SUB/INNER.AST", PatternBytes(40, 7));
  Put(image, "::SUB/OUTER.AST", PatternBytes(40, 8));
  // Deleted after the last file is copied, so no later file can take the freed entry and the
  // searches have to step over it.
  Mtool({"mdel", "-i", image, "::GONE.DAT"});
  Mtool({"mattrib", "-i", image, "+h", "::HID.DAT"});
  Mtool({"mattrib", "-i", image, "+s", "::SYS.DAT"});
  PointAt('a', image);
  Start();

  struct Case {
    const char* path;
    std::uint8_t attr;
    List names;
  } cases[] = {
      {"A:\\*.*", kAttrAnyFile, {"1SAMPLE", "ZETA.DAT", "SUB", "ALPHA.DAT", "MID.TXT", "HID.DAT", "SYS.DAT"}},
      {"A:\\*.*", 0, {"ZETA.DAT", "ALPHA.DAT", "MID.TXT"}},
      {"A:\\*.*", kAttrReadOnly | kAttrArchive, {"ZETA.DAT", "ALPHA.DAT", "MID.TXT"}},
      {"A:\\*.*", kAttrDirectory, {"ZETA.DAT", "SUB", "ALPHA.DAT", "MID.TXT"}},
      {"A:\\*.*", kAttrHidden, {"ZETA.DAT", "ALPHA.DAT", "MID.TXT", "HID.DAT"}},
      {"A:\\*.*", kAttrSystem, {"ZETA.DAT", "ALPHA.DAT", "MID.TXT", "SYS.DAT"}},
      {"A:\\*.*", kAttrVolumeLabel | kAttrDirectory, {"1SAMPLE", "ZETA.DAT", "SUB", "ALPHA.DAT", "MID.TXT"}},
      {"A:\\*.dat", 0, {"ZETA.DAT", "ALPHA.DAT"}},
      {"A:\\????.*", 0, {"ZETA.DAT", "MID.TXT"}},  // "?" also matches the padding
      {"A:\\GONE.DAT", kAttrAnyFile, {"!18"}},
      {"A:\\SUB\\*.*", kAttrAnyFile, {".", "..", "INNER.AST", "OUTER.AST"}},
      {"A:\\SUB\\*.*", 0, {"INNER.AST", "OUTER.AST"}},
      {"A:\\SUB\\*.*", kAttrVolumeLabel, {"!18"}},  // the label lives in the root
      {"A:\\NONE\\*.*", kAttrAnyFile, {"!3"}},
      {"A:\\ZETA.DAT\\*.*", kAttrAnyFile, {"!3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " mask " + std::to_string(c.attr));
    EXPECT_EQ(Names(c.path, c.attr), c.names);
  }

  SearchRec rec;
  // Without a wildcard the last name is itself the pattern, so this finds the entry SUB in the
  // root and not what SUB holds.
  ASSERT_EQ(FindFirst("A:\\SUB", kAttrDirectory, rec), 0);
  EXPECT_EQ(EntryAttr(rec), kAttrDirectory);
  EXPECT_EQ(EntrySize(rec), 0u);
  ASSERT_EQ(FindFirst("A:\\MID.TXT", 0, rec), 0);
  EXPECT_EQ(EntrySize(rec), 30u);
  // The copied file carries the archive bit, yet a mask of 0 found it: that bit does not hide an
  // entry.
  EXPECT_NE(EntryAttr(rec) & kAttrArchive, 0);
}

TEST_F(ImageTest, AnImageIsWriteProtectedAndStaysUnchanged) {
  std::string image = MakeImage("wp.img", "1440", "12", "1SAMPLE");
  Put(image, "::FILE.DAT", PatternBytes(100, 1));
  Mtool({"mmd", "-i", image, "::/SUB"});
  PointAt('a', image);
  // Taken after the last tool has written and before any service runs, so a difference at the end
  // can come only from the operations tested here.
  Bytes before = fat::made::ReadHostFile(image);
  Start();

  struct Case {
    const char* name;
    // A lambda that captures nothing converts to a plain function pointer. Each operation leaves
    // its result as the pending code, which the loop collects.
    void (*op)();
    int code;
  } cases[] = {
      {"make a directory", [] { MakeDir("A:\\NEW"); }, 150},
      {"make one in a subdirectory", [] { MakeDir("A:\\SUB\\NEW"); }, 150},
      {"create a new file",
       [] {
         File f;
         Create(f, "A:\\NEW.DAT");
       },
       150},
      {"create over a file",
       [] {
         File f;
         Create(f, "A:\\FILE.DAT");
       },
       150},
      {"open a file for writing",
       [] {
         File f;
         OpenReadWrite(f, "A:\\FILE.DAT");
       },
       150},
      {"write to a file open for reading",
       [] {
         File f;
         OpenRead(f, "A:\\FILE.DAT");
         char byte = 'x';
         // Not zero beforehand, so the check shows that the failed write set the count.
         std::uint16_t put = 9;
         BlockWrite(f, &byte, 1, &put);
         EXPECT_EQ(put, 0);
         // The code is taken before Close, so that the file is closed with nothing pending, and
         // then put back for the loop to compare.
         int code = IoResult();
         Close(f);
         SetIoFailure(code);
       },
       5},
      {"open a missing file",
       [] {
         File f;
         OpenRead(f, "A:\\NONE.DAT");
       },
       2},
      {"open in a missing directory",
       [] {
         // A missing directory on the way gives 3, while a missing last name gives 2 as in the
         // case before.
         File f;
         OpenRead(f, "A:\\NONE\\FILE.DAT");
       },
       3},
      {"open a directory",
       [] {
         File f;
         OpenRead(f, "A:\\SUB");
       },
       5},
      {"open the label's name",
       [] {
         File f;
         // The label is an entry in the root like the files, but opening must pass over it and
         // report that there is no such file.
         OpenRead(f, "A:\\1SAMPLE");
       },
       2},
      {"enter a missing directory", [] { ChangeDir("A:\\NONE"); }, 3},
      {"enter a file", [] { ChangeDir("A:\\FILE.DAT"); }, 3},
      {"enter the subdirectory", [] { ChangeDir("A:\\SUB"); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.op();
    EXPECT_EQ(IoResult(), c.code);
  }
  EXPECT_TRUE(fat::made::ReadHostFile(image) == before) << "the image was changed";
}

TEST_F(ImageTest, AnImageThatIsNotFatOrIsDamagedIsAGeneralFailure) {
  std::string good = MakeImage("good.img", "1440", "12", "1SAMPLE");
  // 3000 bytes need more than one cluster, which the looping chain relies on: it links the file's
  // second cluster back to its first.
  Put(good, "::FILE.DAT", PatternBytes(3000, 1));
  Mtool({"mmd", "-i", good, "::/SUB"});
  Put(good, "::SUB/IN.DAT", PatternBytes(10, 2));
  const Bytes clean = fat::made::ReadHostFile(good);
  // Worked out once from the undamaged image, because some of the damages destroy the very boot
  // sector the layout is read from.
  const fat::made::Layout layout = fat::made::LayoutOf(clean);
  const std::size_t file_entry = fat::made::RootEntryAt(clean, layout, "FILE    DAT");
  const std::size_t sub_entry = fat::made::RootEntryAt(clean, layout, "SUB        ");
  // Zero can stand for an entry not found, since offset 0 is in the boot sector and never in the
  // root directory.
  ASSERT_NE(file_entry, 0u);
  ASSERT_NE(sub_entry, 0u);
  // Offset 26 of a directory entry holds the number of its first cluster, in 16 bits.
  const std::uint32_t file_first = fat::made::Get16(clean, file_entry + 26);
  const std::uint32_t sub_first = fat::made::Get16(clean, sub_entry + 26);

  using Layout = fat::made::Layout;
  using Damage = void (*)(Bytes&, const Layout&, std::uint32_t, std::uint32_t);
  struct Case {
    const char* name;
    // Changes the image's bytes in place, given the layout and the first clusters of FILE.DAT and
    // of SUB, in that order.
    Damage damage;
    // What fails: the label search, a search of SUB, reading FILE.DAT.
    int label_code;
    int sub_code;
    int read_code;
  } cases[] = {
      {"a text file",
       [](Bytes& b, const Layout&, std::uint32_t, std::uint32_t) {
         std::string text = "not a disk at all\n";
         b.assign(text.begin(), text.end());
       },
       162, 162, 162},
      {"an empty file", [](Bytes& b, const Layout&, std::uint32_t, std::uint32_t) { b.clear(); }, 162, 162, 162},
      {"zeros", [](Bytes& b, const Layout&, std::uint32_t, std::uint32_t) { std::fill(b.begin(), b.end(), 0); }, 162,
       162, 162},
      {"cut inside its first FAT",
       [](Bytes& b, const Layout& l, std::uint32_t, std::uint32_t) { b.resize(l.fat + 256); }, 162, 162, 162},
      {"no boot signature", [](Bytes& b, const Layout&, std::uint32_t, std::uint32_t) { b[510] = 0; }, 162, 162, 162},
      {"zero bytes per sector",
       [](Bytes& b, const Layout&, std::uint32_t, std::uint32_t) { fat::made::Put16(b, 11, 0); }, 162, 162, 162},
      {"a file chain that loops",
       [](Bytes& b, const Layout& l, std::uint32_t file, std::uint32_t) { fat::made::SetLink(b, l, file + 1, file); },
       0, 0, 162},
      {"a file chain that leaves the volume",
       [](Bytes& b, const Layout& l, std::uint32_t file, std::uint32_t) {
         // Data clusters are numbered from 2, so a volume of n clusters ends at n + 1 and a link
         // to n + 10 points outside it.
         fat::made::SetLink(b, l, file, l.clusters + 10);
       },
       0, 0, 162},
      {"a directory chain that loops",
       [](Bytes& b, const Layout& l, std::uint32_t, std::uint32_t sub) {
         // The subdirectory fills its first cluster and then comes back to it.
         std::size_t at = l.data + (sub - 2) * l.bytes_per_cluster;
         // Entries are 32 bytes long, and the first two are "." and "..". All the others get a
         // name and a file's attribute: a free entry would end the search inside the cluster,
         // before it followed the looping link.
         for (std::size_t e = 2; e < l.bytes_per_cluster / 32; ++e) {
           std::fill(b.begin() + at + e * 32, b.begin() + at + e * 32 + 11, 'Q');
           b[at + e * 32 + 11] = 0x20;
         }
         // The only cluster now names itself as the next one, so a search that merely followed the
         // links would never end.
         fat::made::SetLink(b, l, sub, sub);
       },
       0, 162, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages a fresh copy, so the damages do not add up.
    Bytes bytes = clean;
    c.damage(bytes, layout, file_first, sub_first);
    std::string image = (base_ / "damaged.img").string();
    fat::made::WriteHostFile(image, bytes);
    PointAt('a', image);
    Start();
    SearchRec rec;
    EXPECT_EQ(FindFirst("A:\\*.*", kAttrVolumeLabel, rec), c.label_code);
    List sub = Names("A:\\SUB\\*.*", kAttrAnyFile);
    // Turns the list back into a code: {"!162"} becomes 162, while the three names ".", "..",
    // "IN.DAT" of a readable SUB become 0.
    EXPECT_EQ(sub.size() == 1 && sub[0][0] == '!' ? std::stoi(sub[0].substr(1)) : 0, c.sub_code);
    // The bytes are dropped; what counts is the code the read leaves pending.
    ReadThrough("A:\\FILE.DAT", 512);
    EXPECT_EQ(IoResult(), c.read_code);
    // The operations that change nothing on a disk still find it unreadable.
    if (c.label_code != 0) {
      ChangeDir("A:\\SUB");
      EXPECT_EQ(IoResult(), 162);
      // An image that cannot be read reports 162 here, not the 150 of write protection that a
      // readable one gives.
      MakeDir("A:\\NEW");
      EXPECT_EQ(IoResult(), 162);
    }
  }
}

// Images are often trimmed after their last used cluster: one shorter than
// its boot sector's count is read as far as it goes, and only an operation
// that needs a missing sector fails, with 158 (sector not found).
TEST_F(ImageTest, ATrimmedImageIsReadAsFarAsItGoes) {
  std::string image = MakeImage("whole.img", "1440", "12", "1SAMPLE");
  const Bytes first = PatternBytes(3000, 1);
  const Bytes last = PatternBytes(20000, 2);
  Put(image, "::FIRST.DAT", first);
  Put(image, "::LAST.DAT", last);
  const Bytes whole = fat::made::ReadHostFile(image);
  const fat::made::Layout layout = fat::made::LayoutOf(whole);
  const std::size_t last_entry = fat::made::RootEntryAt(whole, layout, "LAST    DAT");
  ASSERT_NE(last_entry, 0u);
  // Cluster numbers start at 2, so cluster n begins (n - 2) clusters into the data area.
  const std::size_t last_start =
      layout.data + (fat::made::Get16(whole, last_entry + 26) - 2) * layout.bytes_per_cluster;
  // Rounds the file up to whole clusters: with clusters of 512 bytes, 20000 bytes take 40 of them,
  // or 20480 bytes. LAST.DAT was copied last onto a fresh image, so its clusters are in one run
  // and nothing used lies after them.
  const std::size_t used_end =
      last_start + (last.size() + layout.bytes_per_cluster - 1) / layout.bytes_per_cluster * layout.bytes_per_cluster;
  struct Case {
    const char* what;
    // Bytes kept from the start of the whole image. Cutting 512 bytes off used_end takes away the
    // sector with the end of LAST.DAT and leaves FIRST.DAT complete.
    std::size_t length;
    int label_code;  // the label search
    int first_code;  // reading FIRST.DAT
    int last_code;   // reading LAST.DAT
  } cases[] = {
      {"one unused sector short", whole.size() - 512, 0, 0, 0},
      {"trimmed after the last used cluster", used_end, 0, 0, 0},
      {"missing a used sector", used_end - 512, 0, 0, 158},
      {"shorter than its first FAT", layout.fat + 512, 162, 162, 162},
  };
  std::string trimmed = (base_ / "trimmed.img").string();
  // The link is made before its file exists, which a symbolic link allows. Each case then writes
  // the file anew under the same name, so the link need not change.
  PointAt('a', trimmed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fat::made::WriteHostFile(trimmed, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.length)));
    Start();
    SearchRec rec;
    EXPECT_EQ(FindFirst("A:\\*.*", kAttrVolumeLabel, rec), c.label_code);
    Bytes got = ReadThrough("A:\\FIRST.DAT", 16384);
    EXPECT_EQ(IoResult(), c.first_code);
    if (c.first_code == 0) {
      EXPECT_TRUE(got == first);
    }
    ReadThrough("A:\\LAST.DAT", 16384);
    EXPECT_EQ(IoResult(), c.last_code);
    // The failure was that read's alone: the disk still answers.
    EXPECT_EQ(FindFirst("A:\\*.*", kAttrVolumeLabel, rec), c.label_code);
  }
}

TEST_F(ImageTest, AnOpenFileKeepsReadingTheImageItWasOpenedOn) {
  std::string first = MakeImage("one.img", "1440", "12", "1SAMPLE");
  std::string second = MakeImage("two.img", "1440", "12", "2SAMPLE");
  Bytes first_bytes = PatternBytes(40000, 1);
  // Both images hold a DATA.DAT of the same size, so only the bytes can tell which image a read
  // came from.
  Put(first, "::DATA.DAT", first_bytes);
  Put(second, "::DATA.DAT", PatternBytes(40000, 2));
  PointAt('a', first);
  Start();

  File f;
  OpenRead(f, "A:\\DATA.DAT");
  ASSERT_EQ(IoResult(), 0);
  std::vector<std::uint8_t> got_bytes(40000);
  std::uint16_t got = 0;
  BlockRead(f, got_bytes.data(), 10000, &got);
  ASSERT_EQ(got, 10000);
  PointAt('a', second);  // the disk is changed under the open file
  EXPECT_EQ(Names("A:\\*.*", kAttrVolumeLabel), List{"2SAMPLE"}) << "looked up afresh";
  // Goes on at byte 10000, where the first read stopped. The result must be the rest of the first
  // image's file, although the drive already leads to the second.
  BlockRead(f, got_bytes.data() + 10000, 30000, &got);
  EXPECT_EQ(got, 30000);
  Close(f);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_TRUE(Bytes(got_bytes.begin(), got_bytes.end()) == first_bytes);

  // A drive entry that is the image itself, not a link, is an image too.
  std::error_code ignored;
  // Removes the link and not the image behind it, so the image is still there to be copied into
  // the table under the drive's letter.
  fs::remove(table_ / "a", ignored);
  fs::copy_file(first, table_ / "a");
  EXPECT_EQ(Names("A:\\*.*", kAttrVolumeLabel), List{"1SAMPLE"});
}

// An image is read through the host seam as every other disk is: an
// interrupted call of any kind is made again and changes nothing, and a
// read the host cannot make fails that operation alone, with 154 for an
// unreadable sector and 152 when the medium is gone.
TEST_F(ImageTest, TheImagesOwnCallsGoThroughTheHostSeam) {
  std::string image = MakeImage("disk.img", "1440", "12", "1SAMPLE");
  const Bytes data = PatternBytes(40000, 4);
  Put(image, "::DATA.BIN", data);
  PointAt('a', image);
  Start();
  struct Operation {
    const char* what;
    // A std::function, because the file read captures the expected bytes and so cannot be a plain
    // function pointer.
    std::function<std::string()> run;  // the outcome, or "!code"
    const char* outcome;
  };
  const Operation operations[] = {
      {"the label search",
       [] {
         SearchRec rec;
         int code = FindFirst("A:\\*.*", kAttrVolumeLabel, rec);
         return code == 0 ? std::string(rec.name.view()) : "!" + std::to_string(code);
       },
       "1SAMPLE"},
      {"reading a file",
       [&] {
         Bytes got = ReadThrough("A:\\DATA.BIN", 16384);
         int code = IoResult();
         return code != 0 ? "!" + std::to_string(code) : got == data ? std::string("its bytes") : "other bytes";
       },
       "its bytes"},
  };
  // kCount follows the last kind of call, so it serves as the size of an array indexed by kind.
  constexpr int kKinds = static_cast<int>(host::Call::kCount);
  for (const Operation& op : operations) {
    SCOPED_TRACE(op.what);
    host::ResetSeam();
    // A run without failures comes first: it proves the outcome and counts the calls of each kind,
    // which tells the loops how many places there are to fail.
    ASSERT_EQ(op.run(), op.outcome);
    std::uint64_t made[kKinds] = {};
    for (int k = 0; k < kKinds; ++k) made[k] = host::CallCount(static_cast<host::Call>(k));
    ASSERT_GT(made[static_cast<int>(host::Call::kRead)], 0u) << "the image was read past the seam";

    for (host::Call call :
         {host::Call::kOpen, host::Call::kStat, host::Call::kRead, host::Call::kSeek, host::Call::kFcntl}) {
      const std::uint64_t calls = made[static_cast<int>(call)];
      // skip is the number of calls let through before the failure, so from 0 to calls - 1 each
      // call of this kind is interrupted once.
      for (std::uint64_t skip = 0; skip < calls; ++skip) {
        SCOPED_TRACE("EINTR at call " + std::to_string(skip) + " of kind " + std::to_string(static_cast<int>(call)));
        // Sets the counts back to zero, so that the count checked after the run belongs to this
        // run alone.
        host::ResetSeam();
        host::FailNext(call, EINTR, static_cast<int>(skip));
        EXPECT_EQ(op.run(), op.outcome);
        // The extra call is the repeat: an operation that needs 5 reads makes 6 when one is
        // interrupted.
        EXPECT_EQ(host::CallCount(call), calls + 1) << "the interrupted call was made again";
      }
    }
    struct Fault {
      int error;
      const char* outcome;
    };
    for (const Fault fault : {Fault{EIO, "!154"}, Fault{ENOMEDIUM, "!152"}}) {
      for (std::uint64_t skip = 0; skip < made[static_cast<int>(host::Call::kRead)]; ++skip) {
        SCOPED_TRACE("errno " + std::to_string(fault.error) + " at read " + std::to_string(skip));
        // An unreadable sector fails the read that covers it and the read
        // made again of it alone (a directory read of several blocks that
        // fails goes back to the one block it needs).
        host::ResetSeam();
        host::FailNext(host::Call::kRead, fault.error, static_cast<int>(skip));
        host::FailNext(host::Call::kRead, fault.error);
        EXPECT_EQ(op.run(), fault.outcome);
        // Drops a second failure that was not used up, which would otherwise strike the run that
        // has to succeed.
        host::ResetSeam();
        EXPECT_EQ(op.run(), op.outcome) << "the failure was that operation's alone";
      }
    }
  }
}

TEST_F(ImageTest, SameFileKnowsTheImagesFiles) {
  std::string image = MakeImage("same.img", "1440", "12", "1SAMPLE");
  Put(image, "::ONE.DAT", PatternBytes(10, 1));
  Put(image, "::TWO.DAT", PatternBytes(10, 2));
  // An empty file has no first cluster, so the place of its data cannot identify it.
  Put(image, "::EMPTY1.DAT", {});
  Put(image, "::EMPTY2.DAT", {});
  Write(base_ / "hd" / "one.dat", "x");
  PointAt('a', image);
  PointAt('c', (base_ / "hd").string());
  Start();
  ChangeDir("C:\\");
  EXPECT_TRUE(SameFile("A:\\ONE.DAT", "a:\\one.dat"));
  // NONE does not exist on the image, yet the names match: ".." removes the part before it without
  // that directory being looked up.
  EXPECT_TRUE(SameFile("A:\\ONE.DAT", "A:\\NONE\\..\\ONE.DAT"));
  EXPECT_FALSE(SameFile("A:\\ONE.DAT", "A:\\TWO.DAT"));
  EXPECT_FALSE(SameFile("A:\\EMPTY1.DAT", "A:\\EMPTY2.DAT"));  // no clusters to tell them apart
  // The same name on another drive, there in a host directory, is a different file.
  EXPECT_FALSE(SameFile("A:\\ONE.DAT", "C:\\ONE.DAT"));
  // A file that does not exist is not the same as anything, not even under the identical name.
  EXPECT_FALSE(SameFile("A:\\NONE.DAT", "A:\\NONE.DAT"));
  // SameFile answers by its result alone: the missing names before this leave no code pending.
  EXPECT_EQ(IoResult(), 0);
}

}  // namespace
}  // namespace orlax::dos::testing

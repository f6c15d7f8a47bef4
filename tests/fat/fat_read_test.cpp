// The image reader on images made by mkfs.fat and mtools: volume layouts
// from a 360 KiB floppy to a 32 MiB FAT16 volume, labels, files read back
// byte for byte, subdirectories with "." and "..", entries the listing skips,
// and the outcomes of lookups.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "install/dos/fat/fat_image.h"
#include "tests/fat/made_images.h"

namespace orlax::fat {
namespace {

using made::Bytes;
using made::ImageDir;
using made::PatternBytes;
using made::RunTool;

class MadeImage : public ::testing::Test {
 protected:
  void SetUp() override {
    ORLAX_REQUIRE_FAT_TOOLS();
    ASSERT_TRUE(dir_.ok());
  }

  void TearDown() override { Close(volume_); }

  // mkfs.fat -C image kib [extra...]
  void Make(const std::string& kib, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"mkfs.fat", "-C", image(), kib};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_TRUE(RunTool(args, dir_.Log())) << dir_.LogText();
  }

  // Copies bytes onto the image as target ("::NAME.EXT", "::SUB/NAME.EXT").
  void Put(const Bytes& bytes, const std::string& target, bool long_names = false) {
    const std::string host = dir_.Path("host_file");
    made::WriteHostFile(host, bytes);
    ASSERT_TRUE(RunTool({"mcopy", "-i", image(), host, target}, dir_.Log(), long_names)) << dir_.LogText();
  }

  void Mtool(std::vector<std::string> args) { ASSERT_TRUE(RunTool(args, dir_.Log())) << dir_.LogText(); }

  void OpenImage() {
    Close(volume_);
    ASSERT_EQ(OpenPath(image().c_str(), volume_), Status::kOk);
  }

  std::string image() const { return dir_.Path("disk.img"); }

  Entry Find(const std::string& path) {
    Entry entry;
    EXPECT_EQ(Lookup(volume_, path, entry), Status::kOk) << path;
    return entry;
  }

  // The entries of a directory in the order the reader gives them; end
  // receives the status that ended the listing.
  std::vector<Entry> List(const Entry& directory, Status* end = nullptr) {
    std::vector<Entry> out;
    DirCursor cursor;
    Status status = OpenDir(volume_, directory, cursor);
    Entry entry;
    while (status == Status::kOk && out.size() < 10000) {
      status = NextEntry(volume_, cursor, entry);
      if (status == Status::kOk) out.push_back(entry);
    }
    if (end != nullptr) *end = status;
    return out;
  }

  std::vector<std::string> Names(const Entry& directory) {
    Status end = Status::kOk;
    std::vector<std::string> names;
    for (const Entry& e : List(directory, &end)) names.emplace_back(e.name.view());
    EXPECT_EQ(end, Status::kEnd);
    return names;
  }

  // The whole file at path, read forward in blocks of the given size.
  Bytes ReadAll(const std::string& path, std::uint32_t block) {
    FileCursor file;
    EXPECT_EQ(OpenFile(volume_, Find(path), file), Status::kOk) << path;
    Bytes out;
    Bytes buffer(block);
    for (std::uint32_t offset = 0;;) {
      std::uint32_t moved = 0;
      EXPECT_EQ(ReadFile(volume_, file, offset, buffer.data(), block, moved), Status::kOk) << path << " at " << offset;
      if (moved == 0) break;
      out.insert(out.end(), buffer.begin(), buffer.begin() + moved);
      offset += moved;
    }
    return out;
  }

  ImageDir dir_;
  Volume volume_;
};

// ---- Layouts, and files read back byte for byte -----------------------------

struct LayoutCase {
  const char* name;
  const char* kib;
  std::vector<std::string> extra;
  FatType type;
  std::uint32_t bytes_per_sector;
};

TEST_F(MadeImage, FilesReadBackByteForByteOnEveryLayout) {
  const LayoutCase cases[] = {
      {"360 KiB floppy", "360", {"-F", "12"}, FatType::kFat12, 512},
      {"720 KiB floppy", "720", {}, FatType::kFat12, 512},
      {"1.44 MiB floppy", "1440", {}, FatType::kFat12, 512},
      {"2.88 MiB floppy", "2880", {}, FatType::kFat12, 512},
      // 256 root entries fill whole 2048-byte sectors. With mkfs.fat's 224
      // the root ends inside a sector, and mtools then puts cluster 2 one
      // sector earlier than the boot sector (and fsck.fat) say it is.
      {"1.44 MiB with 2048-byte sectors", "1440", {"-S", "2048", "-r", "256"}, FatType::kFat12, 2048},
      {"4 MiB FAT16, one sector a cluster", "4096", {"-F", "16", "-s", "1"}, FatType::kFat16, 512},
      {"16 MiB FAT16", "16384", {"-F", "16"}, FatType::kFat16, 512},
      {"32 MiB FAT16", "32768", {"-F", "16"}, FatType::kFat16, 512},
  };
  const std::uint32_t sizes[] = {0, 1, 16384, 70000};
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(image().c_str());
    ASSERT_NO_FATAL_FAILURE(Make(c.kib, c.extra));
    ASSERT_NO_FATAL_FAILURE(Mtool({"mmd", "-i", image(), "::SUB"}));
    std::vector<Bytes> contents;
    for (std::uint32_t size : sizes) {
      contents.push_back(PatternBytes(size, size + 7));
      ASSERT_NO_FATAL_FAILURE(Put(contents.back(), "::F" + std::to_string(size) + ".BIN"));
    }
    ASSERT_NO_FATAL_FAILURE(Put(contents.back(), "::SUB/INNER.BIN"));
    ASSERT_NO_FATAL_FAILURE(OpenImage());

    EXPECT_EQ(volume_.type, c.type);
    EXPECT_EQ(volume_.bytes_per_sector, c.bytes_per_sector);
    for (std::size_t i = 0; i < contents.size(); ++i) {
      const std::string path = "F" + std::to_string(sizes[i]) + ".BIN";
      EXPECT_EQ(Find(path).size, sizes[i]) << path;
      EXPECT_EQ(ReadAll(path, 4096), contents[i]) << path << " in blocks of 4096";
      EXPECT_EQ(ReadAll(path, 1000), contents[i]) << path << " in blocks of 1000";
    }
    EXPECT_EQ(ReadAll("SUB\\INNER.BIN", 65535), contents.back());
  }
}

// Where the FAT, the root and the data area start, and how many clusters
// there are, as fsck.fat reads the same boot sector. The 2048-byte row has a
// root area that ends inside a sector, the case where rounding goes wrong.
TEST_F(MadeImage, LayoutAgreesWithFsck) {
  struct FsckCase {
    const char* name;
    const char* kib;
    std::vector<std::string> extra;
  };
  const FsckCase cases[] = {
      {"360 KiB floppy", "360", {}},
      {"2.88 MiB floppy", "2880", {}},
      {"2048-byte sectors, 224 root entries", "1440", {"-S", "2048"}},
      {"4096-byte sectors", "2880", {"-S", "4096"}},
      {"one FAT", "1440", {"-f", "1"}},
      {"FAT16, one sector a cluster", "4096", {"-F", "16", "-s", "1"}},
      {"32 MiB FAT16", "32768", {"-F", "16"}},
  };
  auto number_after = [](const std::string& text, const std::string& key) -> std::uint64_t {
    std::size_t at = text.find(key);
    if (at == std::string::npos) return 0;
    return std::stoull(text.substr(at + key.size()));
  };
  // "      713 data clusters (1460224 bytes)": the number that ends the line
  // before key, read from the start of that line.
  auto number_before = [](const std::string& text, const std::string& key) -> std::uint64_t {
    std::size_t at = text.find(key);
    if (at == std::string::npos) return 0;
    std::size_t line = text.rfind('\n', at);
    line = line == std::string::npos ? 0 : line + 1;
    return std::stoull(text.substr(line, at - line));
  };
  for (const FsckCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(image().c_str());
    ASSERT_NO_FATAL_FAILURE(Make(c.kib, c.extra));
    const std::string report = dir_.Path("fsck.txt");
    std::remove(report.c_str());
    const bool checked = RunTool({"fsck.fat", "-n", "-v", image()}, report);
    const Bytes text_bytes = made::ReadHostFile(report);
    const std::string text(text_bytes.begin(), text_bytes.end());
    ASSERT_TRUE(checked) << text;
    ASSERT_NE(text.find("Data area starts at byte"), std::string::npos) << text;
    ASSERT_NO_FATAL_FAILURE(OpenImage());
    EXPECT_EQ(volume_.fat_offset, number_after(text, "First FAT starts at byte "));
    EXPECT_EQ(volume_.root_offset, number_after(text, "Root directory starts at byte "));
    EXPECT_EQ(volume_.data_offset, number_after(text, "Data area starts at byte "));
    EXPECT_EQ(volume_.cluster_count, number_before(text, " data clusters"));
  }
}

// The type is the cluster count's, whatever the tools or the boot sector's
// type text say: 4084 clusters is FAT12, 4085 is FAT16.
TEST_F(MadeImage, FatTypeFollowsTheClusterCount) {
  ASSERT_NO_FATAL_FAILURE(Make("4096", {"-F", "16", "-s", "1", "-n", "5 DISK"}));
  Bytes bytes = made::ReadHostFile(image());
  const made::Layout layout = made::LayoutOf(bytes);
  const std::uint32_t data_start = static_cast<std::uint32_t>(layout.data / layout.bytes_per_sector);
  struct TypeCase {
    std::uint32_t clusters;
    FatType type;
  };
  for (const TypeCase& c : {TypeCase{4084, FatType::kFat12}, TypeCase{4085, FatType::kFat16}}) {
    SCOPED_TRACE(c.clusters);
    made::Put16(bytes, 19, data_start + c.clusters);
    made::WriteHostFile(image(), bytes);
    ASSERT_NO_FATAL_FAILURE(OpenImage());
    EXPECT_EQ(volume_.type, c.type);
    EXPECT_EQ(volume_.cluster_count, c.clusters);
    ShortString<11> label;
    EXPECT_EQ(ReadLabel(volume_, label), Status::kOk);
    EXPECT_EQ(label.view(), "5 DISK");
  }
}

// Reads at positions as seek and block reads make them, on a file whose
// chain has a gap: mtools puts a new file into the clusters a deleted one
// left, then goes on past the file that follows them.
TEST_F(MadeImage, ReadsAtAnyOffsetFollowAFragmentedChain) {
  ASSERT_NO_FATAL_FAILURE(Make("1440"));
  ASSERT_NO_FATAL_FAILURE(Put(PatternBytes(3000, 1), "::HOLE.BIN"));
  ASSERT_NO_FATAL_FAILURE(Put(PatternBytes(600, 2), "::AFTER.BIN"));
  ASSERT_NO_FATAL_FAILURE(Mtool({"mdel", "-i", image(), "::HOLE.BIN"}));
  const Bytes data = PatternBytes(70000, 3);
  ASSERT_NO_FATAL_FAILURE(Put(data, "::SPLIT.BIN"));
  ASSERT_NO_FATAL_FAILURE(OpenImage());

  // The premise, from the image's own bytes: the chain is not one run.
  const Bytes image_bytes = made::ReadHostFile(image());
  const made::Layout layout = made::LayoutOf(image_bytes);
  const Entry split = Find("SPLIT.BIN");
  int gaps = 0;
  for (std::uint32_t c = split.first_cluster, links = 0; links < layout.clusters; ++links) {
    std::uint32_t next = made::GetLink(image_bytes, layout, c);
    if (made::IsEndLink(layout, next)) break;
    if (next != c + 1) ++gaps;
    c = next;
  }
  ASSERT_GE(gaps, 1) << "mtools laid the file out in one run; the test needs a gap";

  struct Read {
    std::uint32_t offset;
    std::uint32_t count;
    std::uint32_t expect_moved;
  };
  const Read reads[] = {
      {0, 70000, 70000},  // the whole file in one read, across the gap
      {2999, 2, 2},       // the two bytes either side of the first cluster boundary
      {3072, 512, 512},   // exactly the cluster after the hole
      {69000, 500, 500},  // forward from the remembered place
      {100, 50, 50},      // back before the remembered place: walked afresh
      {69999, 10, 1},     // the last byte, cut at the end of the file
      {70000, 10, 0},     // at the end
      {90000, 10, 0},     // past the end
      {5000, 0, 0},       // nothing asked, nothing moved
      {1, 65535, 65535},  // the largest block read, at an odd offset
  };
  FileCursor kept;  // one cursor through all reads, as an open file keeps it
  ASSERT_EQ(OpenFile(volume_, split, kept), Status::kOk);
  for (const Read& r : reads) {
    SCOPED_TRACE(::testing::Message() << "offset " << r.offset << " count " << r.count);
    for (bool fresh : {false, true}) {
      FileCursor once;  // and a cursor made for the one read, as a caller that keeps nothing does
      ASSERT_EQ(OpenFile(volume_, split, once), Status::kOk);
      FileCursor& cursor = fresh ? once : kept;
      Bytes buffer(r.count + 16, 0xAA);
      std::uint32_t moved = 12345;
      ASSERT_EQ(ReadFile(volume_, cursor, r.offset, buffer.data(), r.count, moved), Status::kOk);
      ASSERT_EQ(moved, r.expect_moved);
      const auto from = data.begin() + (r.offset < data.size() ? r.offset : data.size());
      EXPECT_TRUE(std::equal(from, from + moved, buffer.begin())) << (fresh ? "fresh cursor" : "kept cursor");
      EXPECT_EQ(buffer[moved], 0xAA) << "written past the count moved";
    }
  }
}

// ---- Labels ---------------------------------------------------------------------

TEST_F(MadeImage, LabelIsTheRootLabelEntryAndItsDosName) {
  struct LabelCase {
    const char* name;
    const char* label;  // nullptr: made without one
    const char* expect_label;
    const char* expect_dos_name;
  };
  const LabelCase cases[] = {
      {"eleven characters", "ORLAX DISK1", "ORLAX DISK1", "ORLAX DI.SK1"},
      {"short, with a blank", "1 DISK", "1 DISK", "1 DISK"},
      {"exactly eight", "DISK0001", "DISK0001", "DISK0001"},
      {"nine", "DISK00012", "DISK00012", "DISK0001.2"},
      {"blanks before the ninth", "DISK    1", "DISK    1", "DISK.1"},  // they pad the name part
      {"absent", nullptr, nullptr, nullptr},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(image().c_str());
    if (c.label != nullptr) {
      ASSERT_NO_FATAL_FAILURE(Make("360", {"-n", c.label}));
    } else {
      ASSERT_NO_FATAL_FAILURE(Make("360"));
    }
    ASSERT_NO_FATAL_FAILURE(Put(PatternBytes(10, 1), "::A.TXT"));
    ASSERT_NO_FATAL_FAILURE(OpenImage());

    ShortString<11> label;
    std::vector<Entry> labels;
    for (const Entry& e : List(Find(""))) {
      if ((e.attr & kAttrVolumeLabel) != 0) labels.push_back(e);
    }
    if (c.label == nullptr) {
      EXPECT_EQ(ReadLabel(volume_, label), Status::kNoFile);
      EXPECT_TRUE(labels.empty());
      continue;
    }
    ASSERT_EQ(ReadLabel(volume_, label), Status::kOk);
    EXPECT_EQ(label.view(), c.expect_label);
    EXPECT_EQ(LabelDosName(label).view(), c.expect_dos_name);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].name.view(), c.expect_dos_name) << "the label as the listing shows it";
    EXPECT_EQ(labels[0].size, 0u);
    // A label is no file: a lookup by its name finds nothing.
    Entry entry;
    EXPECT_EQ(Lookup(volume_, c.expect_dos_name, entry), Status::kNoFile);
  }
}

// An empty label, with no storage behind it or of blanks only, prints as
// nothing (the printing once copied from the null pointer of an empty view).
TEST(LabelDosName, EmptyOrBlankLabelPrintsAsNothing) {
  EXPECT_TRUE(LabelDosName(std::string_view()).empty());
  EXPECT_TRUE(LabelDosName("           ").empty());
}

// ---- Directories --------------------------------------------------------------

TEST_F(MadeImage, SubdirectoryListsDotEntriesAndSpansClusters) {
  ASSERT_NO_FATAL_FAILURE(Make("1440", {"-n", "1 DISK"}));
  ASSERT_NO_FATAL_FAILURE(Mtool({"mmd", "-i", image(), "::SUB"}));
  ASSERT_NO_FATAL_FAILURE(Mtool({"mmd", "-i", image(), "::SUB/DEEP"}));
  ASSERT_NO_FATAL_FAILURE(Put(PatternBytes(5, 9), "::TOP.TXT"));
  // Forty files in one mcopy: with sixteen entries to a 512-byte cluster
  // the directory needs three clusters. Names go in out of sort order.
  std::vector<std::string> args = {"mcopy", "-i", image()};
  std::vector<std::string> expect_sub = {".", "..", "DEEP"};
  ASSERT_TRUE(std::filesystem::create_directory(dir_.Path("many")));
  for (int i = 39; i >= 0; --i) {
    const std::string name = "S" + std::to_string(i) + ".TXT";
    made::WriteHostFile(dir_.Path("many/" + name), PatternBytes(static_cast<std::size_t>(i) + 1, i));
    args.push_back(dir_.Path("many/" + name));
    expect_sub.push_back(name);
  }
  args.emplace_back("::SUB");
  ASSERT_NO_FATAL_FAILURE(Mtool(args));
  ASSERT_NO_FATAL_FAILURE(OpenImage());

  const Entry sub = Find("SUB");
  EXPECT_EQ(sub.attr & kAttrDirectory, kAttrDirectory);
  const Bytes bytes = made::ReadHostFile(image());
  const made::Layout layout = made::LayoutOf(bytes);
  const std::uint32_t second = made::GetLink(bytes, layout, sub.first_cluster);
  ASSERT_FALSE(made::IsEndLink(layout, second)) << "SUB should span more than one cluster";
  ASSERT_FALSE(made::IsEndLink(layout, made::GetLink(bytes, layout, second)));

  EXPECT_EQ(Names(sub), expect_sub) << "on-disk order, not sorted";
  const std::vector<Entry> entries = List(sub);
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[0].first_cluster, sub.first_cluster) << "\".\" is SUB itself";
  EXPECT_EQ(entries[1].first_cluster, 0) << "\"..\" of a top-level directory is the root";
  EXPECT_EQ(entries[0].attr & kAttrDirectory, kAttrDirectory);

  EXPECT_EQ(ReadAll("SUB\\S39.TXT", 512), PatternBytes(40, 39)) << "a file in the last cluster of SUB";
  EXPECT_EQ(ReadAll("/SUB/./S0.TXT", 512), PatternBytes(1, 0));
  EXPECT_EQ(ReadAll("SUB\\DEEP\\..\\S7.TXT", 512), PatternBytes(8, 7));
  EXPECT_EQ(ReadAll("SUB\\..\\TOP.TXT", 512), PatternBytes(5, 9));
  EXPECT_EQ(Find("SUB\\DEEP\\..").first_cluster, sub.first_cluster);
  EXPECT_EQ(Names(Find("SUB\\..")), Names(Find(""))) << "\"..\" lists the root";
  EXPECT_EQ(Names(Find("SUB\\DEEP")), (std::vector<std::string>{".", ".."}));
}

TEST_F(MadeImage, ListingSkipsDeletedAndLongNameEntries) {
  ASSERT_NO_FATAL_FAILURE(Make("1440", {"-n", "1 DISK"}));
  ASSERT_NO_FATAL_FAILURE(Put(PatternBytes(10, 1), "::ZED.TXT"));
  ASSERT_NO_FATAL_FAILURE(Put(PatternBytes(10, 2), "::ALPHA.TXT"));
  ASSERT_NO_FATAL_FAILURE(Put(PatternBytes(10, 3), "::MID.TXT"));
  ASSERT_NO_FATAL_FAILURE(Put(PatternBytes(10, 4), "::a long name.text", /*long_names=*/true));
  ASSERT_NO_FATAL_FAILURE(Mtool({"mdel", "-i", image(), "::ALPHA.TXT"}));

  // The premise, from the image's bytes: a deleted entry and long-name parts.
  Bytes bytes = made::ReadHostFile(image());
  const made::Layout layout = made::LayoutOf(bytes);
  int deleted = 0;
  int long_name_parts = 0;
  for (std::size_t at = layout.root; at < layout.data && bytes[at] != 0; at += 32) {
    if (bytes[at] == 0xE5) ++deleted;
    if ((bytes[at + 11] & 0x3F) == 0x0F) ++long_name_parts;
  }
  ASSERT_EQ(deleted, 1);
  ASSERT_GE(long_name_parts, 1);

  ASSERT_NO_FATAL_FAILURE(OpenImage());
  const std::vector<std::string> names = Names(Find(""));
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], "1 DISK");
  EXPECT_EQ(names[1], "ZED.TXT");
  EXPECT_EQ(names[2], "MID.TXT");
  EXPECT_NE(names[3].find("~1."), std::string::npos) << names[3] << ": the short name of the long one";
  Entry entry;
  EXPECT_EQ(Lookup(volume_, "ALPHA.TXT", entry), Status::kNoFile);
  EXPECT_EQ(ReadAll(names[3], 100), PatternBytes(10, 4));

  // A name whose first character is E5h is stored as 05h, and is no deletion.
  const std::size_t zed = made::RootEntryAt(bytes, layout, "ZED     TXT");
  ASSERT_NE(zed, 0u);
  bytes[zed] = 0x05;
  made::WriteHostFile(image(), bytes);
  ASSERT_NO_FATAL_FAILURE(OpenImage());
  const std::vector<std::string> escaped = Names(Find(""));
  ASSERT_EQ(escaped.size(), 4u);
  EXPECT_EQ(escaped[1],
            "\xE5"
            "ED.TXT");
  EXPECT_EQ(ReadAll("\xE5"
                    "ED.TXT",
                    100),
            PatternBytes(10, 1));
}

TEST_F(MadeImage, LookupAndOpenOutcomes) {
  ASSERT_NO_FATAL_FAILURE(Make("1440", {"-n", "ORLAX DISK1"}));
  ASSERT_NO_FATAL_FAILURE(Mtool({"mmd", "-i", image(), "::SUB"}));
  ASSERT_NO_FATAL_FAILURE(Put(PatternBytes(100, 1), "::FILE.BIN"));
  ASSERT_NO_FATAL_FAILURE(Put(PatternBytes(100, 2), "::SUB/IN.BIN"));
  ASSERT_NO_FATAL_FAILURE(OpenImage());

  struct LookupCase {
    const char* path;
    Status expect;
    std::uint8_t expect_attr;
  };
  const LookupCase cases[] = {
      {"", Status::kOk, kAttrDirectory},
      {"\\", Status::kOk, kAttrDirectory},
      {"FILE.BIN", Status::kOk, kAttrArchive},
      {"\\SUB\\IN.BIN", Status::kOk, kAttrArchive},
      {"SUB\\", Status::kOk, kAttrDirectory},
      {"NOPE.BIN", Status::kNoFile, 0},
      {"SUB\\NOPE.BIN", Status::kNoFile, 0},
      {"NOPE\\FILE.BIN", Status::kNoPath, 0},
      {"FILE.BIN\\X", Status::kNoPath, 0},
      {"FILE", Status::kNoFile, 0},          // the extension is part of the name
      {"file.bin", Status::kNoFile, 0},      // callers give upper case
      {"ORLAX DI.SK1", Status::kNoFile, 0},  // the label is not a file
      {"..", Status::kNoFile, 0},            // the root has no dot entries
  };
  for (const LookupCase& c : cases) {
    Entry entry;
    EXPECT_EQ(Lookup(volume_, c.path, entry), c.expect) << '"' << c.path << '"';
    if (c.expect == Status::kOk) {
      EXPECT_EQ(entry.attr, c.expect_attr) << '"' << c.path << '"';
    }
  }

  FileCursor file;
  DirCursor cursor;
  EXPECT_EQ(OpenFile(volume_, Find("SUB"), file), Status::kNotFile);
  EXPECT_EQ(OpenDir(volume_, Find("FILE.BIN"), cursor), Status::kNotDirectory);
  const std::vector<Entry> root = List(Find(""));
  ASSERT_FALSE(root.empty());
  ASSERT_EQ(root[0].attr, kAttrVolumeLabel);
  EXPECT_EQ(OpenFile(volume_, root[0], file), Status::kNotFile);
  EXPECT_EQ(OpenDir(volume_, root[0], cursor), Status::kNotDirectory);
}

// An image cut short of its boot sector's sector count is read as far as
// it goes: every read inside the file works, a read that needs a sector
// past its end fails alone with kNoSector. Without its boot sector and
// first FAT it is no volume at all.
TEST_F(MadeImage, TrimmedImagesReadAsFarAsTheyGo) {
  ASSERT_NO_FATAL_FAILURE(Make("1440", {"-n", "1TRIM"}));
  const Bytes small = PatternBytes(3000, 1);
  const Bytes large = PatternBytes(20000, 2);
  ASSERT_NO_FATAL_FAILURE(Put(small, "::SMALL.BIN"));
  ASSERT_NO_FATAL_FAILURE(Put(large, "::LARGE.BIN"));
  const Bytes whole = made::ReadHostFile(image());
  const made::Layout layout = made::LayoutOf(whole);
  const std::size_t large_entry = made::RootEntryAt(whole, layout, "LARGE   BIN");
  ASSERT_NE(large_entry, 0u);
  // LARGE.BIN is the last file and lies in one run on the fresh image.
  const std::size_t large_start = layout.data + (made::Get16(whole, large_entry + 26) - 2) * layout.bytes_per_cluster;
  const std::size_t used_end =
      large_start + (large.size() + layout.bytes_per_cluster - 1) / layout.bytes_per_cluster * layout.bytes_per_cluster;

  struct Case {
    const char* what;
    std::size_t length;  // of the trimmed file
    Status open;
    Status label;
    Status small_read;
    Status large_read;
  };
  const Case cases[] = {
      {"one unused sector short", whole.size() - 512, Status::kOk, Status::kOk, Status::kOk, Status::kOk},
      {"trimmed after the last used cluster", used_end, Status::kOk, Status::kOk, Status::kOk, Status::kOk},
      {"missing the last used sector", used_end - 512, Status::kOk, Status::kOk, Status::kOk, Status::kNoSector},
      {"only the root directory left", layout.data, Status::kOk, Status::kOk, Status::kNoSector, Status::kNoSector},
      {"cut inside the root directory", layout.root + 256, Status::kOk, Status::kNoSector, Status::kNoSector,
       Status::kNoSector},
      {"shorter than the first FAT", layout.fat + 512, Status::kDamaged, Status::kDamaged, Status::kDamaged,
       Status::kDamaged},
  };
  const std::string trimmed = dir_.Path("trimmed.img");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    made::WriteHostFile(trimmed, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.length)));
    Volume volume;
    ASSERT_EQ(OpenPath(trimmed.c_str(), volume), c.open);
    if (c.open != Status::kOk) continue;
    ShortString<11> label;
    EXPECT_EQ(ReadLabel(volume, label), c.label);
    if (c.label == Status::kOk) {
      EXPECT_EQ(label.view(), "1TRIM");
    }
    struct File {
      const char* name;
      const Bytes& bytes;
      Status expect;
    };
    for (const File& f : {File{"SMALL.BIN", small, c.small_read}, File{"LARGE.BIN", large, c.large_read}}) {
      SCOPED_TRACE(f.name);
      Entry entry;
      FileCursor file;
      Status status = Lookup(volume, f.name, entry);
      if (status == Status::kOk) status = OpenFile(volume, entry, file);
      Bytes got(f.bytes.size());
      std::uint32_t moved = 0;
      if (status == Status::kOk)
        status = ReadFile(volume, file, 0, got.data(), static_cast<std::uint32_t>(got.size()), moved);
      EXPECT_EQ(status, f.expect);
      if (f.expect == Status::kOk) {
        EXPECT_TRUE(got == f.bytes);
      }
    }
    Close(volume);
  }

  // A file that shrinks under an open file: the read that needs the lost
  // sectors fails, the volume does not.
  made::WriteHostFile(trimmed, whole);
  Volume volume;
  ASSERT_EQ(OpenPath(trimmed.c_str(), volume), Status::kOk);
  Entry entry;
  FileCursor file;
  ASSERT_EQ(Lookup(volume, "LARGE.BIN", entry), Status::kOk);
  ASSERT_EQ(OpenFile(volume, entry, file), Status::kOk);
  ASSERT_EQ(::truncate(trimmed.c_str(), static_cast<off_t>(large_start + 512)), 0);
  Bytes got(large.size());
  std::uint32_t moved = 0;
  EXPECT_EQ(ReadFile(volume, file, 0, got.data(), 512, moved), Status::kOk);
  EXPECT_EQ(ReadFile(volume, file, 512, got.data(), 512, moved), Status::kNoSector);
  EXPECT_EQ(Lookup(volume, "SMALL.BIN", entry), Status::kOk);
  Close(volume);
}

// A listing reads up to 128 entries at a time, yet a trimmed image stops it
// where reads of one 512-byte block at a time stopped: after the entries
// of every block that lies whole in the file, with kNoSector, or at the end
// mark when that lies in them; in the root, and in a subdirectory whose
// clusters (8 KiB) hold more than one read's entries.
TEST_F(MadeImage, TrimmedDirectoriesListAsFarAsTheirWholeBlocks) {
  ASSERT_NO_FATAL_FAILURE(Make("1440", {"-s", "16"}));
  ASSERT_NO_FATAL_FAILURE(Mtool({"mmd", "-i", image(), "::SUB"}));
  std::vector<std::string> root_files = {"mcopy", "-i", image()};
  std::vector<std::string> sub_files = root_files;
  std::filesystem::create_directories(dir_.Path("many"));
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.BIN", i);
    made::WriteHostFile(dir_.Path("many/") + name, Bytes());  // empty: no cluster of its own
    if (i < 150) root_files.push_back(dir_.Path("many/") + name);
    sub_files.push_back(dir_.Path("many/") + name);
  }
  root_files.push_back("::");
  sub_files.push_back("::SUB");
  ASSERT_NO_FATAL_FAILURE(Mtool(root_files));
  ASSERT_NO_FATAL_FAILURE(Mtool(sub_files));
  const Bytes whole = made::ReadHostFile(image());
  const made::Layout layout = made::LayoutOf(whole);
  ASSERT_EQ(layout.bytes_per_cluster, 8192u);
  ASSERT_NO_FATAL_FAILURE(OpenImage());
  const Entry root = Find("");
  const Entry sub = Find("SUB");
  const std::uint32_t second = made::GetLink(whole, layout, sub.first_cluster);
  ASSERT_FALSE(made::IsEndLink(layout, second)) << "the premise: SUB spans two clusters";
  ASSERT_GT(second, sub.first_cluster) << "the premise: SUB's second cluster lies after its first";
  const std::size_t sub_first_at = layout.data + (sub.first_cluster - 2) * layout.bytes_per_cluster;
  const std::size_t sub_second_at = layout.data + (second - 2) * layout.bytes_per_cluster;
  // The root: SUB and 150 files, the end mark at entry 151 (block 9). SUB:
  // ".", "..", 300 files, the end mark at entry 302 (block 2 of its second
  // cluster, which holds entries 256 on).
  struct Case {
    const char* what;
    bool in_sub;
    std::size_t cut;
    std::size_t listed;
    Status end;
  };
  const Case cases[] = {
      {"root cut inside its first block", false, layout.root + 256, 0, Status::kNoSector},
      {"root cut inside its second block", false, layout.root + 512 + 256, 16, Status::kNoSector},
      {"root cut inside the ninth block, in the second read", false, layout.root + 8 * 512 + 100, 128,
       Status::kNoSector},
      {"root cut inside the block of the end mark", false, layout.root + 9 * 512 + 256, 144, Status::kNoSector},
      {"root whole up to the block after the end mark", false, layout.root + 10 * 512, 151, Status::kEnd},
      {"subdirectory cut inside its fourth block", true, sub_first_at + 3 * 512 + 100, 48, Status::kNoSector},
      {"subdirectory cut in the second half of its first cluster", true, sub_first_at + 9 * 512, 144,
       Status::kNoSector},
      {"subdirectory cut inside its second cluster's second block", true, sub_second_at + 512 + 1, 272,
       Status::kNoSector},
      {"subdirectory whole up to the block after the end mark", true, sub_second_at + 3 * 512, 302, Status::kEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Close(volume_);
    made::WriteHostFile(image(), Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.cut)));
    ASSERT_NO_FATAL_FAILURE(OpenImage());
    Status end = Status::kOk;
    const std::vector<Entry> listed = List(c.in_sub ? sub : root, &end);
    EXPECT_EQ(end, c.end);
    ASSERT_EQ(listed.size(), c.listed);
    for (std::size_t i = 0; i < listed.size(); ++i) {
      std::string want = i == 0 && !c.in_sub ? "SUB" : "";
      if (c.in_sub && i < 2) want = i == 0 ? "." : "..";
      if (want.empty()) {
        char name[16];
        std::snprintf(name, sizeof name, "F%03zu.BIN", c.in_sub ? i - 2 : i - 1);
        want = name;
      }
      ASSERT_EQ(std::string(listed[i].name.view()), want) << "entry " << i;
    }
  }
}

TEST_F(MadeImage, OpensByDescriptorAndThroughALink) {
  ASSERT_NO_FATAL_FAILURE(Make("720", {"-n", "2 DISK"}));
  ASSERT_NO_FATAL_FAILURE(Put(PatternBytes(300, 5), "::A.BIN"));

  // A descriptor handed in stays the caller's: Close leaves it open.
  const int fd = ::open(image().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  Volume by_fd;
  ASSERT_EQ(Open(fd, by_fd), Status::kOk);
  ShortString<11> label;
  EXPECT_EQ(ReadLabel(by_fd, label), Status::kOk);
  EXPECT_EQ(label.view(), "2 DISK");
  Close(by_fd);
  EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "Close closed a descriptor it does not own";
  ::close(fd);

  // A drive that is a link to an image is read as the image.
  const std::string link = dir_.Path("drive_a");
  ASSERT_EQ(::symlink(image().c_str(), link.c_str()), 0);
  Volume by_link;
  ASSERT_EQ(OpenPath(link.c_str(), by_link), Status::kOk);
  EXPECT_EQ(by_link.type, FatType::kFat12);
  EXPECT_TRUE(by_link.owns_fd);
  Close(by_link);
  EXPECT_EQ(by_link.fd, -1);
}

// What reading a file gives: its bytes up to where reading stopped, and how
// it stopped (kOk at the end of the file).
struct ReadOutcome {
  Bytes bytes;
  Status status = Status::kOk;
};

// Reads the whole file of entry in reads of step bytes, with one cursor kept
// through them (as an open file keeps it) or a cursor of its own per read.
ReadOutcome ReadInSteps(const Volume& volume, const Entry& entry, std::uint32_t step, bool keep_cursor) {
  ReadOutcome out;
  FileCursor kept;
  out.status = OpenFile(volume, entry, kept);
  Bytes buffer(step);
  for (std::uint32_t offset = 0; out.status == Status::kOk && offset < entry.size; offset += step) {
    FileCursor fresh;
    if (!keep_cursor && (out.status = OpenFile(volume, entry, fresh)) != Status::kOk) break;
    std::uint32_t moved = 0;
    out.status = ReadFile(volume, keep_cursor ? kept : fresh, offset, buffer.data(), step, moved);
    out.bytes.insert(out.bytes.end(), buffer.begin(), buffer.begin() + moved);
    if (out.status == Status::kOk && moved < step && offset + moved < entry.size) out.status = Status::kDamaged;
  }
  return out;
}

// Block reads (and one read of the whole file) against reads of one cluster
// each, which never take two clusters in one host read: the same bytes and
// the same way of stopping, on chains in pieces, chains that cross many
// pieces of the FAT, a trimmed image whose end falls inside a run of
// clusters, and a chain that runs into itself.
TEST_F(MadeImage, BlockReadsGiveWhatReadsClusterByClusterGive) {
  struct Case {
    const char* what;
    const char* kib;
    std::vector<std::string> mkfs;
    std::size_t size;  // of FILE.BIN
    bool fragment;     // FILE.BIN fills the gaps of deleted files
    double trim_at;    // cut the image this far into FILE.BIN's data (0: not cut)
    bool loop;         // FILE.BIN's last cluster links back to its second
    Status expect;     // how a whole read stops
  };
  const Case cases[] = {
      {"a chain in many pieces", "1440", {"-s", "1"}, 300000, true, 0, false, Status::kOk},
      {"FAT12 entries across pieces of the FAT",
       "2000",
       {"-F", "12", "-s", "1"},
       1900000,
       false,
       0,
       false,
       Status::kOk},
      {"a FAT16 chain across pieces of the FAT", "8192", {"-F", "16", "-s", "1"}, 5000000, true, 0, false, Status::kOk},
      {"a trimmed image cut inside a run", "1440", {"-s", "4"}, 200000, false, 0.6, false, Status::kNoSector},
      {"a trimmed image cut inside a fragmented chain",
       "1440",
       {"-s", "1"},
       300000,
       true,
       0.5,
       false,
       Status::kNoSector},
      {"a chain that runs into itself", "1440", {"-s", "1"}, 100000, false, 0, true, Status::kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Close(volume_);
    std::filesystem::remove(image());
    ASSERT_NO_FATAL_FAILURE(Make(c.kib, c.mkfs));
    if (c.fragment) {
      // Small files with gaps between them once every other one is gone.
      for (int i = 0; i < 24; ++i) {
        ASSERT_NO_FATAL_FAILURE(Put(PatternBytes(700 + 500 * i, i), "::F" + std::to_string(i) + ".BIN"));
      }
      for (int i = 0; i < 24; i += 2) {
        ASSERT_NO_FATAL_FAILURE(Mtool({"mdel", "-i", image(), "::F" + std::to_string(i) + ".BIN"}));
      }
    }
    const Bytes data = PatternBytes(c.size, 77);
    ASSERT_NO_FATAL_FAILURE(Put(data, "::FILE.BIN"));
    Bytes image_bytes = made::ReadHostFile(image());
    const made::Layout layout = made::LayoutOf(image_bytes);
    ASSERT_NO_FATAL_FAILURE(OpenImage());
    const Entry entry = Find("FILE.BIN");
    std::uint32_t last = entry.first_cluster;
    int gaps = 0;
    for (std::uint32_t links = 0; links < layout.clusters; ++links) {
      std::uint32_t next = made::GetLink(image_bytes, layout, last);
      if (made::IsEndLink(layout, next)) break;
      if (next != last + 1) ++gaps;
      last = next;
    }
    if (c.fragment) {
      ASSERT_GE(gaps, 2) << "the premise: a chain in pieces";
    }
    if (c.loop) {
      std::uint32_t second = made::GetLink(image_bytes, layout, entry.first_cluster);
      made::SetLink(image_bytes, layout, last, second);
      made::WriteHostFile(image(), image_bytes);
    }
    if (c.trim_at > 0) {
      // Cut at a sector boundary inside a cluster, well inside the file.
      std::uint32_t cluster = entry.first_cluster;
      for (std::size_t i = 0; i < static_cast<std::size_t>(c.size * c.trim_at) / layout.bytes_per_cluster; ++i) {
        cluster = made::GetLink(image_bytes, layout, cluster);
      }
      const std::size_t cut = layout.data + (cluster - 2) * layout.bytes_per_cluster +
                              (layout.bytes_per_cluster > 512 ? layout.bytes_per_cluster / 2 : 0);
      ASSERT_EQ(::truncate(image().c_str(), static_cast<off_t>(cut)), 0);
    }
    ASSERT_NO_FATAL_FAILURE(OpenImage());

    const ReadOutcome by_cluster = ReadInSteps(volume_, entry, volume_.bytes_per_cluster, true);
    EXPECT_EQ(by_cluster.status, c.expect);
    if (c.expect == Status::kOk) {
      EXPECT_TRUE(by_cluster.bytes == data) << "not the file's bytes";
    }
    if (c.expect == Status::kNoSector) {
      EXPECT_GT(by_cluster.bytes.size(), 0u);
      EXPECT_LT(by_cluster.bytes.size(), data.size());
      EXPECT_TRUE(std::equal(by_cluster.bytes.begin(), by_cluster.bytes.end(), data.begin()));
    }
    for (std::uint32_t step : {16384u, 65535u, 0x7FFFFFFFu}) {
      for (bool keep : {true, false}) {
        SCOPED_TRACE(::testing::Message() << "reads of " << step << (keep ? ", cursor kept" : ", cursor afresh"));
        const ReadOutcome by_block = ReadInSteps(volume_, entry, std::min<std::uint32_t>(step, c.size + 1), keep);
        EXPECT_EQ(by_block.status, by_cluster.status);
        EXPECT_EQ(by_block.bytes.size(), by_cluster.bytes.size());
        EXPECT_TRUE(by_block.bytes == by_cluster.bytes) << "not the bytes of reads cluster by cluster";
      }
    }
  }
}

}  // namespace
}  // namespace orlax::fat

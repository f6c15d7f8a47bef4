// The install media: which disks the product comes on, which disks form a
// set, how a disk tells its number, which files each disk carries and where
// they go, and the loop that copies a whole set from the one source drive,
// asking for the other disks in any order.
//
// Owns: the fixed tables (the three sets, the display numbers, the file
// table), the program-wide DiskSet and CurrentDisk, IdentifyDisk, WaitForKey
// and the disk sequencing with its messages. Leaves to the copier the copying
// of one mask, to the directory dialogue the values SourceDrive, ProgramDir
// and ObjectsDir, and to the closing the configuration record.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/short_string.h"

namespace orlax::install {

// 1 to 7 for a recognised distribution disk, 0 for any other disk, for a
// disk without a label and for an empty or unreadable drive. A distribution
// disk carries its number as the first character of its volume label.
using DiskNumber = std::uint8_t;

constexpr DiskNumber kUnrecognisedDisk = 0;
constexpr DiskNumber kHighDensityDisk = 7;

// A set of disk numbers 0 to 7, one flag bit per number.
struct DiskNumberSet {
  std::uint8_t flags = 0;

  constexpr bool Contains(int disk) const { return disk >= 0 && disk <= 7 && (flags >> disk & 1u) != 0; }
  constexpr void Remove(int disk) {
    if (disk >= 0 && disk <= 7) flags = static_cast<std::uint8_t>(flags & ~(1u << disk));
  }
  constexpr bool Empty() const { return flags == 0; }
};

// The three sets, each chosen by its first disk.
constexpr DiskNumberSet kFourDiskSet{0b0001'1110};  // {1, 2, 3, 4}
constexpr DiskNumberSet kTwoDiskSet{0b0110'0000};   // {5, 6}
constexpr DiskNumberSet kOneDiskSet{0b1000'0000};   // {7}, the high-density disk

// The number shown to the user for each DiskNumber, so that every set
// counts its disks from 1.
constexpr std::uint8_t DiskDisplayNumber[8] = {0, 1, 2, 3, 4, 1, 2, 1};

// The disks of the chosen set not yet copied.
extern DiskNumberSet DiskSet;

// The DiskNumber read last; the closing asks it whether the set was the
// one high-density disk.
extern std::int16_t CurrentDisk;

// Where a file table row sends its files.
constexpr std::uint8_t kToProgramDir = 1;
constexpr std::uint8_t kToObjectsDir = 2;

struct FileTableEntry {
  std::uint8_t disk;         // the DiskNumber that carries the files
  ShortString<8> mask;       // matched in the source drive's current directory
  std::uint8_t destination;  // kToProgramDir or kToObjectsDir

  constexpr FileTableEntry(std::uint8_t on_disk, std::string_view file_mask, std::uint8_t to)
      : disk(on_disk), mask(file_mask), destination(to) {}
};

constexpr int kFileTableRows = 31;

// Which disk carries which files, processed in this order. A row whose mask
// matches nothing copies nothing and says nothing.
constexpr FileTableEntry FileTable[kFileTableRows] = {
    {1, "orlax.*", kToProgramDir},   // 1
    {2, "*.iii", kToProgramDir},     // 2
    {2, "*.ii", kToProgramDir},      // 3
    {2, "*.i", kToProgramDir},       // 4
    {2, "*.dso", kToObjectsDir},     // 5
    {2, "*.rsm", kToObjectsDir},     // 6
    {2, "*.olx", kToObjectsDir},     // 7
    {3, "*.ast", kToObjectsDir},     // 8
    {4, "*.cmt", kToObjectsDir},     // 9
    {4, "*.ast", kToObjectsDir},     // 10
    {4, "*.exe", kToObjectsDir},     // 11
    {5, "orlax.*", kToProgramDir},   // 12
    {5, "*.i", kToProgramDir},       // 13
    {5, "*.ii", kToProgramDir},      // 14
    {5, "*.iii", kToProgramDir},     // 15
    {5, "*.dso", kToObjectsDir},     // 16
    {5, "*.rsm", kToObjectsDir},     // 17
    {5, "*.olx", kToObjectsDir},     // 18
    {6, "*.cmt", kToObjectsDir},     // 19
    {6, "*.ast", kToObjectsDir},     // 20
    {6, "*.exe", kToObjectsDir},     // 21
    {7, "orlax.*", kToProgramDir},   // 22
    {7, "*.i", kToProgramDir},       // 23
    {7, "*.ii", kToProgramDir},      // 24
    {7, "*.iii", kToProgramDir},     // 25
    {7, "*.dso", kToObjectsDir},     // 26
    {7, "*.rsm", kToObjectsDir},     // 27
    {7, "*.olx", kToObjectsDir},     // 28
    {7, "*.cmt", kToObjectsDir},     // 29
    {7, "*.ast", kToObjectsDir},     // 30
    {7, "epoch*.*", kToObjectsDir},  // 31
};

// The set whose first disk is disk; an empty set for any number that does
// not start a set (0, 2, 3, 4, 6).
constexpr DiskNumberSet SetStartedBy(int disk) {
  switch (disk) {
    case 1:
      return kFourDiskSet;
    case 5:
      return kTwoDiskSet;
    case 7:
      return kOneDiskSet;
    default:
      return {};
  }
}

// Reads the volume label of the disk in SourceDrive: the value of its first
// character when that is "1" to "7", otherwise 0; a disk without a label and
// an empty or unreadable drive are 0 as well.
DiskNumber IdentifyDisk();

// Writes message and ends the line, then waits for one key and discards its
// character. A key without a character leaves its scan code pending, so the
// next wait after it is answered at once.
void WaitForKey(std::string_view message);

// The disk sequencing: identifies the disk in the drive, chooses the set by
// it and copies every disk of the set, asking for the others in any order.
// Returns true when the whole set is copied. Returns false when the first
// disk does not start a set: the three install error lines are written,
// nothing is copied, and the program is to end with exit code 0.
bool CopyDiskSet();

}  // namespace orlax::install

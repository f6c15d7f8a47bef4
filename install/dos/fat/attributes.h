// The attribute bits of a DOS directory entry: one definition for the disk
// images' own entries and for the masks of the directory search.
//
// Owns only the bit values. Kept with the FAT image reader, whose directory
// entries carry them, so that the reader stands apart from the file services
// and the file services take the same values from it.
#pragma once

#include <cstdint>

namespace orlax::fat {

constexpr std::uint8_t kAttrReadOnly = 0x01;
constexpr std::uint8_t kAttrHidden = 0x02;
constexpr std::uint8_t kAttrSystem = 0x04;
constexpr std::uint8_t kAttrVolumeLabel = 0x08;
constexpr std::uint8_t kAttrDirectory = 0x10;
constexpr std::uint8_t kAttrArchive = 0x20;

}  // namespace orlax::fat

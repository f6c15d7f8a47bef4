// The configuration record and the closing of an installation: the objects
// path written into the product's configuration file in the program
// directory, and the last lines on the screen.
//
// Owns: ConfigRecord and its stored form in "orlax.cfg" (33 bytes at offset
// 10: the length byte, then 32 character bytes, zero after the path), and
// the closing messages. Leaves every other byte of the configuration file to
// the product, which alone knows what they mean; the file itself comes from
// the first disk of the set.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "common/short_string.h"

namespace orlax::install {

// Where the record lies in the configuration file, and its size there.
constexpr std::uint32_t kConfigRecordOffset = 10;
constexpr std::uint16_t kConfigRecordBytes = 33;

// The objects path as the product reads it: ObjectsDir followed by "\", cut
// to 32 characters. Its stored form is the whole ShortString of 32, written
// as it lies in memory.
extern ShortString<32> ConfigRecord;

static_assert(sizeof(ShortString<32>) == kConfigRecordBytes && std::is_trivially_copyable_v<ShortString<32>>,
              "the record is written as the 33 bytes of its stored form");

// Builds ConfigRecord from objects_dir: the path and a "\", cut to 32
// characters, every byte after them zero.
void BuildConfigRecord(std::string_view objects_dir);

// The closing, once every disk of the set is copied: ends the screen line,
// enters ProgramDir, writes ConfigRecord into "orlax.cfg" there (which must
// already exist), and reports completion (with the high-density line when
// the set was the one disk 7). The program then ends with exit code 0.
// A directory that cannot be entered and a file that cannot be opened,
// written or closed end the run through the run-time error report.
void WriteConfigAndFinish();

}  // namespace orlax::install

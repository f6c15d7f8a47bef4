// Unit numbers of the source files, the first group of the place printed by
// the run-time error report ("Runtime error 106 at 0102:0041." is line 41h of
// unit 0102h). A number is never reused for another file, so a report read
// off an old run still points at the right file.
#pragma once

#include <cstdint>

namespace orlax::units {

// Shared layer.
constexpr std::uint16_t kCheckedIo = 0x0001;
constexpr std::uint16_t kRunError = 0x0002;

// The epoch converter.
constexpr std::uint16_t kEpochMain = 0x0101;
constexpr std::uint16_t kEpochConsole = 0x0102;
constexpr std::uint16_t kEpochNumbers = 0x0103;
constexpr std::uint16_t kEpochAngles = 0x0104;
constexpr std::uint16_t kEpochReduction = 0x0105;

// The installer's logic.
constexpr std::uint16_t kInstallMain = 0x0201;
constexpr std::uint16_t kInstallDialogue = 0x0202;
constexpr std::uint16_t kInstallEditor = 0x0203;
constexpr std::uint16_t kInstallMedia = 0x0204;
constexpr std::uint16_t kInstallCopier = 0x0205;
constexpr std::uint16_t kInstallConfig = 0x0206;

// The installer's host layers.
constexpr std::uint16_t kDosServices = 0x0301;
constexpr std::uint16_t kScreen = 0x0302;
constexpr std::uint16_t kFatImage = 0x0303;

}  // namespace orlax::units

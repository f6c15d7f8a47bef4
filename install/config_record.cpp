#include "install/config_record.h"

#include "common/checked_io.h"
#include "common/units.h"
#include "install/dialogue.h"
#include "install/dos/dos.h"
#include "install/media.h"
#include "install/screen/screen.h"

namespace orlax::install {
namespace {

constexpr std::uint16_t kSourceUnit = orlax::units::kInstallConfig;

}  // namespace

ShortString<32> ConfigRecord;

void BuildConfigRecord(std::string_view objects_dir) {
  // A fresh value first, so that no character of an earlier, longer path
  // lingers in the filler.
  ConfigRecord = ShortString<32>();
  ConfigRecord = Concat(objects_dir, "\\").view();
}

void WriteConfigAndFinish() {
  screen::WriteLn();
  ORLAX_IO_CHECK();
  dos::ChangeDir(ProgramDir.view());
  ORLAX_IO_CHECK();

  dos::File config;
  dos::OpenReadWrite(config, "orlax.cfg");
  ORLAX_IO_CHECK();
  BuildConfigRecord(ObjectsDir.view());
  dos::Seek(config, kConfigRecordOffset);
  ORLAX_IO_CHECK();
  // Written without a count: a short write is error 101, not a shorter
  // record. A file shorter than the record's end grows to 43 bytes.
  dos::BlockWrite(config, &ConfigRecord, kConfigRecordBytes, nullptr);
  ORLAX_IO_CHECK();
  dos::Close(config);
  ORLAX_IO_CHECK();
  // Nothing is reported done before it is on the disk: a write the system
  // had only cached, and could not make, is a write fault here.
  dos::FlushWrittenDisks();
  ORLAX_IO_CHECK();

  if (CurrentDisk == kHighDensityDisk) {
    screen::WriteLn("High density disk: only 1 disk needed.");
    ORLAX_IO_CHECK();
  }
  screen::WriteLn("Install complete.");
  ORLAX_IO_CHECK();
}

}  // namespace orlax::install

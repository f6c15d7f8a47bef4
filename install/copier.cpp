#include "install/copier.h"

#include <cstdint>

#include "common/checked_io.h"
#include "common/run_error.h"
#include "common/short_string.h"
#include "common/units.h"
#include "install/dos/dos.h"
#include "install/screen/screen.h"

namespace orlax::install {
namespace {

constexpr std::uint16_t kSourceUnit = orlax::units::kInstallCopier;

// The directory part of a mask: everything up to and including its last "\"
// or ":" (empty when it has neither). The name and extension after it are
// left to the directory search.
std::string_view DirectoryPart(std::string_view mask) {
  std::size_t cut = mask.find_last_of("\\:");
  return cut == std::string_view::npos ? std::string_view() : mask.substr(0, cut + 1);
}

}  // namespace

void CopyMatching(std::string_view source_mask, std::string_view destination_dir) {
  std::uint8_t buffer[kCopyBufferBytes];
  std::string_view directory = DirectoryPart(source_mask);

  // Every kind of entry is searched for and none is skipped: a directory or
  // the volume label that matches the mask cannot be opened as a file, and
  // that ends the run through the run-time error report.
  //
  // Only "no more files" ends the walk. Any other result of the search (the
  // disk gone from the drive, a drive not ready, an unreadable directory) is
  // a failed statement like any other and ends the run through the run-time
  // error report, rather than pass for a mask that matched nothing and let
  // the run go on to report an installation it did not make.
  dos::SearchRec rec;
  int found = dos::FindFirst(source_mask, dos::kAttrAnyFile, rec);
  if (found != 0 && found != dos::kNoMoreFiles) RunError(found, ORLAX_HERE);
  while (found == 0) {
    ShortString<255> source_name = Concat(directory, rec.name.view());
    ShortString<255> destination_name = Concat(destination_dir, "\\", rec.name.view());

    dos::File source;
    dos::OpenRead(source, source_name.view());
    ORLAX_IO_CHECK();

    if (dos::SameFile(source_name.view(), destination_name.view())) {
      // The destination is the file being read (the program files going to
      // the root of the very disk they come from): creating it would empty
      // it before it is read. It already holds what the copy would write, so
      // it is announced as copied and left exactly as it is.
      screen::WriteLn({"Copying ", source_name.view()});
      ORLAX_IO_CHECK();
      dos::Close(source);
      ORLAX_IO_CHECK();
      found = dos::FindNext(rec);
      if (found != 0 && found != dos::kNoMoreFiles) RunError(found, ORLAX_HERE);
      continue;
    }

    dos::File destination;
    dos::Create(destination, destination_name.view());
    ORLAX_IO_CHECK();
    screen::WriteLn({"Copying ", source_name.view()});
    ORLAX_IO_CHECK();

    // The bytes go over as blocks of the buffer's size would, read until a
    // read comes back empty and each written without a count: fewer bytes
    // stored than read (a full disk) is error 101 and ends the run, for a
    // shortened file is no installed one. What was written stays, as after
    // every failed copy. Between two host files the system moves them.
    dos::CopyRest(source, destination, buffer, kCopyBufferBytes);
    ORLAX_IO_CHECK();

    dos::Close(source);
    ORLAX_IO_CHECK();
    dos::Close(destination);
    ORLAX_IO_CHECK();
    found = dos::FindNext(rec);
    if (found != 0 && found != dos::kNoMoreFiles) RunError(found, ORLAX_HERE);
  }
}

}  // namespace orlax::install

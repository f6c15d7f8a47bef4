// The file copier: every file that one mask matches on the source disk,
// copied into one destination directory, each announced on the screen.
//
// Owns: the copy buffer, the walk over the directory search and the
// read/write loop with its end conditions, and the rule that a file is never
// copied onto itself. Leaves to the file services the names, the matching
// and the error codes, and to the disk sequencing which masks to copy where.
//
// A file that cannot be opened or created (an entry that is a directory or
// the volume label among them) and a failed read, write or close end the
// program through the run-time error report; what was written so far stays.
// A write that stores fewer bytes than were read (a full disk) ends the copy
// of that file silently, and the next matching file follows.
#pragma once

#include <string_view>

namespace orlax::install {

// The size of one transfer.
constexpr int kCopyBufferBytes = 16384;

// Copies every entry that source_mask matches into destination_dir.
// source_mask is a drive, optionally a directory, and a file mask with
// wildcards, such as "A:*.dso"; destination_dir is a path without a trailing
// "\" (empty for the root of the current drive, as each name is joined to
// it with "\"). Each file is announced as "Copying " and its source name.
// A file whose destination is the very file it reads is announced and left
// exactly as it is.
void CopyMatching(std::string_view source_mask, std::string_view destination_dir);

}  // namespace orlax::install

// DOS names and wildcard patterns: the pure rules, apart from any disk.
//
// Owns: which characters a DOS name may hold, how a typed path component is
// made a DOS name (upper case, the name cut to 8 and the extension to 3
// characters), which host names DOS can see at all, the 11-character form
// that the directory search compares, and the wildcard match on it.
// Leaves to the drive layer where the names come from.
#pragma once

#include <string_view>

#include "common/short_string.h"

namespace orlax::dos {

// The 11 characters of a directory entry's name: 8 of name, 3 of extension,
// each padded with blanks, no dot. The search compares names in this form.
struct NameField {
  char c[11];
};

// A DOS name in its printed form, "NAME.EXT" (at most 12 characters).
using DosName = ShortString<12>;

// True for a byte DOS allows in a file name: letters, digits, the marks
// ! # $ % & ' ( ) - @ ^ _ ` { } ~, and every byte from 80h up. A blank, a
// control character and " * + , . / : ; < = > ? [ \ ] | are refused.
bool IsNameChar(unsigned char c);

// Makes the DOS name of a typed path component as DOS does: upper case, the
// name cut to 8 and the extension to 3 characters. False when the component
// has a refused character, a second dot, or no name before the dot (the
// caller reports path not found). "." and ".." are the caller's business.
bool MakeDosName(std::string_view component, DosName& out);

// The DOS name under which a host entry is visible, or false when the host
// name is no valid 8.3 name as it stands (too long, a leading dot as in
// ".label", a trailing dot, a refused character): DOS does not see those.
// Unlike a typed component, nothing is cut.
bool HostNameToDos(std::string_view host, DosName& out);

// The 11-character form of a valid DOS name, also of "." and "..".
NameField ToField(std::string_view dos_name);

// Makes the search pattern of a typed last component: upper case, "*" fills
// the rest of its field with "?", characters after it in that field are
// dropped, each field cut and padded. False for a refused character or a
// second dot. An empty component gives a pattern that matches nothing.
bool MakePattern(std::string_view component, NameField& out, bool& matches_nothing);

// The DOS match: every position of the pattern is "?" or the same
// character, so "?" also matches the blank padding.
bool Matches(const NameField& pattern, const NameField& name);

// The volume label as it is stored (up to 11 characters, upper case) in the
// form a search returns it: the first 8 characters, then "." and the rest
// when it is longer, blanks at the end of either part dropped.
DosName LabelToDosName(std::string_view label);

// The 11-character form of the label: the stored characters padded with
// blanks (a label is not split at a dot).
NameField LabelField(std::string_view label);

}  // namespace orlax::dos

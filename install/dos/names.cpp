/*
 * Turns path components, host file names and volume labels into the forms the directory search
 * needs. Typed and host names are split at the first dot, checked byte by byte, then joined in
 * upper case. Patterns and stored names become 11 blank-padded characters, so a match is a plain
 * comparison by position. The functions keep no state, and refusals come back as false.
 */
#include "install/dos/names.h"

#include "install/dos/fat/fat_image.h"

namespace orlax::dos {
namespace {

constexpr int kNameLength = 8;
constexpr int kExtensionLength = 3;

NameField BlankField() {
  NameField f{};
  for (char& c : f.c) c = ' ';
  return f;
}

// Splits a component at its first dot; false when there is a second one.
bool SplitAtDot(std::string_view s, std::string_view& name, std::string_view& ext, bool& has_dot) {
  std::size_t dot = s.find('.');
  has_dot = dot != std::string_view::npos;
  name = has_dot ? s.substr(0, dot) : s;
  // An empty ext can mean no dot or a trailing one; only has_dot tells "name" from "name.".
  ext = has_dot ? s.substr(dot + 1) : std::string_view();
  return ext.find('.') == std::string_view::npos;
}

bool AllNameChars(std::string_view s) {
  for (char c : s) {
    if (!IsNameChar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Appends name, then "." and ext when ext is not empty, upper case.
DosName Join(std::string_view name, std::string_view ext) {
  // Nothing is bounded here: callers pass at most 8 and 3 characters, which with the dot just fill
  // the 12 of a DosName.
  DosName out;
  int n = 0;
  for (char c : name) out.chars[n++] = UpCase(c);
  if (!ext.empty()) {
    out.chars[n++] = '.';
    for (char c : ext) out.chars[n++] = UpCase(c);
  }
  out.length = static_cast<std::uint8_t>(n);
  return out;
}

}  // namespace

bool IsNameChar(unsigned char c) {
  // The parameter is unsigned, and callers cast to it, because a signed char from 80h up would be
  // negative and fail this test.
  if (c >= 0x80) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '-':
    case '@':
    case '^':
    case '_':
    case '`':
    case '{':
    case '}':
    case '~':
      return true;
    default:
      return false;
  }
}

bool MakeDosName(std::string_view component, DosName& out) {
  std::string_view name;
  std::string_view ext;
  bool has_dot = false;
  if (!SplitAtDot(component, name, ext, has_dot)) return false;
  // The whole parts are checked before the cut, so a refused character past the eighth still fails
  // the component.
  if (name.empty() || !AllNameChars(name) || !AllNameChars(ext)) return false;
  // "longfilename.text" gives "LONGFILE.TEX"; "name." gives "NAME", as Join drops the dot of an
  // empty extension.
  out = Join(name.substr(0, kNameLength), ext.substr(0, kExtensionLength));
  return true;
}

bool HostNameToDos(std::string_view host, DosName& out) {
  std::string_view name;
  std::string_view ext;
  bool has_dot = false;
  if (!SplitAtDot(host, name, ext, has_dot)) return false;
  if (name.empty() || name.size() > kNameLength) return false;
  if (ext.size() > kExtensionLength || (has_dot && ext.empty())) return false;
  if (!AllNameChars(name) || !AllNameChars(ext)) return false;
  out = Join(name, ext);
  return true;
}

NameField ToField(std::string_view dos_name) {
  NameField f = BlankField();
  // Split at the dot like other names, "." would come out all blank and ".." with its second dot
  // in the extension.
  if (dos_name == "." || dos_name == "..") {
    for (std::size_t i = 0; i < dos_name.size(); ++i) f.c[i] = '.';
    return f;
  }
  std::size_t dot = dos_name.find('.');
  std::string_view name = dos_name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : dos_name.substr(dot + 1);
  for (std::size_t i = 0; i < name.size() && i < kNameLength; ++i) f.c[i] = UpCase(name[i]);
  for (std::size_t i = 0; i < ext.size() && i < kExtensionLength; ++i) f.c[kNameLength + i] = UpCase(ext[i]);
  return f;
}

bool MakePattern(std::string_view component, NameField& out, bool& matches_nothing) {
  std::string_view name;
  std::string_view ext;
  bool has_dot = false;
  out = BlankField();
  matches_nothing = false;
  if (!SplitAtDot(component, name, ext, has_dot)) return false;
  // Fills one field: "*" turns the rest of it into "?" and ends it.
  auto fill = [&out](std::string_view part, int start, int width) {
    // Runs past width on purpose: surplus characters are dropped but must still be valid.
    for (int i = 0; i < static_cast<int>(part.size()); ++i) {
      char c = part[static_cast<std::size_t>(i)];
      if (c == '*') {
        for (int j = i; j < width; ++j) out.c[start + j] = '?';
        return true;
      }
      if (c != '?' && !IsNameChar(static_cast<unsigned char>(c))) return false;
      if (i < width) out.c[start + i] = UpCase(c);
    }
    return true;
  };
  // Without a dot the extension stays blank, so "*" matches "README" but not "README.TXT".
  if (!fill(name, 0, kNameLength) || !fill(ext, kNameLength, kExtensionLength)) return false;
  // No entry has an empty name, so an empty name part can match nothing.
  matches_nothing = name.empty();
  return true;
}

bool Matches(const NameField& pattern, const NameField& name) {
  for (int i = 0; i < 11; ++i) {
    // The comparison is exact, so both sides must already be upper case; "?" is a wildcard in the
    // pattern only.
    if (pattern.c[i] != '?' && pattern.c[i] != name.c[i]) return false;
  }
  return true;
}

// A label on a directory disk prints as one in an image does.
DosName LabelToDosName(std::string_view label) { return fat::LabelDosName(label); }

NameField LabelField(std::string_view label) {
  NameField f = BlankField();
  for (std::size_t i = 0; i < label.size() && i < 11; ++i) f.c[i] = UpCase(label[i]);
  return f;
}

}  // namespace orlax::dos

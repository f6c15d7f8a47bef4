// Feeds the fuzzer's bytes to the DOS name, pattern and path rules: the
// first line is a typed component or path, the rest a stored volume label.
// Checked besides the sanitizers: a made name is upper case, of allowed
// characters, at most 8 and 3 long; a host name DOS sees is the same name
// a typed component makes; a name matches the pattern typed as it, and
// "*.*" matches every name; a parsed path holds only valid names, within
// its depth; the label's printed form is at most 12 characters.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "install/dos/disk.h"
#include "install/dos/names.h"

namespace {

namespace dos = orlax::dos;

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckName(std::string_view name) {
  Check(!name.empty() && name.size() <= 12);
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  Check(!base.empty() && base.size() <= 8);
  if (dot != std::string_view::npos) {
    const std::string_view ext = name.substr(dot + 1);
    Check(ext.size() <= 3 && ext.find('.') == std::string_view::npos);
  }
  for (char c : name) {
    Check(c == '.' || dos::IsNameChar(static_cast<unsigned char>(c)));
    Check(c < 'a' || c > 'z');
  }
}

bool SameField(const dos::NameField& a, const dos::NameField& b) {
  for (int i = 0; i < 11; ++i) {
    if (a.c[i] != b.c[i]) return false;
  }
  return true;
}

void CheckPath(std::string_view text, bool with_pattern) {
  dos::detail::DosPath path;
  std::string_view pattern;
  const int code = dos::detail::ParsePath(text, path, with_pattern ? &pattern : nullptr);
  Check(code == 0 || code == 3 || code == 15);
  if (code != 0) return;
  Check(path.drive >= 'A' && path.drive <= 'Z');
  Check(path.depth >= 0 && path.depth <= dos::detail::kMaxDepth);
  for (int i = 0; i < path.depth; ++i) CheckName(path.parts[i].view());
  if (with_pattern) {
    // The pattern is the last component as typed, a part of the text.
    Check(pattern.empty() || (pattern.data() >= text.data() && pattern.data() + pattern.size() <= text.data() + text.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t line = bytes.find('\n');
  const std::string_view typed = bytes.substr(0, line);
  const std::string_view label = line == std::string_view::npos ? std::string_view() : bytes.substr(line + 1);

  dos::DosName made;
  const bool typed_ok = dos::MakeDosName(typed, made);
  if (typed_ok) {
    CheckName(made.view());
    // A name typed as it is its own pattern, and "*.*" takes it too.
    dos::NameField pattern;
    bool nothing = true;
    Check(dos::MakePattern(typed, pattern, nothing));
    Check(!nothing);
    const dos::NameField field = dos::ToField(made.view());
    Check(dos::Matches(pattern, field));
    Check(dos::MakePattern("*.*", pattern, nothing) && dos::Matches(pattern, field));
  }
  dos::DosName seen;
  if (dos::HostNameToDos(typed, seen)) {
    CheckName(seen.view());
    Check(typed_ok && made.view() == seen.view());
    Check(typed.size() == static_cast<std::size_t>(seen.size()));
  }
  dos::NameField pattern;
  bool nothing = false;
  if (dos::MakePattern(typed, pattern, nothing)) {
    for (char c : pattern.c) Check(c < 'a' || c > 'z');
    // A pattern without "?" matches one name only: its own field.
    bool exact = true;
    for (char c : pattern.c) exact = exact && c != '?';
    if (exact && typed_ok) Check(SameField(pattern, dos::ToField(made.view())));
  }

  const std::string_view stored = label.substr(0, 11);
  const dos::DosName printed = dos::LabelToDosName(stored);
  Check(printed.size() <= 12);
  const dos::NameField label_field = dos::LabelField(stored);
  for (std::size_t i = stored.size(); i < 11; ++i) Check(label_field.c[i] == ' ');

  CheckPath(typed, false);
  CheckPath(typed, true);
  return 0;
}

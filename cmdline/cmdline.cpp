// The reading of a command line against an option table, and the option
// lines of --help and the --version text.
#include "cmdline/cmdline.h"

#include <cstdio>

namespace orlax::cmdline {
namespace {

// A text built in a buffer of the caller's, cut (and kept terminated) when
// it is full.
struct Text {
  char* out;
  std::size_t size;
  std::size_t length = 0;

  void Put(std::string_view piece) {
    for (char c : piece) {
      if (length + 1 < size) out[length++] = c;
    }
    if (size > 0) out[length < size ? length : size - 1] = '\0';
  }
  // A piece from the command line, as it was typed: the front end shows
  // the whole message through ShowBytes when it writes it, so that a typed
  // name cannot drive the terminal it is shown in.
  void PutShown(std::string_view piece) { Put(piece); }
  void Pad(std::size_t column, std::size_t line_start) {
    while (length - line_start < column && length + 1 < size) Put(" ");
  }
};

Item Error(Text& message, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) message.Put(piece);
  Item item;
  item.kind = Kind::kError;
  return item;
}

// The value of an option with choices: their index, or -1 with the message.
int Choose(const Option& option, std::string_view value, Text& message) {
  int index = 0;
  std::string_view rest = option.choices;
  while (true) {
    const std::size_t bar = rest.find('|');
    if (rest.substr(0, bar) == value) return index;
    if (bar == std::string_view::npos) break;
    rest = rest.substr(bar + 1);
    ++index;
  }
  message.Put("invalid argument '");
  message.PutShown(value);
  message.Put("' for '--");
  message.Put(option.long_name);
  message.Put("'; valid arguments: ");
  rest = option.choices;
  for (bool first = true;; first = false) {
    const std::size_t bar = rest.find('|');
    if (!first) message.Put(", ");
    message.Put(rest.substr(0, bar));
    if (bar == std::string_view::npos) break;
    rest = rest.substr(bar + 1);
  }
  return -1;
}

// The option found, with its value checked against its choices.
Item Found(const Option& option, std::string_view value, Text& message) {
  Item item;
  item.kind = Kind::kOption;
  item.option = &option;
  item.value = value;
  if (!option.value.empty() && !option.choices.empty()) {
    item.choice = Choose(option, value, message);
    if (item.choice < 0) item.kind = Kind::kError;
  }
  return item;
}

Item ReadLong(Reader& reader, std::string_view arg, Text& message) {
  const std::size_t eq = arg.find('=');
  const std::string_view name = arg.substr(2, eq == std::string_view::npos ? std::string_view::npos : eq - 2);
  const Option* found = nullptr;
  int matches = 0;
  for (const Option& option : reader.options) {
    if (option.long_name == name) {
      found = &option;
      matches = 1;
      break;
    }
    if (!name.empty() && option.long_name.substr(0, name.size()) == name) {
      found = &option;
      ++matches;
    }
  }
  ++reader.next;
  if (matches > 1) {
    message.Put("option '--");
    message.PutShown(name);
    message.Put("' is ambiguous; possibilities:");
    for (const Option& option : reader.options) {
      if (option.long_name.substr(0, name.size()) == name) {
        message.Put(" '--");
        message.Put(option.long_name);
        message.Put("'");
      }
    }
    return Error(message, {});
  }
  if (matches == 0) {
    // A near miss is a name one edit away, or one for every three of its
    // characters: "--chek" for --check, "--ys" for --yes, never "--xy".
    const int most = name.size() < 6 ? 1 : static_cast<int>(name.size() / 3);
    const Option* nearest = nullptr;
    int best = most + 1;
    for (const Option& option : reader.options) {
      const int distance = EditDistance(name, option.long_name);
      if (distance < best) {
        best = distance;
        nearest = &option;
      }
    }
    message.Put("unrecognized option '--");
    message.PutShown(name);
    message.Put("'");
    if (nearest != nullptr) {
      message.Put("; did you mean '--");
      message.Put(nearest->long_name);
      message.Put("'?");
    }
    return Error(message, {});
  }
  if (found->value.empty()) {
    if (eq != std::string_view::npos) return Error(message, {"option '--", found->long_name, "' doesn't allow an argument"});
    return Found(*found, {}, message);
  }
  if (eq != std::string_view::npos) return Found(*found, arg.substr(eq + 1), message);
  if (reader.next >= reader.argc) return Error(message, {"option '--", found->long_name, "' requires an argument"});
  return Found(*found, reader.argv[reader.next++], message);
}

// The short option at reader.bundle in the current argument.
Item ReadShort(Reader& reader, Text& message) {
  const std::string_view arg = reader.argv[reader.next];
  const char c = arg[static_cast<std::size_t>(reader.bundle)];
  const Option* found = nullptr;
  for (const Option& option : reader.options) {
    if (option.short_name != '\0' && option.short_name == c) found = &option;
  }
  const std::size_t after = static_cast<std::size_t>(reader.bundle) + 1;
  if (found == nullptr || found->value.empty()) {
    // The bundle goes on after a flag, and after an unknown letter too: the
    // error ends the reading anyway.
    reader.bundle = after < arg.size() ? static_cast<int>(after) : 0;
    if (reader.bundle == 0) ++reader.next;
    if (found == nullptr) {
      message.Put("invalid option -- '");
      message.PutShown(std::string_view(&c, 1));
      return Error(message, {"'"});
    }
    return Found(*found, {}, message);
  }
  // An option with a value takes the rest of its argument ("-C/h"), or the
  // next argument whole.
  reader.bundle = 0;
  ++reader.next;
  if (after < arg.size()) return Found(*found, arg.substr(after), message);
  if (reader.next >= reader.argc) {
    message.Put("option requires an argument -- '");
    message.PutShown(std::string_view(&c, 1));
    return Error(message, {"'"});
  }
  return Found(*found, reader.argv[reader.next++], message);
}

}  // namespace

Item Next(Reader& reader, char* message, std::size_t size) {
  Text text{message, size};
  text.Put("");
  if (reader.bundle > 0) return ReadShort(reader, text);
  while (reader.next < reader.argc) {
    const std::string_view arg = reader.argv[reader.next];
    if (reader.operands_only || arg.size() < 2 || arg[0] != '-') {
      // "-" alone is an operand: standard input, or a disk named so.
      Item item;
      item.kind = Kind::kOperand;
      item.value = arg;
      item.index = reader.next++;
      return item;
    }
    if (arg == "--") {
      reader.operands_only = true;
      ++reader.next;
      continue;
    }
    if (arg[1] == '-') return ReadLong(reader, arg, text);
    reader.bundle = 1;
    return ReadShort(reader, text);
  }
  return Item{};
}

int EditDistance(std::string_view a, std::string_view b) {
  // Optimal string alignment over three rows of a fixed size; names longer
  // than a row are as far as their lengths apart.
  constexpr std::size_t kLongest = 64;
  if (a.size() >= kLongest || b.size() >= kLongest) {
    return static_cast<int>(a.size() > b.size() ? a.size() : b.size());
  }
  int before[kLongest + 1];
  int previous[kLongest + 1];
  int current[kLongest + 1];
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const int change = a[i - 1] == b[j - 1] ? 0 : 1;
      int best = previous[j - 1] + change;
      if (previous[j] + 1 < best) best = previous[j] + 1;
      if (current[j - 1] + 1 < best) best = current[j - 1] + 1;
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1] && before[j - 2] + 1 < best) {
        best = before[j - 2] + 1;
      }
      current[j] = best;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
      before[j] = previous[j];
      previous[j] = current[j];
    }
  }
  return previous[b.size()];
}

std::size_t FormatOptionHelp(std::span<const Option> options, char* out, std::size_t size) {
  Text text{out, size};
  text.Put("");
  for (const Option& option : options) {
    std::size_t line_start = text.length;
    text.Put("  ");
    if (option.short_name != '\0') {
      const char dash_short[] = {'-', option.short_name, ',', ' '};
      text.Put(std::string_view(dash_short, sizeof dash_short));
    } else {
      text.Put("    ");
    }
    text.Put("--");
    text.Put(option.long_name);
    if (!option.value.empty()) {
      text.Put(" ");
      text.Put(option.value);
    }
    // Two blanks at least between the names and the text.
    if (text.length - line_start + 2 > kHelpColumn) {
      text.Put("\n");
      line_start = text.length;
    }
    text.Pad(kHelpColumn, line_start);
    std::string_view rest = option.help;
    bool line_empty = true;
    while (!rest.empty()) {
      if (rest.front() == '\n' || rest.front() == ' ') {
        if (rest.front() == '\n') {
          // A line of its own; blanks at its start indent it further.
          text.Put("\n");
          line_start = text.length;
          text.Pad(kHelpColumn, line_start);
          rest.remove_prefix(1);
          while (!rest.empty() && rest.front() == ' ') {
            text.Put(" ");
            rest.remove_prefix(1);
          }
          line_empty = true;
          continue;
        }
        rest.remove_prefix(1);
        continue;
      }
      const std::size_t end = rest.find_first_of(" \n");
      const std::string_view word = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
      if (!line_empty && text.length - line_start + 1 + word.size() > kHelpWidth) {
        text.Put("\n");
        line_start = text.length;
        text.Pad(kHelpColumn, line_start);
        line_empty = true;
      }
      if (!line_empty) text.Put(" ");
      text.Put(word);
      line_empty = false;
    }
    text.Put("\n");
  }
  return text.length;
}

std::size_t FormatVersion(std::string_view program, std::string_view version, char* out, std::size_t size) {
  Text text{out, size};
  text.Put(program);
  text.Put(" (ORLAX) ");
  text.Put(version);
  text.Put("\nLicense MIT <https://opensource.org/licenses/MIT>: free software, NO WARRANTY.\n");
  return text.length;
}

}  // namespace orlax::cmdline

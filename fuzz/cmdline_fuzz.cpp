// Reads command lines made of the fuzzer's bytes against both front ends'
// option tables with the shared reader, and shows each argument as the
// messages show bytes. The first byte picks the table (orlax-install's or
// orlax-epoch's) and the size of the message buffer and of the buffer the
// bytes are shown into; the rest, cut at every NUL, is the arguments.
//
// Checked besides the sanitizers: every call moves on in argv (so a
// reading ends); an operand is its argument whole; an option is a row of
// the table, a flag without a value, a value with choices one of them; an
// error has a message that fits its buffer; the help lines cut at any size
// are the start of the whole; an edit distance is symmetric, 0 from a name
// to itself and within the bounds the lengths give; shown bytes fit their
// buffer, hold nothing a terminal acts on and read back to the bytes when
// the buffer held them all.

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/cmdline.h"
#include "epoch_cli/epoch_cli.h"
#include "fuzz/fuzz_support.h"
#include "install_cli/install_cli.h"

namespace {

using fuzz_support::Check;
namespace cmdline = orlax::cmdline;

constexpr std::size_t kSizes[] = {1, 2, 9, 40, 100, 256, 512, 4096};

// Shown text read back: "\\" a backslash, "\xHH" the byte.
std::string Unshown(std::string_view shown) {
  auto hex = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string bytes;
  for (std::size_t k = 0; k < shown.size(); ++k) {
    if (shown[k] != '\\') {
      bytes += shown[k];
      continue;
    }
    Check(k + 1 < shown.size());
    if (shown[k + 1] == '\\') {
      bytes += '\\';
      ++k;
      continue;
    }
    Check(k + 3 < shown.size() && shown[k + 1] == 'x');
    bytes += static_cast<char>(hex(shown[k + 2]) * 16 + hex(shown[k + 3]));
    k += 3;
  }
  return bytes;
}

void CheckShown(std::string_view bytes, std::size_t capacity) {
  std::string out(capacity, '\0');
  const std::size_t n = cmdline::ShowBytes(bytes, out.data(), capacity);
  Check(n <= capacity);
  out.resize(n);
  Check(fuzz_support::ShownCleanly(out) && out.find('\n') == std::string::npos);
  const std::string back = Unshown(out);
  // Never part of a character or an escape: what was shown is the start.
  Check(bytes.substr(0, back.size()) == back);
  if (capacity >= 4 * bytes.size()) Check(back == bytes);
}

void CheckDistance(std::string_view a, std::string_view b) {
  const int ab = cmdline::EditDistance(a, b);
  Check(ab == cmdline::EditDistance(b, a));
  const std::size_t longer = a.size() > b.size() ? a.size() : b.size();
  const std::size_t shorter = a.size() > b.size() ? b.size() : a.size();
  Check(ab >= static_cast<int>(longer - shorter) && ab <= static_cast<int>(longer));
  if (a.size() < 64) Check(cmdline::EditDistance(a, a) == 0);
  if (a != b && a.size() < 64 && b.size() < 64) Check(ab > 0);
}

void CheckHelp(std::span<const cmdline::Option> table, std::size_t size) {
  static char whole[8192];
  static char cut[8192];
  const std::size_t length = cmdline::FormatOptionHelp(table, whole, sizeof whole);
  Check(length < sizeof whole);
  const std::size_t cut_length = cmdline::FormatOptionHelp(table, cut, size);
  Check(cut_length < size && cut[cut_length] == '\0');
  Check(std::memcmp(cut, whole, cut_length) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const cmdline::Option> table =
      (data[0] & 1) != 0 ? orlax::install_cli::OptionTable() : orlax::epoch_cli::OptionTable();
  const std::size_t message_size = kSizes[data[0] >> 1 & 7];
  const std::size_t show_size = kSizes[data[0] >> 4 & 7];
  std::vector<std::string> args =
      fuzz_support::Arguments(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), 64);
  std::vector<const char*> argv{"prog"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());

  cmdline::Reader reader{table, static_cast<int>(argv.size()), argv.data()};
  std::vector<char> message(message_size);
  for (;;) {
    const int next_before = reader.next;
    const int bundle_before = reader.bundle;
    std::memset(message.data(), 'x', message.size());
    const cmdline::Item item = cmdline::Next(reader, message.data(), message.size());
    Check(reader.next <= reader.argc && reader.bundle >= 0);
    if (item.kind == cmdline::Kind::kEnd) {
      Check(reader.next == reader.argc && reader.bundle == 0);
      break;
    }
    // Some progress: a further argument, or further into a bundle.
    Check(reader.next > next_before || (reader.next == next_before && reader.bundle > bundle_before));
    if (reader.bundle > 0) {
      Check(reader.next < reader.argc &&
            static_cast<std::size_t>(reader.bundle) < std::strlen(reader.argv[reader.next]));
    }
    if (item.kind == cmdline::Kind::kError) {
      const std::size_t length = strnlen(message.data(), message.size());
      Check(length < message.size());
      Check(message.size() < 2 || length > 0);
      break;  // every front end stops at the first error
    }
    if (item.kind == cmdline::Kind::kOperand) {
      Check(item.index > 0 && item.index < reader.next);
      Check(item.value.data() == argv[static_cast<std::size_t>(item.index)] &&
            item.value.size() == std::strlen(argv[static_cast<std::size_t>(item.index)]));
      continue;
    }
    const cmdline::Option* option = item.option;
    Check(option >= table.data() && option < table.data() + table.size());
    if (option->value.empty()) {
      Check(item.value.empty() && item.choice == -1);
    } else if (!option->choices.empty()) {
      Check(item.choice >= 0);
      std::string_view rest = option->choices;
      for (int k = 0; k < item.choice; ++k) {
        const std::size_t bar = rest.find('|');
        Check(bar != std::string_view::npos);
        rest = rest.substr(bar + 1);
      }
      Check(rest.substr(0, rest.find('|')) == item.value);
    } else {
      Check(item.choice == -1);
    }
  }

  CheckHelp(table, message_size);
  for (std::size_t k = 0; k < args.size(); ++k) {
    CheckShown(args[k], show_size);
    CheckShown(args[k], 4 * args[k].size());
    CheckDistance(args[k], k + 1 < args.size() ? args[k + 1] : std::string_view(table[k % table.size()].long_name));
  }
  char version[300];
  const std::string_view program = args.empty() ? std::string_view("prog") : std::string_view(args[0]);
  const std::size_t version_size = message_size < sizeof version ? message_size : sizeof version;
  const std::size_t length = cmdline::FormatVersion(program, "1.0", version, version_size);
  Check(length < version_size && version[length] == '\0');
  return 0;
}

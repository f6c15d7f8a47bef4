// The command-line convention of the front ends: one table of cases run
// over the option tables of orlax-install and orlax-epoch (and a table of
// options still to come), the front ends' own parsers on top of it, the
// --help layout and the --version text.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/cmdline.h"
#include "epoch_cli/epoch_cli.h"
#include "install_cli/install_cli.h"

namespace orlax::cmdline {
namespace {

using Args = std::vector<std::string>;

// Options of the kind the next front-end changes add: a number, a choice
// among names, and two names of which one begins the other.
constexpr Option kLaterOptions[] = {
    {1, "jobs", 'j', "N", "", "run N reductions at once"},
    {2, "method", 'm', "NAME", "rigorous|fast", "the reduction method"},
    {3, "to", '\0', "YEAR", "", "the equinox wanted"},
    {4, "total", '\0', "", "", "print a total"},
    kHelpOption,
    kVersionOption,
};

enum class Program { kInstall, kEpoch, kLater };

std::span<const Option> TableOf(Program program) {
  switch (program) {
    case Program::kInstall:
      return install_cli::OptionTable();
    case Program::kEpoch:
      return epoch_cli::OptionTable();
    case Program::kLater:
      return kLaterOptions;
  }
  return {};
}

// What the reader makes of args, one word an item: "--name" or
// "--name=value" for an option (under its full name), the operand as it
// is, "error: ..." for a usage error (the reading stops there).
std::string Read(Program program, const Args& args) {
  std::vector<const char*> argv{"program"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  Reader reader{TableOf(program), static_cast<int>(argv.size()), argv.data()};
  std::string got;
  char message[256];
  for (;;) {
    const Item item = Next(reader, message, sizeof message);
    if (item.kind == Kind::kEnd) break;
    if (!got.empty()) got += ' ';
    if (item.kind == Kind::kError) return got + "error: " + message;
    if (item.kind == Kind::kOperand) {
      EXPECT_EQ(argv[static_cast<std::size_t>(item.index)], item.value);
      got += item.value;
      continue;
    }
    got += "--" + std::string(item.option->long_name);
    if (!item.option->value.empty()) got += "=" + std::string(item.value);
    if (!item.option->choices.empty()) got += "#" + std::to_string(item.choice);
  }
  return got;
}

TEST(CommandLineConvention, OneTableOfCasesForBothFrontEnds) {
  using enum Program;
  struct Case {
    Program program;
    Args args;
    std::string want;
  };
  const Case cases[] = {
      // Long options: exact, "=" or a separate value, unique abbreviations.
      {kInstall, {"--check", "--hd=/h", "--drive", "d=/x", "disk"}, "--check --hd=/h --drive=d=/x disk"},
      {kInstall, {"--ch", "--dr", "d=/x", "--ve"}, "--check --drive=d=/x --version"},
      {kEpoch, {"--fro", "1950", "--t=2000", "--fo", "csv", "--st"}, "--from=1950 --to=2000 --format=csv#1 --strict"},
      {kInstall, {"--hd", "--check"}, "--hd=--check"},  // a separate value is taken whole
      {kInstall, {"--hd="}, "--hd="},                   // empty, for the front end to judge
      {kLater, {"--to", "1", "--tot"}, "--to=1 --total"},  // an exact name wins over a longer one
      {kLater, {"--m=fast", "-j4", "-mrigorous"}, "--method=fast#1 --jobs=4 --method=rigorous#0"},
      // Ambiguous abbreviations name every candidate.
      {kInstall, {"--h"}, "error: option '--h' is ambiguous; possibilities: '--hd' '--help'"},
      {kEpoch, {"--f"}, "error: option '--f' is ambiguous; possibilities: '--from' '--format'"},
      {kLater, {"--t"}, "error: option '--t' is ambiguous; possibilities: '--to' '--total'"},
      // Short options, bundled; a value is the rest of the bundle or the next argument.
      {kInstall, {"-cfy", "d"}, "--check --force --yes d"},
      {kInstall, {"-C/h", "-ogiven", "-cC", "/i"}, "--hd=/h --order=given#1 --check --hd=/i"},
      {kEpoch, {"-hV"}, "--help --version"},
      {kInstall, {"-hV"}, "--help --version"},
      // "--" ends the options; "-" and "" are operands.
      {kInstall, {"a", "--", "-c", "--hd", "--"}, "a -c --hd --"},
      {kEpoch, {"-", "--strict", "", "b"}, "- --strict  b"},
      {kEpoch, {"--"}, ""},
      // Unknown options, with a suggestion for a near miss only.
      {kInstall, {"--chek", "d"}, "error: unrecognized option '--chek'; did you mean '--check'?"},
      {kInstall, {"--hlep"}, "error: unrecognized option '--hlep'; did you mean '--help'?"},
      {kEpoch, {"--stirct"}, "error: unrecognized option '--stirct'; did you mean '--strict'?"},
      {kEpoch, {"--fromat=csv"}, "error: unrecognized option '--fromat'; did you mean '--format'?"},
      {kEpoch, {"--versoin"}, "error: unrecognized option '--versoin'; did you mean '--version'?"},
      {kInstall, {"--bogus"}, "error: unrecognized option '--bogus'"},
      {kInstall, {"--ys"}, "error: unrecognized option '--ys'; did you mean '--yes'?"},
      {kInstall, {"--xy"}, "error: unrecognized option '--xy'"},  // three edits from --yes
      {kInstall, {"--cehk"}, "error: unrecognized option '--cehk'"},  // two edits in four letters
      {kEpoch, {"--frmoat"}, "error: unrecognized option '--frmoat'; did you mean '--format'?"},  // two in six
      {kEpoch, {"--check"}, "error: unrecognized option '--check'"},
      {kEpoch, {"--=x"}, "error: unrecognized option '--'"},
      {kEpoch, {"--\x1b]0;x"}, "error: unrecognized option '--\x1b]0;x'"},  // as typed: the front end escapes it
      {kInstall, {"-cx"}, "--check error: invalid option -- 'x'"},
      {kEpoch, {"-s"}, "error: invalid option -- 's'"},
      // Values missing, unwanted, or not among the choices.
      {kInstall, {"d", "--hd"}, "d error: option '--hd' requires an argument"},
      {kInstall, {"-c", "-C"}, "--check error: option requires an argument -- 'C'"},
      {kEpoch, {"--fo"}, "error: option '--format' requires an argument"},
      {kInstall, {"--check=yes"}, "error: option '--check' doesn't allow an argument"},
      {kEpoch, {"--he=1"}, "error: option '--help' doesn't allow an argument"},
      {kInstall, {"--order=size"}, "error: invalid argument 'size' for '--order'; valid arguments: label, given"},
      {kEpoch,
       {"--format", "xml"},
       "error: invalid argument 'xml' for '--format'; valid arguments: plain, csv, mpc-minor, mpc-comet, json"},
      {kEpoch, {"--format", "mpc"}, "error: invalid argument 'mpc' for '--format'; valid arguments: plain, csv, "
                                    "mpc-minor, mpc-comet, json"},  // choices are never abbreviated
      {kLater, {"-j"}, "error: option requires an argument -- 'j'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(Read(c.program, c.args), c.want);
  }
}

TEST(CommandLineConvention, EachFrontEndTakesTheReadersErrors) {
  for (const Args& args : {Args{"--chek"}, Args{"--h", "d"}, Args{"-x", "d"}, Args{"--order=size", "d"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    install_cli::Options options;
    std::string error;
    EXPECT_EQ(install_cli::ParseCommandLine(args, options, error), install_cli::Parsed::kUsage);
    EXPECT_EQ("error: " + error, Read(Program::kInstall, args));
  }
  for (const Args& args : {Args{"--stirct"}, Args{"--f"}, Args{"-s"}, Args{"--format=mpc"}, Args{"--to"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::vector<std::string> storage = args;
    std::vector<char*> argv{const_cast<char*>("orlax-epoch")};
    for (std::string& arg : storage) argv.push_back(arg.data());
    epoch_cli::Options options;
    char message[256];
    EXPECT_FALSE(epoch_cli::ParseOptions(static_cast<int>(argv.size()), argv.data(), options, message, sizeof message));
    EXPECT_EQ("error: " + std::string(message), Read(Program::kEpoch, args));
  }
}

TEST(CommandLineConvention, OrlaxEpochReadsAbbreviationsAndGathersItsFiles) {
  std::vector<std::string> storage = {"a", "--fo", "csv", "b", "--t=1975.5", "-", "--fr", "1900", "--", "--strict"};
  std::vector<char*> argv{const_cast<char*>("orlax-epoch")};
  for (std::string& arg : storage) argv.push_back(arg.data());
  epoch_cli::Options options;
  char message[256];
  ASSERT_TRUE(epoch_cli::ParseOptions(static_cast<int>(argv.size()), argv.data(), options, message, sizeof message))
      << message;
  EXPECT_EQ(options.format, epoch_cli::Format::kCsv);
  EXPECT_EQ(options.from_year, 1900.0);
  EXPECT_EQ(options.to_year, 1975.5);
  EXPECT_FALSE(options.strict);
  ASSERT_EQ(options.file_count, 4);
  EXPECT_EQ(std::vector<std::string>(options.files, options.files + options.file_count),
            (std::vector<std::string>{"a", "b", "-", "--strict"}));

  // Every format by its name, in the order of Format.
  const char* names[] = {"plain", "csv", "mpc-minor", "mpc-comet", "json"};
  for (int f = 0; f < 5; ++f) {
    std::string format = std::string("--format=") + names[f];
    std::string to = "--to=2000";
    char* args[] = {argv[0], format.data(), to.data()};
    ASSERT_TRUE(epoch_cli::ParseOptions(3, args, options, message, sizeof message)) << message;
    EXPECT_EQ(options.format, static_cast<epoch_cli::Format>(f)) << names[f];
  }
}

// Every line of text, with its width in characters (UTF-8 sequences as one).
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

std::size_t Width(std::string_view line) {
  std::size_t width = 0;
  for (char c : line) width += (static_cast<unsigned char>(c) & 0xc0) != 0x80 ? 1 : 0;
  return width;
}

TEST(CommandLineConvention, HelpFitsEightyColumnsAndListsEveryOption) {
  struct Text {
    const char* program;
    std::string help;
    std::span<const Option> options;
  };
  const Text texts[] = {
      {"orlax-install", install_cli::HelpText(), install_cli::OptionTable()},
      {"orlax-epoch", std::string(epoch_cli::HelpText()), epoch_cli::OptionTable()},
  };
  for (const Text& text : texts) {
    SCOPED_TRACE(text.program);
    EXPECT_EQ(text.help.rfind(std::string("Usage: ") + text.program + " [OPTION]...", 0), 0u);
    ASSERT_EQ(text.help.back(), '\n');
    for (const std::string& line : Lines(text.help)) {
      EXPECT_LE(Width(line), 80u) << line;
      EXPECT_EQ(line.find('\t'), std::string::npos) << line;
      EXPECT_TRUE(line.empty() || line.back() != ' ') << "'" << line << "'";
    }
    for (const Option& option : text.options) {
      std::string names = option.short_name != '\0' ? std::string("  -") + option.short_name + ", --" : "      --";
      names += option.long_name;
      if (!option.value.empty()) names += " " + std::string(option.value);
      // The text beside the names, or under them when they reach its column.
      EXPECT_TRUE(text.help.find("\n" + names + "  ") != std::string::npos ||
                  text.help.find("\n" + names + "\n ") != std::string::npos)
          << names;
      EXPECT_FALSE(option.help.empty()) << names;
    }
  }
}

TEST(CommandLineConvention, OptionLinesAreWrappedAndAligned) {
  constexpr Option options[] = {
      {1, "a-rather-long-option", 'l', "VALUE", "", "its text on the next line"},
      {2, "wordy", '\0', "", "",
       "a text long enough to need more than one line of help, wrapped at the blanks between its words"},
      {3, "list", 'L', "", "", "first:\n  an indented line\nsecond"},
      {4, "twenty-three-wd", 'w', "", "", "two blanks after the names"},
      {5, "twenty-four-wide", 'W', "", "", "no room for two blanks"},
  };
  char out[2048];
  const std::size_t length = FormatOptionHelp(options, out, sizeof out);
  EXPECT_EQ(std::string(out, length),
            "  -l, --a-rather-long-option VALUE\n"
            "                         its text on the next line\n"
            "      --wordy            a text long enough to need more than one line of help,\n"
            "                         wrapped at the blanks between its words\n"
            "  -L, --list             first:\n"
            "                           an indented line\n"
            "                         second\n"
            "  -w, --twenty-three-wd  two blanks after the names\n"
            "  -W, --twenty-four-wide\n"
            "                         no room for two blanks\n");
  // Cut to the buffer, and still terminated.
  char small[16];
  EXPECT_EQ(FormatOptionHelp(options, small, sizeof small), 15u);
  EXPECT_EQ(std::string(small), "  -l, --a-rathe");
}

TEST(CommandLineConvention, OneVersionFormat) {
  const std::string install = install_cli::VersionText();
  const std::string epoch(epoch_cli::VersionText());
  EXPECT_EQ(install.substr(0, install.find('\n')), "orlax-install (ORLAX) " ORLAX_VERSION_TEXT);
  EXPECT_EQ(epoch.substr(0, epoch.find('\n')), "orlax-epoch (ORLAX) " ORLAX_VERSION_TEXT);
  // The same licence line, the last, after the first.
  ASSERT_EQ(Lines(install).size(), 2u);
  EXPECT_EQ(Lines(install)[1], Lines(epoch)[1]);
  EXPECT_EQ(Lines(install)[1].rfind("License MIT", 0), 0u);
  EXPECT_LE(Width(Lines(install)[1]), 80u);
  EXPECT_EQ(install.back(), '\n');
  EXPECT_EQ(epoch.back(), '\n');
}

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// True when text holds word with no letter, digit or "-" right before or
// after it.
bool HasWord(const std::string& text, const std::string& word) {
  auto part = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-'; };
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    if ((at == 0 || !part(text[at - 1])) && (end == text.size() || !part(text[end]))) return true;
  }
  return false;
}

// The completions of each shell offer every option of the table, under its
// long name and its letter, and every choice of its value.
TEST(CommandLineConvention, CompletionsOfferEveryOptionOfTheTable) {
  const std::string dir = ORLAX_SOURCE_DIR "/completions/";
  for (const auto& [program, table] : {std::pair{std::string("orlax-install"), install_cli::OptionTable()},
                                       std::pair{std::string("orlax-epoch"), epoch_cli::OptionTable()}}) {
    const std::string bash = FileText(dir + program + ".bash");
    const std::string zsh = FileText(dir + "_" + program);
    const std::string fish = FileText(dir + program + ".fish");
    ASSERT_FALSE(bash.empty() || zsh.empty() || fish.empty()) << program;
    for (const Option& option : table) {
      const std::string name = "--" + std::string(option.long_name);
      SCOPED_TRACE(program + " " + name);
      EXPECT_TRUE(HasWord(bash, name));
      // zsh: '--from=[...' alone, {-C+,--hd=}'[...' with a letter.
      const std::string zsh_name = name + (option.value.empty() ? "" : "=") + (option.short_name != '\0' ? "}" : "[");
      EXPECT_NE(zsh.find(zsh_name), std::string::npos) << zsh_name;
      EXPECT_NE(fish.find(" -l " + std::string(option.long_name) + (option.value.empty() ? " -d" : " -x")),
                std::string::npos);
      if (option.short_name != '\0') {
        const std::string letter = std::string("-") + option.short_name;
        EXPECT_TRUE(HasWord(bash, letter));
        EXPECT_NE(zsh.find(letter + (option.value.empty() ? "," : "+,")), std::string::npos);
        EXPECT_NE(fish.find(" -s " + std::string(1, option.short_name) + " -l "), std::string::npos);
      }
      if (!option.choices.empty()) {
        std::string words(option.choices);
        for (char& c : words) c = c == '|' ? ' ' : c;
        EXPECT_NE(bash.find("\"" + words + "\""), std::string::npos) << words;
        EXPECT_NE(zsh.find("(" + words + ")"), std::string::npos) << words;
        EXPECT_NE(fish.find("-a '" + words + "'"), std::string::npos) << words;
      }
    }
  }
}

TEST(CommandLineConvention, EditDistance) {
  struct Case {
    std::string_view a, b;
    int want;
  };
  const Case cases[] = {
      {"check", "check", 0}, {"chek", "check", 1}, {"chekc", "check", 1},  // a swap is one edit
      {"", "yes", 3},        {"xy", "yes", 3},     {"format", "from", 3},
      {"strict", "stirct", 1}, {"abc", "cba", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EditDistance(c.a, c.b), c.want) << c.a << " " << c.b;
    EXPECT_EQ(EditDistance(c.b, c.a), c.want) << c.b << " " << c.a;
  }
  const std::string long_name(100, 'x');
  EXPECT_EQ(EditDistance(long_name, "check"), 100);
}

}  // namespace
}  // namespace orlax::cmdline

// The command line of orlax-install: the usual long and short forms, and
// every way of getting it wrong, each a usage error with a reason.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "install_cli/install_cli.h"

namespace orlax::install_cli {
namespace {

using Args = std::vector<std::string>;

// Each row spells the same command line differently: separate arguments, "=" joins, short options,
// then attached values and bundled flags, so "-cfy" stands for "-c -f -y". The last row also gives
// the drive letter as "D" and still expects 'd', so the parser has to fold case.
TEST(CommandLine, LongAndShortFormsGiveTheSameOptions) {
  const std::vector<Args> forms = {
      {"--hd", "/h", "--drive", "d=/x", "--order", "given", "--check", "--force", "--yes", "a.img", "b.img"},
      {"--hd=/h", "--drive=d=/x", "--order=given", "--check", "--force", "--yes", "a.img", "b.img"},
      {"-C", "/h", "-d", "d=/x", "-o", "given", "-c", "-f", "-y", "a.img", "b.img"},
      {"-C/h", "-dd=/x", "-ogiven", "-cfy", "a.img", "b.img"},
      {"a.img", "--hd=/h", "-cfy", "--dr", "D=/x", "--or", "given", "b.img"},  // abbreviations, options after disks
  };
  for (const Args& args : forms) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // Fresh for each form, so a flag set by one spelling can't satisfy the checks for the next.
    Options options;
    std::string error;
    ASSERT_EQ(ParseCommandLine(args, options, error), Parsed::kRun) << error;
    EXPECT_EQ(options.hd, "/h");
    // ASSERT rather than EXPECT, because indexing drives[0] below is undefined on an empty vector.
    ASSERT_EQ(options.drives.size(), 1u);
    EXPECT_EQ(options.drives[0].letter, 'd');
    EXPECT_EQ(options.drives[0].path, "/x");
    EXPECT_EQ(options.order, DiskOrder::kGiven);
    EXPECT_TRUE(options.check_only);
    EXPECT_TRUE(options.force);
    EXPECT_TRUE(options.yes);
    EXPECT_EQ(options.disks, (Args{"a.img", "b.img"}));
  }
}

TEST(CommandLine, DefaultsAndDisksAfterTheEndOfOptions) {
  Options options;
  std::string error;
  // After "--" nothing is read as an option, so "--check" lands in disks and check_only stays
  // false. A lone "-" is a disk name too.
  ASSERT_EQ(ParseCommandLine({"--", "--check", "-", "disk1"}, options, error), Parsed::kRun);
  EXPECT_EQ(options.disks, (Args{"--check", "-", "disk1"}));
  EXPECT_TRUE(options.hd.empty());
  EXPECT_TRUE(options.drives.empty());
  EXPECT_EQ(options.order, DiskOrder::kLabel);
  EXPECT_FALSE(options.check_only || options.force || options.yes);

  // Label is also the default, so this row shows that the word is accepted, not that it changes
  // the order.
  ASSERT_EQ(ParseCommandLine({"--order", "label", "x"}, options, error), Parsed::kRun);
  EXPECT_EQ(options.order, DiskOrder::kLabel);
}

TEST(CommandLine, HelpAndVersionWinOverEverythingButAWrongOption) {
  Options options;
  std::string error;
  EXPECT_EQ(ParseCommandLine({"--help"}, options, error), Parsed::kHelp);
  EXPECT_EQ(ParseCommandLine({"-h", "disk"}, options, error), Parsed::kHelp);
  EXPECT_EQ(ParseCommandLine({"--version"}, options, error), Parsed::kVersion);
  EXPECT_EQ(ParseCommandLine({"-V"}, options, error), Parsed::kVersion);
  // Help comes first here and the wrong option still wins, so the parser can't return as soon as
  // it meets --help.
  EXPECT_EQ(ParseCommandLine({"--help", "--bogus"}, options, error), Parsed::kUsage);
  EXPECT_NE(VersionText().find(ORLAX_VERSION_TEXT), std::string::npos) << VersionText();
  // With a start position of 0, rfind can match only at index 0, which makes this a prefix test.
  EXPECT_EQ(VersionText().rfind("orlax-install ", 0), 0u);
  EXPECT_NE(HelpText().find("--hd"), std::string::npos);
}

TEST(CommandLine, UsageErrorsSayWhatIsWrong) {
  struct Case {
    Args args;
    // A fragment that must occur somewhere in the error; text around it is free to change.
    const char* says;
  };
  // Drive letters are compared without regard to case, so "d=/x" and "D=/y" collide, and messages
  // show them in upper case. The value "dd=/x" fails here as a two-letter name, whereas "-dd=/x"
  // in the first test is option -d with the value "d=/x".
  const Case cases[] = {
      {{}, "no disk given"},
      {{"--check"}, "no disk given"},
      {{"--bogus", "d"}, "unrecognized option '--bogus'"},
      {{"-x", "d"}, "invalid option -- 'x'"},
      {{"--h", "d"}, "option '--h' is ambiguous"},  // --hd or --help
      {{"--hd"}, "option '--hd' requires an argument"},
      {{"d", "-C"}, "option requires an argument -- 'C'"},
      {{"--hd=", "d"}, "--hd needs a directory"},
      {{"--check=yes", "d"}, "doesn't allow an argument"},
      {{"--order", "size", "d"}, "invalid argument 'size' for '--order'; valid arguments: label, given"},
      {{"--drive", "a=/x", "d"}, "drive A: is orlax-install's own"},
      {{"--drive", "C=/x", "d"}, "drive C: is orlax-install's own"},
      {{"--drive", "d=/x", "-d", "D=/y", "e"}, "drive D: is given twice"},
      {{"--drive", "d", "e"}, "LETTER=PATH"},
      {{"--drive", "d=", "e"}, "LETTER=PATH"},
      {{"--drive", "dd=/x", "e"}, "LETTER=PATH"},
      {{"--drive", "1=/x", "e"}, "LETTER=PATH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Options options;
    std::string error;
    EXPECT_EQ(ParseCommandLine(c.args, options, error), Parsed::kUsage);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

// Sets or unsets one environment variable for the life of the object.
class EnvVar {
 public:
  // The old value is copied before the change, since setenv or unsetenv may invalidate the pointer
  // from getenv. A nullopt value removes the variable, which is a different state from setting it
  // to an empty string.
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // An empty old_ means the variable didn't exist before, so it is removed again rather than left
  // set.
  ~EnvVar() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, possibly undoing a later change.
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  // Not owned: the string must outlive the object, as the literals used below do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DefaultHardDisk, UnderTheDataHomeOrTheHomeDirectory) {
  const struct passwd* user = ::getpwuid(::getuid());
  ASSERT_NE(user, nullptr);
  // Copied into a string at once, because getpwuid may reuse its storage on a later call.
  const std::string from_passwd = std::string(user->pw_dir) + "/.local/share/orlax/c";
  struct Case {
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;
    std::string want;
  };
  // An absolute XDG_DATA_HOME gets "/orlax/c" appended, so "/data" gives "/data/orlax/c", even
  // with HOME unset. Otherwise HOME is used with "/.local/share" in between, and the password
  // entry stands in when HOME is no help.
  const Case cases[] = {
      {"/data", "/home/u", "/data/orlax/c"},
      {"", "/home/u", "/home/u/.local/share/orlax/c"},
      {"relative", "/home/u", "/home/u/.local/share/orlax/c"},  // not absolute: ignored
      {std::nullopt, "/home/u", "/home/u/.local/share/orlax/c"},
      {std::nullopt, std::nullopt, from_passwd},  // never the root directory
      {std::nullopt, "", from_passwd},
      {"/data", std::nullopt, "/data/orlax/c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdg_data_home.value_or("(unset)") + " " + c.home.value_or("(unset)"));
    // Both objects need names so that they live until DefaultHardDisk has run; they put the
    // environment back at the end of each pass, so no case sees another's settings.
    EnvVar xdg("XDG_DATA_HOME", c.xdg_data_home);
    EnvVar home("HOME", c.home);
    EXPECT_EQ(DefaultHardDisk(), c.want);
  }
}

}  // namespace
}  // namespace orlax::install_cli

// The tool's reading of angles and years, its printing of reduced angles,
// and its command line.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "epoch/numbers.h"
#include "epoch_cli/epoch_cli.h"

namespace orlax::epoch_cli {
namespace {

// The expected value comes from epoch::ParseReal instead of a written constant, so each text is
// parsed twice and the two results compared. A change to either parser that makes them disagree on
// one of these texts fails here.
TEST(FieldsTest, AnglesReadAsEpochReadsThem) {
  // The texts cover signs, a point with no digits on one side, both exponent letters and the ends
  // of the double range. 1e-400 lies below the smallest double, so it must be accepted and become
  // zero, not be refused as out of range.
  const char* texts[] = {"10",     "-0",         "+5.",
                         "0.5",    ".5",         "1e15",
                         "1E-3",   "123.456e+2", "359.99999999999999999",
                         "7.4e19", "1e-400",     "1.7976931348623157e308",
                         // the longest angle read: 64 characters
                         "1234567890123456789012345678901234567890123456789012345678901234"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // Starts at a value that none of the texts stands for, so a parser that reports kNone without
    // storing anything is caught.
    double ours = 42.0;
    ASSERT_EQ(ParseAngle(text, ours), AngleError::kNone);
    long double epochs = 0.0L;
    ASSERT_TRUE(epoch::ParseReal(text, epochs));
    // ParseReal gives a long double, while ParseAngle stores a double. Narrowing first makes the
    // two comparable: 359.99999999999999999 becomes 360.0 here, and ParseAngle has to arrive at
    // the same double.
    const double stored = static_cast<double>(epochs);
    // Compares the bytes because == treats -0.0 and 0.0 as equal; the text "-0" has to keep its
    // sign.
    EXPECT_EQ(std::memcmp(&ours, &stored, sizeof ours), 0) << ours << " " << stored;
  }
}

TEST(FieldsTest, AnglesThatDoNotRead) {
  // The error kind matters as well as the refusal. 1e400 would still fit an 80-bit long double and
  // 1e5000 would not, yet both must be kOutOfRange. The 65-character text is one past the longest
  // accepted above, which pins the limit from both sides.
  const struct {
    const char* text;
    AngleError error;
  } cases[] = {
      {"", AngleError::kEmpty},
      {"inf", AngleError::kNotANumber},
      {"nan", AngleError::kNotANumber},
      {"0x10", AngleError::kNotANumber},
      {"$10", AngleError::kNotANumber},
      {"1e$10", AngleError::kNotANumber},  // epoch reads a hexadecimal exponent; the tool does not
      {".", AngleError::kNotANumber},      // epoch reads a lone point as 0
      {"1e", AngleError::kNotANumber},
      {"1e+", AngleError::kNotANumber},
      {"--1", AngleError::kNotANumber},
      {"12abc", AngleError::kNotANumber},
      {"1 2", AngleError::kNotANumber},
      {"1e400", AngleError::kOutOfRange},
      {"1e5000", AngleError::kOutOfRange},
      {"1.7976931348623159e308", AngleError::kOutOfRange},  // rounds beyond the largest double
      {"1234567890123456789012345678901234567890123456789012345678901234567", AngleError::kTooLong},
      {"12345678901234567890123456789012345678901234567890123456789012345", AngleError::kTooLong},  // 65
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    double value = 42.0;
    EXPECT_EQ(ParseAngle(c.text, value), c.error);
    // A failed parse must leave the caller's variable as it was.
    EXPECT_EQ(value, 42.0);
  }
}

// A year is an optional sign and digits, with a fraction only if digits stand on both sides of the
// point. Exponents, blanks and epoch letters such as J or B are refused, although an angle may
// have an exponent.
TEST(FieldsTest, Years) {
  const struct {
    const char* text;
    bool ok;
    double year;
  } cases[] = {
      {"1950", true, 1950},   {"-44", true, -44},     {"+2000", true, 2000}, {"2000.5", true, 2000.5},
      {"70000", true, 70000}, {"2000.0", true, 2000}, {"2000.", false, 0},   {".5", false, 0},
      {"$7D0", false, 0},     {"1e3", false, 0},      {"", false, 0},        {" 1950", false, 0},
      {"1950 ", false, 0},    {"x", false, 0},        {"J2000.0", false, 0}, {"B1950", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    double year = -1.0;
    EXPECT_EQ(ParseYear(c.text, year), c.ok);
    // In the refused rows the 0 under year is only a filler: the value expected there is the -1.0
    // set before the call.
    EXPECT_EQ(year, c.ok ? c.year : -1.0);
  }
}

TEST(FieldsTest, AnglesPrintedByEpochsRule) {
  // 0.0078125 is exactly 2^-7, so its seventh decimal is a true tie: half up gives 0.007813, where
  // rounding to even would give 0.007812. 359.9999995 must print as 360.000000, with no wrap back
  // to zero after rounding.
  const struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {0.0078125, 6, "0.007813"},  // half up at the first dropped digit
      {-0.0, 6, "-0.000000"},     {359.9999995, 6, "360.000000"},
      {72.522125, 5, "72.52213"},  // 72.5221250000000026...: half up
      {72.52212, 4, "72.5221"},   {0.00005, 4, "0.0001"},
      {180.0, 5, "180.00000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char out[epoch::kFormatBufferSize];
    // The string is built from the returned length, so the check does not depend on a terminating
    // zero in out.
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(FormatAngle(c.value, c.decimals, out))), c.text);
  }
}

struct Parsed {
  bool ok;
  Options options;
  std::string message;
  std::vector<std::string> files;
};

// Builds an argv as main would get it and runs ParseOptions on it. The argument text and pointer
// array are static so that pointers kept in the returned options still hold after the return. The
// next call overwrites both, so names in an earlier result's options must be checked before it;
// message and files are copies and stay valid.
Parsed Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "orlax-epoch");
  static std::vector<std::string> storage;
  storage = args;
  static std::vector<char*> argv;
  argv.clear();
  for (std::string& a : storage) argv.push_back(a.data());
  // argv ends with a null pointer, as main's does, and the count passed below leaves it out.
  argv.push_back(nullptr);
  Parsed p;
  // Starts empty, so a successful parse that writes no message yields an empty string.
  char message[256] = "";
  p.ok = ParseOptions(static_cast<int>(storage.size()), argv.data(), p.options, message, sizeof message);
  p.message = message;
  for (int f = 0; f < p.options.file_count; ++f) p.files.emplace_back(p.options.files[f]);
  return p;
}

TEST(OptionsTest, YearsFormatsAndFiles) {
  Parsed p = Parse({});
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.options.from_year, 1950);
  EXPECT_EQ(p.options.to_year, 2000);
  EXPECT_EQ(p.options.format, Format::kPlain);
  EXPECT_TRUE(p.files.empty());

  // Options and file names may be mixed, and a value may follow a blank or an equals sign. A lone
  // "-" counts as a file, and after "--" even "--b" is one.
  p = Parse({"a.txt", "--from", "1900.5", "-", "--to=2100", "--strict", "--", "--b"});
  ASSERT_TRUE(p.ok) << p.message;
  EXPECT_EQ(p.options.from_year, 1900.5);
  EXPECT_EQ(p.options.to_year, 2100);
  EXPECT_TRUE(p.options.strict);
  EXPECT_EQ(p.files, (std::vector<std::string>{"a.txt", "-", "--b"}));

  p = Parse({"--format", "mpc-minor", "--to", "2025"});
  ASSERT_TRUE(p.ok) << p.message;
  EXPECT_EQ(p.options.from_year, 2000);  // the catalogues' J2000.0
  EXPECT_EQ(p.options.format, Format::kMpcMinor);

  p = Parse({"--format=json", "--to=1950"});
  ASSERT_TRUE(p.ok) << p.message;
  EXPECT_EQ(p.options.from_year, 2000);  // the catalogues' JSON is for J2000.0 too
  EXPECT_EQ(p.options.to_year, 1950);

  // The numbers are kept in the order written, not sorted, since each place in the list belongs to
  // a particular angle.
  p = Parse({"--columns", "3,2,1"});
  ASSERT_TRUE(p.ok) << p.message;
  EXPECT_EQ(p.options.positions[0], 3);
  EXPECT_EQ(p.options.positions[1], 2);
  EXPECT_EQ(p.options.positions[2], 1);
  // A null data pointer marks a column given by position, which an empty but non-null name would
  // not.
  EXPECT_EQ(p.options.columns[0].data(), nullptr);

  // csv: names and positions together; a separator given, tab by name.
  p = Parse({"--format=csv", "--columns", "Incl.,7,w", "--delimiter", "tab"});
  ASSERT_TRUE(p.ok) << p.message;
  EXPECT_EQ(p.options.columns[0], "Incl.");
  EXPECT_EQ(p.options.positions[1], 7);
  EXPECT_EQ(p.options.columns[1].data(), nullptr);
  EXPECT_EQ(p.options.columns[2], "w");
  EXPECT_EQ(p.options.delimiter, '\t');
  // This call replaces the static argument text, so it has to come after the checks of p's column
  // names.
  EXPECT_EQ(Parse({"--format=csv", "--delimiter=;"}).options.delimiter, ';');

  p = Parse({"--format=csv", "--columns", "Incl,OM,W"});
  ASSERT_TRUE(p.ok) << p.message;
  EXPECT_EQ(p.options.columns[0], "Incl");
  EXPECT_EQ(p.options.columns[1], "OM");
  EXPECT_EQ(p.options.columns[2], "W");
}

TEST(OptionsTest, UsageErrors) {
  const struct {
    std::vector<std::string> args;
    // Only a fragment is compared, so the rest of the wording can change without breaking the
    // test.
    const char* message_part;
  } cases[] = {
      {{"--from", "1950.x"}, "not a year"},
      {{"--to", "$7D0"}, "not a year"},
      {{"--to"}, "option '--to' requires an argument"},
      {{"--format", "tsv"}, "invalid argument 'tsv' for '--format'"},
      {{"--format", "mpc-comet"}, "need --to"},
      {{"--format", "json"}, "json needs --to"},
      {{"--columns", "a,b"}, "three names"},
      {{"--columns", "a,,c", "--format", "csv"}, "three names"},
      {{"--columns", "a,b,c"}, "plain rows needs three field positions"},
      {{"--columns", "4,5,x"}, "plain rows needs three field positions"},
      {{"--columns", "4,0,6"}, "from 1 to 1000000"},
      {{"--columns", "4,5,99999999999"}, "from 1 to 1000000"},
      {{"--columns", "4,5,4"}, "one column for two angles"},
      {{"--columns", "Node,x,NODE", "--format", "csv"}, "one column for two angles"},
      {{"--columns", "1,2,3", "--format", "mpc-minor", "--to", "2000"}, "plain, csv and json only"},
      {{"--columns", "1,2,3", "--format", "json", "--to", "2000"}, "json needs three key names"},
      {{"--columns", "i,2,w", "--format", "json", "--to", "2000"}, "json needs three key names"},
      {{"--columns", "1,2,3,4"}, "three names or positions"},
      {{"--delimiter", ";"}, "csv only"},
      {{"--delimiter", ";;", "--format", "csv"}, "one character"},
      {{"--delimiter", "\"", "--format", "csv"}, "not a quote"},
      {{"-x"}, "invalid option -- 'x'"},
      {{"--frm", "1"}, "unrecognized option '--frm'; did you mean '--from'?"},
  };
  for (const auto& c : cases) {
    // front() needs at least one argument, so a row with an empty list must not be added.
    SCOPED_TRACE(c.args.front());
    const Parsed p = Parse(c.args);
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.message.find(c.message_part), std::string::npos) << p.message;
  }
}

}  // namespace
}  // namespace orlax::epoch_cli

// The built orlax-epoch on the inputs catalogues come in: gzip-compressed
// files and standard input in every format, JSON arrays and JSON Lines,
// and lines far longer than a screen.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/epoch_cli/cli_run.h"

namespace orlax {
namespace {

using testing::CliResult;
using testing::ReadFile;
using testing::RunCli;
using testing::RunCliWith;
using testing::Scratch;

std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int k = 0; k < times; ++k) all += text;
  return all;
}

// A file of each format, with a bad row in it, long enough to fill several
// of the decompressor's blocks.
struct FormatCase {
  std::vector<std::string> args;
  std::string text;
};

std::vector<FormatCase> FormatCases() {
  std::string minor = "00001    3.34  0.15 K2555 188.70269   73.42179   80.25497   10.58769  0.0789";
  minor.resize(202, 'x');
  std::string broken = minor;
  broken[62] = 'x';  // in the inclination's columns
  std::string plain;
  for (int k = 0; k < 40000; ++k) plain += std::to_string(k % 180) + " " + std::to_string(k % 360) + " 5.25\n";
  return {
      {{}, plain + "1 2\n" + plain},
      {{"--format", "csv"}, "name,i,node,peri\n" + Repeat("\"a, b\",10,100,200\r\n", 30000) + "x,1,2\n"},
      {{"--format", "mpc-minor", "--to", "1950"}, "Des'n\n-----\n" + Repeat(minor + "\n", 4000) + broken + "\n" + Repeat(minor + "\n", 4000)},
      {{"--format", "json", "--to", "1950"},
       "[\n" + Repeat("  {\"name\": \"Ceres\", \"i\": 10.58769, \"Node\": 80.25497, \"Peri\": 73.42179},\n", 20000) +
           "  {\"i\": \"1\"}\n]\n"},
  };
}

TEST(CompressedInputTest, GivesTheOutputOfTheUncompressedFileInEveryFormat) {
  for (const FormatCase& c : FormatCases()) {
    SCOPED_TRACE(c.args.empty() ? "plain" : c.args[1]);
    Scratch scratch;
    const std::string plain_path = scratch.Write("orbits", c.text);
    const std::string gz = scratch.Gzip(c.text);
    const std::string gz_path = scratch.Write("orbits.gz", gz);
    std::vector<std::string> plain_args = c.args;
    plain_args.push_back(plain_path);
    const CliResult want = RunCli(plain_args);
    ASSERT_EQ(want.exit_code, 1) << want.err;  // each case holds one bad row
    ASSERT_GT(want.out.size(), 1000000u);

    std::vector<std::string> gz_args = c.args;
    gz_args.push_back(gz_path);
    const CliResult from_file = RunCli(gz_args);
    EXPECT_EQ(from_file.exit_code, want.exit_code);
    EXPECT_TRUE(from_file.out == want.out);
    EXPECT_EQ(from_file.err, gz_path + want.err.substr(plain_path.size()));

    const CliResult from_stdin = RunCliWith(c.args, {.input = gz, .through_pipe = true});
    EXPECT_EQ(from_stdin.exit_code, want.exit_code);
    EXPECT_TRUE(from_stdin.out == want.out);

    // Two members, as cat a.gz b.gz or gzip -c a b writes them: the two
    // files' rows one after the other.
    std::vector<std::string> twice_args = c.args;
    twice_args.push_back(plain_path);
    twice_args.push_back(plain_path);
    const CliResult want_twice = RunCli(twice_args);
    const CliResult two_members = RunCliWith(c.args, {.input = gz + gz, .through_pipe = true});
    if (c.args.empty()) {
      EXPECT_TRUE(two_members.out == want_twice.out);
      // Compressed and plain files in one run: each file read in its form.
      const CliResult mixed = RunCli({gz_path, plain_path});
      EXPECT_TRUE(mixed.out == want_twice.out);
      // The magic bytes split over two reads of a pipe.
      const std::string out = scratch.dir() + "/split.out";
      const std::string command = "{ head -c 1 '" + gz_path + "'; sleep 0.2; tail -c +2 '" + gz_path + "'; } | '" +
                                  ORLAX_EPOCH_CLI_BIN "' >'" + out + "' 2>/dev/null";
      EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 1);
      EXPECT_TRUE(ReadFile(out) == want.out);
    } else {
      // One stream: a second header is a row (csv), a line of a second
      // text header an orbit-less line, a second array a fault of shape;
      // the first file's part is the same as alone.
      EXPECT_TRUE(two_members.out.substr(0, want.out.size()) == want.out);
    }
  }
}

TEST(CompressedInputTest, DamagedOrCutStreamIsAnInputErrorAfterTheLinesBefore) {
  std::string text;
  for (int k = 0; k < 200000; ++k) text += std::to_string(k % 90) + " 100 200\n";
  Scratch scratch;
  const std::string gz = scratch.Gzip(text);
  const CliResult whole = RunCli({scratch.Write("whole.gz", gz)});
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  ASSERT_EQ(std::count(whole.out.begin(), whole.out.end(), '\n'), 200000);

  // The first block's type made the one deflate does not have. (Damage
  // further on may inflate to wrong bytes that only the check at the end
  // of the member finds: the rows before it are written by then.)
  std::string damaged = gz;
  damaged[10] = static_cast<char>(0xff);
  std::string bad_check = gz;
  bad_check[gz.size() - 6] = static_cast<char>(bad_check[gz.size() - 6] ^ 1);  // the CRC-32
  const struct {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"cut.gz", gz.substr(0, gz.size() / 2), "the compressed data is cut short"},
      {"cut-in-trailer.gz", gz.substr(0, gz.size() - 3), "the compressed data is cut short"},
      {"damaged.gz", damaged, "damaged compressed data (invalid block type)"},
      {"bad-check.gz", bad_check, "damaged compressed data (incorrect data check)"},
      {"garbage.gz", gz + "garbage", "bytes that are not gzip data after the compressed data"},
      {"half-member.gz", gz + "\x1f", "bytes that are not gzip data after the compressed data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch.Write(c.name, c.bytes);
    const CliResult r = RunCli({path});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err.substr(0, 300), "orlax-epoch: " + path + ": " + c.message + "\n");
    // Whole lines only, each the same as from the sound stream.
    EXPECT_TRUE(r.out.empty() || r.out.back() == '\n');
    EXPECT_TRUE(whole.out.starts_with(r.out));
    const CliResult piped = RunCliWith({}, {.input = c.bytes, .through_pipe = true});
    EXPECT_EQ(piped.exit_code, 2);
    EXPECT_EQ(piped.err.substr(0, 300), std::string("orlax-epoch: -: ") + c.message + "\n");
  }
  // The zeros a tape or block device pads a file with are no fault.
  const CliResult padded = RunCli({scratch.Write("padded.gz", gz + std::string(700, '\0'))});
  EXPECT_EQ(padded.exit_code, 0) << padded.err;
  EXPECT_TRUE(padded.out == whole.out);
  // With --strict a bad row stops the run while the stream is still read.
  const CliResult strict = RunCli({"--strict", scratch.Write("strict.gz", scratch.Gzip("1 2\n" + text))});
  EXPECT_EQ(strict.exit_code, 1);
  EXPECT_EQ(strict.out, "");
}

// The angles of the JSON cases, their reduction from 1950 to 2000 as the
// plain format prints it.
std::vector<std::string> PlainDigits(const std::string& rows, const std::vector<std::string>& years = {}) {
  const CliResult r = RunCli(years, rows);
  std::vector<std::string> digits;
  std::istringstream words(r.out);
  std::string word;
  while (words >> word) digits.push_back(word);
  return digits;
}

// Replaces each "@k" in text by digits[k].
std::string Fill(std::string text, const std::vector<std::string>& digits) {
  for (std::size_t k = digits.size(); k-- > 0;) {
    const std::string mark = "@" + std::to_string(k);
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
      text.replace(at, mark.size(), digits[k]);
    }
  }
  return text;
}

TEST(JsonInputTest, ReplacesOnlyTheAnglesNumbers) {
  const std::vector<std::string> digits = PlainDigits("10.58769 80.25497 73.42179\n162.26269 58.42 111.3325\n");
  ASSERT_EQ(digits.size(), 6u);
  // Keys in any order and case, other keys, nested objects and arrays
  // holding the same names, strings with braces, escapes and quotes, and
  // unusual spacing: all kept.
  const std::string first =
      "{\"name\": \"Ceres {\\\"1\\\"}\", \"Peri\" :\t%2 , \"elements\": {\"i\": 1, \"node\": [2, {\"w\": 3}]},\n"
      "    \"Node\":%1,\"i\":%0, \"flags\": [true, null, -0.5e-3], \"note\": \"]\\\\\"}";
  const std::string second = "{\"incl\":%3,\"long_node\":%4,\"argp\":%5,\"unicode\":\"\\u00e9\xc3\xa9\"}";
  const std::string none = "{\"name\": \"no angles\", \"a\": 2.77, \"nested\": {\"i\": 5}}";
  auto with = [](std::string text, const std::vector<std::string>& values) {
    for (std::size_t k = 0; k < values.size(); ++k) {
      const std::string mark = "%" + std::to_string(k);
      const std::size_t at = text.find(mark);
      if (at != std::string::npos) text.replace(at, mark.size(), values[k]);
    }
    return text;
  };
  const std::vector<std::string> inputs = {"10.58769", "80.25497", "73.42179", "1.6226269e2", "58.42", "111.3325"};
  const std::vector<std::string> marks = {"@0", "@1", "@2", "@3", "@4", "@5"};
  const struct {
    const char* name;
    std::string layout;  // with %A %B %C for the three objects
  } layouts[] = {
      {"pretty array", "[\n  %A,\n  %B,\n  %C\n]\n"},
      {"minified array", "[%A,%B,%C]"},
      {"JSON Lines", "%A\n%B\r\n%C\n"},
      {"spaced array after a byte-order mark", "\xEF\xBB\xBF  [ %A ,%B\n,\n%C ]  \n\n"},
  };
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.name);
    std::string input = l.layout;
    std::string want = l.layout;
    const std::string objects[3] = {first, second, none};
    for (int k = 0; k < 3; ++k) {
      const std::string mark = std::string("%") + static_cast<char>('A' + k);
      std::string object = objects[k];
      if (std::string(l.name) != "pretty array" && k == 0) object.replace(object.find('\n'), 1, " ");
      input.replace(input.find(mark), 2, with(object, inputs));
      want.replace(want.find(mark), 2, Fill(with(object, marks), digits));
    }
    const CliResult r = RunCli({"--format", "json", "--from", "1950", "--to", "2000"}, input);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, want);
  }
}

TEST(JsonInputTest, BadObjectsAreReportedWithTheirLineAndIndexAndKept) {
  const std::string input =
      "[\n"
      "  {\"i\": \"10.5\", \"node\": 80, \"peri\": 73},\n"
      "  {\"i\": 10, \"node\": 80},\n"
      "  {\"i\": 10, \"node\": 80, \"peri\": 73, \"Peri\": 1},\n"
      "  {\"i\": 10, \"node\": null, \"peri\": 73},\n"
      "  {\"i\": 10, \"node\": {\"deg\": 80}, \"peri\": 73},\n"
      "  {\"i\": 10, \"node\": 80, \"peri\": 1e999},\n"
      "  {\"i\": 10, \"node\": 80,\n     \"peri\": 07},\n"
      "  {\"i\": 1, \"node\": 2, \"peri\": 3}\n"
      "]\n";
  const CliResult r = RunCli({"--format", "json", "--to", "2000"}, input);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "-:2: [0]: inclination: not a JSON number: '\"10.5\"'\n"
            "-:3: [1]: no key for the argument of perihelion\n"
            "-:4: [2]: two keys for the argument of perihelion\n"
            "-:5: [3]: node: not a JSON number: 'null'\n"
            "-:6: [4]: node: not a JSON number: '{'\n"
            "-:7: [5]: not valid JSON: Number too big to be stored in double. (line 7)\n"
            "-:8: [6]: not valid JSON: Missing a comma or '}' after an object member. (line 9)\n");
  // Only the last object changes.
  const std::vector<std::string> d = PlainDigits("1 2 3\n", {"--from", "2000"});
  ASSERT_EQ(d.size(), 3u);
  std::string want = input;
  want.replace(want.find("{\"i\": 1, \"node\": 2, \"peri\": 3}"), 30,
               "{\"i\": " + d[0] + ", \"node\": " + d[1] + ", \"peri\": " + d[2] + "}");
  EXPECT_EQ(r.out, want);

  const CliResult strict = RunCli({"--format", "json", "--to", "2000", "--strict"}, input);
  EXPECT_EQ(strict.exit_code, 1);
  EXPECT_EQ(strict.out, "[\n  ");

  // Files that are neither an array of objects nor objects one after
  // another end the run, as a CSV header without the angles does.
  const struct {
    std::string input;
    const char* message;
  } shapes[] = {
      {"[{\"i\":1,\"node\":2,\"w\":3} {\"i\":1}]", "-:1: a comma missing between objects: '{' at line 1\n"},
      {"[1, 2]", "-:1: not an array of objects nor objects one after another: '1' at line 1\n"},
      {"[{\"a\":1}]\n[{\"a\":1}]", "-:2: not an array of objects nor objects one after another: '[' at line 2\n"},
      {"[{\"a\":1},\n", "-:2: the array is not closed at the end of the input\n"},
  };
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.input);
    const CliResult bad = RunCli({"--format", "json", "--to", "2000"}, s.input);
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_EQ(bad.err, s.message);
  }
  EXPECT_EQ(RunCli({"--format", "json", "--to", "2000"}, "[1, 2]").out, "[");

  // --columns names the keys; the usual names are then other keys.
  const CliResult named = RunCli({"--format", "json", "--to", "2000", "--columns", "Incl,OM,W"},
                                 "{\"i\": 5, \"Incl\": 1, \"om\": 2, \"w\": 3}\n");
  EXPECT_EQ(named.exit_code, 0) << named.err;
  EXPECT_EQ(named.out, "{\"i\": 5, \"Incl\": " + d[0] + ", \"om\": " + d[1] + ", \"w\": " + d[2] + "}\n");
  const CliResult open = RunCli({"--format", "json", "--to", "2000"}, "{\"a\":1}\n{\"i\": [1,\n");
  EXPECT_EQ(open.exit_code, 1);
  EXPECT_EQ(open.err, "-:2: [1]: an object not closed at the end of the input\n");
  EXPECT_EQ(open.out, "{\"a\":1}\n{\"i\": [1,\n");
}

TEST(LongLinesTest, PassAsShortOnesDo) {
  const std::string mib(1 << 20, 'x');
  const std::string blanks(1 << 20, ' ');
  // A comment, a row padded with blanks, a CSV row with a long field, a
  // JSON object with a long string: each as a short one is.
  const std::vector<std::string> d = PlainDigits("1 2 3\n", {"--from", "2000"});
  ASSERT_EQ(d.size(), 3u);
  const std::string csv_angles = d[0] + "," + d[1] + "," + d[2];
  const std::string json_angles = "\"i\":" + d[0] + ",\"node\":" + d[1] + ",\"w\":" + d[2];

  const CliResult plain = RunCli({"--from", "2000"}, "#" + mib + "\n1" + blanks + "2 3\n");
  EXPECT_EQ(plain.exit_code, 0) << plain.err.substr(0, 200);
  EXPECT_TRUE(plain.out == "#" + mib + "\n" + d[0] + " " + d[1] + " " + d[2] + "\n");

  const CliResult csv =
      RunCli({"--format", "csv", "--from", "2000"}, "note,i,node,w\n\"" + mib + "\n" + mib + "\",1,2,3\n");
  EXPECT_EQ(csv.exit_code, 0) << csv.err.substr(0, 200);
  EXPECT_TRUE(csv.out == "note,i,node,w\n\"" + mib + "\n" + mib + "\"," + csv_angles + "\n");

  const CliResult json =
      RunCli({"--format", "json", "--to", "2000"}, "[{\"note\":\"" + mib + "\",\"i\":1,\"node\":2,\"w\":3}]");
  EXPECT_EQ(json.exit_code, 0) << json.err.substr(0, 200);
  EXPECT_TRUE(json.out == "[{\"note\":\"" + mib + "\"," + json_angles + "}]");

  // Past the limit of 16 MiB a line or object is copied and reported.
  const std::string huge(16 * 1024 * 1024, '1');
  const std::string row = d[0] + " " + d[1] + " " + d[2] + "\n";
  const CliResult over = RunCli({"--from", "2000"}, "1 2 3\n" + huge + "\n1 2 3\n");
  EXPECT_EQ(over.exit_code, 1);
  EXPECT_EQ(over.err, "-:2: a line longer than 16777216 bytes\n");
  EXPECT_TRUE(over.out == row + huge + "\n" + row);
  const std::string object = "{\"i\":1,\"node\":2,\"w\":3}\n";
  const CliResult over_json =
      RunCli({"--format", "json", "--to", "2000"}, object + "{\"x\":\"" + huge + "\"}\n" + object);
  EXPECT_EQ(over_json.exit_code, 1);
  EXPECT_EQ(over_json.err, "-:2: [1]: an object longer than 16777216 bytes\n");
  const std::string reduced = "{" + json_angles + "}\n";
  EXPECT_TRUE(over_json.out == reduced + "{\"x\":\"" + huge + "\"}\n" + reduced);
}

}  // namespace
}  // namespace orlax

// The place a run-time error report names for a checked statement, found
// in the program's source: the line of the check that follows the
// statement. A report's place is the line of the check that ended the run,
// so a test that expects the report of a statement expects this line; were
// the check after the statement gone (the failure then reported by a later
// check), the statement has no place and the test fails.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

namespace orlax::testing {

// The report line "Runtime error CCC at UUUU:LLLL.\r\n" for code at the
// check right after the one line of file (from the top of the tree) that
// holds statement; "no place" text when that line is not there once or the
// next line is not its check, which no report matches.
// A check other than the input/output check may be named: the run-time
// error a statement's result leads to on the next line.
inline std::string ReportAfter(int code, std::uint16_t unit, const char* file, const std::string& statement,
                               const char* check = "ORLAX_IO_CHECK();") {
  std::ifstream in(std::string(ORLAX_SOURCE_DIR) + "/" + file);
  std::string line;
  int number = 0;
  int found = 0;
  int holds = 0;
  bool check_next = false;
  while (std::getline(in, line)) {
    ++number;
    if (holds == number - 1 && holds != 0) check_next = line.find(check) != std::string::npos;
    if (line.find(statement) != std::string::npos) {
      ++found;
      holds = number;
    }
  }
  if (found != 1 || !check_next) return "no place: '" + statement + "' in " + file + " is not one statement and its check";
  char report[64];
  std::snprintf(report, sizeof report, "Runtime error %03d at %04X:%04X.\r\n", code, unit, holds + 1);
  return report;
}

// The report line for code at the one line of file that holds statement
// itself: a check made inside the statement (a floating-point store), or
// a run-time error it raises at its own place.
inline std::string ReportAt(int code, std::uint16_t unit, const char* file, const std::string& statement) {
  std::ifstream in(std::string(ORLAX_SOURCE_DIR) + "/" + file);
  std::string line;
  int number = 0;
  int found = 0;
  int holds = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.find(statement) != std::string::npos) {
      ++found;
      holds = number;
    }
  }
  if (found != 1) return "no place: '" + statement + "' is not one line of " + file;
  char report[64];
  std::snprintf(report, sizeof report, "Runtime error %03d at %04X:%04X.\r\n", code, unit, holds);
  return report;
}

// text as a death test's pattern that matches it literally.
inline std::string Literally(const std::string& text) {
  std::string pattern;
  for (char c : text) {
    if (std::string_view("\\.^$|()[]{}*+?").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

// The pattern of ReportAfter's line, for a death test whose statement sends
// standard output (where the report goes) to standard error.
inline std::string ReportPatternAfter(int code, std::uint16_t unit, const char* file, const std::string& statement) {
  return Literally(ReportAfter(code, unit, file, statement));
}

}  // namespace orlax::testing

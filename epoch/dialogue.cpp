// The converter's dialogue, the main sequence of the epoch program: the
// years from the command line (1950 and 2000 by default), the three angles
// in degrees from standard input, the reduced angles to standard output.

#include "epoch/dialogue.h"

#include <cstdint>

#include "common/checked_io.h"
#include "common/run_error.h"
#include "common/short_string.h"
#include "common/units.h"
#include "epoch/angles.h"
#include "epoch/console.h"
#include "epoch/numbers.h"
#include "epoch/reduction.h"

namespace orlax::epoch {
namespace {
constexpr std::uint16_t kSourceUnit = units::kEpochMain;

constexpr std::int16_t kDefaultFromYear = 1950;
constexpr std::int16_t kDefaultToYear = 2000;
constexpr int kResultWidth = 10;

// The labels, in the order of every prompt and every result line.
constexpr ShortString<25> kElementNames[3] = {
    std::string_view("inclination"),
    std::string_view("long. ascending node"),
    std::string_view("argument of perihelion"),
};

std::int16_t FromYear = kDefaultFromYear;
std::int16_t ToYear = kDefaultToYear;
double Inclination = 0.0;
double Node = 0.0;
double Perihelion = 0.0;

double* const kElements[3] = {&Inclination, &Node, &Perihelion};

// The years of the run, from the first two parameters when there are two
// or more, else 1950 and 2000. A year in error falls back to its default
// without a word; a single parameter is ignored altogether.
void TakeYears() {
  FromYear = kDefaultFromYear;
  ToYear = kDefaultToYear;
  if (ParamCount() >= 2) {
    if (!ConvertYear(ParamStr(1), FromYear)) FromYear = kDefaultFromYear;
    if (!ConvertYear(ParamStr(2), ToYear)) ToYear = kDefaultToYear;
  }
}

// The steps of the dialogue: the title line, one element asked for and
// read, the result lines. The places of the run-time error report are lines
// of this file, and each check stands on the line it has always had, so
// that a report names the same place as before.
void WriteTitle() {
  WriteText("Epoch ");
  WriteInteger(FromYear);
  WriteText(" to ");
  WriteInteger(ToYear);
  WriteText(" Converter");
  WriteLineEnd();
  ORLAX_IO_CHECK();
}
void AskElement(int e) {
  WriteText(kElementNames[e]);
  WriteText("? ");
  ORLAX_IO_CHECK();
  const long double answer = ReadNumber();
  DiscardLine();
  ORLAX_IO_CHECK();
  // A value read without error may still lie beyond a double: overflow at
  // this store, run-time error 205 here.
  *kElements[e] = ORLAX_FP_STORE(answer);
}

// The result lines, each element after its label, and all output sent.
void WriteResults() {
  WriteLineEnd();
  ORLAX_IO_CHECK();
  for (int e = 0; e < 3; ++e) {
    WriteText(kElementNames[e]);
    WriteText(" ");
    WriteResult(*kElements[e], kResultWidth);
    WriteLineEnd();
    ORLAX_IO_CHECK();
  }

  FlushOutput();
  ORLAX_IO_CHECK();
}

}  // namespace

int RunEpoch(int argc, char** argv) {
  FpClear();
  StartConsole();
  SetCommandLine(argc, argv);
  TakeYears();
  WriteTitle();
  for (int e = 0; e < 3; ++e) AskElement(e);
  ReduceElements(FromYear, ToYear, Inclination, Node, Perihelion);
  WriteResults();
  return 0;
}

}  // namespace orlax::epoch

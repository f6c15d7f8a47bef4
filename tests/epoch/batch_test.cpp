// The reduction as a library: constants valid without a start-up call, the
// batch form against single orbits, the caller's floating-point state kept,
// and two threads reducing at once.
#include <gtest/gtest.h>

#include <fenv.h>
#include <bit>

#include <cfenv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "common/run_error.h"
#include "epoch/angles.h"
#include "epoch/reduction.h"
#include "tests/common/child_process.h"

namespace orlax::epoch {
namespace {

// The constants are fixed when the program is built, so they hold their
// values before anything runs: checked at compile time and bit for bit.
static_assert(std::bit_cast<std::uint64_t>(HalfPi) == 0x3FF921FB54442D18);
static_assert(std::bit_cast<std::uint64_t>(TwoPi) == 0x401921FB54442D18);
static_assert(std::bit_cast<std::uint64_t>(DegPerRad) == 0x404CA5DC1A63C1F8);

TEST(AngleConstantsTest, BitsAsBeforeAndNoStartNeeded) {
  // Read through a pointer at run time as well, as another unit reads them.
  const double* volatile constants[] = {&HalfPi, &TwoPi, &DegPerRad};
  EXPECT_EQ(std::bit_cast<std::uint64_t>(*constants[0]), 0x3FF921FB54442D18u);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(*constants[1]), 0x401921FB54442D18u);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(*constants[2]), 0x404CA5DC1A63C1F8u);
  EXPECT_EQ(HalfPi, M_PI / 2);
  EXPECT_EQ(TwoPi, 2 * M_PI);
  EXPECT_EQ(DegPerRad, 180 / M_PI);
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool Same(const ReducedElements& a, const ReducedElements& b) {
  return SameBits(a.inclination, b.inclination) && SameBits(a.node, b.node) && SameBits(a.perihelion, b.perihelion) &&
         a.fault.code == b.fault.code && a.fault.where.unit == b.fault.where.unit &&
         a.fault.where.line == b.fault.where.line;
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kSignalingNaN = std::numeric_limits<double>::signaling_NaN();

struct Orbit {
  double from_year, to_year, inclination, node, perihelion;
};

// Every fault the reduction can give, at every place it gives one, as the
// run-time error report has always named them (the converter prints these
// very codes and places, so they must not move).
struct FaultCase {
  const char* name;
  Orbit orbit;
  int code;
  std::uint16_t unit, line;
};
const FaultCase kFaults[] = {
    {"a signalling NaN from year", {kSignalingNaN, 2000, 10, 100, 200}, 207, 0x0105, 0x86},
    {"a signalling NaN to year", {1950, kSignalingNaN, 10, 100, 200}, 207, 0x0105, 0x87},
    {"both years infinite", {kInf, kInf, 10, 100, 200}, 207, 0x0105, 0x88},
    {"an infinite from year", {kInf, 2000, 10, 100, 200}, 207, 0x0105, 0x8C},
    {"an infinite to year", {1950, kInf, 10, 100, 200}, 207, 0x0105, 0x8C},
    {"years far apart: eta beyond a double", {1e200, 0, 10, 100, 200}, 205, 0x0105, 0x8C},
    {"years far apart the other way", {0, 1e200, 10, 100, 200}, 205, 0x0105, 0x8C},
    {"a signalling NaN inclination", {1950, 2000, kSignalingNaN, 100, 200}, 207, 0x0105, 0x9D},
    {"a signalling NaN perihelion", {1950, 2000, 10, 100, kSignalingNaN}, 207, 0x0105, 0x9E},
    {"a signalling NaN node", {1950, 2000, 10, kSignalingNaN, 200}, 207, 0x0105, 0x9F},
    {"an infinite inclination", {1950, 2000, kInf, 100, 200}, 207, 0x0105, 0xBE},
    {"an infinite node", {1950, 2000, 10, -kInf, 200}, 207, 0x0105, 0xBE},
    {"a NaN node", {1950, 2000, 10, kNaN, 200}, 207, 0x0105, 0xBE},
    {"a NaN from year", {kNaN, 2000, 10, 100, 200}, 207, 0x0105, 0xBE},
};

// Orbits that reduce, among them ones that pass NaN or infinity through
// without a fault and ones the quick pass does not take.
const Orbit kClean[] = {
    {1950, 2000, 10, 100, 200},
    {2000, 1950, 10, 100, 200},
    {1950, 1950, 0, 100, 200},
    {1900, 2100, 179.9, -725, 1e6},
    {-32768, 32767, 90, 359.999, 0.001},
    {2000, 2000.5, 45, 1e15, -1e12},
    {1950, 2000, 10, 100, kNaN},
    {1950, 2000, 10, 100, kInf},
    {1950, 1950, 10, 1.7e308, 200},
    {1950, 2000, 1e300, 100, 200},
    {1950, 2000, 60.199189, 309.305937, 167.856825},
};

TEST(ReductionFaultsTest, CodesAndPlacesAsTheReportNamesThem) {
  for (const FaultCase& c : kFaults) {
    SCOPED_TRACE(c.name);
    const Orbit& o = c.orbit;
    const ReducedElements r = TryReduceElements(o.from_year, o.to_year, o.inclination, o.node, o.perihelion);
    EXPECT_EQ(r.fault.code, c.code);
    EXPECT_EQ(r.fault.where.unit, c.unit);
    EXPECT_EQ(r.fault.where.line, c.line);
  }
}

// A batch of the orbits against each alone.
void ExpectBatchAsAlone(double from_year, double to_year, const std::vector<Orbit>& orbits) {
  std::vector<double> inclination, node, perihelion;
  for (const Orbit& o : orbits) {
    inclination.push_back(o.inclination);
    node.push_back(o.node);
    perihelion.push_back(o.perihelion);
  }
  std::vector<ReducedElements> batch(orbits.size(), ReducedElements{-1, -1, -1, FpFault{-1, Place{1, 1}}});
  ReduceBatch(from_year, to_year, orbits.size(), inclination.data(), node.data(), perihelion.data(), batch.data());
  for (std::size_t k = 0; k < orbits.size(); ++k) {
    const ReducedElements alone = TryReduceElements(from_year, to_year, inclination[k], node[k], perihelion[k]);
    EXPECT_TRUE(Same(batch[k], alone)) << "orbit " << k << " of " << orbits.size() << ": fault " << batch[k].fault.code
                                       << " against " << alone.fault.code << ", inclination " << batch[k].inclination
                                       << " against " << alone.inclination;
  }
}

TEST(ReduceBatchTest, EachOrbitAsItIsAloneWithEveryFault) {
  // For each pair of years in the tables, the orbits with those years: the
  // clean ones around each fault, so that faults sit amid clean orbits of
  // one block.
  std::vector<std::pair<double, double>> years;
  for (const FaultCase& c : kFaults) years.emplace_back(c.orbit.from_year, c.orbit.to_year);
  for (const Orbit& o : kClean) years.emplace_back(o.from_year, o.to_year);
  for (const auto& [from, to] : years) {
    SCOPED_TRACE(::testing::Message() << "years " << from << " " << to);
    std::vector<Orbit> orbits;
    for (const Orbit& o : kClean) orbits.push_back({from, to, o.inclination, o.node, o.perihelion});
    for (const FaultCase& c : kFaults) {
      orbits.push_back({from, to, c.orbit.inclination, c.orbit.node, c.orbit.perihelion});
      orbits.push_back({from, to, 10, 100, 200});
    }
    ExpectBatchAsAlone(from, to, orbits);
  }
}

TEST(ReduceBatchTest, OnlyTheLastOrbitFaults) {
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> angle(0.0, 360.0);
  // Ends inside the first block, on its last orbit, and in a later block.
  for (std::size_t count : {std::size_t{1}, std::size_t{7}, kBatchBlock, kBatchBlock + 1, 3 * kBatchBlock + 5}) {
    for (const FaultCase& c : {kFaults[7], kFaults[10], kFaults[12]}) {
      SCOPED_TRACE(::testing::Message() << count << " orbits, last " << c.name);
      std::vector<Orbit> orbits;
      for (std::size_t k = 0; k + 1 < count; ++k)
        orbits.push_back({1950, 2000, angle(random) / 2, angle(random), angle(random)});
      orbits.push_back({1950, 2000, c.orbit.inclination, c.orbit.node, c.orbit.perihelion});
      ExpectBatchAsAlone(1950, 2000, orbits);
    }
  }
  // Many clean orbits and an empty batch.
  std::vector<Orbit> orbits;
  for (int k = 0; k < 2000; ++k)
    orbits.push_back({2000, 1950, angle(random) / 2, angle(random) * 3 - 360, angle(random)});
  ExpectBatchAsAlone(2000, 1950, orbits);
  ReduceBatch(1950, 2000, 0, nullptr, nullptr, nullptr, nullptr);
}

// The caller's state as a reduction may change it: the x87 control word,
// the x87 exception flags, MXCSR whole (its modes and flags).
struct FpState {
  unsigned short control, flags;
  unsigned int mxcsr;
  bool operator==(const FpState&) const = default;
};

FpState ReadState() {
  FpState s{};
#if defined(__x86_64__)
  unsigned short status = 0;
  __asm__ volatile("fnstcw %0" : "=m"(s.control));
  __asm__ volatile("fnstsw %0" : "=am"(status));
  __asm__ volatile("stmxcsr %0" : "=m"(s.mxcsr));
  s.flags = static_cast<unsigned short>(status & 0x3F);
#else
  s.flags = static_cast<unsigned short>(std::fetestexcept(FE_ALL_EXCEPT));
  s.control = static_cast<unsigned short>(std::fegetround());
#endif
  return s;
}

TEST(ReductionFpStateTest, TheCallersStateComesBackAsItWasAndDoesNotChangeTheResults) {
  const ReducedElements expected = TryReduceElements(1950, 2000, 10, 100, 200);
  const ReducedElements expected_fault = TryReduceElements(1950, 2000, kInf, 100, 200);
  std::fenv_t original;
  ASSERT_EQ(std::fegetenv(&original), 0);
  struct Setting {
    const char* name;
    int round;
    int raised;
  };
  const Setting settings[] = {
      {"to nearest, no flag", FE_TONEAREST, 0},
      {"to nearest, inexact raised", FE_TONEAREST, FE_INEXACT},
      {"upward, invalid and overflow raised", FE_UPWARD, FE_INVALID | FE_OVERFLOW},
      {"toward zero, division by zero raised", FE_TOWARDZERO, FE_DIVBYZERO | FE_UNDERFLOW},
  };
  for (const Setting& s : settings) {
    for (int precision53 = 0; precision53 < 2; ++precision53) {
      SCOPED_TRACE(::testing::Message() << s.name << (precision53 != 0 ? ", x87 at 53 bits" : ""));
      std::feclearexcept(FE_ALL_EXCEPT);
      ASSERT_EQ(std::fesetround(s.round), 0);
#if defined(__x86_64__)
      if (precision53 != 0) {
        unsigned short control = 0;
        __asm__ volatile("fnstcw %0" : "=m"(control));
        control = static_cast<unsigned short>((control & ~0x0300u) | 0x0200u);
        __asm__ volatile("fldcw %0" : : "m"(control));
      }
#endif
      if (s.raised != 0) std::feraiseexcept(s.raised);
      const FpState before = ReadState();

      const ReducedElements r = TryReduceElements(1950, 2000, 10, 100, 200);
      const FpState after_clean = ReadState();
      const ReducedElements f = TryReduceElements(1950, 2000, kInf, 100, 200);
      const FpState after_fault = ReadState();
      const double in[3][2] = {{10, kInf}, {100, 100}, {200, 200}};
      ReducedElements batch[2];
      ReduceBatch(1950, 2000, 2, in[0], in[1], in[2], batch);
      const FpState after_batch = ReadState();
      std::fesetenv(&original);

      EXPECT_TRUE(before == after_clean);
      EXPECT_TRUE(before == after_fault);
      EXPECT_TRUE(before == after_batch);
      EXPECT_TRUE(Same(r, expected));
      EXPECT_TRUE(Same(f, expected_fault));
      EXPECT_TRUE(Same(batch[0], expected));
      EXPECT_TRUE(Same(batch[1], expected_fault));
    }
  }
}

// A caller that has unmasked the exceptions (as a debugging aid does) gets
// the faults reported, not a signal, and its masks back.
TEST(ReductionFpStateTest, UnmaskedExceptionsOfTheCallerDoNotTrap) {
  const ReducedElements expected = TryReduceElements(1950, 2000, kInf, 100, 200);
  const ReducedElements expected_overflow = TryReduceElements(1e200, 0, 10, 100, 200);
  const testing::ChildResult child = testing::RunInChild([&] {
    std::feclearexcept(FE_ALL_EXCEPT);  // else the caller's own next instruction traps
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    const ReducedElements f = TryReduceElements(1950, 2000, kInf, 100, 200);
    const ReducedElements o = TryReduceElements(1e200, 0, 10, 100, 200);
    const double in[3][2] = {{10, kInf}, {100, 100}, {200, 200}};
    ReducedElements batch[2];
    ReduceBatch(1950, 2000, 2, in[0], in[1], in[2], batch);
    const int still = fegetexcept();
    fedisableexcept(FE_ALL_EXCEPT);
    const bool same = Same(f, expected) && Same(o, expected_overflow) && Same(batch[1], expected) &&
                      batch[0].fault.code == 0 && still == (FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    std::_Exit(same ? 0 : 1);
  });
  EXPECT_EQ(child.exit_code, 0);
}

// Two threads reduce different orbits at the same time, each in batches and
// one by one, over and over; each must get what one thread alone gets, and
// count its own quick passes.
TEST(ReductionThreadsTest, TwoThreadsAtOnceGetTheResultsOfOne) {
  constexpr std::size_t kOrbits = 600;
  struct Work {
    double from_year, to_year;
    std::vector<double> inclination, node, perihelion;
    std::vector<ReducedElements> expected;
    bool all_same = true;
    QuickPassCounts counted{0, 0};
  };
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> angle(0.0, 360.0);
  Work works[2] = {{1950, 2000, {}, {}, {}, {}, true, {0, 0}}, {2000, 1900, {}, {}, {}, {}, true, {0, 0}}};
  for (Work& w : works) {
    for (std::size_t k = 0; k < kOrbits; ++k) {
      w.inclination.push_back(k % 97 == 50 ? kInf : angle(random) / 2);  // a fault now and then
      w.node.push_back(angle(random));
      w.perihelion.push_back(angle(random) * 4 - 720);
      w.expected.push_back(TryReduceElements(w.from_year, w.to_year, w.inclination[k], w.node[k], w.perihelion[k]));
    }
  }
  auto run = [](Work& w) {
    std::vector<ReducedElements> got(kOrbits);
    for (int round = 0; round < 20; ++round) {
      ReduceBatch(w.from_year, w.to_year, kOrbits, w.inclination.data(), w.node.data(), w.perihelion.data(), got.data(),
                  w.counted);
      for (std::size_t k = 0; k < kOrbits; ++k) {
        if (!Same(got[k], w.expected[k])) w.all_same = false;
        const ReducedElements one =
            TryReduceElements(w.from_year, w.to_year, w.inclination[k], w.node[k], w.perihelion[k], w.counted);
        if (!Same(one, w.expected[k])) w.all_same = false;
      }
    }
  };
  std::thread first(run, std::ref(works[0]));
  std::thread second(run, std::ref(works[1]));
  first.join();
  second.join();
  for (const Work& w : works) {
    EXPECT_TRUE(w.all_same);
    // Every orbit tried once alone per round, and once in its batch.
    EXPECT_EQ(w.counted.tried, 2u * 20u * kOrbits);
    EXPECT_GT(w.counted.stood, w.counted.tried / 2);
  }
}

}  // namespace
}  // namespace orlax::epoch

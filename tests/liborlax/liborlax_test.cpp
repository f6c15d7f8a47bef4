// liborlax-epoch through its C interface, against epoch's own reduction:
// the single and the batch call give every orbit the doubles and the fault
// (code and place) that TryReduceElements gives it, and the calls refuse
// what they cannot do without touching the caller's arrays.

#include "orlax/epoch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "epoch/angles.h"
#include "epoch/reduction.h"
#include "precession/precession.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Compares the stored bytes, not the values: a NaN matches an identical NaN, and 0.0 does not
// match -0.0. With == the first would fail and the second would pass.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The rows of kOrbits and the tests below fill this by position, so the order of the members
// matters: the two years first, then the three angles in degrees.
struct Orbit {
  double from_year, to_year, inclination, node, perihelion;
};

// Orbits that reduce and orbits that raise each fault the reduction can
// raise from its inputs.
const Orbit kOrbits[] = {
    {1950, 2000, 10, 100, 200},  {2000, 1950, 10, 100, 200},   {1950, 1950, 0, 100, 200},
    {1950, 1950, 200, 100, 200}, {1950, 2000, 179.9, -5, 725}, {-2000, 3000, 45, 359.9, 0.1},
    {1950.5, 2000.25, 90, 0, 0}, {1950, 2000, kInf, 100, 200}, {1950, 2000, 10, kNaN, 200},
    {1e200, 0, 10, 100, 200},    {kInf, 2000, 10, 100, 200},   {1950, 2000, 10, 100, -kInf},
};

// Runs the C++ reduction on the same orbit and compares the code, the fault's place and, without a
// fault, the angles bit for bit. After a fault it ignores got, because the single call keeps the
// inputs there while the batch writes NaN; the callers check that themselves.
void ExpectLikeTheReduction(const Orbit& o, int code, const orlax_fault& fault, const double (&got)[3]) {
  const orlax::epoch::ReducedElements want =
      orlax::epoch::TryReduceElements(o.from_year, o.to_year, o.inclination, o.node, o.perihelion);
  EXPECT_EQ(code, want.fault.code);
  EXPECT_EQ(fault.code, want.fault.code);
  EXPECT_EQ(fault.place.unit, want.fault.where.unit);
  EXPECT_EQ(fault.place.line, want.fault.where.line);
  if (want.fault.code == 0) {
    EXPECT_TRUE(SameBits(got[0], want.inclination)) << got[0] << " " << want.inclination;
    EXPECT_TRUE(SameBits(got[1], want.node)) << got[1] << " " << want.node;
    EXPECT_TRUE(SameBits(got[2], want.perihelion)) << got[2] << " " << want.perihelion;
  }
}

TEST(LibOrlaxEpoch, OneOrbitAsTheReductionGivesIt) {
  for (const Orbit& o : kOrbits) {
    SCOPED_TRACE(testing::Message() << o.from_year << " " << o.to_year << " " << o.inclination << " " << o.node << " "
                                    << o.perihelion);
    double angles[3] = {o.inclination, o.node, o.perihelion};
    // Starts with a code of -1, so a successful call that never wrote the fault would show -1
    // instead of 0.
    orlax_fault fault{-1, {9, 9}};
    const int code =
        orlax_reduce_elements(ORLAX_METHOD_CLASSIC, o.from_year, o.to_year, &angles[0], &angles[1], &angles[2], &fault);
    // The three angles are both input and output, so by now they hold the reduced values, or after
    // a fault the values that went in.
    ExpectLikeTheReduction(o, code, fault, angles);
    if (code != 0) {
      // A fault leaves the caller's angles as they were.
      EXPECT_TRUE(SameBits(angles[0], o.inclination));
      EXPECT_TRUE(SameBits(angles[1], o.node));
      EXPECT_TRUE(SameBits(angles[2], o.perihelion));
    }
    // The fault is optional.
    double again[3] = {o.inclination, o.node, o.perihelion};
    EXPECT_EQ(
        orlax_reduce_elements(ORLAX_METHOD_CLASSIC, o.from_year, o.to_year, &again[0], &again[1], &again[2], nullptr),
        code);
  }
  // The loop only shows that two reductions agree, so a change made to both would pass it. These
  // printed digits pin the result itself to six decimals.
  double i = 10, n = 100, w = 200;
  ASSERT_EQ(orlax_reduce_elements(ORLAX_METHOD_CLASSIC, 1950, 2000, &i, &n, &w, nullptr), ORLAX_OK);
  char printed[64];
  std::snprintf(printed, sizeof printed, "%.6f %.6f %.6f", i, n, w);
  EXPECT_STREQ(printed, "9.998249 100.662551 200.036237");
}

// count orbits of random angles between years, with faults at the given
// indices.
struct Arrays {
  std::vector<double> inclination, node, perihelion;
};
// Inclinations fall in -15..195 and the other two angles in -30..390, so some lie outside the
// usual ranges. The seed is fixed, so the same arguments give the same arrays again in the same
// build.
Arrays RandomOrbits(std::size_t count, const std::vector<std::size_t>& faulting, unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> angle(-30.0, 390.0);
  Arrays a;
  for (std::size_t k = 0; k < count; ++k) {
    a.inclination.push_back(angle(random) / 2);
    a.node.push_back(angle(random));
    a.perihelion.push_back(angle(random));
  }
  // An even index gets a NaN node and an odd one an infinite node: of 0 and 5, orbit 0 gets NaN
  // and orbit 5 infinity. The index is not checked, so each must be below count.
  for (std::size_t k : faulting) a.node[k] = k % 2 == 0 ? kNaN : kInf;
  return a;
}

// Each case runs with and without the array of faults, and each orbit of the batch is then reduced
// again alone for comparison.
TEST(LibOrlaxEpoch, BatchGivesEachOrbitWhatItGetsAlone) {
  struct BatchCase {
    const char* name;
    std::size_t count;
    // In ascending order, since the test takes the front element as the first fault.
    std::vector<std::size_t> faulting;
  };
  const BatchCase cases[] = {
      {"no fault", 300, {}},
      {"only the last orbit faults", 300, {299}},
      {"faults here and there", 700, {0, 5, 256, 257, 511, 699}},
      {"one orbit", 1, {}},
  };
  for (const BatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Arrays in = RandomOrbits(c.count, c.faulting, static_cast<unsigned>(c.count));
    for (bool with_faults : {true, false}) {
      SCOPED_TRACE(with_faults ? "with the per-orbit faults" : "without them");
      // The outputs start at -1, so an orbit the batch skipped shows up: -1 is not NaN, which is
      // what a faulting orbit must leave.
      std::vector<double> i(c.count, -1), n(c.count, -1), w(c.count, -1);
      std::vector<orlax_fault> faults(c.count, orlax_fault{-1, {9, 9}});
      // Larger than each count used here, so it can't be mistaken for an index or a count the
      // batch wrote.
      std::size_t first = 12345;
      const int code = orlax_reduce_elements_batch(ORLAX_METHOD_CLASSIC, 2000, 1950, c.count, in.inclination.data(),
                                                   in.node.data(), in.perihelion.data(), i.data(), n.data(), w.data(),
                                                   with_faults ? faults.data() : nullptr, &first);
      // Without a fault the batch reports the count itself, one past the last orbit: 300 for the
      // first case, 1 for the single orbit.
      const std::size_t want_first = c.faulting.empty() ? c.count : c.faulting.front();
      EXPECT_EQ(first, want_first);
      for (std::size_t k = 0; k < c.count; ++k) {
        SCOPED_TRACE(k);
        const Orbit o{2000, 1950, in.inclination[k], in.node[k], in.perihelion[k]};
        const double got[3] = {i[k], n[k], w[k]};
        orlax_fault alone{};
        double single[3] = {o.inclination, o.node, o.perihelion};
        const int single_code = orlax_reduce_elements(ORLAX_METHOD_CLASSIC, o.from_year, o.to_year, &single[0],
                                                      &single[1], &single[2], &alone);
        // The batch returns the code of its first faulting orbit. With no fault want_first equals
        // the count and k never reaches it, so the check for ORLAX_OK after the loop covers that
        // case.
        if (k == want_first) {
          EXPECT_EQ(code, single_code);
        }
        // Without the faults argument the vector still holds its -1 entries, so there is nothing
        // to compare.
        if (with_faults) ExpectLikeTheReduction(o, single_code, faults[k], got);
        if (single_code == 0) {
          for (int e = 0; e < 3; ++e) {
            EXPECT_TRUE(SameBits(got[e], single[e]));
          }
        } else {
          for (int e = 0; e < 3; ++e) {
            // All three outputs become NaN although only the node was bad, whereas the single call
            // leaves its angles alone.
            EXPECT_TRUE(std::isnan(got[e]));
          }
        }
      }
      if (c.faulting.empty()) {
        EXPECT_EQ(code, ORLAX_OK);
      }
    }
  }
}

TEST(LibOrlaxEpoch, BatchInPlace) {
  Arrays a = RandomOrbits(50, {7}, 3);
  // The batch overwrites its own inputs, so the single calls below need this copy of them.
  const Arrays in = a;
  std::size_t first = 0;
  EXPECT_EQ(orlax_reduce_elements_batch(ORLAX_METHOD_CLASSIC, 1950, 2000, 50, a.inclination.data(), a.node.data(),
                                        a.perihelion.data(), a.inclination.data(), a.node.data(), a.perihelion.data(),
                                        nullptr, &first),
            ORLAX_FAULT_INVALID);
  EXPECT_EQ(first, 7u);
  for (std::size_t k = 0; k < 50; ++k) {
    double single[3] = {in.inclination[k], in.node[k], in.perihelion[k]};
    if (orlax_reduce_elements(ORLAX_METHOD_CLASSIC, 1950, 2000, &single[0], &single[1], &single[2], nullptr) != 0) {
      // Orbit 7 went in with an infinite node, which is not NaN, so this proves that the batch
      // wrote the element.
      EXPECT_TRUE(std::isnan(a.node[k]));
      continue;
    }
    EXPECT_TRUE(SameBits(a.inclination[k], single[0]) && SameBits(a.node[k], single[1]) &&
                SameBits(a.perihelion[k], single[2]))
        << k;
  }
}

// Makes each refused call in both forms, with outputs preset to values that must survive. A
// refusal differs from a fault, where the batch does write NaN and the index.
TEST(LibOrlaxEpoch, RefusalsWriteNothing) {
  struct Refusal {
    const char* name;
    int method;
    bool null_input;
    double to_year;
    int code;
    // Defaults to false so that only the last row has to set it.
    bool null_output = false;  // the batch's first output array, the call's perihelion
  };
  const Refusal cases[] = {
      {"a method number that names none", 3, false, 2000, ORLAX_ERROR_UNKNOWN_METHOD},
      {"a negative method number", -1, false, 2000, ORLAX_ERROR_UNKNOWN_METHOD},
      {"long-term beyond its 200,000 years", ORLAX_METHOD_LONG_TERM, false, 200001, ORLAX_ERROR_YEAR_OUT_OF_RANGE},
      {"long-term, a year that is no number", ORLAX_METHOD_LONG_TERM, false, NAN, ORLAX_ERROR_YEAR_OUT_OF_RANGE},
      {"a NULL input array", ORLAX_METHOD_CLASSIC, true, 2000, ORLAX_ERROR_NULL_ARGUMENT},
      {"a NULL output array, or the last angle", ORLAX_METHOD_CLASSIC, false, 2000, ORLAX_ERROR_NULL_ARGUMENT, true},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    const double in[2] = {10, 20};
    double out[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    orlax_fault faults[2] = {{-9, {9, 9}}, {-9, {9, 9}}};
    std::size_t first = 77;
    EXPECT_EQ(orlax_reduce_elements_batch(c.method, 1950, c.to_year, 2, c.null_input ? nullptr : in, in, in,
                                          c.null_output ? nullptr : out[0], out[1], out[2], faults, &first),
              c.code);
    // A refused batch leaves the index alone, while a batch of no orbits, at the end of this test,
    // sets it to 0.
    EXPECT_EQ(first, 77u);
    for (auto& row : out) {
      EXPECT_TRUE(row[0] == -1 && row[1] == -1);
    }
    EXPECT_EQ(faults[0].code, -9);
    double i = 10, n = 100, w = 200;
    orlax_fault fault{-9, {9, 9}};
    EXPECT_EQ(orlax_reduce_elements(c.method, 1950, c.to_year, c.null_input ? nullptr : &i, &n,
                                    c.null_output ? nullptr : &w, &fault),
              c.code);
    EXPECT_TRUE(i == 10 && n == 100 && w == 200 && fault.code == -9);
    // Availability depends on the method alone: a bad year or a NULL pointer still gives 1, and
    // only the two unknown numbers give 0.
    EXPECT_EQ(orlax_method_available(c.method), c.code == ORLAX_ERROR_UNKNOWN_METHOD ? 0 : 1);
  }
  EXPECT_EQ(orlax_method_available(ORLAX_METHOD_CLASSIC), 1);
  // No orbits: a success that needs no arrays.
  std::size_t first = 77;
  EXPECT_EQ(orlax_reduce_elements_batch(ORLAX_METHOD_CLASSIC, 1950, 2000, 0, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, &first),
            ORLAX_OK);
  // Zero is also the count, which is how a batch without a fault reports itself.
  EXPECT_EQ(first, 0u);
}

TEST(LibOrlaxEpoch, VersionAndTexts) {
  EXPECT_STREQ(orlax_epoch_version(), ORLAX_TEST_PROJECT_VERSION);
  // The header's two numbers joined by a dot must equal the project's version, so a version of
  // three parts would fail here.
  EXPECT_EQ(std::to_string(ORLAX_EPOCH_VERSION_MAJOR) + "." + std::to_string(ORLAX_EPOCH_VERSION_MINOR),
            ORLAX_TEST_PROJECT_VERSION);
  const std::pair<int, const char*> texts[] = {
      {ORLAX_OK, "no fault"},
      {200, "floating-point division by zero"},
      {205, "floating-point overflow"},
      {207, "invalid floating-point operation"},
      {ORLAX_ERROR_UNKNOWN_METHOD, "unknown method"},
      {ORLAX_ERROR_METHOD_NOT_AVAILABLE, "method not available in this build"},
      {ORLAX_ERROR_NULL_ARGUMENT, "null pointer argument"},
      {ORLAX_ERROR_YEAR_OUT_OF_RANGE, "year outside the range of the method"},
      {106, "unknown code"},
  };
  for (const auto& [code, text] : texts) {
    EXPECT_STREQ(orlax_code_text(code), text) << code;
  }
  // The operand of noexcept is never evaluated, so this calls nothing and the null pointers are
  // harmless.
  static_assert(noexcept(orlax_reduce_elements(0, 0, 0, nullptr, nullptr, nullptr, nullptr)));
}

// Threads calling at once get what one thread gets.
TEST(LibOrlaxEpoch, ThreadsAtOnce) {
  constexpr std::size_t kCount = 2000;
  const Arrays in = RandomOrbits(kCount, {100, 1999}, 11);
  std::vector<double> want[3] = {std::vector<double>(kCount), std::vector<double>(kCount), std::vector<double>(kCount)};
  std::vector<orlax_fault> want_faults(kCount);
  // The reference comes from one thread before the others start. Here the index of the first fault
  // is NULL, so that argument is optional too.
  orlax_reduce_elements_batch(ORLAX_METHOD_CLASSIC, 1950, 2000, kCount, in.inclination.data(), in.node.data(),
                              in.perihelion.data(), want[0].data(), want[1].data(), want[2].data(), want_faults.data(),
                              nullptr);
  // Each thread has its own outputs, and the threads share only the inputs, which they just read.
  std::vector<double> got[4][3];
  std::vector<orlax_fault> got_faults[4];
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The buffers get their size before the thread starts, as it takes their data pointers. It
    // captures t by value because the loop goes on changing it.
    for (auto& v : got[t]) v.assign(kCount, 0);
    got_faults[t].assign(kCount, orlax_fault{});
    threads.emplace_back([&, t] {
      // The rounds overwrite the same arrays, so only the last one is compared; the repeats make
      // overlapping calls more likely.
      for (int round = 0; round < 5; ++round) {
        orlax_reduce_elements_batch(ORLAX_METHOD_CLASSIC, 1950, 2000, kCount, in.inclination.data(), in.node.data(),
                                    in.perihelion.data(), got[t][0].data(), got[t][1].data(), got[t][2].data(),
                                    got_faults[t].data(), nullptr);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) {
    for (std::size_t k = 0; k < kCount; ++k) {
      EXPECT_EQ(got_faults[t][k].code, want_faults[k].code);
      EXPECT_EQ(got_faults[t][k].place.line, want_faults[k].place.line);
      if (want_faults[k].code == 0) {
        for (int e = 0; e < 3; ++e) {
          // Stops at the first mismatch instead of reporting up to 24,000 of them (4 threads, 2000
          // orbits, 3 angles).
          ASSERT_TRUE(SameBits(got[t][e][k], want[e][k])) << t << " " << k;
        }
      }
    }
  }
}

// iau2006 and long-term through the C interface: the precession library's
// results bit for bit, one orbit and in a batch (in place too), an angle
// that is not finite an invalid operation with no place, the others reduced.
TEST(LibOrlaxEpoch, RotatedMethodsAsThePrecessionLibraryGivesThem) {
  const struct {
    int method;
    orlax::precession::Method library;
    double from_year, to_year;
  } cases[] = {
      {ORLAX_METHOD_IAU2006, orlax::precession::Method::kIau2006, 1950, 2000},
      {ORLAX_METHOD_IAU2006, orlax::precession::Method::kIau2006, 2000, 1900.5},
      {ORLAX_METHOD_LONG_TERM, orlax::precession::Method::kLongTerm, 2000, -150000},
  };
  // Orbit 1 has the infinite angle, and orbits 2 and 3 lie within 1e-7 degrees of 0 and 180. The
  // last orbit's node of 725 is two turns and 5 degrees.
  const double in_i[4] = {10, kInf, 0.0000001, 179.9999999};
  const double in_node[4] = {100, 100, 50, 725};
  const double in_peri[4] = {200, 200, 10, -30};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    double out[3][4];
    orlax_fault faults[4];
    std::size_t first = 99;
    // Has to be an ASSERT: out and faults are uninitialized, and a refused call would leave them
    // so for the checks below.
    ASSERT_EQ(orlax_reduce_elements_batch(c.method, c.from_year, c.to_year, 4, in_i, in_node, in_peri, out[0], out[1],
                                          out[2], faults, &first),
              ORLAX_FAULT_INVALID);
    EXPECT_EQ(first, 1u);
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      orlax::precession::Elements want{in_i[k], in_node[k], in_peri[k]};
      // Reduce works in place, so want goes in as the given orbit and comes out as the expected
      // one.
      const auto fault = orlax::precession::Reduce(c.library, c.from_year, c.to_year, want);
      if (fault != orlax::precession::Fault::kNone) {
        EXPECT_EQ(faults[k].code, ORLAX_FAULT_INVALID);
        EXPECT_TRUE(faults[k].place.unit == 0 && faults[k].place.line == 0);
        EXPECT_TRUE(std::isnan(out[0][k]) && std::isnan(out[1][k]) && std::isnan(out[2][k]));
        continue;
      }
      EXPECT_EQ(faults[k].code, ORLAX_OK);
      EXPECT_TRUE(SameBits(out[0][k], want.inclination) && SameBits(out[1][k], want.node) &&
                  SameBits(out[2][k], want.perihelion));
      double one[3] = {in_i[k], in_node[k], in_peri[k]};
      EXPECT_EQ(orlax_reduce_elements(c.method, c.from_year, c.to_year, &one[0], &one[1], &one[2], nullptr), ORLAX_OK);
      EXPECT_TRUE(SameBits(one[0], want.inclination) && SameBits(one[1], want.node) &&
                  SameBits(one[2], want.perihelion));
    }
    double in_place[3][4];
    std::memcpy(in_place[0], in_i, sizeof in_i);
    std::memcpy(in_place[1], in_node, sizeof in_node);
    std::memcpy(in_place[2], in_peri, sizeof in_peri);
    orlax_reduce_elements_batch(c.method, c.from_year, c.to_year, 4, in_place[0], in_place[1], in_place[2],
                                in_place[0], in_place[1], in_place[2], faults, nullptr);
    for (int e = 0; e < 3; ++e) {
      // Covers orbit 1 as well, whose NaNs must have the same bits in both runs; == would fail on
      // them.
      for (int k = 0; k < 4; ++k) EXPECT_TRUE(SameBits(in_place[e][k], out[e][k])) << e << " " << k;
    }
  }
}

}  // namespace

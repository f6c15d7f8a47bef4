/*
 * Pins down the byte layout of a length-prefixed string of fixed capacity, and how text that is
 * too long is cut without an error. The editing functions are driven by tables of rows that count
 * positions from 1. They treat a position below 1 differently: copying and inserting act as if it
 * were 1, while deleting does nothing. Strings are built afresh inside the tests, so rows and
 * tests can run in any order.
 */
#include "common/short_string.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace orlax {
namespace {

TEST(ShortStringTest, StoredFormIsLengthByteAndCharacters) {
  // The configuration record stores a ShortString<32> as it is: 33 bytes.
  static_assert(sizeof(ShortString<32>) == 33);
  static_assert(sizeof(ShortString<255>) == 256);
  ShortString<32> s("c:\\orlax\\obj");
  const auto* bytes = reinterpret_cast<const unsigned char*>(&s);
  // The escaped backslashes count once each, so the text is 12 characters long.
  EXPECT_EQ(bytes[0], 12);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bytes + 1), 12), "c:\\orlax\\obj");
}

TEST(ShortStringTest, AssignmentKeepsTheFirstCharacters) {
  ShortString<8> mask("ABCDEFGHIJ");
  EXPECT_EQ(mask, "ABCDEFGH");
  ShortString<255> wide("0123456789");
  // Assigning from a wider string cuts to the target's capacity: 10 characters become the first 8.
  mask = wide;
  EXPECT_EQ(mask, "01234567");
  mask = "";
  EXPECT_TRUE(mask.empty());
}

TEST(ShortStringTest, ConcatenationIsCutTo255) {
  const std::string a(200, 'a');
  const std::string b(100, 'b');
  const ShortString<255> joined = Concat(a, b);
  EXPECT_EQ(joined.size(), 255);
  // All 200 characters of a fit, which leaves 255 - 200 = 55 places for b.
  EXPECT_EQ(joined.view(), a + std::string(55, 'b'));
  EXPECT_EQ(Concat("ab", "", "cd").view(), "abcd");
}

struct CopyCase {
  const char* name;
  int pos;
  int count;
  const char* expected;
};

TEST(ShortStringTest, CopyPositionRules) {
  const CopyCase cases[] = {
      {"from the start", 1, 3, "abc"},         {"middle", 2, 3, "bcd"},
      {"position 0 starts at 1", 0, 2, "ab"},  {"negative position starts at 1", -5, 2, "ab"},
      {"last character", 6, 1, "f"},           {"count past the end stops at the end", 4, 100, "def"},
      {"one past the end is empty", 7, 2, ""}, {"far past the end is empty", 300, 2, ""},
      {"count 0 is empty", 2, 0, ""},          {"negative count is empty", 2, -1, ""},
  };
  for (const CopyCase& c : cases) {
    // Names the failing row in the test output, since the rows share one expectation.
    SCOPED_TRACE(c.name);
    // Raising a low start to 1 does not shorten the count: position -5 with count 2 still gives
    // "ab".
    EXPECT_EQ(Copy("abcdef", c.pos, c.count).view(), c.expected);
  }
}

struct InsertCase {
  const char* name;
  const char* target;
  const char* source;
  int pos;
  const char* expected;
};

TEST(ShortStringTest, InsertPositionRules) {
  const InsertCase cases[] = {
      {"front", "cdef", "ab", 1, "abcdef"},
      {"middle", "adef", "bc", 2, "abcdef"},
      {"before the last", "abcdf", "e", 5, "abcdef"},
      {"one past the end appends", "abcd", "ef", 5, "abcdef"},
      {"far past the end appends", "abcd", "ef", 99, "abcdef"},
      {"position 0 inserts at the front", "cdef", "ab", 0, "abcdef"},
      {"into empty", "", "abc", 3, "abc"},
      {"result cut to capacity", "abcdefgh", "XY", 3, "abXYcdef"},
      {"appending to a full string changes nothing", "abcdefgh", "XY", 9, "abcdefgh"},
  };
  for (const InsertCase& c : cases) {
    SCOPED_TRACE(c.name);
    ShortString<8> s(c.target);
    // The cut comes after the insertion, so the target's tail is lost: "XY" at 3 in "abcdefgh"
    // makes "abXYcdefgh", kept as "abXYcdef".
    Insert(c.source, s, c.pos);
    EXPECT_EQ(s.view(), c.expected);
  }
}

struct DeleteCase {
  const char* name;
  int pos;
  int count;
  const char* expected;
};

TEST(ShortStringTest, DeletePositionRules) {
  const DeleteCase cases[] = {
      {"front", 1, 2, "cdef"},
      {"middle", 3, 2, "abef"},
      {"last", 6, 1, "abcde"},
      {"count past the end stops at the end", 4, 50, "abc"},
      {"position 0 changes nothing", 0, 2, "abcdef"},
      {"negative position changes nothing", -1, 2, "abcdef"},
      {"one past the end changes nothing", 7, 1, "abcdef"},
      {"count 0 changes nothing", 2, 0, "abcdef"},
  };
  for (const DeleteCase& c : cases) {
    SCOPED_TRACE(c.name);
    ShortString<25> s("abcdef");
    // Unlike Copy, position 0 is not moved to 1 here, so "abcdef" stays whole.
    Delete(s, c.pos, c.count);
    EXPECT_EQ(s.view(), c.expected);
  }
}

TEST(ShortStringTest, UpCaseTouchesOnlyAsciiLetters) {
  EXPECT_EQ(UpCase('a'), 'A');
  EXPECT_EQ(UpCase('z'), 'Z');
  EXPECT_EQ(UpCase('A'), 'A');
  EXPECT_EQ(UpCase('1'), '1');
  EXPECT_EQ(UpCase('\x84'), '\x84');  // a DOS code-page letter stays as it is
}

}  // namespace
}  // namespace orlax

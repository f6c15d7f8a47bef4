/*
 * Checks how a failed I/O operation's code is kept until IoResult fetches it, and what
 * ORLAX_IO_CHECK does with it. With checking on, a pending code ends the program, so that case
 * runs in a forked child whose output and exit code are compared. The pending code and the
 * checking switch outlast a test, so the fixture resets both around each one.
 */
#include "common/checked_io.h"

#include <gtest/gtest.h>

#include "common/run_error.h"
#include "common/units.h"
#include "tests/common/child_process.h"

namespace orlax {
namespace {

// The report prints this as its first hex number, so it must agree with the "0ABC" expected below.
constexpr std::uint16_t kSourceUnit = 0x0ABC;

class CheckedIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Called for its side effect: fetching drops a code left pending.
    IoResult();
    SetIoChecking(true);
  }
  void TearDown() override {
    IoResult();
    SetIoChecking(true);
  }
};

TEST_F(CheckedIoTest, FirstFailureStaysPendingUntilFetched) {
  EXPECT_FALSE(IoPending());
  SetIoFailure(2);
  SetIoFailure(5);  // a second failure keeps the first code
  EXPECT_TRUE(IoPending());
  EXPECT_EQ(IoResult(), 2);
  EXPECT_FALSE(IoPending());  // fetching cleared it
  EXPECT_EQ(IoResult(), 0);
}

TEST_F(CheckedIoTest, CheckWithNothingPendingContinues) {
  ORLAX_IO_CHECK();
  SUCCEED();
}

TEST_F(CheckedIoTest, CheckOffLeavesTheCodeForTheProgram) {
  // The installer's directory test runs like this and fetches the code itself.
  SetIoChecking(false);
  SetIoFailure(3);
  ORLAX_IO_CHECK();
  EXPECT_TRUE(IoPending());
  SetIoChecking(true);
  EXPECT_EQ(IoResult(), 3);
}

TEST_F(CheckedIoTest, CheckWithACodePendingEndsTheProgram) {
  // The 3 is the distance down to ORLAX_IO_CHECK, whose line the report gives in hex; adding or
  // removing a line between them breaks the test.
  const int line = __LINE__ + 3;
  const testing::ChildResult result = testing::RunInChild([] {
    SetIoFailure(152);
    ORLAX_IO_CHECK();
  });
  char expected[64];
  std::snprintf(expected, sizeof expected, "Runtime error 152 at 0ABC:%04X.\r\n", line);
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.exit_code, 152);
}

}  // namespace
}  // namespace orlax

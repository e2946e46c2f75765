/*
 * Tests the error handler against a temporary installation. These tests cover the call trace, the
 * two outcomes that let a job go on, and the errors and escaped exceptions that end the process.
 * The ending cases run as death tests, and their logs are read back from disk afterwards.
 */
#include "tool/error_handler.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "tool/run_settings.h"
#include "tool/tool_test_env.h"

namespace tool {
namespace {

using tool::testing::Installation;
using tool::testing::readFile;

TEST(ErrorReportTest, CallTraceStartsWhereTheErrorArose) {
  // The default source_location is taken at this call, so entry 0 names TestBody and the entry
  // pushed below has a later line.
  RuntimeError e = runtimeError(1, "x");
  const std::source_location where = std::source_location::current();
  e.trace.push_back(common::traceEntryAt(where.function_name(), where.line()));
  ASSERT_EQ(e.trace.size(), 2u);
  EXPECT_EQ(e.trace[0].name, "TestBody");
  EXPECT_GT(e.trace[1].line, e.trace[0].line);
}

class Handler : public ::testing::Test {
 protected:
  void SetUp() override {
    // The data folder decides where both logs are written, and CTYP becomes the " 017 " prefix
    // checked in trace-log lines. The flag is process state, so it is reset before each test.
    mutableRunSettings().CPATH = inst.data();
    mutableRunSettings().CTYP = "017";
    setNetworkError(false);
  }
  Installation inst;
};

TEST_F(Handler, DivisionByZeroYieldsZeroAndGoesOnAfterTheReport) {
  EXPECT_EQ(divide(6, 3), 2);
  // The report reaches both logs, yet the call returns 0 and leaves the network flag unset.
  EXPECT_EQ(divide(1, 0), 0);
  const std::string result = readFile(inst.resultLog());
  const std::string trace = readFile(inst.traceLog());
  EXPECT_NE(result.find(" Runtime error\r\n\r\nGencode: 5\r\nDesc: Zero divisor: /\r\n"), std::string::npos);
  EXPECT_NE(trace.find(" 017 Runtime error\r\n\r\nGencode: 5\r\n"), std::string::npos);
  EXPECT_NE(trace.find("TestBody("), std::string::npos);
  EXPECT_FALSE(networkError());
}

TEST_F(Handler, OpenAndAppendLockFailuresWithADefaultSetTheFlag) {
  struct Case {
    int genCode;
    bool canDefault;
  };
  // Codes 21 and 40 with a default are answered true. The flag is reset in each round so each case
  // must set it on its own.
  for (const Case c : {Case{21, true}, Case{40, true}}) {
    setNetworkError(false);
    EXPECT_TRUE(MYERROR(runtimeError(c.genCode, "Open error", "X.DBF", {}, 0, c.canDefault)));
    EXPECT_TRUE(networkError());
  }
}

TEST_F(Handler, AnyOtherErrorEndsTheProcessAfterItsReport) {
  struct Case {
    int genCode;
    bool canDefault;
  };
  // Open errors without a default, and errors of other codes.
  for (const Case c : {Case{21, false}, Case{33, true}, Case{0, false}}) {
    // Each case starts with no logs, so a match can only come from that case's report. EXPECT_EXIT
    // runs the call in a child process, and its files stay on disk for the reads below.
    std::filesystem::remove(inst.resultLog());
    std::filesystem::remove(inst.traceLog());
    EXPECT_EXIT(MYERROR(runtimeError(c.genCode, "Data type error", {}, "+", 1082, c.canDefault)),
                ::testing::ExitedWithCode(1), "");
    const std::string expected =
        "Runtime error\r\n\r\nGencode: " + std::to_string(c.genCode) + "\r\nDesc: Data type error: +\r\n";
    EXPECT_NE(readFile(inst.resultLog()).find(expected), std::string::npos) << c.genCode;
    EXPECT_NE(readFile(inst.traceLog()).find(" 017 " + expected), std::string::npos) << c.genCode;
  }
}

TEST_F(Handler, AnExceptionThatEscapesAJobEndsTheProcessWithItsReport) {
  EXPECT_EXIT(
      {
        try {
          throw std::runtime_error("Bound error");
        } catch (...) {
          // endOnError does not return; the exception's message appears as the report's Desc line.
          endOnError(std::current_exception());
        }
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_NE(readFile(inst.resultLog()).find("Desc: Bound error\r\n"), std::string::npos);
  EXPECT_NE(readFile(inst.traceLog()).find(" 017 Runtime error"), std::string::npos);
}

}  // namespace
}  // namespace tool

/*
 * Tests the runtime error core: the exact CR LF layout of the report, caller names taken from
 * std::source_location, the outcome for each pair of code and canDefault, and the conversion of
 * engine errors and other exceptions.
 */
#include "common/runtime_error.h"

#include <source_location>

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "platform/dbf/error.h"

namespace common {
namespace {

TEST(RuntimeErrorReport, LinesOfTheReport) {
  const std::vector<TraceEntry> trace = {{"READJOB", 120}, {"SCAN", 45}};
  const std::string traceLines = "READJOB(120)\r\nSCAN(45)\r\n";
  struct Case {
    RuntimeError error;
    const char* descLine;
  };
  // Each case fixes the Desc line. The other lines follow from the case's genCode and subCode.
  const Case cases[] = {
      // The file name wins over the operation; without either the description stands alone.
      {{21, "Open error", "buch2026.dbf", "DBUSEAREA", 1001, true}, "Desc: Open error: buch2026.dbf"},
      {{5, "Division by zero", "", "/", 1340, false}, "Desc: Division by zero: /"},
      {{1, "", "", "", 0, false}, "Desc: ERROR"},
      {{5, "", "", "/", 1340, false}, "Desc: ERROR: /"},
  };
  // Each case is taken by copy, so it can get the shared trace without changing the const table.
  for (Case c : cases) {
    c.error.trace = trace;
    EXPECT_EQ(errorReport(c.error), "Runtime error\r\n\r\nGencode: " + std::to_string(c.error.genCode) + "\r\n" +
                                        c.descLine + "\r\nSub-system: " + std::to_string(c.error.subCode) +
                                        "\r\n\r\nCall trace:\r\n\r\n" + traceLines);
  }
  // An error without trace entries ends right after the Call trace heading and its blank line.
  // Fields not given keep their defaults.
  EXPECT_EQ(errorReport({21, "Open error", "KS1000.DBF", "USE", 1001}),
            "Runtime error\r\n\r\nGencode: 21\r\nDesc: Open error: KS1000.DBF\r\nSub-system: 1001\r\n\r\n"
            "Call trace:\r\n\r\n");
}

TEST(RuntimeErrorReport, CallerNamesAreBareFunctionNames) {
  const std::source_location where = std::source_location::current();
  // Inside a gtest test the body is the member function TestBody of a generated class, so the
  // qualified signature must come down to that name.
  const TraceEntry here = traceEntryAt(where.function_name(), where.line());
  EXPECT_EQ(here.name, "TestBody");
  EXPECT_GT(here.line, 0u);
}

TEST(RuntimeErrorOutcome, ZeroFalseOrEnd) {
  struct Case {
    int genCode;
    bool canDefault;
    ErrorOutcome outcome;
  };
  // Only a zero divide, or an open or append-lock error with canDefault, avoids kEnd. The codes 33
  // and 0 fall to kEnd as any other code.
  const Case cases[] = {
      {kGenZeroDivide, false, ErrorOutcome::kZero},
      {kGenZeroDivide, true, ErrorOutcome::kZero},
      {kGenOpen, true, ErrorOutcome::kFalse},
      {kGenAppendLock, true, ErrorOutcome::kFalse},
      {kGenOpen, false, ErrorOutcome::kEnd},
      {kGenAppendLock, false, ErrorOutcome::kEnd},
      {33, true, ErrorOutcome::kEnd},
      {0, false, ErrorOutcome::kEnd},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcomeOf({c.genCode, "x", "", "", 0, c.canDefault}), c.outcome) << c.genCode << " " << c.canDefault;
  }
}

TEST(RuntimeErrorBridge, EngineErrorsAndOtherExceptions) {
  // fromDbfError keeps the engine's code, text, file and sub-code together with the canDefault it
  // is given, so this append-lock error may default.
  const platform::dbf::DbfError engine(platform::dbf::kEgAppendLock, "Append lock failed", "buch2026.dbf", 1024);
  const RuntimeError fromEngine = fromDbfError(engine, true);
  EXPECT_EQ(fromEngine.genCode, kGenAppendLock);
  EXPECT_EQ(fromEngine.description, "Append lock failed");
  EXPECT_EQ(fromEngine.fileName, "buch2026.dbf");
  EXPECT_EQ(fromEngine.subCode, 1024);
  EXPECT_TRUE(fromEngine.canDefault);
  EXPECT_EQ(outcomeOf(fromEngine), ErrorOutcome::kFalse);

  struct Case {
    std::exception_ptr error;
    int genCode;
    std::string description;
  };
  // The engine error also arrives through exception_ptr, where it loses canDefault. A thrown int
  // is no std::exception and reaches the catch-all branch.
  const Case cases[] = {
      {std::make_exception_ptr(engine), kGenAppendLock, "Append lock failed"},
      {std::make_exception_ptr(std::bad_alloc()), kGenMemory, "not enough memory"},
      {std::make_exception_ptr(std::runtime_error("Bound error")), kGenArgument, "Bound error"},
      {std::make_exception_ptr(42), kGenArgument, "ERROR"},
  };
  for (const Case& c : cases) {
    const RuntimeError e = fromException(c.error);
    EXPECT_EQ(e.genCode, c.genCode) << c.description;
    EXPECT_EQ(e.description, c.description);
    // An error that left its operation has no default to answer with.
    EXPECT_FALSE(e.canDefault);
    EXPECT_EQ(outcomeOf(e), ErrorOutcome::kEnd);
  }
}

}  // namespace
}  // namespace common

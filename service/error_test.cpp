/*
 * Checks how the service answers run-time errors. Inside an ERRORSYS scope, MYERROR either returns
 * a default answer and goes on, or it ends the service by throwing ServiceAbort. runGuarded
 * catches whatever leaves a thread body. Each test builds a ServiceState on a fixed test clock in
 * a fresh folder, then reads back the trace log korvan.deb, the result log and standard error, so
 * stamps and call-trace order can be compared exactly.
 */
#include "service/error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/dbf/error.h"
#include "service/log.h"
#include "tests/support/files.h"
#include "tests/support/test_folder.h"

namespace service {
namespace {

using tests::support::readFile;
using tests::support::TestFolder;

class ErrorTest : public ::testing::Test {
 protected:
  // The clock starts at 10.03.26 12:00:00, so every trace line carries that stamp until a test
  // advances it. The scan folder is where a print thread's current job file is looked for.
  ErrorTest() : clock({2026, 3, 10, 12, 0, 0}), state(folder.path(), "korvan", "korvan", clock) {
    ::setenv("KORVAN_LOCKDIR", folder.file("locks").c_str(), 1);
    state.scanFolder = folder.file("tmp");
  }
  // Read fresh at each call, so it holds every report written so far.
  std::string trace() const { return readFile(folder.file("korvan.deb")); }

  TestFolder folder;
  platform::clock::TestClock clock;
  ServiceState state;
};

// One error, the answer MYERROR must give for it, and whether it must raise the network-error
// flag.
struct AnswerCase {
  const char* name;
  int genCode;
  bool canDefault;
  ErrorAnswer answer;
  bool networkError;
};

TEST_F(ErrorTest, ErrorsWithADefaultResultGoOn) {
  // Division by zero answers kZero even without canDefault. The open and append-lock failures
  // default to kFalse and raise the network-error flag. None of them clears the run flag.
  const std::vector<AnswerCase> cases = {
      {"division by zero", kGenZeroDivide, false, ErrorAnswer::kZero, false},
      {"open failure", kGenOpen, true, ErrorAnswer::kFalse, true},
      {"append lock failure", kGenAppendLock, true, ErrorAnswer::kFalse, true},
  };
  ERRORSYS(state, ThreadRole::kScanner);
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset per case, so a flag raised by an earlier case cannot pass a later one.
    state.networkError = false;
    EXPECT_EQ(MYERROR({c.genCode, "failed", "", "", 0, c.canDefault}), c.answer);
    EXPECT_EQ(state.networkError.load(), c.networkError);
    EXPECT_TRUE(state.runFlag.load());
  }
  // This is the division report, since the open and append-lock codes trace as 21 and 40 in the
  // next test.
  EXPECT_NE(trace().find("000 Runtime error\r\n\r\nGencode: 5\r\n"), std::string::npos);
}

// Steps one character past each hit, so overlapping hits count too.
int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// An open that fails at every pass (an unwritable journal) gives its report once, then a count: when
// another error comes, once an hour while it lasts, and at the end of the run.
TEST_F(ErrorTest, RepeatedErrorIsTracedOnceWithACount) {
  ERRORSYS(state, ThreadRole::kScanner);
  const auto failOpen = [] {
    CallFrame frame("SAVEJOB");
    return MYERROR({kGenOpen, "Open error", "buch2026.dbf", "", 1001, true});
  };
  // The first of these five failures, one second apart, writes the full report at 12:00:00; the
  // other four are only counted.
  for (int pass = 0; pass < 5; ++pass) {
    EXPECT_EQ(failOpen(), ErrorAnswer::kFalse);
    clock.advance(std::chrono::seconds(1));
  }
  EXPECT_EQ(countOf(trace(), "Runtime error"), 1) << trace();
  // A different error at 12:00:05 first writes the pending count of the open failure, then its own
  // full report.
  MYERROR({kGenAppendLock, "Append lock error", "buch2026.dbf", "", 1002, true});
  const std::string openLine = "Gencode: 21 Desc: Open error: buch2026.dbf Sub-system: 1001";
  EXPECT_NE(trace().find("000 Runtime error repeated 4 times: " + openLine +
                         "\r\n10.03.26 12:00:05 000 Runtime error\r\n"
                         "\r\nGencode: 40\r\n"),
            std::string::npos)
      << trace();

  // The pass at 12:00:05 reports in full because another error came between. The passes at
  // 12:30:05 and 13:00:05 are counted, and at 13:00:05 an hour has passed, so the count of 2 is
  // written.
  for (int pass = 0; pass < 3; ++pass) {
    failOpen();  // its report again, then counted
    clock.advance(std::chrono::minutes(30));
  }
  const std::string log = trace();
  // Full reports at 12:00:00 and 12:00:05; count lines put the code and Desc on one line, so they
  // do not match here.
  EXPECT_EQ(countOf(log, "Gencode: 21\r\n"), 2) << log;
  EXPECT_TRUE(log.ends_with("13:00:05 000 Runtime error repeated 2 times: " + openLine + "\r\n")) << log;
  failOpen();
  // The count of 1 from 13:30:05 is written once; the second call finds nothing pending.
  traceRepeatedErrors(state);
  traceRepeatedErrors(state);
  EXPECT_TRUE(trace().ends_with("13:30:05 000 Runtime error repeated 1 time: " + openLine + "\r\n")) << trace();
  EXPECT_EQ(countOf(trace(), "repeated"), 3);
  EXPECT_TRUE(endReason(state).empty());
}

TEST_F(ErrorTest, OtherErrorsClearTheRunFlagAndLeaveTheOperation) {
  state.liveCoreThreads = 1;
  ERRORSYS(state, ThreadRole::kTimer);
  bool after = false;
  auto failing = [&] {
    CallFrame outer("TIMER");
    CallFrame inner("IPNRINFO");
    // An open failure that allows no default is an error like any other.
    MYERROR({kGenOpen, "Open error", "os1000.dbf", "", 1001, false});
    after = true;
  };
  ::testing::internal::CaptureStderr();
  // MYERROR throws, so the line after it never runs, and the reason goes once to standard error
  // and unchanged into endReason.
  EXPECT_THROW(failing(), ServiceAbort);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "korvan: Runtime error, the service ends: Gencode: 21 Desc: Open error: os1000.dbf Sub-system: 1001\n");
  EXPECT_EQ(endReason(state),
            "korvan: Runtime error, the service ends: Gencode: 21 Desc: Open error: os1000.dbf Sub-system: 1001");
  EXPECT_FALSE(after);
  EXPECT_FALSE(state.runFlag.load());
  EXPECT_FALSE(state.networkError.load());
  const std::string log = trace();
  // The report opens the log and lists the call frames innermost first: IPNRINFO, then TIMER.
  EXPECT_EQ(log.rfind("10.03.26 12:00:00 000 Runtime error\r\n\r\nGencode: 21\r\nDesc: Open error: os1000.dbf\r\n"
                      "Sub-system: 1001\r\n\r\nCall trace:\r\n\r\nIPNRINFO(",
                      0),
            0u)
      << log;
  EXPECT_NE(log.find(")\r\nTIMER("), std::string::npos);
  // The entry's own line end closes the report: no empty line after it.
  EXPECT_TRUE(log.ends_with(")\r\n") && !log.ends_with("\r\n\r\n")) << log;
}

TEST_F(ErrorTest, ExceptionLeavingAThreadBodyIsReportedWhereItArose) {
  state.liveCoreThreads = 1;
  // The frames are already unwound when runGuarded catches, yet the trace lists them as they stood
  // at the throw: SAVEJOB before SCAN.
  runGuarded(state, ThreadRole::kScanner, [] {
    CallFrame scan("SCAN");
    [] {
      CallFrame save("SAVEJOB");
      throw platform::dbf::DbfError(platform::dbf::kEgCreate, "Create error", "buch2026.dbf", 1004);
    }();
  });
  EXPECT_FALSE(state.runFlag.load());
  const std::string log = trace();
  EXPECT_NE(log.find("Gencode: 20\r\nDesc: Create error: buch2026.dbf\r\nSub-system: 1004\r\n"), std::string::npos)
      << log;
  const auto save = log.find("\r\nSAVEJOB(");
  const auto scan = log.find("\r\nSCAN(");
  ASSERT_NE(save, std::string::npos) << log;
  ASSERT_NE(scan, std::string::npos) << log;
  EXPECT_LT(save, scan);

  // Raised again, to show a plain std::runtime_error also clears it and reports as Gencode 1 with
  // its what() text.
  state.runFlag = true;
  runGuarded(state, ThreadRole::kScanner, [] { throw std::runtime_error("broken"); });
  EXPECT_FALSE(state.runFlag.load());
  EXPECT_NE(trace().find("Gencode: 1\r\nDesc: broken\r\n"), std::string::npos);
}

TEST_F(ErrorTest, PrintThreadErrorKeepsThePrintFileAsBad) {
  state.liveCoreThreads = 1;
  const std::string job = folder.write("tmp/00100012", "@@ NMR GDI1\r\n");
  state.currentPrintFile = "00100012";
  // The current print file in the scan folder gets the .bad suffix and is named in both the trace
  // and korvan.log.
  runGuarded(state, ThreadRole::kPrint, [] { throw std::runtime_error("printer gone"); });
  EXPECT_FALSE(std::filesystem::exists(job));
  EXPECT_EQ(readFile(job + ".bad"), "@@ NMR GDI1\r\n");  // not printed: kept, never deleted
  EXPECT_NE(trace().find("000 DRUCK ERROR FILE 00100012\r\n"), std::string::npos) << trace();
  EXPECT_EQ(readFile(folder.file("korvan.log")), "10.03.26 12:00:00 ERROR DRUCK 00100012.bad\r\n");
}

TEST_F(ErrorTest, ErrorDuringStartUpEndsTheProcess) {
  // The child is forked in place, so that it writes the trace log of this fixture.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(runGuarded(state, ThreadRole::kMain,
                         [] {
                           CallFrame main("MAIN");
                           CallFrame read("INIREAD");
                           throw std::runtime_error("bad setting");
                         }),
              ::testing::ExitedWithCode(1),
              "start failed: a run-time error stopped the start-up; its report is in .*\\.deb \\(ERROR START\\)\\.");
  const std::string log = trace();
  EXPECT_NE(log.find("Desc: bad setting\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\r\nINIREAD("), std::string::npos);
  EXPECT_TRUE(log.ends_with(")\r\n10.03.26 12:00:00 000 ERROR START\r\n")) << log;
}

}  // namespace
}  // namespace service

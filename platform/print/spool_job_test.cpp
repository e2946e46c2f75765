/*
 * Checks the spooler job requests against a private test spooler and against two endpoints that
 * never serve: a loopback port that accepts but stays silent, and a socket path with no listener.
 * Each fixture test first needs SetUp to have found the spooler ready and added the queues "Buero"
 * and "Lager". It then sends held or printing jobs through lp and finds their ids by title with
 * queueJobs. Every request runs inside onSpooler, in a fresh thread with CUPS_SERVER set, on a
 * SpoolerConnection opened in that thread.
 */
#include "platform/print/spool_job.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "tests/support/spooler.h"
#include "tests/support/wait.h"

namespace platform::print {
namespace {

using namespace std::chrono_literals;
using tests::support::TestSpooler;

// The spooler library keeps its server per thread: each step runs in a fresh thread.
void onSpooler(const std::string& server, const std::function<void()>& step) {
  // The lambda captures server and step by reference; they stay valid because join() waits for the
  // thread before this function returns.
  std::thread([&] {
    ::setenv("CUPS_SERVER", server.c_str(), 1);
    step();
  }).join();
}

// A loopback port that takes connections (the kernel completes them) and never answers.
class SilentServer {
 public:
  // The address is zeroed, so the port is 0 and the kernel picks a free one; getsockname then
  // reads it back. The listen backlog of 16 lets the kernel complete handshakes without accept()
  // ever being called, so a client connects but gets no reply.
  SilentServer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      // On any failure port_ stays 0, which the test rejects before using the server.
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  // Closing the listening socket drops any connections still waiting in the backlog.
  ~SilentServer() {
    if (fd_ >= 0) ::close(fd_);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

class SpoolJobTest : public ::testing::Test {
 protected:
  // An ASSERT here ends the test at once, so no test body runs without a ready spooler and both
  // queues.
  void SetUp() override {
    ASSERT_TRUE(spooler_.ready());
    ASSERT_TRUE(spooler_.addQueue("Buero"));
    ASSERT_TRUE(spooler_.addQueue("Lager"));
    // A one-page PostScript document that every submitted job prints.
    document_ = folder_.write("page.ps",
                              "%!PS\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (Test) show\n"
                              "showpage\n");
  }
  // Sends the document as a job with that title, held or to print; its id (0 when not found).
  int submit(const std::string& queue, const std::string& title, bool held) {
    std::vector<std::string> args = {"-d", queue, "-t", title};
    // A held job stays unfinished, so it stays listed, keeps the kHeld state and can still be
    // cancelled.
    if (held) args.insert(args.end(), {"-H", "hold"});
    args.push_back(document_);
    // admin() retries a failing command up to 50 times, 100 ms apart, before it gives up.
    if (spooler_.admin("/usr/bin/lp", args) != 0) return 0;
    int id = 0;
    // The id is found by title, so each title must be unique within its queue; if queueJobs gets
    // no answer, value_or yields an empty list and the id stays 0.
    onSpooler(spooler_.server(), [&] {
      SpoolerConnection spooler(10s);
      for (const SpoolJobEntry& job : queueJobs(spooler, queue).value_or(std::vector<SpoolJobEntry>{})) {
        if (job.title == title) {
          id = job.id;
          break;
        }
      }
    });
    return id;
  }

  TestSpooler spooler_;
  tests::support::TestFolder folder_;
  std::string document_;
};

// Three held jobs are sent, two to "Buero" and one to "Lager"; only the two "Buero" jobs may be
// listed, with the later one first. The second title holds escaped bytes that must come back
// unchanged.
TEST_F(SpoolJobTest, ListsTheJobsOfAQueueNewestFirst) {
  const int first = submit("Buero", "Rechnung 1", true);
  const int second = submit("Buero", "Lieferschein \xc3\xbc", true);
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  ASSERT_NE(submit("Lager", "Etikett", true), 0);
  onSpooler(spooler_.server(), [&] {
    SpoolerConnection spooler(10s);
    const auto jobs = queueJobs(spooler, "Buero");
    ASSERT_TRUE(jobs.has_value());
    ASSERT_EQ(jobs->size(), 2u);
    EXPECT_EQ((*jobs)[0].id, second);
    EXPECT_EQ((*jobs)[0].title, "Lieferschein \xc3\xbc");
    EXPECT_EQ((*jobs)[1].id, first);
    EXPECT_EQ((*jobs)[1].title, "Rechnung 1");
    // One connection serves several requests.
    const auto none = queueJobs(spooler, "Leer");
    // An unknown queue may give either nothing or an empty list; only a non-empty list fails.
    EXPECT_FALSE(none.has_value() && !none->empty());
  });
}

TEST_F(SpoolJobTest, ReadsTheStateOfAJobUntilItEnds) {
  const int held = submit("Buero", "gehalten", true);
  const int printed = submit("Lager", "gedruckt", false);
  ASSERT_NE(held, 0);
  ASSERT_NE(printed, 0);
  onSpooler(spooler_.server(), [&] {
    SpoolerConnection spooler(10s);
    // The job on "Lager" prints into its output file; waitUntil polls until the state counts as
    // ended.
    EXPECT_TRUE(tests::support::waitUntil([&] { return jobEnded(jobState(spooler, printed)); }));
    EXPECT_EQ(jobState(spooler, printed), SpoolJobState::kCompleted);
    EXPECT_EQ(jobState(spooler, held), SpoolJobState::kHeld);
    EXPECT_FALSE(jobEnded(jobState(spooler, held)));
    // An id 1000 beyond the printed one was never issued by this spooler, so it is reported as
    // gone.
    EXPECT_EQ(jobState(spooler, printed + 1000), SpoolJobState::kGone);
  });
}

TEST_F(SpoolJobTest, CancelsAHeldJob) {
  const int id = submit("Buero", "storniert", true);
  ASSERT_NE(id, 0);
  onSpooler(spooler_.server(), [&] {
    SpoolerConnection spooler(10s);
    EXPECT_EQ(cancelJob(spooler, "Buero", id), CancelResult::kCancelled);
    EXPECT_EQ(jobState(spooler, id), SpoolJobState::kCanceled);
    // A job that has ended, or one the spooler never held, cannot be cancelled.
    EXPECT_EQ(cancelJob(spooler, "Buero", id), CancelResult::kRefused);
    // Both an ended job and an id the spooler never issued are answered with kRefused, not
    // kNoAnswer.
    EXPECT_EQ(cancelJob(spooler, "Buero", id + 1000), CancelResult::kRefused);
  });
}

// A 300 ms time-out keeps this short: each of the three requests must come back with its no-answer
// result instead of hanging.
TEST(SpoolJob, EveryRequestEndsWhenTheSpoolerDoesNotAnswer) {
  const SilentServer silent;
  ASSERT_NE(silent.port(), 0);
  onSpooler("127.0.0.1:" + std::to_string(silent.port()), [] {
    SpoolerConnection spooler(300ms);
    ASSERT_TRUE(spooler.connected());  // the kernel takes the connection; nothing ever answers on it
    EXPECT_EQ(jobState(spooler, 1), SpoolJobState::kNoAnswer);
    EXPECT_EQ(queueJobs(spooler, "Buero"), std::nullopt);
    EXPECT_EQ(cancelJob(spooler, "Buero", 1), CancelResult::kNoAnswer);
  });
}

// The folder is fresh, so nothing listens at this socket path and the connect fails at once.
TEST(SpoolJob, NoConnectionWhereNoSpoolerListens) {
  const tests::support::TestFolder folder;
  onSpooler(folder.file("cups.sock"), [] {
    SpoolerConnection spooler(300ms);
    EXPECT_FALSE(spooler.connected());
    EXPECT_EQ(jobState(spooler, 1), SpoolJobState::kNoAnswer);
    EXPECT_EQ(queueJobs(spooler, "Buero"), std::nullopt);
    EXPECT_EQ(cancelJob(spooler, "Buero", 1), CancelResult::kNoAnswer);
  });
}

// Moving a connection hands over the library handle; the source then reports itself as not
// connected.
TEST_F(SpoolJobTest, AConnectionMovesWithItsHandle) {
  const int id = submit("Buero", "bewegt", true);
  ASSERT_NE(id, 0);
  onSpooler(spooler_.server(), [&] {
    SpoolerConnection first(10s);
    ASSERT_TRUE(first.connected());
    SpoolerConnection second(std::move(first));
    EXPECT_FALSE(first.connected());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_EQ(jobState(second, id), SpoolJobState::kHeld);
    // first holds a null handle here, so the move assignment has nothing to close before it takes
    // second's handle.
    first = std::move(second);
    EXPECT_FALSE(second.connected());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(jobState(first, id), SpoolJobState::kHeld);
  });
}

}  // namespace
}  // namespace platform::print

#include "platform/file/fault.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/file/sys.h"

namespace platform::file {

struct FaultInjection::State {
  Call call;
  int nth;
  int error;
  bool sticky;
  Action action;
  std::atomic<int> seen{0};
  std::atomic<bool> fired{false};
};

namespace {

constexpr std::array<std::string_view, static_cast<size_t>(Call::kCount)> kNames = {
    "open", "read", "write", "pread", "pwrite", "fsync", "ftruncate", "rename", "unlink", "fstat", "fcntl"};

// The seam's state: counters and the one active injection. Tests set it through FaultInjection;
// programs started by tests through the environment, read once.
std::array<std::atomic<uint64_t>, static_cast<size_t>(Call::kCount)> g_counts{};
std::atomic<FaultInjection::State*> g_active{nullptr};

FaultInjection::State* fromEnvironment() {
  const char* text = std::getenv("KORVAN_FILE_FAULT");
  if (text == nullptr || *text == '\0') return nullptr;
  std::string setting(text);
  std::string parts[4];
  size_t n = 0;
  for (size_t start = 0; n < 4; ++n) {
    size_t colon = setting.find(':', start);
    parts[n] = setting.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (colon == std::string::npos) {
      ++n;
      break;
    }
    start = colon + 1;
  }
  auto call = callNamed(parts[0]);
  if (!call || n < 2) return nullptr;
  auto* state = new FaultInjection::State{*call, std::atoi(parts[1].c_str()), EIO, false, FaultInjection::Action::kFail};
  if (n > 2 && parts[2] == "kill") state->action = FaultInjection::Action::kKill;
  else if (n > 2 && !parts[2].empty()) state->error = std::atoi(parts[2].c_str());
  state->sticky = n > 3 && parts[3] == "sticky";
  return state;  // lives as long as the process
}

void installFromEnvironment() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (auto* state = fromEnvironment()) g_active.store(state);
  });
}

}  // namespace

std::optional<Call> callNamed(std::string_view name) {
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<Call>(i);
  }
  return std::nullopt;
}

uint64_t callCount(Call call) { return g_counts[static_cast<size_t>(call)].load(std::memory_order_relaxed); }

uint64_t totalCallCount() {
  uint64_t sum = 0;
  for (const auto& c : g_counts) sum += c.load(std::memory_order_relaxed);
  return sum;
}

namespace sys {

// Counts the call and tells whether the active injection makes it fail (errno set).
bool injectedFailure(Call call) {
  g_counts[static_cast<size_t>(call)].fetch_add(1, std::memory_order_relaxed);
  installFromEnvironment();
  FaultInjection::State* state = g_active.load(std::memory_order_acquire);
  if (state == nullptr || state->call != call) return false;
  const int n = state->seen.fetch_add(1) + 1;
  if (n != state->nth && !(state->sticky && n > state->nth)) return false;
  if (state->action == FaultInjection::Action::kKill) ::kill(::getpid(), SIGKILL);
  state->fired.store(true);
  errno = state->error;
  return true;
}

}  // namespace sys

FaultInjection::FaultInjection(Call call, int nth, int error, bool sticky)
    : state_(new State{call, nth, error, sticky, Action::kFail}) {
  installFromEnvironment();
  previous_ = g_active.exchange(state_);
}

FaultInjection::FaultInjection(Call call, int nth, Action action)
    : state_(new State{call, nth, EIO, false, action}) {
  installFromEnvironment();
  previous_ = g_active.exchange(state_);
}

FaultInjection::~FaultInjection() {
  g_active.store(previous_);
  delete state_;
}

int FaultInjection::seen() const { return state_->seen.load(); }
bool FaultInjection::fired() const { return state_->fired.load(); }

}  // namespace platform::file

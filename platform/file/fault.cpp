#include "platform/file/fault.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file/sys.h"

namespace platform::file {

struct FaultInjection::State {
  explicit State(Fault f) : fault(std::move(f)) {}

  bool onPath(const char* path) const {
    return path != nullptr && std::strstr(path, fault.pathPart.c_str()) != nullptr;
  }
  bool onDescriptor(int fd) {
    std::lock_guard guard(mutex);
    return std::find(descriptors.begin(), descriptors.end(), fd) != descriptors.end();
  }

  const Fault fault;
  State* next = nullptr;  // the injection that was active before, still in force
  std::atomic<int> seen{0};
  std::atomic<bool> fired{false};
  std::mutex mutex;
  std::vector<int> descriptors;  // opened on a matching path while the injection lives
};

namespace {

constexpr std::array<std::string_view, static_cast<size_t>(Call::kCount)> kNames = {
    "open", "read", "write", "pread", "pwrite", "fsync", "ftruncate", "rename", "unlink", "fstat", "fcntl"};

// The seam's state: counters and the one active injection. Tests set it through FaultInjection;
// programs started by tests through the environment, read once.
std::array<std::atomic<uint64_t>, static_cast<size_t>(Call::kCount)> g_counts{};
std::atomic<FaultInjection::State*> g_active{nullptr};

// "<call>:<nth>[:<errno>|kill][:sticky|:<times>][@<path part>]"; null when it is no such text.
FaultInjection::State* parseFault(std::string setting) {
  FaultInjection::Fault fault;
  if (const size_t at = setting.find('@'); at != std::string::npos) {
    fault.pathPart = setting.substr(at + 1);
    setting.resize(at);
  }
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t colon = setting.find(':', start);
    parts.push_back(setting.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  const auto call = callNamed(parts[0]);
  if (!call || parts.size() < 2) return nullptr;
  fault.call = *call;
  fault.nth = std::atoi(parts[1].c_str());
  if (parts.size() > 2 && parts[2] == "kill") {
    fault.action = FaultInjection::Action::kKill;
  } else if (parts.size() > 2 && !parts[2].empty()) {
    fault.error = std::atoi(parts[2].c_str());
  }
  if (parts.size() > 3) fault.times = parts[3] == "sticky" ? FaultInjection::kEvery : std::atoi(parts[3].c_str());
  return new FaultInjection::State(std::move(fault));
}

// Several faults are separated by ';'. They live as long as the process.
FaultInjection::State* fromEnvironment() {
  const char* text = std::getenv("KORVAN_FILE_FAULT");
  if (text == nullptr || *text == '\0') return nullptr;
  const std::string all(text);
  FaultInjection::State* chain = nullptr;
  for (size_t start = 0; start <= all.size();) {
    size_t end = all.find(';', start);
    if (end == std::string::npos) end = all.size();
    if (FaultInjection::State* state = parseFault(all.substr(start, end - start))) {
      state->next = chain;
      chain = state;
    }
    start = end + 1;
  }
  return chain;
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

std::string_view callName(Call call) { return kNames[static_cast<size_t>(call)]; }

uint64_t callCount(Call call) { return g_counts[static_cast<size_t>(call)].load(std::memory_order_relaxed); }

uint64_t totalCallCount() {
  uint64_t sum = 0;
  for (const auto& c : g_counts) sum += c.load(std::memory_order_relaxed);
  return sum;
}

namespace sys {

// Counts the call and tells whether the active injection makes it fail (errno set). The paths and
// the descriptor are those the call works on (null, -1 when it has none).
namespace {

bool fails(FaultInjection::State& state, Call call, const char* path, const char* otherPath, int fd) {
  if (state.fault.call != call) return false;
  if (!state.fault.pathPart.empty() &&
      !(state.onPath(path) || state.onPath(otherPath) || (fd >= 0 && state.onDescriptor(fd)))) {
    return false;
  }
  const int n = state.seen.fetch_add(1) + 1;
  if (n < state.fault.nth || n - state.fault.nth >= state.fault.times) return false;
  if (state.fault.action == FaultInjection::Action::kKill) ::kill(::getpid(), SIGKILL);
  state.fired.store(true);
  errno = state.fault.error;
  return true;
}

}  // namespace

// Counts the call and tells whether an active injection makes it fail (errno set). The paths and the
// descriptor are those the call works on (null, -1 when it has none).
bool injectedFailure(Call call, const char* path, const char* otherPath, int fd) {
  g_counts[static_cast<size_t>(call)].fetch_add(1, std::memory_order_relaxed);
  installFromEnvironment();
  for (auto* state = g_active.load(std::memory_order_acquire); state != nullptr; state = state->next) {
    if (fails(*state, call, path, otherPath, fd)) return true;
  }
  return false;
}

void noteOpened(const char* path, int fd) {
  if (fd < 0) return;
  for (auto* state = g_active.load(std::memory_order_acquire); state != nullptr; state = state->next) {
    if (state->fault.pathPart.empty() || !state->onPath(path)) continue;
    std::lock_guard guard(state->mutex);
    state->descriptors.push_back(fd);
  }
}

void noteClosed(int fd) {
  for (auto* state = g_active.load(std::memory_order_acquire); state != nullptr; state = state->next) {
    if (state->fault.pathPart.empty()) continue;
    std::lock_guard guard(state->mutex);
    std::erase(state->descriptors, fd);
  }
}

}  // namespace sys

FaultInjection::FaultInjection(Fault fault) : state_(new State(std::move(fault))) {
  installFromEnvironment();
  previous_ = g_active.load();
  state_->next = previous_;
  g_active.store(state_);
}

FaultInjection::FaultInjection(Call call, int nth, int error, bool sticky)
    : FaultInjection(Fault{call, nth, error, sticky ? kEvery : 1, Action::kFail, {}}) {}

FaultInjection::FaultInjection(Call call, int nth, Action action)
    : FaultInjection(Fault{call, nth, EIO, 1, action, {}}) {}

FaultInjection::~FaultInjection() {
  g_active.store(previous_);
  delete state_;
}

int FaultInjection::seen() const { return state_->seen.load(); }
bool FaultInjection::fired() const { return state_->fired.load(); }

}  // namespace platform::file

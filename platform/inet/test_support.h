// Helpers for the tests of the internet clients: private folders, real servers started as child
// processes on free loopback ports, and running outside checkers. Only tests include this.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/path/test_folder.h"

extern char** environ;

namespace platform::inet::testing {

inline std::filesystem::path sourceDir() {
  const char* dir = std::getenv("KORVAN_SOURCE_DIR");
  if (!dir) throw std::runtime_error("KORVAN_SOURCE_DIR is not set");
  return dir;
}

inline std::filesystem::path peerScript(const std::string& name) { return sourceDir() / "tests" / "peers" / name; }

class TempDir {
 public:
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  platform::path::TestFolder folder_;
  std::filesystem::path path_{folder_.path()};
};

inline std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeText(const std::filesystem::path& file, const std::string& data) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

struct CommandResult {
  int exitCode = -1;
  std::string output;
};

// Runs a program with an argument vector; its standard output is returned, standard error goes to
// <dir>/stderr.log.
inline CommandResult runCommand(const std::vector<std::string>& argv, const std::filesystem::path& dir) {
  const auto out = dir / ("out." + std::to_string(::getpid()) + ".txt");
  const auto err = dir / "stderr.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  CommandResult result;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  result.output = readText(out);
  std::error_code ec;
  std::filesystem::remove(out, ec);
  return result;
}

// A server started as a child process; it writes its port into <dir>/port once it listens. The
// destructor ends it by its process id.
class PeerProcess {
 public:
  PeerProcess(std::vector<std::string> argv, std::filesystem::path dir) : dir_(std::move(dir)) {
    std::filesystem::create_directories(dir_);
    const auto log = dir_ / "peer.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; pid_ > 0 && i < 400 && !std::filesystem::exists(dir_ / "port"); ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (std::filesystem::exists(dir_ / "port")) port_ = std::stoi(readText(dir_ / "port"));
  }
  ~PeerProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // 0 when the server did not come up; the tests fail then, they never skip.
  int port() const { return port_; }
  std::string log() const { return readText(dir_ / "peer.log"); }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A certificate for 127.0.0.1 and localhost made for one test: <dir>/cert.pem and <dir>/key.pem.
inline bool makeCertificate(const std::filesystem::path& dir) {
  const auto r = runCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                             (dir / "key.pem").string(), "-out", (dir / "cert.pem").string(), "-days", "2", "-subj",
                             "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"},
                            dir);
  return r.exitCode == 0 && std::filesystem::exists(dir / "cert.pem");
}

// Trusts exactly the given certificate for the TLS connections made while it lives.
class TrustOnly {
 public:
  explicit TrustOnly(const std::filesystem::path& cert) {
    if (const char* old = std::getenv("SSL_CERT_FILE")) old_ = old;
    ::setenv("SSL_CERT_FILE", cert.c_str(), 1);
    ::setenv("SSL_CERT_DIR", "/nonexistent", 1);
  }
  ~TrustOnly() {
    if (old_.empty()) ::unsetenv("SSL_CERT_FILE");
    else ::setenv("SSL_CERT_FILE", old_.c_str(), 1);
    ::unsetenv("SSL_CERT_DIR");
  }
  TrustOnly(const TrustOnly&) = delete;
  TrustOnly& operator=(const TrustOnly&) = delete;

 private:
  std::string old_;
};

}  // namespace platform::inet::testing

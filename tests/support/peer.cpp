/*
 * Starts test servers as child processes and ends them. PeerProcess spawns an argument vector,
 * waits for the port file or the child's exit, and stops the child by signal. ScriptPeer hands
 * start and stop to a bash script, and startPythonPeer builds the interpreter command for
 * PeerProcess.
 */
#include "tests/support/peer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/project.h"
#include "tests/support/wait.h"

extern char** environ;

namespace tests::support {

PeerProcess::PeerProcess(std::vector<std::string> argv, std::filesystem::path folder) : dir_(std::move(folder)) {
  std::filesystem::create_directories(dir_);
  const std::string log = (dir_ / "peer.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Standard error joins the appended peer.log through descriptor 1, so log() shows both streams
  // in the order they were written.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // posix_spawn does not search PATH, so argv[0] must be a path such as /usr/bin/python3.
  if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  const auto portFile = dir_ / "port";
  waitUntil(
      [&] {
        if (pid_ <= 0 || std::filesystem::exists(portFile)) return true;
        // Reaping the exited child ends the wait at once and sets pid_ to -1, so the destructor
        // signals no reused process id.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;  // it ended before it listened
        return pid_ <= 0;
      },
      std::chrono::seconds(10));
  if (std::filesystem::exists(portFile)) port_ = std::atoi(readFile(portFile).c_str());
}

PeerProcess::~PeerProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // The child gets two seconds after SIGTERM; one still running after that is killed and reaped
  // with a blocking wait.
  if (waitUntil([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, std::chrono::seconds(2))) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::string PeerProcess::log() const { return readFile(dir_ / "peer.log"); }

ScriptPeer::ScriptPeer(std::string script, std::filesystem::path folder)
    : script_(peerScript(script)), dir_(std::move(folder)) {
  const CommandResult r = runCommand({"bash", script_, "start", dir_.string()});
  // The port is read only when the start script succeeded; its standard error is kept either way
  // for errors().
  if (r.exitCode == 0) port_ = std::atoi(readFile(dir_ / "port").c_str());
  errors_ = r.errors;
}

ScriptPeer::~ScriptPeer() { runCommand({"bash", script_, "stop", dir_.string()}); }

PeerProcess startPythonPeer(const std::string& script, const std::filesystem::path& folder,
                            std::vector<std::string> arguments) {
  std::vector<std::string> argv = {"/usr/bin/python3", peerScript(script), "--dir", folder.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return PeerProcess(argv, folder);
}

}  // namespace tests::support

#include "platform/inet/trace.h"

#include "base/ascii.h"
#include "platform/file/file.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace platform::inet {

ProtocolTrace::~ProtocolTrace() { close(); }

void ProtocolTrace::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

bool ProtocolTrace::create(const std::filesystem::path& folder, std::string_view base) {
  close();
  for (int n = 0; n < 100000; ++n) {
    std::string name(base);
    if (n) name += std::to_string(n);
    name += ".log";
    std::filesystem::path candidate = folder.empty() ? std::filesystem::path(name) : folder / name;
    // O_EXCL: two clients never share one file, an existing trace is never overwritten. Only the
    // owner may read it: a mail trace holds whole messages.
    const int fd = platform::file::openFile(candidate.string(), O_WRONLY | O_CREAT | O_EXCL, 0600).release();
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    file_ = ::fdopen(fd, "w");
    if (!file_) {
      ::close(fd);
      return false;
    }
    path_ = candidate;
    return true;
  }
  return false;
}

void ProtocolTrace::entry(std::string_view operation, std::string_view arguments, std::string_view result) {
  if (!file_) return;
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H:%M:%S", &tm);
  std::string text = std::string(stamp) + "  " + std::string(operation) + "(" + std::string(arguments) +
                     ")\r\n>> " + std::string(result) + " <<\r\n\r\n";
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fflush(file_);
}

std::string maskSecrets(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t end = data.find('\n', pos);
    end = end == std::string_view::npos ? data.size() : end + 1;
    std::string_view line = data.substr(pos, end - pos);
    std::string_view lineEnd;
    std::string_view body = line;
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
    lineEnd = line.substr(body.size());
    static constexpr std::string_view kMasked[] = {"authorization:", "proxy-authorization:", "cookie:",
                                                   "set-cookie:",    "pass ",                "auth plain ",
                                                   "auth login "};
    bool done = false;
    for (auto prefix : kMasked) {
      if (base::startsWithNoCase(body, prefix)) {
        out.append(body.substr(0, prefix.size()));
        out.append(prefix.back() == ':' ? " ***" : "***");
        out.append(lineEnd);
        done = true;
        break;
      }
    }
    if (!done) out.append(line);
    pos = end;
  }
  return out;
}

}  // namespace platform::inet

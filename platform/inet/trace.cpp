#include "platform/inet/trace.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>

#include "base/ascii.h"
#include "platform/clock/clock.h"

namespace platform::inet {

ProtocolTrace::~ProtocolTrace() { close(); }

void ProtocolTrace::close() { fd_ = file::Fd(); }

bool ProtocolTrace::create(const std::filesystem::path& folder, std::string_view base) {
  close();
  for (int n = 0; n < 100000; ++n) {
    std::string name(base);
    if (n) name += std::to_string(n);
    name += ".log";
    std::filesystem::path candidate = folder.empty() ? std::filesystem::path(name) : folder / name;
    // O_EXCL: two clients never share one file, an existing trace is never overwritten. Only the
    // owner may read it: a mail trace holds whole messages.
    fd_ = file::openFile(candidate.string(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!fd_.valid()) {
      if (errno == EEXIST) continue;
      return false;
    }
    path_ = candidate;
    return true;
  }
  return false;
}

void ProtocolTrace::entry(std::string_view operation, std::string_view arguments, std::string_view result) {
  if (!fd_.valid()) return;
  const clock::DateTime now = clock::processClock().now();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d:%02d:%02d", now.year % 10000, now.month % 100, now.day % 100,
                now.hour % 100, now.minute % 100, now.second % 100);
  const std::string text = std::string(stamp) + "  " + std::string(operation) + "(" + std::string(arguments) +
                           ")\r\n>> " + std::string(result) + " <<\r\n\r\n";
  // A trace that cannot be written does not fail the client's operation.
  (void)file::writeAll(fd_.get(), text);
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
    static constexpr std::string_view kMasked[] = {
        "authorization:", "proxy-authorization:", "cookie:", "set-cookie:", "pass ", "auth plain ", "auth login "};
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

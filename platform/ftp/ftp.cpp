#include "platform/ftp/ftp.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/file/file.h"
#include "platform/file/sys.h"
#include "platform/inet/trace.h"
#include "platform/path/path.h"

namespace platform::ftp {

namespace {

// A listing of names is text; more than this is no folder of ours.
constexpr std::uint64_t kMaxListing = std::uint64_t{16} << 20;
// The slowest upload rate a request's deadline allows for.
constexpr std::uint64_t kSlowestUpload = 16 * 1024;

// Bytes below space and DEL count; compared as unsigned char, bytes of 0x80 and above, as in UTF-8
// names, pass.
bool hasControl(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// A name the server is asked about: it goes into commands, so no line breaks or other controls.
bool usableServerName(std::string_view name) { return !name.empty() && !hasControl(name); }

// "host", "host:port", "[v6]" or "[v6]:port". False for anything that would change the URL we build.
bool splitHost(std::string_view text, int defaultPort, std::string& host, int& port) {
  port = defaultPort;
  std::string_view rest;
  // Examples: "files:2121" gives host files and port 2121, "[::1]:990" gives ::1 and 990, and a
  // bare "::1" is taken whole as host with the default port.
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    host = std::string(text.substr(1, close - 1));
    rest = text.substr(close + 1);
  } else {
    const size_t colon = text.find(':');
    // More than one colon without brackets is a bare IPv6 address.
    if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
      host = std::string(text.substr(0, colon));
      rest = text.substr(colon);
    } else {
      host = std::string(text);
    }
  }
  if (!rest.empty()) {
    // One to five digits after the colon, so value cannot overflow; 0 and anything above 65535
    // fail the last check.
    if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) return false;
    int value = 0;
    for (char c : rest.substr(1)) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    port = value;
  }
  // Each of these characters would end the host part of the URL or begin user info, a path, a
  // query or a fragment.
  if (host.empty() || hasControl(host) || host.find_first_of("/?#@ \\[]") != std::string::npos) return false;
  return port > 0 && port < 65536;
}

// A path on the server: components below the login folder, or below the root when absolute.
struct ServerPath {
  bool absolute = false;
  std::vector<std::string> parts;

  // This folder with a relative or absolute path added.
  ServerPath plus(std::string_view path) const {
    // An absolute path drops the current folder and empty components are skipped: from parts {in},
    // "a//b/" gives {in, a, b} and "/pl/x" gives absolute {pl, x}.
    ServerPath out = path.starts_with('/') ? ServerPath{true, {}} : *this;
    size_t start = 0;
    // The <= lets the component after the last slash be taken; an empty path adds nothing.
    while (start <= path.size()) {
      size_t end = path.find('/', start);
      if (end == std::string_view::npos) end = path.size();
      if (end > start) out.parts.emplace_back(path.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }
};

// curl_easy_escape percent-encodes every byte outside the unreserved set, '/' included, so one
// component cannot become two; a failed escape yields an empty string.
std::string escape(CURL* curl, std::string_view text) {
  char* e = curl_easy_escape(curl, text.data(), static_cast<int>(text.size()));
  std::string out = e ? e : "";
  curl_free(e);
  return out;
}

// The traced text of one piece of protocol: one line each, line ends dropped, the password masked.
std::string traceText(std::string_view data) {
  std::string masked = platform::inet::maskSecrets(data);
  while (!masked.empty() && (masked.back() == '\n' || masked.back() == '\r')) masked.pop_back();
  return masked;
}

}  // namespace

// Any "..", not only a whole name of "..", is refused, so "a..b" fails too.
bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name.find("..") == std::string_view::npos &&
         name.find_first_of("/\\") == std::string_view::npos && !hasControl(name);
}

// State behind Client: the handle, the split host and port, the current server folder and the
// trace. curlError is the buffer libcurl writes its detailed message into.
struct Client::Impl {
  Settings settings;
  std::string host;
  int port = 21;
  bool hostOk = false;
  CURL* curl = nullptr;
  bool connected = false;
  ServerPath folder;
  platform::inet::ProtocolTrace trace;
  char curlError[CURL_ERROR_SIZE] = {};

  // What one request does besides reaching its URL.
  struct Request {
    bool noBody = false;
    bool dirListOnly = false;
    bool fileTime = false;
    bool upload = false;
    // -1 tells libcurl the upload size is unknown.
    curl_off_t uploadSize = -1;
    curl_slist* postQuote = nullptr;
    std::string* body = nullptr;                        // receives the data, or
    platform::file::ReplacementFile* target = nullptr;  // receives the data, or
    int source = -1;                                    // sends the data
    std::uint64_t limit = 0;                            // the most the data may be
    // received counts the bytes kept so far; tooLarge tells perform that receive stopped the
    // transfer for the limit, not the network.
    std::uint64_t received = 0;
    bool tooLarge = false;
  };

  std::string url(const ServerPath& path, bool folderUrl) const {
    std::string u =
        "ftp://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/";
    for (size_t i = 0; i < path.parts.size(); ++i) {
      if (i > 0) u += '/';
      u += escape(curl, (i == 0 && path.absolute ? "/" : "") + path.parts[i]);
    }
    if (path.absolute && path.parts.empty()) u += "%2F";
    if (folderUrl && (!path.parts.empty() || path.absolute)) u += '/';
    return u;
  }

  static size_t receive(char* data, size_t size, size_t count, void* user) {
    auto* request = static_cast<Request*>(user);
    const size_t n = size * count;
    // libcurl's own limit holds only for a size the server announces: a stream without end is
    // stopped here (0 fails the transfer).
    if ((request->body || request->target) && n > request->limit - std::min(request->limit, request->received)) {
      request->tooLarge = true;
      return 0;
    }
    request->received += n;
    if (request->body) {
      request->body->append(data, n);
      return n;
    }
    if (request->target) return request->target->write(std::string_view(data, n)) ? n : 0;  // 0 fails it
    return n;  // a request that keeps no data
  }

  // libcurl's made-up header lines of FTP requests are not wanted.
  static size_t ignoreHeader(char*, size_t size, size_t count, void*) { return size * count; }

  // A read of 0 ends the upload at end of file; EINTR is retried, and any other read error aborts
  // the transfer.
  static size_t send(char* buffer, size_t size, size_t count, void* user) {
    auto* request = static_cast<Request*>(user);
    for (;;) {
      const ssize_t n = platform::file::sys::read(request->source, buffer, size * count);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return CURL_READFUNC_ABORT;
    }
  }

  // For FTP, libcurl reports the commands it sends and the replies it gets as header data, so
  // those two types carry the protocol.
  static int debug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* self = static_cast<Impl*>(user);
    const std::string_view text(data, size);
    switch (type) {
      case CURLINFO_HEADER_OUT: self->trace.entry("FtpSend", "", traceText(text)); break;
      case CURLINFO_HEADER_IN: self->trace.entry("FtpReceive", "", traceText(text)); break;
      case CURLINFO_TEXT: self->trace.entry("FtpInfo", "", traceText(text)); break;
      default: break;  // file contents are not traced
    }
    return 0;
  }

  // Sets the options that hold for every request; perform sets the rest per request. Fails before
  // any network use when the constructor found the host setting unusable.
  bool open(std::string& error) {
    if (!hostOk) {
      error = "host setting is not a host name";
      return false;
    }
    curl = curl_easy_init();
    if (!curl) {
      error = "no libcurl handle";
      return false;
    }
    // Whole seconds rounded up for the options that take seconds: 20000 ms gives 20, 1500 ms gives
    // 2.
    const long seconds = static_cast<long>((settings.timeout.count() + 999) / 1000);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    // Keeps libcurl from using signals for its time-outs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);
    curl_easy_setopt(curl, CURLOPT_USERNAME, settings.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, settings.password.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
    // A transfer that stands still for the time-out ends; a slow one that moves goes on.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, seconds);
    curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 0L);  // passive mode as PASV
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Impl::ignoreHeader);
    // libcurl sends one CWD for each folder part of the URL.
    curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_MULTICWD));
    // Tracing is switched on only when the trace file could be created; otherwise requests run
    // untraced.
    if (settings.trace && trace.create(settings.traceFolder, "ftp")) {
      curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &Impl::debug);
      curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this);
      curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    }
    return true;
  }

  // Every option a request uses is set each time, because the handle keeps options between
  // requests: a previous upload or NOBODY would otherwise carry into the next one.
  bool perform(const std::string& address, Request& request, std::string& error) {
    curlError[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_NOBODY, request.noBody ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, request.dirListOnly ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_FILETIME, request.fileTime ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, request.upload ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, request.uploadSize);
    curl_easy_setopt(curl, CURLOPT_POSTQUOTE, request.postQuote);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Impl::receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &request);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &Impl::send);
    curl_easy_setopt(curl, CURLOPT_READDATA, &request);
    // libcurl refuses a transfer whose announced size exceeds this; requests with limit 0 set it
    // to 0, which libcurl takes as no limit.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.limit));
    // The whole request, not only each wait, has an end.
    auto deadline = settings.deadline;
    if (request.upload && request.uploadSize > 0) {
      // Example: a 1 MiB upload adds 1048576 / 16384 = 64 seconds.
      deadline += std::chrono::seconds(static_cast<std::uint64_t>(request.uploadSize) / kSlowestUpload);
    }
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(deadline.count()));
    const CURLcode code = curl_easy_perform(curl);
    // The command list belongs to the caller, which frees it after this returns, so the handle
    // must stop pointing at it.
    curl_easy_setopt(curl, CURLOPT_POSTQUOTE, nullptr);
    if (code == CURLE_OK) return true;
    // tooLarge covers a stream that receive stopped; CURLE_FILESIZE_EXCEEDED covers a size the
    // server announced.
    if (request.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
      error = "refused: more than " + std::to_string(request.limit) + " bytes";
      return false;
    }
    error = curl_easy_strerror(code);
    if (curlError[0]) error += std::string(": ") + curlError;
    return false;
  }
};

// An unusable host is only remembered here; connect then fails with its message.
Client::Client(Settings settings) : impl_(std::make_unique<Impl>()) {
  impl_->settings = std::move(settings);
  impl_->hostOk = splitHost(impl_->settings.host, impl_->settings.port, impl_->host, impl_->port);
}

Client::~Client() { close(); }

bool Client::connected() const { return impl_->connected; }

bool Client::connect() {
  // Drops any earlier handle, connection and folder, so each connect starts in the login folder.
  close();
  error_.clear();
  if (!impl_->open(error_)) return false;
  Impl::Request request;
  request.noBody = true;
  // A body-less request on the login folder's URL makes libcurl connect and log in without
  // transferring data.
  impl_->connected = impl_->perform(impl_->url({}, true), request, error_);
  if (!impl_->connected) close();
  return impl_->connected;
}

bool Client::changeFolder(std::string_view folder) {
  if (!impl_->connected) return false;
  if (hasControl(folder)) {
    error_ = "folder name with control characters";
    return false;
  }
  // impl_->folder changes only after the server accepted the folder URL, so a refusal leaves the
  // current folder as it was.
  const ServerPath target = impl_->folder.plus(folder);
  Impl::Request request;
  request.noBody = true;
  if (!impl_->perform(impl_->url(target, true), request, error_)) return false;
  impl_->folder = target;
  return true;
}

// Splits on LF, strips one trailing CR, and skips empty lines and names the mask does not match.
// Example: "a.txt\r\nb.log\n" with mask "*.txt" gives {a.txt}.
std::vector<std::string> listingNames(std::string_view listing, std::string_view mask) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    if (end == std::string_view::npos) end = listing.size();
    std::string name(listing.substr(start, end - start));
    start = end + 1;
    if (!name.empty() && name.back() == '\r') name.pop_back();
    if (name.empty() || !platform::path::matchesMask(name, mask)) continue;
    names.push_back(std::move(name));
  }
  return names;
}

std::optional<std::vector<Entry>> Client::list(std::string_view mask) {
  if (!impl_->connected) return std::nullopt;
  const size_t slash = mask.rfind('/');
  const std::string_view folderPart = slash == std::string_view::npos ? std::string_view() : mask.substr(0, slash + 1);
  const std::string_view pattern = slash == std::string_view::npos ? mask : mask.substr(slash + 1);
  if (hasControl(mask)) {
    error_ = "mask with control characters";
    return std::nullopt;
  }
  const ServerPath folder = impl_->folder.plus(folderPart);
  std::string listing;
  Impl::Request request;
  request.dirListOnly = true;
  request.body = &listing;
  request.limit = kMaxListing;
  if (!impl_->perform(impl_->url(folder, true), request, error_)) return std::nullopt;

  std::vector<Entry> entries;
  for (std::string& name : listingNames(listing, pattern)) {
    Entry entry;
    entry.name = name;
    // A name with a folder in it is not a file of this folder; its date is not asked for.
    if (usableServerName(name) && name.find('/') == std::string::npos) {
      // Each date is one more MDTM request; one that fails leaves the entry's default time.
      if (auto time = fileTime(std::string(folderPart) + name)) entry.time = *time;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Errors go to a local string, so a missing date leaves lastError alone; a time libcurl reports as
// -1 (unknown) yields nothing.
std::optional<platform::clock::DateTime> Client::fileTime(std::string_view serverName) {
  if (!impl_->connected || !usableServerName(serverName)) return std::nullopt;
  Impl::Request request;
  request.noBody = true;
  request.fileTime = true;
  std::string error;
  if (!impl_->perform(impl_->url(impl_->folder.plus(serverName), false), request, error)) return std::nullopt;
  curl_off_t seconds = -1;
  if (curl_easy_getinfo(impl_->curl, CURLINFO_FILETIME_T, &seconds) != CURLE_OK || seconds < 0) return std::nullopt;
  return platform::clock::localTimeOf(static_cast<std::time_t>(seconds));
}

bool Client::download(std::string_view serverName, const std::filesystem::path& folder, std::string_view localName) {
  if (!impl_->connected) return false;
  const std::string_view name = localName.empty() ? serverName : localName;
  if (!isPlainName(name)) {
    error_ = "refused: " + std::string(name) + " is not a plain file name";
    return false;
  }
  if (!usableServerName(serverName)) {
    error_ = "refused: server name with control characters";
    return false;
  }
  // Data goes into a ReplacementFile, which is committed only after the whole transfer succeeded.
  platform::file::ReplacementFile target((folder / std::string(name)).string());
  Impl::Request request;
  request.target = &target;
  request.limit = impl_->settings.maxDownload;
  if (!impl_->perform(impl_->url(impl_->folder.plus(serverName), false), request, error_)) return false;
  if (!target.commit()) {
    error_ = "cannot store " + (folder / std::string(name)).string();
    return false;
  }
  return true;
}

bool Client::upload(const std::filesystem::path& localFile, std::string_view serverName) {
  if (!impl_->connected) return false;
  if (!usableServerName(serverName)) {
    error_ = "refused: server name with control characters";
    return false;
  }
  // The file must be regular so its size is known: that size is announced to the server and
  // lengthens the request's deadline.
  platform::file::Fd source = platform::file::openFile(localFile.string(), O_RDONLY, 0);
  struct stat st;
  if (!source.valid() || platform::file::sys::fstat(source.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error_ = "cannot read " + localFile.string();
    return false;
  }
  Impl::Request request;
  request.upload = true;
  request.uploadSize = st.st_size;
  request.source = source.get();
  return impl_->perform(impl_->url(impl_->folder.plus(serverName), false), request, error_);
}

bool Client::remove(std::string_view serverName) {
  if (!impl_->connected) return false;
  if (!usableServerName(serverName)) {
    error_ = "refused: server name with control characters";
    return false;
  }
  // The folder part becomes the URL libcurl changes into, and DELE for the rest is sent there
  // after the transfer as a post-quote command: "in/a.dat" sends DELE a.dat in folder in/.
  const size_t slash = serverName.rfind('/');
  const std::string_view folderPart =
      slash == std::string_view::npos ? std::string_view() : serverName.substr(0, slash + 1);
  const std::string file(slash == std::string_view::npos ? serverName : serverName.substr(slash + 1));
  // A name ending in '/' leaves no file part.
  if (file.empty()) {
    error_ = "no file name";
    return false;
  }
  const std::string command = "DELE " + file;
  curl_slist* commands = curl_slist_append(nullptr, command.c_str());
  Impl::Request request;
  request.noBody = true;
  request.postQuote = commands;
  const bool ok = impl_->perform(impl_->url(impl_->folder.plus(folderPart), true), request, error_);
  curl_slist_free_all(commands);
  return ok;
}

// A second call finds no handle and only resets the state.
void Client::close() {
  if (impl_->curl) curl_easy_cleanup(impl_->curl);  // sends QUIT on an open connection
  impl_->curl = nullptr;
  impl_->connected = false;
  impl_->folder = {};
  impl_->trace.close();
}

}  // namespace platform::ftp

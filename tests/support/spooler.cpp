/*
 * Runs a private cupsd whose configuration, spool, cache, state and logs all sit in one
 * TestFolder, listening on a unix socket there and on a free loopback port. The constructor writes
 * the configuration files and the PDF driver description, then start() launches cupsd and marks
 * the spooler ready only once lpstat gets an answer through both listeners. Queues are added, and
 * other CUPS commands run, through the socket with retries while cupsd refuses connections. stop()
 * runs from the destructor and from restart().
 */
#include "tests/support/spooler.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"

namespace tests::support {
namespace {

// The driver description of a PDF printer that keeps the PDF as it is (no filter after the spooler's
// own PDF preparation): its output is a PDF with the text layer intact.
constexpr const char* kPdfPrinterPpd = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "KVPDF.PPD"
*Manufacturer: "Generic"
*Product: "(Archive PDF Printer)"
*ModelName: "Archive PDF Printer"
*ShortNickName: "Archive PDF Printer"
*NickName: "Archive PDF Printer"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "10"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsManualCopies: True
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize/Page Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: ""
*PageSize A5/A5: ""
*PageSize Letter/Letter: ""
*PageSize FanFoldGerman/German Std Fanfold: ""
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: ""
*PageRegion A5/A5: ""
*PageRegion Letter/Letter: ""
*PageRegion FanFoldGerman/German Std Fanfold: ""
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "12 12 583 830"
*ImageableArea A5/A5: "12 12 408 583"
*ImageableArea Letter/Letter: "12 12 600 780"
*ImageableArea FanFoldGerman/German Std Fanfold: "12 12 600 852"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension A5/A5: "420 595"
*PaperDimension Letter/Letter: "612 792"
*PaperDimension FanFoldGerman/German Std Fanfold: "612 864"
*OpenUI *InputSlot/Paper Source: PickOne
*OrderDependency: 20 AnySetup *InputSlot
*DefaultInputSlot: Auto
*InputSlot Auto/Automatic: ""
*InputSlot Upper/Upper Tray: ""
*InputSlot Lower/Lower Tray: ""
*InputSlot Manual/Manual Feed: ""
*InputSlot Tray3/Tray 3: ""
*CloseUI: *InputSlot
*OpenUI *MediaType/Media Type: PickOne
*OrderDependency: 20 AnySetup *MediaType
*DefaultMediaType: Plain
*MediaType Plain/Plain Paper: ""
*MediaType Transparency/Transparency: ""
*MediaType Glossy/Glossy: ""
*MediaType Labels/Labels: ""
*CloseUI: *MediaType
*OpenUI *Duplex/Two-Sided: PickOne
*OrderDependency: 20 AnySetup *Duplex
*DefaultDuplex: None
*Duplex None/Off: ""
*Duplex DuplexNoTumble/Long Edge: ""
*Duplex DuplexTumble/Short Edge: ""
*CloseUI: *Duplex
*OpenUI *ColorModel/Color Mode: PickOne
*OrderDependency: 20 AnySetup *ColorModel
*DefaultColorModel: RGB
*ColorModel Gray/Grayscale: ""
*ColorModel RGB/Color: ""
*CloseUI: *ColorModel
*OpenUI *cupsPrintQuality/Print Quality: PickOne
*OrderDependency: 20 AnySetup *cupsPrintQuality
*DefaultcupsPrintQuality: Normal
*cupsPrintQuality Draft/Draft: ""
*cupsPrintQuality Normal/Normal: ""
*cupsPrintQuality High/High: ""
*CloseUI: *cupsPrintQuality
*DefaultResolution: 600dpi
*DefaultFont: Courier
*Font Courier: Standard "(002.004S)" Standard ROM
)PPD";

// Binding to port 0 on loopback lets the kernel choose a free port, which getsockname then reads
// back. The socket is closed before cupsd binds the same number.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    // If the socket cannot be bound or read back, port stays 0.
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// The spooler refuses a connection now and then while it settles a change: a command is tried again.
int retried(const std::vector<std::string>& argv) {
  // This allows up to 50 failed runs 100 ms apart, then one last run whose exit code is returned
  // as it is, so a failure is reported after about five seconds.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (platform::process::run(argv) == 0) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return platform::process::run(argv);
}

}  // namespace

TestSpooler::TestSpooler() {
  const std::string root = folder_.path();
  for (const char* sub : {"etc", "spool/tmp", "cache", "state", "log", "out"}) {
    std::filesystem::create_directories(root + "/" + sub);
  }
  socket_ = root + "/cups.sock";
  port_ = freePort();
  writeFile(root + "/etc/pdf-printer.ppd", kPdfPrinterPpd);
  writeFile(root + "/etc/cups-files.conf", "ServerRoot " + root + "/etc\nRequestRoot " + root + "/spool\nTempDir " +
                                               root + "/spool/tmp\nCacheDir " + root + "/cache\nStateDir " + root +
                                               "/state\nAccessLog " + root + "/log/access_log\nErrorLog " + root +
                                               "/log/error_log\nPageLog " + root +
                                               "/log/page_log\nFileDevice Yes\nSystemGroup root\nUser lp\nGroup lp\n");
  writeFile(root + "/etc/cupsd.conf", "LogLevel warn\nMaxJobs 0\nListen " + socket_ +
                                          "\nListen 127.0.0.1:" + std::to_string(port_) +
                                          "\nBrowsing No\nBrowseLocalProtocols none\n"
                                          "WebInterface No\nDefaultAuthType Basic\n<Location />\n  Order allow,deny\n"
                                          "  Allow @LOCAL\n  Allow 127.0.0.1\n</Location>\n");
  // The configuration runs CUPS as user lp, so the folder must be traversable and out/ writable by
  // others for the file: queues to write their jobs there.
  std::filesystem::permissions(root, std::filesystem::perms::all, std::filesystem::perm_options::add);
  std::filesystem::permissions(root + "/out", std::filesystem::perms::all, std::filesystem::perm_options::add);
  start();
}

void TestSpooler::start() {
  const std::string root = folder_.path();
  // The arguments are the well-known cupsd options: -f keeps it in the foreground as a child, -c
  // names cupsd.conf and -s names cups-files.conf.
  daemon_ = platform::process::Child::start(
      {"/usr/sbin/cupsd", "-f", "-c", root + "/etc/cupsd.conf", "-s", root + "/etc/cups-files.conf"}, {root, true});
  // Ready when it answers on both its socket and its port (lpstat exits with 0 either way: its
  // answer tells).
  const auto answers = [](const std::string& server) {
    const CommandResult r = runCommand({"/usr/bin/lpstat", "-h", server, "-r"});
    return r.exitCode == 0 && r.output.find("scheduler is running") != std::string::npos;
  };
  // If the child failed to start, ready_ is false at once. Otherwise both listeners must answer
  // within 30 seconds.
  ready_ =
      daemon_.started() && waitUntil([&] { return answers(socket_) && answers("127.0.0.1:" + std::to_string(port_)); },
                                     std::chrono::seconds(30));
}

bool TestSpooler::restart() {
  // Because the configuration and state live in the same folder, the new cupsd reads the queues
  // the old one kept.
  stop();
  start();
  return ready_;
}

void TestSpooler::stop() {
  if (daemon_.started()) {
    ::kill(daemon_.pid(), SIGTERM);
    daemon_.waitFor(std::chrono::seconds(30));
  }
}

TestSpooler::~TestSpooler() { stop(); }

bool TestSpooler::addQueue(const std::string& name, const std::string& description) {
  // -m names a driver from CUPS' sample driver file. addPdfQueue instead hands lpadmin the PPD
  // that the constructor wrote, through -P.
  return add(name, description, {"-m", "drv:///sample.drv/generic.ppd"});
}

bool TestSpooler::addPdfQueue(const std::string& name, const std::string& description) {
  return add(name, description, {"-P", folder_.path() + "/etc/pdf-printer.ppd"});
}

int TestSpooler::admin(const std::string& program, std::vector<std::string> args) const {
  // The copy taken by value receives the program name and -h socket_ at its front, so each command
  // reaches this spooler rather than the system's.
  args.insert(args.begin(), {program, "-h", socket_});
  return retried(args);
}

bool TestSpooler::waitIdle(std::chrono::seconds limit) const {
  // lpstat -o lists the jobs not yet finished.
  return waitUntil(
      [&] {
        const CommandResult r = runCommand({"/usr/bin/lpstat", "-h", socket_, "-o"});
        // An empty listing means no unfinished job. A failed lpstat counts as busy, so a spooler
        // that cannot be reached waits out the whole limit and returns false.
        return r.exitCode == 0 && r.output.empty();
      },
      limit);
}

bool TestSpooler::add(const std::string& name, const std::string& description, const std::vector<std::string>& driver) {
  std::vector<std::string> argv = {"/usr/sbin/lpadmin",     "-h", socket_, "-p", name, "-E", "-v",
                                   "file://" + output(name)};
  argv.insert(argv.end(), driver.begin(), driver.end());
  // Without a description, -D is left out and CUPS keeps its own default.
  if (!description.empty()) {
    argv.push_back("-D");
    argv.push_back(description);
  }
  return retried(argv) == 0;
}

}  // namespace tests::support

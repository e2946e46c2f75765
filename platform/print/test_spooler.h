// A private CUPS spooler for tests: cupsd on a unix socket and a loopback port in a temporary folder,
// with file: queues that write their output into that folder: PostScript queues, and PDF queues whose
// driver passes the PDF through with its text (paper sizes, paper sources, media types, duplex,
// colour and quality as a real printer's driver declares them). For tests only.
#pragma once

#include <signal.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/path/test_folder.h"
#include "platform/process/process.h"

namespace platform::print {

// The driver description of a PDF printer that keeps the PDF as it is (no filter after the spooler's
// own PDF preparation): its output is a PDF with the text layer intact.
inline constexpr const char* kTestPdfPrinterPpd = R"PPD(*PPD-Adobe: "4.3"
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

class TestSpooler {
 public:
  TestSpooler() {
    const std::string root = folder_.path();
    for (const char* sub : {"etc", "spool/tmp", "cache", "state", "log", "out"}) {
      std::filesystem::create_directories(root + "/" + sub);
    }
    socket_ = root + "/cups.sock";
    port_ = freePort();
    std::ofstream(root + "/etc/pdf-printer.ppd") << kTestPdfPrinterPpd;
    std::ofstream(root + "/etc/cups-files.conf")
        << "ServerRoot " << root << "/etc\nRequestRoot " << root << "/spool\nTempDir " << root
        << "/spool/tmp\nCacheDir " << root << "/cache\nStateDir " << root << "/state\nAccessLog " << root
        << "/log/access_log\nErrorLog " << root << "/log/error_log\nPageLog " << root
        << "/log/page_log\nFileDevice Yes\nSystemGroup root\nUser lp\nGroup lp\n";
    std::ofstream(root + "/etc/cupsd.conf")
        << "LogLevel warn\nListen " << socket_ << "\nListen 127.0.0.1:" << port_ << "\nBrowsing No\nBrowseLocalProtocols none\n"
        << "WebInterface No\nDefaultAuthType Basic\n<Location />\n  Order allow,deny\n  Allow @LOCAL\n  Allow 127.0.0.1\n"
        << "</Location>\n";
    std::filesystem::permissions(root, std::filesystem::perms::all, std::filesystem::perm_options::add);
    std::filesystem::permissions(root + "/out", std::filesystem::perms::all, std::filesystem::perm_options::add);
    daemon_ = process::Child::start({"/usr/sbin/cupsd", "-f", "-c", root + "/etc/cupsd.conf", "-s",
                                     root + "/etc/cups-files.conf"},
                                    {root, true});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (daemon_.started() && std::chrono::steady_clock::now() < end) {
      if (process::run({"/usr/bin/lpstat", "-h", socket_, "-r"}) == 0) {
        ready_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  ~TestSpooler() {
    if (daemon_.started()) {
      ::kill(daemon_.pid(), SIGTERM);
      daemon_.waitFor(std::chrono::seconds(30));
    }
  }

  TestSpooler(const TestSpooler&) = delete;
  TestSpooler& operator=(const TestSpooler&) = delete;

  bool ready() const { return ready_; }
  // The value for CUPS_SERVER.
  const std::string& server() const { return socket_; }
  // The loopback port it also listens on.
  int port() const { return port_; }
  // Where the jobs of a queue land.
  std::string output(const std::string& name) const { return folder_.path() + "/out/" + name + ".out"; }

  // Adds a PostScript queue whose jobs land in <folder>/out/<name>.out; true when added.
  bool addQueue(const std::string& name, const std::string& description = {}) {
    return add(name, description, {"-m", "drv:///sample.drv/generic.ppd"});
  }

  // Adds a PDF queue (the driver above) whose jobs land in output(name) as PDF files.
  bool addPdfQueue(const std::string& name, const std::string& description = {}) {
    return add(name, description, {"-P", folder_.path() + "/etc/pdf-printer.ppd"});
  }

  // lpadmin, lpstat, cupsenable ... with their arguments against this spooler; the exit code.
  int admin(const std::string& program, std::vector<std::string> args) const {
    args.insert(args.begin(), {program, "-h", socket_});
    for (int attempt = 0; attempt < 50; ++attempt) {
      const int code = process::run(args);
      if (code == 0) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return process::run(args);
  }

  // Waits until the spooler has no unfinished job left; false after the time.
  bool waitIdle(std::chrono::seconds limit = std::chrono::seconds(60)) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    const std::string marker = folder_.path() + "/active.txt";
    while (std::chrono::steady_clock::now() < end) {
      // lpstat -o lists the jobs not yet finished; its output goes to a file we read back.
      const int code = process::run({"/bin/sh", "-c", "/usr/bin/lpstat -h \"$1\" -o > \"$2\"", "sh", socket_, marker});
      std::ifstream in(marker);
      const std::string listed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (code == 0 && listed.empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // The ipp: address of a path on this spooler (/printers/<name>, /jobs/<id>), through its port.
  std::string uri(const std::string& path) const { return "ipp://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  static int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
  }

  bool add(const std::string& name, const std::string& description, const std::vector<std::string>& driver) {
    std::vector<std::string> argv = {"/usr/sbin/lpadmin", "-h", socket_, "-p", name, "-E", "-v",
                                     "file://" + folder_.path() + "/out/" + name + ".out"};
    argv.insert(argv.end(), driver.begin(), driver.end());
    if (!description.empty()) {
      argv.push_back("-D");
      argv.push_back(description);
    }
    // The spooler refuses a connection now and then while it settles a change: try again.
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (process::run(argv) == 0) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  path::TestFolder folder_;
  std::string socket_;
  int port_ = 0;
  process::Child daemon_;
  bool ready_ = false;
};

}  // namespace platform::print

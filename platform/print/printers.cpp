/*
 * Lists the spooler's destinations as PrinterEntry values and answers questions over that list.
 * Each printerList call opens a short-lived spooler connection, copies names, descriptions and
 * flags out of the list cups returns, and frees that list. listPrinters, defaultPrinter and
 * findQueue each fetch a fresh list through it.
 */
#include "platform/print/printers.h"

#include <cups/cups.h>

#include <cstdlib>
#include <cstring>

#include "platform/print/spooler_connection.h"

namespace platform::print {
namespace {

// Frees the spooler's list however the scope is left.
class Destinations {
 public:
  Destinations() {
    const SpoolerConnection spooler(kSpoolerTimeout);
    // The connection closes when the constructor ends. When it could not connect, count_ stays 0
    // and the list is empty.
    if (spooler.connected()) count_ = cupsGetDests2(spooler.get(), &dests_);
  }
  ~Destinations() { cupsFreeDests(count_, dests_); }
  Destinations(const Destinations&) = delete;
  Destinations& operator=(const Destinations&) = delete;
  int count() const { return count_; }
  const cups_dest_t& operator[](int i) const { return dests_[i]; }

 private:
  cups_dest_t* dests_ = nullptr;
  int count_ = 0;
};

std::string optionOf(const cups_dest_t& dest, const char* name) {
  const char* value = cupsGetOption(name, dest.num_options, dest.options);
  return value != nullptr ? value : "";
}

}  // namespace

std::vector<PrinterEntry> printerList() {
  const Destinations dests;
  std::vector<PrinterEntry> printers;
  printers.reserve(static_cast<std::size_t>(dests.count()));
  for (int i = 0; i < dests.count(); ++i) {
    PrinterEntry entry;
    entry.name = dests[i].name != nullptr ? dests[i].name : "";
    // An instance is appended after a slash, giving the "queue/instance" form that
    // PrintQueue::open takes.
    if (dests[i].instance != nullptr) {
      entry.name += "/";
      entry.name += dests[i].instance;
    }
    if (entry.name.empty()) {
      continue;
    }
    entry.description = optionOf(dests[i], "printer-info");
    // printer-type is parsed as a decimal bit set. A missing or unparsable value gives 0, so the
    // entry counts as not remote.
    const unsigned long type = std::strtoul(optionOf(dests[i], "printer-type").c_str(), nullptr, 10);
    entry.remote = (type & CUPS_PRINTER_REMOTE) != 0;
    entry.isDefault = dests[i].is_default != 0;
    printers.push_back(std::move(entry));
  }
  return printers;
}

std::vector<std::string> listPrinters() {
  std::vector<std::string> names;
  for (PrinterEntry& printer : printerList()) {
    names.push_back(std::move(printer.name));
  }
  return names;
}

std::string defaultPrinter() {
  for (PrinterEntry& printer : printerList()) {
    if (printer.isDefault) {
      return std::move(printer.name);
    }
  }
  // Empty when no destination is marked default or the spooler did not answer.
  return {};
}

std::string findQueue(const std::string& nameOrDescription) {
  if (nameOrDescription.empty()) {
    return {};
  }
  const std::vector<PrinterEntry> printers = printerList();
  // Exact names are searched before descriptions, so a queue whose name equals another queue's
  // description is the one chosen.
  for (const PrinterEntry& printer : printers) {
    if (printer.name == nameOrDescription) {
      return printer.name;
    }
  }
  for (const PrinterEntry& printer : printers) {
    if (printer.description == nameOrDescription) {
      return printer.name;
    }
  }
  return {};
}

}  // namespace platform::print

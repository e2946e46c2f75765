// The printers that the print spooler (CUPS) knows. With no spooler answering there are none.
#pragma once

#include <string>
#include <vector>

namespace platform::print {

// One printer: its queue name ("queue" or "queue/instance"), its description (printer-info, UTF-8; may
// hold blanks, as the printer names of other systems do), whether it is a remote printer, and whether
// it is the default destination.
struct PrinterEntry {
  std::string name;
  std::string description;
  bool remote = false;
  bool isDefault = false;
};

// The spooler's printers in its order; empty when no spooler answers.
std::vector<PrinterEntry> printerList();

// The spooler's printer names in its order ("queue" or "queue/instance"); empty when no spooler
// answers.
std::vector<std::string> listPrinters();

// The default destination's name; empty when there is none.
std::string defaultPrinter();

// The queue of that exact name, else the first whose description equals the text; empty when none.
std::string findQueue(const std::string& nameOrDescription);

}  // namespace platform::print

// Loads the service's settings from the data folder's INI into its state.
#pragma once

#include <string>

#include "service/state.h"

namespace service {

// Reads the folders, the installation id, the due dates, the printer table and the form table. The
// data folder may change on the way ([SYSTEM] PATH of the data folder's INI); every later setting is
// read from the new folder's INI.
void INIREAD(ServiceState& state);

// The trace line of a printer entry: "GDI<n>|<printer>|<paper>|<forms>|" with both numbers
// right-aligned in ten characters.
std::string printerTrace(const PrinterEntry& entry);

}  // namespace service

// The customer export for the document-capture product: kunden.dbf in [DRIVVE] INFO (default
// <dataFolder>/dat), a full copy of the office application's customer table WKS1000 (number, name,
// mail address, fax number, search name), rebuilt by the timer thread once a day.
#pragma once

#include <string>

#include "service/state.h"

namespace service {

// <[DRIVVE] INFO>/kunden.dbf as the settings name it now.
std::string customerExportPath(const ServiceState& state);

// Rebuilds the export: built under a temporary name beside it and renamed over the old one, so that
// the capture product never reads a half-built table. True when it was rebuilt; a missing customer
// table, a missing folder ("ERROR DRIVVE <folder>\") or a table that could not be written
// ("ERROR DRIVVE <file>") leave the old export as it was.
bool TESTDBF(ServiceState& state);

}  // namespace service

// One run of the job tool: telmic <code> [<parameter>].
#pragma once

#include <string>

namespace tool {

// The MySQL client library whose loading gates the portal and shop jobs, and the system's CAPI library
// of the ISDN fax route. Tests may name others in KORVAN_MYSQL_LIBRARY and KORVAN_CAPI_LIBRARY.
std::string mysqlLibrary();
std::string capiLibrary();

// The fax route check of job "002": true when the route's program, folder or library is there
// (traced "FAX 1 OK" / "FAX 2 OK" / "CAPI OK", else the route's error line).
bool faxRouteReady();

// Runs the job of a code (the code is compared as a prefix: "0021" runs "002").
void dispatch(const std::string& code);

// The whole run; argc/argv as main() gets them. Answers the process's exit code.
int MAIN(int argc, char** argv);

}  // namespace tool

// Typed access to korvan.ini for the tool's jobs. The file lies in the folder above the tool's program
// folder sys, whatever [SYSTEM] PATH says; a program outside a folder sys finds no file, and every
// setting then takes its default. A run is one job: the file is read once, at the run's first GETINI,
// and read anew only after the run's own SETINI (which writes the file under its lock at once); what
// other processes write meanwhile is for the next run.
#pragma once

#include <string>
#include <string_view>

#include "base/date.h"
#include "common/ini_access.h"

namespace tool {

// The settings file of a program file: <folder above sys>/korvan.ini, or "" when the program does not
// lie as telmic in a folder named sys.
std::string settingsFileOf(std::string_view programFile);
// The settings file of this run.
std::string settingsFile();

// Drops what was read, so that the next GETINI reads the file anew (a new run's settings).
void forgetSettings();

std::string GETINI(std::string_view section, std::string_view key);
std::string GETINI(std::string_view section, std::string_view key, std::string_view defaultValue);
std::string GETINI(std::string_view section, std::string_view key, const char* defaultValue);
int GETINI(std::string_view section, std::string_view key, int defaultValue);
double GETINI(std::string_view section, std::string_view key, double defaultValue);
base::Date GETINI(std::string_view section, std::string_view key, base::Date defaultValue);

void SETINI(std::string_view section, std::string_view key, std::string_view value);
void SETINI(std::string_view section, std::string_view key, const char* value);
void SETINI(std::string_view section, std::string_view key, int value);
void SETINI(std::string_view section, std::string_view key, double value);
void SETINI(std::string_view section, std::string_view key, base::Date value);

}  // namespace tool

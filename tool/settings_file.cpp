/*
 * Finds the settings file from the run's program path and serves typed reads and writes of it.
 * Reads go through one process-wide holder that parses the file at the first GETINI and keeps the
 * parsed text while the file name stays the same. Every read falls back to its default when no
 * file is found. Writes go straight to the file through common::iniSet and then drop the holder,
 * so the next GETINI parses the file again and sees the new value.
 */
#include "tool/settings_file.h"

#include "base/ascii.h"

#include "platform/ini/ini.h"
#include "platform/path/path.h"
#include "tool/run_settings.h"

namespace tool {

// The program must be named telmic, in any letter case, inside a folder named sys:
// /opt/k/SYS/Telmic gives /opt/k/korvan.ini, while /opt/k/bin/telmic or /opt/k/sys/other gives an
// empty name, which every GETINI and SETINI treats as no file.
std::string settingsFileOf(std::string_view programFile) {
  const std::string program = platform::path::toSlashes(programFile);
  const std::string folder = platform::path::folderOf(program);
  if (!base::equalsNoCase(platform::path::fileNameOf(program), "telmic") ||
      !base::equalsNoCase(platform::path::fileNameOf(folder), "sys")) {
    return {};
  }
  return platform::path::join(platform::path::folderOf(folder), "korvan.ini");
}

// The program file is read from the run settings on each call, so a change of it leads to another
// settings file.
std::string settingsFile() { return settingsFileOf(runSettings().programFile); }

namespace {

// With no settings file every read yields its default and writes go nowhere.
bool haveFile(const std::string& file) { return !file.empty(); }

// The run's settings, read once: a run is one job, and nothing but its own SETINI changes what it
// reads (written to the file and then read anew). The file is named by the run settings' program.
struct HeldSettings {
  std::string file;
  platform::ini::IniText text{""};
  bool loaded = false;
};

HeldSettings& held() {
  static HeldSettings settings;
  return settings;
}

const platform::ini::IniText& settingsText(const std::string& file) {
  HeldSettings& h = held();
  // The file is parsed again when it was forgotten or when its name changed since the last read,
  // so a new program file needs no forgetSettings; the returned reference stays valid until such a
  // reparse.
  if (!h.loaded || h.file != file) {
    h.text = platform::ini::readFile(file);
    h.file = file;
    h.loaded = true;
  }
  return h.text;
}

}  // namespace

// Only the flag is cleared; the old text stays until the next read replaces it.
void forgetSettings() { held().loaded = false; }

// With no settings file the string overloads answer an empty string or the given default without
// touching the holder.
std::string GETINI(std::string_view section, std::string_view key) {
  const std::string f = settingsFile();
  return haveFile(f) ? common::iniGet(settingsText(f), section, key) : std::string();
}
std::string GETINI(std::string_view section, std::string_view key, std::string_view defaultValue) {
  const std::string f = settingsFile();
  return haveFile(f) ? common::iniGet(settingsText(f), section, key, defaultValue) : std::string(defaultValue);
}
std::string GETINI(std::string_view section, std::string_view key, const char* defaultValue) {
  return GETINI(section, key, std::string_view(defaultValue));
}
int GETINI(std::string_view section, std::string_view key, int defaultValue) {
  const std::string f = settingsFile();
  return haveFile(f) ? common::iniGet(settingsText(f), section, key, defaultValue) : defaultValue;
}
double GETINI(std::string_view section, std::string_view key, double defaultValue) {
  const std::string f = settingsFile();
  return haveFile(f) ? common::iniGet(settingsText(f), section, key, defaultValue) : defaultValue;
}
base::Date GETINI(std::string_view section, std::string_view key, base::Date defaultValue) {
  const std::string f = settingsFile();
  return haveFile(f) ? common::iniGet(settingsText(f), section, key, defaultValue) : defaultValue;
}

// The holder is dropped after the write, so the next GETINI parses the file anew and sees the new
// value; without a file nothing is written and reads keep answering defaults.
void SETINI(std::string_view section, std::string_view key, std::string_view value) {
  const std::string f = settingsFile();
  if (haveFile(f)) common::iniSet(f, section, key, value);
  forgetSettings();
}
void SETINI(std::string_view section, std::string_view key, const char* value) {
  SETINI(section, key, std::string_view(value));
}
void SETINI(std::string_view section, std::string_view key, int value) {
  const std::string f = settingsFile();
  if (haveFile(f)) common::iniSet(f, section, key, value);
  forgetSettings();
}
void SETINI(std::string_view section, std::string_view key, double value) {
  const std::string f = settingsFile();
  if (haveFile(f)) common::iniSet(f, section, key, value);
  forgetSettings();
}
void SETINI(std::string_view section, std::string_view key, base::Date value) {
  const std::string f = settingsFile();
  if (haveFile(f)) common::iniSet(f, section, key, value);
  forgetSettings();
}

}  // namespace tool

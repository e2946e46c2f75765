// ZIP archives of the exchange jobs and the backups, on minizip: files added with or without their
// folder path at a compression level, entries listed with their dates, one entry extracted by name.
//
// Archives of the exchange jobs grow every day: add() appends the new entries where the central
// directory stood and writes the directory after them; nothing before it is rewritten. When adding
// fails, the archive is put back as it was; an add cut off by a kill is put back by the next add,
// list, extract or repair, from "<archive>.undo", where the bytes an add covers are kept before it
// writes. The end record and the directory are read in blocks, so a list or an add costs little more
// for an archive of many entries than the directory's bytes.
// Adds of several processes take turns on a lock of the archive. An archive made anew (create(), or
// add() on a missing one) is written under a temporary name and renamed, so an older archive is
// replaced whole or not at all. Entry names are raw bytes, as the office's own zip tools store them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/clock.h"

namespace platform::zip {

enum class Folders {
  kWithout,  // the entry is the file's name
  kWith,     // the entry is the file's absolute path without its leading '/'
};

struct Entry {
  std::string name;
  platform::clock::DateTime time;  // local time, to two seconds, as the archive stores it
  uint64_t size = 0;               // uncompressed
};

// Adds the files (in this order) to the archive, which is made when missing; level 0 (stored) to 9.
// Each entry takes its file's modification time. Names already in the archive are added again
// (unzip and the office's tools see the later one last). False, with the archive unchanged, when
// the archive is not a zip archive or a file cannot be read or written.
bool add(const std::string& archive, const std::vector<std::string>& files, int level, Folders folders);

// Writes a new archive holding the files, replacing an older one of that name.
bool create(const std::string& archive, const std::vector<std::string>& files, int level, Folders folders);

// The entries in the archive's order; nothing when it cannot be read as a zip archive.
std::optional<std::vector<Entry>> list(const std::string& archive);

// How many entries the archive holds, from its end record alone (the directory is not read); nothing
// when it cannot be read as a zip archive.
std::optional<uint64_t> entryCount(const std::string& archive);

// Puts back an archive whose append a kill cut off, as every add, list and extract does before it
// begins; for a job that wants the archive whole for other readers even when it adds nothing. True
// when nothing is left to put back (also for a missing archive).
bool repair(const std::string& archive);

// Writes the entry of that exact name (the last one, when the name is there twice) below folder,
// under its name; subfolders of the name are made. False for a name that would leave the folder
// (isSafeEntryName), a missing entry, or data that does not match its checksum; an older file of
// that name is then left as it was.
bool extract(const std::string& archive, std::string_view entryName, const std::string& folder);

// An entry name that stays below the folder it is extracted to: relative, with '/' between non-empty
// components that are not "." or "..", and no '\', ':' or control characters.
bool isSafeEntryName(std::string_view name);

}  // namespace platform::zip

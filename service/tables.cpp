/*
 * Opens office tables per thread in the process-wide work areas. MTOPEN looks for the .DBF in the
 * data folder and then the table search path, and opens it under an alias made of the table name,
 * an optional mark and the thread id. If that alias is already open, MTOPEN reuses its area
 * instead. It then attaches the table's fixed index files and selects order 1 at the top. The
 * returned TableHandle records which case happened, so MTCLOSE either closes the area or restores
 * the earlier order and record.
 */
#include "service/tables.h"

#include <chrono>
#include <cstdlib>
#include <unistd.h>

#include "base/ascii.h"
#include "common/office_folders.h"
#include "platform/path/path.h"
#include "service/error.h"
#include "service/log.h"

namespace service {
namespace {

using namespace std::chrono_literals;

// Tries for an open or a record lock: four tries have three pauses between them, 1.5 seconds in
// all.
constexpr int kOpenTries = 4;
constexpr auto kRetryPause = 500ms;

// count index files follow the table's two letters, numbered from 1001 upwards.
struct FixedIndexes {
  std::string_view table;
  int count;
};

// The office application's index files per table: <two letters>1001 onwards.
constexpr FixedIndexes kFixedIndexes[] = {
    {"ka1000", 1}, {"as1000", 8}, {"ks1000", 8}, {"kr1000", 6}, {"aa1000", 1},
    {"ra1000", 7}, {"ts1000", 8}, {"lz1000", 4}, {"ap1000", 3}, {"dk1000", 1},
};

// A failed open goes to the calling thread's handler as an error that allows a default.
void reportToHandler(const platform::dbf::DbfError& e) { MYERROR(common::fromDbfError(e, true)); }

// Takes the first entry of the thread's call trace when there is one; otherwise it uses the
// function name from the source location.
std::string callerName(const std::source_location& caller) {
  const std::vector<TraceEntry> trace = callTrace();
  if (!trace.empty()) {
    return trace.front().name;
  }
  return caller.function_name();
}

// Splits at ';' and drops empty parts: "a;;b;" gives "a" and "b". The <= condition lets a last
// part with no trailing ';' be taken.
std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> folders;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(';', start);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    if (end > start) {
      folders.emplace_back(path.substr(start, end - start));
    }
    start = end + 1;
  }
  return folders;
}

// Attaches the fixed index files; false (after a report) when one is missing or cannot be read.
bool attachIndexes(const ServiceState& state, const std::vector<std::string>& folders, platform::dbf::Table& table,
                   std::string_view name, const std::string& caller) {
  for (const std::string& index : indexFilesOf(name)) {
    const auto file = findTableFile(folders, index, ".ntx");
    if (!file) {
      DEBBUCH(state, "ERROR FILE " + index + ".NTX - " + caller);
      return false;
    }
    try {
      table.addIndex(*file);
    } catch (const platform::dbf::DbfError& e) {
      // Only an open failure is reported and answered with false; any other DBF error goes on to
      // the caller.
      if (e.genCode() != kGenOpen) {
        throw;
      }
      reportToHandler(e);
      return false;
    }
  }
  return true;
}

}  // namespace

platform::dbf::WorkAreas& workAreas() {
  static platform::dbf::WorkAreas areas;
  // The static initializer runs only once, on the first call, so the hook is set once even when
  // several threads call at the same time.
  static const bool hooked = (areas.setErrorHook(&reportToHandler), true);
  (void)hooked;
  return areas;
}

std::string tableSearchPath(const ServiceState& state) {
  return state.dataFolder + ";" + state.journalFolder + ";" + common::officeFolder(state.dat1, "DATEN") + ";" +
         common::officeFolder(state.dat1, "INDEX") + ";" + common::officeFolder(state.dat2, "DBF");
}

std::vector<std::string> tableFolders(const ServiceState& state) {
  std::vector<std::string> folders{state.dataFolder};
  // The path stored at start-up is used once it is set; before that, the path is built from the
  // current folders.
  const std::string path = state.tableSearchPath.empty() ? tableSearchPath(state) : state.tableSearchPath;
  for (std::string& folder : splitPath(path)) {
    folders.push_back(std::move(folder));
  }
  return folders;
}

std::optional<std::string> findTableFile(const ServiceState& state, std::string_view name, std::string_view extension) {
  return findTableFile(tableFolders(state), name, extension);
}

std::optional<std::string> findTableFile(const std::vector<std::string>& folders, std::string_view name,
                                         std::string_view extension) {
  const std::string fileName = std::string(name) + std::string(extension);
  for (const std::string& folder : folders) {
    if (auto found = platform::path::resolveExisting(platform::path::join(folder, fileName))) {
      // A folder that carries the wanted name is skipped, and the search goes on in the next
      // folder.
      if (!platform::path::isFolder(*found)) {
        return found;
      }
    }
  }
  return std::nullopt;
}

std::vector<std::string> indexFilesOf(std::string_view table) {
  // The name is lowered so that "AS1000" matches too. For example, as1000 with count 8 gives
  // as1001 to as1008.
  const std::string name = base::lowerAscii(table);
  for (const FixedIndexes& entry : kFixedIndexes) {
    if (entry.table == name) {
      std::vector<std::string> files;
      const std::string letters = name.substr(0, 2);
      for (int i = 1; i <= entry.count; ++i) {
        files.push_back(letters + std::to_string(1000 + i));
      }
      return files;
    }
  }
  return {};
}

TableFolders serviceTableFolders(const ServiceState& state) { return {tableFolders(state), ""}; }

std::string threadAlias(std::string_view table, std::string_view mark) {
  // labs keeps a minus sign out of the alias. For example, table "as1000" with no mark on thread
  // 4711 gives "as10004711".
  return std::string(table) + std::string(mark) + std::to_string(std::labs(static_cast<long>(::gettid())));
}

TableHandle MTOPEN(const ServiceState& state, std::string_view table, std::source_location caller) {
  return MTOPEN(state, table, serviceTableFolders(state), caller);
}

TableHandle MTOPEN(const ServiceState& state, std::string_view table, const TableFolders& folders,
                   std::source_location caller) {
  const std::string where = callerName(caller) + "(" + std::to_string(caller.line()) + ")";
  const auto file = findTableFile(folders.folders, table, ".DBF");
  if (!file) {
    DEBBUCH(state, "ERROR FILE " + std::string(table) + ".DBF - " + where);
    return {};
  }
  platform::dbf::WorkAreas& areas = workAreas();
  TableHandle handle;
  handle.alias = threadAlias(table, folders.aliasMark);
  handle.area = areas.areaOf(handle.alias);
  // Area 0 means this thread has no open area under the alias yet.
  if (handle.area == 0) {
    bool opened = false;
    for (int attempt = 1; attempt <= kOpenTries && !opened; ++attempt) {
      if (attempt > 1) {
        state.clock.sleepFor(kRetryPause);
      }
      opened = areas.use(*file, handle.alias, true, false, false);
    }
    if (!opened) {
      return {};
    }
    handle.area = areas.selected();
    handle.form = TableHandle::Form::kOpened;
    // If an index file is missing or unreadable, the fresh area is closed and an empty handle
    // returned, so no table stays open without its indexes.
    if (!attachIndexes(state, folders.folders, areas.current(), table, where)) {
      areas.close(handle.area);
      return {};
    }
  } else {
    // A reused area keeps its order and record in the handle, because the lines below move it to
    // order 1 and the top.
    areas.select(handle.area);
    platform::dbf::Table& current = areas.current();
    handle.form = TableHandle::Form::kReused;
    handle.order = current.order();
    handle.record = current.recno();
  }
  platform::dbf::Table& current = areas.current();
  // Order 1 is set only when the table has an index.
  if (current.orderCount() > 0) {
    current.setOrder(1);
  }
  current.goTop();
  return handle;
}

bool MTCLOSE(const TableHandle& handle) {
  platform::dbf::WorkAreas& areas = workAreas();
  switch (handle.form) {
    case TableHandle::Form::kEmpty: return false;
    case TableHandle::Form::kOpened:
      // If the area can no longer be selected, it is left alone, and the call still answers true.
      if (areas.select(handle.area)) {
        areas.close(handle.area);
      }
      return true;
    case TableHandle::Form::kReused:
      if (areas.select(handle.area)) {
        platform::dbf::Table& table = areas.current();
        // The saved order is put back only while it is still in range; order 0 leaves the current
        // order.
        if (handle.order > 0 && static_cast<std::size_t>(handle.order) <= table.orderCount()) {
          table.setOrder(handle.order);
        }
        table.gotoRecord(handle.record);
      }
      return true;
  }
  return false;
}

bool MTRLOCK(const ServiceState& state) {
  // Works on whatever area is selected, so the caller must have selected the table first, as
  // MTOPEN does.
  platform::dbf::Table& table = workAreas().current();
  for (int attempt = 1; attempt <= kOpenTries; ++attempt) {
    if (attempt > 1) {
      state.clock.sleepFor(kRetryPause);
    }
    if (table.rlock()) {
      return true;
    }
  }
  return false;
}

}  // namespace service

// Per-thread table access: each thread of the service gets its own work area for an office table,
// named after the table and the thread, so that the timer and the print thread can read the same
// table at once. The work areas are one namespace for the whole process.
#pragma once

#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/work_areas.h"
#include "service/state.h"

namespace service {

// What MTOPEN did, so that MTCLOSE can undo exactly that.
struct TableHandle {
  enum class Form { kEmpty, kOpened, kReused };
  Form form = Form::kEmpty;
  int area = 0;
  std::string alias;
  int order = 0;        // reused: the order before the call
  uint32_t record = 0;  // reused: the record before the call

  bool empty() const { return form == Form::kEmpty; }
};

// The process's work areas (open failures go to the calling thread's error handler).
platform::dbf::WorkAreas& workAreas();

// The table search path: "<data>;<journal>;<dat1>/DATEN;<dat1>/INDEX;<dat2>/DBF" (an empty root gives
// "/DATEN", "/INDEX", "/DBF", as in the tool).
std::string tableSearchPath(const ServiceState& state);

// The folders searched for tables and their index files: the data folder (the default folder), then
// the table search path.
std::vector<std::string> tableFolders(const ServiceState& state);
// The file "<name><extension>" in the first of those folders that has it (any letter case).
std::optional<std::string> findTableFile(const ServiceState& state, std::string_view name, std::string_view extension);
std::optional<std::string> findTableFile(const std::vector<std::string>& folders, std::string_view name,
                                         std::string_view extension);

// Where a thread's tables are looked up: the service's own folders, or those of a second data set of
// the office application. A second data set is opened by its explicit folders, under aliases of its
// own, so that the lookups of every other thread stay as they are.
struct TableFolders {
  std::vector<std::string> folders;
  std::string aliasMark;  // between table name and thread id; "" for the service's own tables
};
TableFolders serviceTableFolders(const ServiceState& state);

// The fixed index files of an office table, in order ("as1000" -> as1001 .. as1008); none for others.
std::vector<std::string> indexFilesOf(std::string_view table);

// "<table><thread id>" for the calling thread ("<table><mark><thread id>" with a mark).
std::string threadAlias(std::string_view table, std::string_view mark = {});

// Opens the table shared for the calling thread (four tries, half a second apart), attaches its index
// files and selects it at order 1 on its first record; a table the thread has open already is
// reused. Empty when the table is missing or cannot be opened.
TableHandle MTOPEN(const ServiceState& state, std::string_view table,
                   std::source_location caller = std::source_location::current());
// The same for a table found in the given folders.
TableHandle MTOPEN(const ServiceState& state, std::string_view table, const TableFolders& where,
                   std::source_location caller = std::source_location::current());
// Closes what MTOPEN opened, or puts a reused area back to its order and record. False for empty.
bool MTCLOSE(const TableHandle& handle);
// Locks the current record of the selected area (four tries, half a second apart).
bool MTRLOCK(const ServiceState& state);

// Closes the handle's table at the end of a scope.
class TableScope {
 public:
  TableScope(const ServiceState& state, std::string_view table,
             std::source_location caller = std::source_location::current())
      : handle_(MTOPEN(state, table, caller)) {}
  TableScope(const ServiceState& state, std::string_view table, const TableFolders& where,
             std::source_location caller = std::source_location::current())
      : handle_(MTOPEN(state, table, where, caller)) {}
  ~TableScope() { MTCLOSE(handle_); }
  TableScope(const TableScope&) = delete;
  TableScope& operator=(const TableScope&) = delete;

  const TableHandle& handle() const { return handle_; }
  bool open() const { return !handle_.empty(); }
  platform::dbf::Table& table() const { return *workAreas().table(handle_.area); }

 private:
  TableHandle handle_;
};

}  // namespace service

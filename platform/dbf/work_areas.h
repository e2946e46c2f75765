// Work areas: numbered slots of open tables under aliases, one namespace for the whole process, with
// a selected area and a network-error flag for each thread. Open failures and append-lock failures
// are errors that allow a default: they are reported to the error hook, set the thread's
// network-error flag and come back as false.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/dbf/error.h"
#include "platform/dbf/lock_layout.h"
#include "platform/dbf/table.h"

namespace platform::dbf {

class WorkAreas {
 public:
  using ErrorHook = std::function<void(const DbfError&)>;

  explicit WorkAreas(LockLayout layout = {}) : layout_(layout) {}
  WorkAreas(const WorkAreas&) = delete;
  WorkAreas& operator=(const WorkAreas&) = delete;
  ~WorkAreas();

  void setLayout(const LockLayout& layout);
  const LockLayout& layout() const { return layout_; }
  void setErrorHook(ErrorHook hook);
  // Runtime default for new areas: deleted records hidden.
  void setHideDeleted(bool hide) { hideDeleted_ = hide; }

  // USE: opens the table in a new area under the alias (default: the file's base name in upper case)
  // and selects it, locked in the areas' layout or the one given (another program's table). False
  // (network-error flag set, hook called) when the open fails; a corrupt file or a duplicate alias
  // throws.
  bool use(const std::string& path, std::string_view alias = {}, bool shared = true, bool readOnly = false,
           bool structuralIndex = true, const std::optional<LockLayout>& layout = std::nullopt);
  // Adds an area for a table opened elsewhere and selects it.
  int adopt(std::unique_ptr<Table> table, std::string_view alias);

  // SELECT: by alias (case-insensitive) or number; false when there is no such area.
  bool select(std::string_view alias);
  bool select(int area);
  int selected() const;                      // 0 when none
  int areaOf(std::string_view alias) const;  // 0 when none
  std::string alias(int area = 0) const;     // of the selected area for 0
  Table* table(int area = 0) const;          // nullptr when the area is not in use
  Table& current() const;                    // the selected table; DbfError(kEgNoTable) when none

  void close(int area = 0);  // the selected area for 0
  void closeAll();
  std::vector<int> areas() const;

  // APPEND BLANK on the selected table, the append-lock failure allowing a default.
  bool appendBlank();
  // Table::appendRecord on the selected table, the same way.
  bool appendRecord(const std::vector<std::pair<std::string, Value>>& values);

  bool netErr() const;
  void setNetErr(bool value);

 private:
  struct Area {
    std::string alias;  // upper case
    std::unique_ptr<Table> table;
  };
  struct ThreadState {
    int selected = 0;
    bool netErr = false;
  };
  ThreadState& state() const;  // under mutex_
  void report(const DbfError& e);
  bool append(const std::function<void(Table&)>& add);

  mutable std::mutex mutex_;
  LockLayout layout_;
  ErrorHook hook_;
  bool hideDeleted_ = true;
  std::map<int, Area> areas_;
  mutable std::map<std::thread::id, ThreadState> threads_;
};

}  // namespace platform::dbf

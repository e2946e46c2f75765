/*
 * Keeps one process-wide map from area number to an upper-case alias and its Table, guarded by a
 * single mutex, plus a ThreadState (selected area, network-error flag) for each thread, keyed by
 * thread id. use opens a table through Table::open with the layout and options, then adopt numbers
 * it with the lowest free number and selects it for the calling thread. Every lookup that takes
 * area 0 resolves it to the caller's selected area. Only kEgOpen from an open and kEgAppendLock
 * from an append become a false return through report; every other DbfError propagates.
 */
#include "platform/dbf/work_areas.h"

#include "base/ascii.h"
#include "platform/dbf/os_file.h"

namespace platform::dbf {

// Clearing under the lock destroys every Table still held, through its unique_ptr.
WorkAreas::~WorkAreas() {
  std::lock_guard<std::mutex> lock(mutex_);
  areas_.clear();
}

void WorkAreas::setLayout(const LockLayout& layout) {
  std::lock_guard<std::mutex> lock(mutex_);
  layout_ = layout;
}

void WorkAreas::setErrorHook(ErrorHook hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  hook_ = std::move(hook);
}

// The caller must hold mutex_, because operator[] inserts into threads_. A thread seen for the
// first time gets a fresh entry with selected 0 and netErr false.
WorkAreas::ThreadState& WorkAreas::state() const { return threads_[std::this_thread::get_id()]; }

// The hook is copied under the lock and called after the lock is released. A hook that calls back
// into this object, such as netErr(), would otherwise deadlock on the non-recursive std::mutex.
void WorkAreas::report(const DbfError& e) {
  ErrorHook hook;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state().netErr = true;
    hook = hook_;
  }
  if (hook) hook(e);
}

bool WorkAreas::use(const std::string& path, std::string_view aliasIn, bool shared, bool readOnly, bool structuralIndex,
                    const std::optional<LockLayout>& layout) {
  // Stored aliases are upper case, so the comparisons below are case-insensitive.
  const std::string alias = aliasIn.empty() ? baseNameUpper(path) : base::upperAscii(aliasIn);
  OpenOptions options;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked before opening, so a duplicate alias throws without touching the file. adopt checks
    // again, because another thread may take the alias while the lock is released during the open.
    for (const auto& [n, a] : areas_) {
      if (a.alias == alias) throw DbfError(kEgDupAlias, "Alias already in use", alias);
    }
    options.layout = layout.value_or(layout_);
    state().netErr = false;
  }
  options.shared = shared;
  options.readOnly = readOnly;
  options.structuralIndex = structuralIndex;
  std::unique_ptr<Table> table;
  // The open runs without the mutex, so a slow open does not hold up other threads' lookups.
  try {
    table = Table::open(path, options);
  } catch (const DbfError& e) {
    // Only a failed open answers false; any other error, such as a corrupt file, is rethrown
    // unreported.
    if (e.genCode() != kEgOpen) throw;
    report(e);
    return false;
  }
  table->setHideDeleted(hideDeleted_);
  adopt(std::move(table), alias);
  return true;
}

int WorkAreas::adopt(std::unique_ptr<Table> table, std::string_view aliasIn) {
  const std::string alias = base::upperAscii(aliasIn);
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [n, a] : areas_) {
    if (a.alias == alias) throw DbfError(kEgDupAlias, "Alias already in use", alias);
  }
  // This picks the lowest free number from 1, so closed numbers are reused. With areas {1, 2, 4}
  // the new area gets 3.
  int number = 1;
  while (areas_.count(number)) ++number;
  areas_[number] = Area{alias, std::move(table)};
  state().selected = number;
  return number;
}

bool WorkAreas::select(std::string_view alias) {
  const std::string u = base::upperAscii(alias);
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [n, a] : areas_) {
    if (a.alias == u) {
      state().selected = n;
      return true;
    }
  }
  return false;
}

// The number is selected even when no area holds it, and false is returned. table() then gives
// nullptr and current() throws kEgNoTable.
bool WorkAreas::select(int area) {
  std::lock_guard<std::mutex> lock(mutex_);
  state().selected = area;
  return areas_.count(area) > 0;
}

int WorkAreas::selected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state().selected;
}

int WorkAreas::areaOf(std::string_view alias) const {
  const std::string u = base::upperAscii(alias);
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [n, a] : areas_) {
    if (a.alias == u) return n;
  }
  return 0;
}

std::string WorkAreas::alias(int area) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (area == 0) area = state().selected;
  auto it = areas_.find(area);
  return it == areas_.end() ? std::string() : it->second.alias;
}

Table* WorkAreas::table(int area) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (area == 0) area = state().selected;
  auto it = areas_.find(area);
  return it == areas_.end() ? nullptr : it->second.table.get();
}

// table(0) takes the lock itself, so current() must not hold it.
Table& WorkAreas::current() const {
  Table* t = table(0);
  if (!t) throw DbfError(kEgNoTable, "Work area not in use");
  return *t;
}

// The table is detached under the lock but closed after the lock is released. The thread's
// selected number still names the now empty area.
void WorkAreas::close(int area) {
  std::unique_ptr<Table> table;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (area == 0) area = state().selected;
    auto it = areas_.find(area);
    if (it == areas_.end()) return;
    table = std::move(it->second.table);
    areas_.erase(it);
  }
  table->close();
}

// Swapping empties areas_ at once. The tables are then closed outside the lock, in ascending area
// order.
void WorkAreas::closeAll() {
  std::map<int, Area> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    all.swap(areas_);
  }
  for (auto& [n, a] : all) a.table->close();
}

// The numbers come out ascending, because std::map keeps its keys sorted.
std::vector<int> WorkAreas::areas() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<int> out;
  for (const auto& [n, a] : areas_) out.push_back(n);
  return out;
}

bool WorkAreas::appendBlank() {
  return append([](Table& t) { t.appendBlank(); });
}

bool WorkAreas::appendRecord(const std::vector<std::pair<std::string, Value>>& values) {
  return append([&values](Table& t) { t.appendRecord(values); });
}

// An append lock held elsewhere is reported (the net error set) and answers false; other errors go on.
bool WorkAreas::append(const std::function<void(Table&)>& add) {
  // With no selected table this throws kEgNoTable before the flag is touched; that error is not
  // turned into false.
  Table& t = current();
  setNetErr(false);
  try {
    // add runs without the mutex. The flag stays false unless the append lock fails.
    add(t);
  } catch (const DbfError& e) {
    if (e.genCode() != kEgAppendLock) throw;
    report(e);
    return false;
  }
  return true;
}

bool WorkAreas::netErr() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state().netErr;
}

void WorkAreas::setNetErr(bool value) {
  std::lock_guard<std::mutex> lock(mutex_);
  state().netErr = value;
}

}  // namespace platform::dbf

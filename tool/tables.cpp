/*
 * Keeps one set of work areas for the whole run and finds table files along a fixed folder order:
 * the default folder CPATH, then CDAT1's DATEN and INDEX folders, then CDAT2's DBF folder. DBFOPEN
 * either reuses the area already open under the alias and answers {area, order, record}, or opens
 * the found file and answers {area}. DBFCLOSE reads that list's length to restore or close.
 * Failures while opening a table or attaching indexes are reported through MYERROR as open errors
 * and answered with an empty list or false.
 */
#include "tool/tables.h"

#include <source_location>

#include "common/office_folders.h"
#include "platform/dbf/error.h"
#include "platform/path/path.h"
#include "tool/error_handler.h"
#include "tool/run_settings.h"
#include "tool/tool_paths.h"

namespace tool {

platform::dbf::WorkAreas& workAreas() {
  // Built on the first call and shared by every later call, so all helpers and callers see the
  // same open areas.
  static platform::dbf::WorkAreas areas{platform::dbf::LockLayout{}};
  return areas;
}

std::string findTable(std::string_view name) { return findTableFile(std::string(name) + ".DBF"); }

std::string findTableFile(std::string_view fileName) {
  const RunSettings& s = runSettings();
  const std::string file = toolFileName(fileName);
  // The first folder holding the file wins, so a table in CPATH hides one of the same name further
  // down the list.
  for (const std::string& folder : {s.CPATH, common::officeFolder(s.CDAT1, "DATEN"),
                                    common::officeFolder(s.CDAT1, "INDEX"), common::officeFolder(s.CDAT2, "DBF")}) {
    const std::string path = toolPath(folder + "/" + file);
    // A folder that happens to carry the file's name is passed over rather than answered.
    if (platform::path::exists(path) && !platform::path::isFolder(path)) return path;
  }
  return {};
}

std::vector<long> DBFOPEN(std::string_view name, const std::optional<platform::dbf::LockLayout>& layout) {
  platform::dbf::WorkAreas& areas = workAreas();
  std::string alias = toolFileName(name);
  // With no name and no selected alias there is nothing to open, so the empty list comes back.
  if (alias.empty()) alias = areas.alias();
  if (alias.empty()) return {};
  // A table open already is taken as it is, without looking for its file again along the path.
  if (const int area = areas.areaOf(alias); area != 0) {
    areas.select(area);
    const platform::dbf::Table& t = areas.current();
    // The three-element answer tells DBFCLOSE to restore this order and record instead of closing
    // the caller's table.
    return {area, t.order(), static_cast<long>(t.recno())};
  }
  const std::string path = findTable(alias);
  // A table found nowhere is answered {} without any report.
  if (path.empty()) return {};
  try {
    if (!areas.use(path, alias, /*shared=*/true, /*readOnly=*/false, /*structuralIndex=*/false, layout)) return {};
  } catch (const platform::dbf::DbfError& e) {
    // A file that does not add up is a table that cannot be opened.
    RuntimeError error = common::fromDbfError(e, true);
    error.genCode = kGenOpen;
    // Falls back to the found path so the logs still name the file that failed.
    if (error.fileName.empty()) error.fileName = path;
    const std::source_location where = std::source_location::current();
    error.trace = {common::traceEntryAt(where.function_name(), where.line())};
    MYERROR(error);
    return {};
  }
  return {areas.selected()};
}

bool attachIndexes(platform::dbf::Table& table, const std::vector<std::string>& names) {
  std::vector<std::string> paths;
  // Every name is resolved before anything is attached, so one missing file leaves the table with
  // no indexes rather than only some of them.
  for (const std::string& name : names) {
    std::string path = findTableFile(name + ".NTX");
    if (path.empty()) {
      table.clearIndexes();
      return false;
    }
    paths.push_back(std::move(path));
  }
  try {
    table.setIndexes(paths);
  } catch (const platform::dbf::DbfError& e) {
    table.clearIndexes();
    RuntimeError error = common::fromDbfError(e, true);
    error.genCode = kGenOpen;
    const std::source_location where = std::source_location::current();
    error.trace = {common::traceEntryAt(where.function_name(), where.line())};
    MYERROR(error);
    return false;
  }
  return true;
}

bool DBFCLOSE(const std::vector<long>& opened) {
  if (opened.empty()) return false;
  platform::dbf::WorkAreas& areas = workAreas();
  const int area = static_cast<int>(opened[0]);
  // An area that can no longer be selected counts as already closed.
  if (!areas.select(area)) return true;
  if (opened.size() < 3) {
    areas.close(area);
  } else {
    platform::dbf::Table& t = areas.current();
    // Order is set before the record is repositioned; a one-element list closes the area instead.
    t.setOrder(static_cast<int>(opened[1]));
    t.gotoRecord(static_cast<uint32_t>(opened[2]));
  }
  return true;
}

}  // namespace tool

// TESTDBF: the portal's helper tables sql1000, sql2000 (beside the office application's wks1000) and
// it2000 are created when they are missing; a table that exists is never touched.
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/office_folders.h"
#include "platform/dbf/dbf.h"
#include "platform/file/file.h"
#include "platform/path/path.h"
#include "tool/logs.h"
#include "tool/portal/portal.h"
#include "tool/run_settings.h"
#include "tool/tool_paths.h"

namespace tool::portal {

namespace {

using platform::dbf::FieldDef;
using platform::dbf::MemoKind;

const std::vector<FieldDef> kCodeHistoryFields = {{"IDNR", 'N', 10, 0}, {"CODE", 'C', 50, 0}, {"DATE", 'D', 8, 0}};

const std::vector<FieldDef> kWebCodeFields = {{"VON", 'N', 3, 0},   {"TAG", 'D', 8, 0}, {"IDNR", 'N', 10, 0},
                                              {"CODE", 'C', 50, 0}, {"RM", 'N', 1, 0},  {"ZS", 'N', 1, 0},
                                              {"VM", 'N', 1, 0}};

const std::vector<FieldDef> kMessageFields = {{"ID", 'N', 10, 0},   {"IDNR", 'N', 7, 0},  {"DATUM", 'C', 10, 0},
                                              {"ZEIT", 'C', 8, 0},  {"USER", 'C', 30, 0}, {"TYP", 'C', 1, 0},
                                              {"MEMO", 'M', 10, 0}, {"STATUS", 'L', 1, 0}};

struct HelperTable {
  const char* name;  // file name without extension, as the tool creates it
  const std::vector<FieldDef>& fields;
  MemoKind memo;          // the memo file of the table's driver (used only with a memo field)
  const char* companion;  // ".DBT" or ".CDX" made with the table, or nullptr
  const char* tag;        // tag of the structural CDX on the field of that name, or nullptr
};

const HelperTable kCodeHistory = {"SQL2000", kCodeHistoryFields, MemoKind::kFpt, nullptr, nullptr};
const HelperTable kWebCodes = {"SQL1000", kWebCodeFields, MemoKind::kFpt, ".CDX", "IDNR"};
const HelperTable kMessages = {"IT2000", kMessageFields, MemoKind::kDbt, ".DBT", nullptr};

// Files of a table being made; whatever was not moved into place is removed at the end.
class Scratch {
 public:
  explicit Scratch(std::string base) : base_(std::move(base)) {}
  ~Scratch() {
    for (const char* ext : {".DBF", ".DBT", ".CDX"}) (void)platform::file::removeFile(base_ + ext);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string file(const char* ext) const { return base_ + ext; }

 private:
  std::string base_;
};

// Makes the table under a name of this process and moves it in, its memo or index file first, so
// that the table never appears without it; the table itself is moved without replacing, so one that
// another program made meanwhile stays as it is. False when it could not be made.
bool make(const std::string& folder, const HelperTable& table) {
  const std::string target = toolPath(folder + "/" + table.name + ".DBF");
  // Files of a start that was killed while making the table (makers hold the creation lock).
  for (const std::string& left : platform::path::listFiles(folder, std::string("~") + table.name + "-*")) {
    (void)platform::file::removeFile(folder + "/" + left);
  }
  Scratch scratch(folder + "/~" + table.name + "-" + std::to_string(::getpid()));
  try {
    platform::dbf::CreateOptions options;
    options.memo = table.memo;
    platform::dbf::Table::create(scratch.file(".DBF"), table.fields, options);
    if (table.tag != nullptr) {
      platform::dbf::OpenOptions exclusive;
      exclusive.shared = false;
      platform::dbf::Table::open(scratch.file(".DBF"), exclusive)->createTag(table.tag, table.tag);
    }
  } catch (const platform::dbf::DbfError&) {
    return false;
  }
  if (table.companion != nullptr) {
    // A memo or index file of this name without its table is left over from an interrupted start.
    // It goes in any case of its name: the companion takes the case of the new table's name, so that
    // programs that look for it by that name find it.
    const std::string companion = folder + "/" + table.name + table.companion;
    if (const std::string left = toolPath(companion); left != companion) (void)platform::file::removeFile(left);
    if (!platform::file::renameFile(scratch.file(table.companion), companion)) return false;
  }
  return platform::file::claimFile(scratch.file(".DBF"), target) || errno == EEXIST;
}

// Creates the table in the folder when it is missing. A missing folder is no place for it (the data
// root may be a share that is not there): nothing is made, and the trace says so only when tracing.
void createMissing(const std::string& root, const char* folderName, const HelperTable& table) {
  const std::string folder = toolPath(common::officeFolder(root, folderName));
  if (platform::path::exists(folder + "/" + table.name + ".DBF")) return;
  if (!platform::path::isFolder(folder)) {
    if (runSettings().NTEST > 0) DEBBUCH("ERROR TESTDBF " + folder);
    return;
  }
  if (!make(folder, table)) DEBBUCH("ERROR TESTDBF " + toolPath(folder + "/" + table.name + ".DBF"));
}

// The creation of the helper tables is one process's at a time (tool jobs start side by side).
class CreationLock {
 public:
  CreationLock() : handle_(MY_LOCK("testdbf")) {}
  ~CreationLock() {
    if (handle_ > 0) MY_UNLOCK(handle_);
  }
  CreationLock(const CreationLock&) = delete;
  CreationLock& operator=(const CreationLock&) = delete;
  bool held() const { return handle_ > 0; }

 private:
  int handle_;
};

}  // namespace

bool TESTDBF() {
  const RunSettings& s = runSettings();
  const std::string dbf = toolPath(common::officeFolder(s.CDAT2, "DBF"));
  const bool officeTables = platform::path::exists(dbf + "/WKS1000.DBF");
  const std::string messages = toolPath(common::officeFolder(s.CDAT1, "DATEN") + "/IT2000.DBF");
  const bool codesMissing =
      officeTables && !s.CDAT2.empty() &&
      !(platform::path::exists(dbf + "/SQL2000.DBF") && platform::path::exists(dbf + "/SQL1000.DBF"));
  if (!codesMissing && platform::path::exists(messages)) return officeTables;

  CreationLock lock;
  // Another job is making them right now; the next start finds them.
  if (!lock.held()) return officeTables;
  if (officeTables && !s.CDAT2.empty()) {
    createMissing(s.CDAT2, "DBF", kCodeHistory);
    createMissing(s.CDAT2, "DBF", kWebCodes);
  }
  createMissing(s.CDAT1, "DATEN", kMessages);
  return officeTables;
}

}  // namespace tool::portal

#include "service/journal.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "base/ascii.h"
#include "platform/dbf/dbf.h"
#include "platform/file/file.h"
#include "platform/ini/ini.h"
#include "platform/path/path.h"
#include "service/error.h"
#include "service/journal_repair.h"
#include "service/log.h"
#include "service/return_file.h"
#include "service/runner.h"
#include "service/settings.h"

namespace service {
namespace {

using platform::dbf::DbfError;
using platform::dbf::FieldDef;
using platform::dbf::Table;
using platform::dbf::Value;

const std::vector<FieldDef> kJournalFields = {
    {"IDNR", 'N', 8, 0, 0},  {"NAME", 'C', 30, 0, 0}, {"ADDR", 'C', 50, 0, 0}, {"FILE", 'C', 12, 0, 0},
    {"INFO", 'C', 50, 0, 0}, {"PORT", 'C', 4, 0, 0},  {"FORM", 'N', 1, 0, 0},  {"TYPE", 'N', 1, 0, 0},
    {"DATE", 'D', 8, 0, 0},  {"TIME", 'C', 8, 0, 0},  {"USER", 'C', 8, 0, 0},  {"MEMO", 'M', 10, 0, 0},
};

constexpr std::string_view kTypeTag = "type";

// An open or append-lock failure goes to the error handler, which lets the operation fail.
bool reportDefaultable(const DbfError& e) {
  if (e.genCode() != kGenOpen && e.genCode() != kGenAppendLock) {
    return false;
  }
  MYERROR(common::fromDbfError(e, true));
  return true;
}

std::unique_ptr<Table> openJournal(const std::string& path, bool shared, bool withIndex) {
  platform::dbf::OpenOptions options;
  options.shared = shared;
  options.structuralIndex = withIndex;
  return Table::open(path, options);
}

void createJournal(const std::string& path) {
  platform::dbf::CreateOptions options;
  options.memo = platform::dbf::MemoKind::kFpt;
  Table::create(path, kJournalFields, options);
  auto table = openJournal(path, false, false);
  table->createTag(kTypeTag, "TYPE");
  table->close();
}

// At start-up: what a kill left is repaired, then the index is built anew. With a tool job holding the
// journal, only the entries it does not hold are repaired and the existing index stays.
void rebuildIndex(const ServiceState& state, const std::string& path, int year) {
  finishCompaction(path);
  std::unique_ptr<Table> table;
  try {
    table = openJournal(path, false, false);
  } catch (const DbfError& e) {
    if (!reportDefaultable(e)) {
      throw;
    }
    try {
      auto shared = openJournal(path, true, false);
      removeBlankEntries(state, *shared, year);
      removeSentBodies(state, *shared, year);
      shared->close();
    } catch (const DbfError& again) {
      if (!reportDefaultable(again)) {
        throw;
      }
    }
    return;
  }
  removeBlankEntries(state, *table, year);
  removeSentBodies(state, *table, year);
  if (memoHasOrphans(*table)) {
    compactJournal(state, table);
    if (!table) {
      return;
    }
  }
  if (const auto cdx = platform::path::resolveExisting(DATNAME(path) + ".cdx")) {
    platform::file::removeFile(*cdx);
  }
  table->createTag(kTypeTag, "TYPE");
  table->close();
}

std::string eightDigits(long number) {
  char text[32];
  std::snprintf(text, sizeof text, "%08ld", number);
  return text;
}

// Whether one journal holds entries of the types; false for all when it cannot be opened.
void lookInto(const std::string& path, PendingWork& pending, bool& outsideFax) {
  std::unique_ptr<Table> table;
  try {
    table = openJournal(path, true, true);
  } catch (const DbfError& e) {
    if (!reportDefaultable(e)) {
      throw;
    }
    return;
  }
  if (!table->setOrder(kTypeTag)) {
    return;
  }
  auto has = [&](int type) { return table->seek(Value::numeric(type, 1, 0)); };
  pending.fax = pending.fax || has(kFaxQueued) || has(kFaxQueuedLater);
  pending.mail = pending.mail || has(kMailQueued) || has(kMailQueuedStored);
  const bool withOutside = has(kWithOutsideFax);
  pending.receipt = pending.receipt || withOutside;
  outsideFax = outsideFax || withOutside;
}

// The journals to look into: the current year's, and last year's while it exists.
std::vector<std::string> journalsToWork(const ServiceState& state) {
  std::vector<std::string> paths;
  const int year = state.today().year();
  for (int y : {year, year - 1}) {
    const std::string path = journalPath(state, y);
    if (platform::path::exists(path)) {
      paths.push_back(path);
    }
  }
  return paths;
}

}  // namespace

std::string journalPath(const ServiceState& state, int year) {
  return platform::path::resolve(platform::path::join(state.journalFolder, "buch" + std::to_string(year) + ".dbf"));
}

std::string mailBodyPath(const ServiceState& state, long idnr) {
  return platform::path::resolve(platform::path::join(state.journalFolder, eightDigits(idnr) + ".eml"));
}

std::string mailBodyPath(const platform::path::FolderListing& journalFolder, long idnr) {
  return journalFolder.pathOf(eightDigits(idnr) + ".eml");
}

bool storeMailBody(const std::string& path, std::string_view text) {
  return platform::file::replace(path, text, platform::file::kSharedFileMode);
}

bool TESTDAT(ServiceState& state) {
  CallFrame frame("TESTDAT");
  std::lock_guard guard(state.locks.journal);
  const int year = state.today().year();
  const std::string path = journalPath(state, year);
  removeLeftCopies(state);
  if (!platform::path::exists(path)) {
    // A new installation has no journal folder yet.
    std::error_code error;
    std::filesystem::create_directories(platform::path::folderOf(path), error);
    createJournal(path);
  } else {
    rebuildIndex(state, path, year);
  }
  return true;
}

// An empty [FAX] IDNR keeps a fax job file aside for good: a settings file that could not be read just
// now must not count as one without it. Nothing (so not set either) when it cannot be read.
static std::optional<bool> faxIdSetInFile(const ServiceState& state) {
  const std::optional<std::string> content = platform::file::readAll(platform::path::resolve(state.dataFile(".ini")));
  if (!content) {
    return std::nullopt;
  }
  return !base::trimBlanks(platform::ini::IniText(*content).value("FAX", "IDNR").value_or("")).empty();
}

SaveOutcome SAVEJOB(ServiceState& state, const JobRecord& record, const JobFileTaking* taking) {
  CallFrame frame("SAVEJOB");
  const std::string name = platform::path::fileNameOf(record.file);
  int type = 0;
  std::string port;
  if (record.destination.find('@') != std::string::npos) {
    type = base::startsWithNoCase(name, "M") ? kMailQueuedStored : kMailQueued;
    port = "MAIL";
  } else {
    if (GETINI(state, "FAX", "IDNR", "").empty()) {
      const std::optional<bool> set = faxIdSetInFile(state);
      if (!set) {
        return SaveOutcome::kFailed;  // tried again on a later pass
      }
      if (!*set) {
        DEBBUCH(state, "ERROR FAX EXTERN " + name);
        return SaveOutcome::kNoFaxId;
      }
    }
    type = base::startsWithNoCase(name, "S") ? kFaxQueuedLater : kFaxQueued;
    port = "FAX";
  }
  const bool storedBody = base::startsWithNoCase(name, "M");

  std::lock_guard guard(state.locks.journal);
  const int year = state.today().year();
  const std::string path = journalPath(state, year);
  try {
    if (!platform::path::exists(path)) {
      TESTDAT(state);
    }
    auto table = openJournal(path, true, true);
    // The job file goes under its working name before anything is appended: from here on a kill
    // leaves it claimed, and the next pass finds whether its entry was written.
    if (taking != nullptr && taking->claim(year, table->lastRec()) == ClaimResult::kLeft) {
      table->close();
      return SaveOutcome::kLeft;
    }
    table->appendBlank();
    const long idnr = static_cast<long>(table->recno());
    table->putField("IDNR", Value::numeric(static_cast<double>(idnr), 8, 0));
    table->putField("NAME", Value::character(record.sender));
    table->putField("ADDR", Value::character(record.destination));
    table->putField("FILE", Value::character(name));
    table->putField("TYPE", Value::numeric(type, 1, 0));
    table->putField("PORT", Value::character(port));
    table->putField("FORM", Value::numeric(record.form >= 0 && record.form <= 9 ? record.form : 0, 1, 0));
    table->putField("INFO", Value::character(record.subject));
    table->putField("DATE", Value::date(state.today().julian()));
    table->putField("TIME", Value::character(timeNow(state)));
    if (table->fieldIndex("USER") >= 0) {
      table->putField("USER", Value::character(record.user));
    }
    // A burst of mail job files would otherwise read the journal folder once for every new body.
    const platform::path::FolderListing* folder = taking != nullptr ? taking->journalFolder : nullptr;
    const std::string bodyPath =
        storedBody
            ? (folder != nullptr && !folder->folder().empty() ? mailBodyPath(*folder, idnr) : mailBodyPath(state, idnr))
            : std::string();
    if (storedBody) {
      if (!storeMailBody(bodyPath, record.text)) {
        // Without its body the entry would go out empty: it is withdrawn and the job file stays.
        table->deleteRecord();
        table->close();
        DEBBUCH(state, "ERROR FILE " + bodyPath);
        return SaveOutcome::kFailed;
      }
    } else {
      table->putField("MEMO", Value::character(record.text));
    }
    if (taking != nullptr && !taking->unchanged()) {
      // The writer came back after the file was read: this entry would hold only a part of it. The body
      // goes first: the start-up repair looks only at live and blank entries, so a kill between the two
      // must not leave it beside a deleted one (a live entry without it gets it from its claimed file).
      if (storedBody) {
        platform::file::removeFile(bodyPath);
      }
      table->deleteRecord();
      table->close();
      return SaveOutcome::kLeft;
    }
    table->close();
  } catch (const DbfError& e) {
    if (!reportDefaultable(e)) {
      throw;
    }
    return SaveOutcome::kFailed;
  }
  return SaveOutcome::kSaved;
}

std::optional<ClaimedEntry> claimedEntry(ServiceState& state, int year, uint32_t records, std::string_view name) {
  CallFrame frame("SAVEJOB");
  std::lock_guard guard(state.locks.journal);
  const std::string path = journalPath(state, year);
  if (!platform::path::exists(path)) {
    return std::nullopt;
  }
  std::unique_ptr<Table> table;
  try {
    table = openJournal(path, true, false);
  } catch (const DbfError& e) {
    if (!reportDefaultable(e)) {
      throw;
    }
    return std::nullopt;
  }
  // FILE keeps only its width of the name: a longer name is compared as it was stored.
  const int fileField = table->fieldIndex("FILE");
  if (fileField < 0) {
    return std::nullopt;
  }
  const std::string_view stored = base::trimBlanksRight(
      name.substr(0, static_cast<std::size_t>(table->field(static_cast<std::size_t>(fileField)).length)));
  const uint32_t last = table->lastRec();
  for (uint32_t recno = records + 1; recno <= last; ++recno) {
    table->gotoRecord(recno);
    if (!table->deleted() && base::trimBlanksRight(table->getString("FILE")) == stored) {
      return ClaimedEntry{static_cast<long>(table->getNumber("IDNR")), static_cast<int>(table->getNumber("TYPE"))};
    }
  }
  return std::nullopt;
}

PendingWork pendingWork(ServiceState& state) {
  PendingWork pending;
  bool outsideFax = false;
  std::lock_guard guard(state.locks.journal);
  for (const std::string& path : journalsToWork(state)) {
    lookInto(path, pending, outsideFax);
  }
  return pending;
}

bool READJOB(ServiceState& state) {
  CallFrame frame("READJOB");
  if (journalsToWork(state).empty()) {
    return true;
  }
  const PendingWork pending = pendingWork(state);
  if (pending.fax) {
    startJob(state, "002");
  }
  if (pending.mail) {
    startJob(state, "003");
  }
  if (pending.receipt) {
    startJob(state, "019");
  }
  return true;
}

bool READEXT(ServiceState& state) {
  CallFrame frame("READEXT");
  // Only this year's journal: what waits in last year's does not hold up new outside orders.
  PendingWork pending;
  bool outsideFax = false;
  std::lock_guard guard(state.locks.journal);
  const std::string path = journalPath(state, state.today().year());
  if (platform::path::exists(path)) {
    lookInto(path, pending, outsideFax);
  }
  return outsideFax;
}

}  // namespace service

#include "service/journal_repair.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "common/runtime_error.h"
#include "platform/dbf/dbf.h"
#include "platform/file/file.h"
#include "platform/path/path.h"
#include "service/journal.h"
#include "service/log.h"
#include "service/return_file.h"

namespace service {
namespace {

namespace fs = std::filesystem;
using platform::dbf::DbfError;
using platform::dbf::Table;

constexpr uint32_t kFptHeaderBytes = 512;
constexpr uint32_t kFptBlockHeaderBytes = 8;

// The folders of a compaction beside the journal: the copy being written, and the complete copy
// whose files are being put in place.
std::string copyFolder(const std::string& journalPath) { return DATNAME(journalPath) + ".new"; }
std::string swapFolder(const std::string& journalPath) { return DATNAME(journalPath) + ".swap"; }

void removeFolder(const std::string& folder) {
  std::error_code error;
  fs::remove_all(folder, error);
}

// Moves the files of the complete copy over their namesakes, the table last: until it moves, the old
// table (held exclusively meanwhile) is the one that counts.
bool moveIntoPlace(const std::string& from, const std::string& journalFolder) {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(from, error)) {
    files.push_back(entry.path().filename().string());
  }
  const auto isTable = [](std::string_view n) {
    return n.size() >= 4 && base::equalsNoCase(n.substr(n.size() - 4), ".dbf");
  };
  std::stable_partition(files.begin(), files.end(), [&](const std::string& n) { return !isTable(n); });
  for (const std::string& name : files) {
    if (!platform::file::renameFile(platform::path::join(from, name), platform::path::join(journalFolder, name))) {
      return false;
    }
  }
  removeFolder(from);
  return true;
}

bool blank(const Table& table) {
  return table.getNumber("IDNR") == 0 && base::trimBlanks(table.getString("FILE")).empty() &&
         table.getNumber("TYPE") == 0;
}

// Whether the stored mail body of a number may belong to last year's journal, which the tool still works
// off and whose numbers the new year's begin again: its entry of that number is live, was stored with a
// body (job file name beginning with "M") and is not sent yet. A journal that cannot be read counts as
// holding it.
bool bodyOfLastYear(const ServiceState& state, int year, uint32_t number) {
  const std::string path = journalPath(state, year - 1);
  if (!platform::path::exists(path)) {
    return false;
  }
  try {
    platform::dbf::OpenOptions options;
    options.structuralIndex = false;
    auto last = Table::open(path, options);
    if (number > last->lastRec()) {
      return false;
    }
    last->gotoRecord(number);
    return !last->deleted() && static_cast<long>(last->getNumber("IDNR")) == static_cast<long>(number) &&
           base::startsWithNoCase(base::trimBlanks(last->getString("FILE")), "M") &&
           static_cast<int>(last->getNumber("TYPE")) != kSent;
  } catch (const DbfError&) {
    return true;
  }
}

// Whether the table's entry of the number is live, was stored with a body and is sent.
bool sentWithBody(Table& table, uint32_t number) {
  table.gotoRecord(number);
  return !table.deleted() && static_cast<long>(table.getNumber("IDNR")) == static_cast<long>(number) &&
         base::startsWithNoCase(base::trimBlanks(table.getString("FILE")), "M") &&
         static_cast<int>(table.getNumber("TYPE")) == kSent;
}

// A stored mail body's name: eight digits and ".eml".
bool isBodyName(std::string_view name) {
  return name.size() == 12 && name.find_first_not_of("0123456789") == 8 && base::equalsNoCase(name.substr(8), ".eml");
}

// Whether the process may still run: gone only when the system has no such process. One of
// another user's (EPERM) may be a writer too.
bool mayRun(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

bool syncFileAt(const std::string& path) {
  platform::file::Fd fd = platform::file::openFile(path, O_RDONLY);
  return fd.valid() && platform::file::syncFile(fd.get());
}

}  // namespace

void finishCompaction(const std::string& journalPath) {
  const std::string swap = swapFolder(journalPath);
  if (platform::path::isFolder(swap)) {
    moveIntoPlace(swap, platform::path::folderOf(journalPath));
  }
  const std::string copy = copyFolder(journalPath);
  if (platform::path::isFolder(copy)) {
    removeFolder(copy);
  }
}

int removeLeftCopies(const ServiceState& state) {
  const std::string folder = platform::path::resolve(state.journalFolder);
  int removed = 0;
  for (const std::string& name : platform::path::listFiles(folder, "*.~*")) {
    const std::optional<platform::file::TemporaryName> temporary = platform::file::temporaryNameOf(name);
    if (!temporary || mayRun(temporary->writer)) {
      continue;
    }
    const std::string path = platform::path::join(folder, name);
    if (platform::file::removeFile(path)) {
      ++removed;
    } else if (errno != ENOENT) {
      DEBBUCH(state, "ERROR FILE " + path);
    }
  }
  return removed;
}

int removeSentBodies(const ServiceState& state, Table& table, int year) {
  const std::string folder = platform::path::resolve(state.journalFolder);
  int removed = 0;
  const bool hide = table.hideDeleted();
  table.setHideDeleted(false);
  const uint32_t last = table.lastRec();
  for (const std::string& name : platform::path::listFiles(folder, "*.eml")) {
    if (!isBodyName(name)) {
      continue;
    }
    const uint32_t number = static_cast<uint32_t>(std::stoul(name.substr(0, 8)));
    if (number == 0 || number > last || !sentWithBody(table, number)) {
      continue;
    }
    // A tool job working the entry holds its lock and removes the body itself.
    if (!table.lockRecord(number)) {
      continue;
    }
    if (sentWithBody(table, number) && !bodyOfLastYear(state, year, number)) {
      const std::string path = platform::path::join(folder, name);
      if (platform::file::removeFile(path)) {
        ++removed;
      } else if (errno != ENOENT) {
        DEBBUCH(state, "ERROR FILE " + path);
      }
    }
    table.unlockRecord(number);
  }
  table.setHideDeleted(hide);
  return removed;
}

int removeBlankEntries(const ServiceState& state, Table& table, int year) {
  int removed = 0;
  // The numbers of entries that never were, whose stored mail bodies go once their deletion is on
  // the disk; deleted ones too, in case a kill came between the two last time.
  std::vector<uint32_t> withoutEntry;
  const bool hide = table.hideDeleted();
  table.setHideDeleted(false);
  const uint32_t last = table.lastRec();
  for (uint32_t recno = 1; recno <= last; ++recno) {
    table.gotoRecord(recno);
    if (!blank(table)) {
      continue;
    }
    if (table.deleted()) {
      withoutEntry.push_back(recno);
      continue;
    }
    // In shared use a record that another process is filling right now is locked by it.
    if (!table.lockRecord(recno)) {
      continue;
    }
    table.gotoRecord(recno);
    if (!blank(table)) {
      table.unlockRecord(recno);
      continue;
    }
    table.deleteRecord();
    table.unlockRecord(recno);
    ++removed;
    withoutEntry.push_back(recno);
    DEBBUCH(state,
            "ERROR BUCH " + platform::path::fileNameOf(table.path()) + " " + std::to_string(recno) + " leer geloescht");
  }
  table.commit();
  table.setHideDeleted(hide);
  for (uint32_t recno : withoutEntry) {
    const std::string body = mailBodyPath(state, recno);
    if (!platform::path::exists(body) || bodyOfLastYear(state, year, recno)) {
      continue;
    }
    if (!platform::file::removeFile(body) && errno != ENOENT) {
      DEBBUCH(state, "ERROR FILE " + body);
    }
  }
  return removed;
}

bool memoHasOrphans(Table& table) {
  platform::dbf::MemoFile* memo = table.memo();
  if (memo == nullptr || memo->kind() != platform::dbf::MemoKind::kFpt) {
    return false;
  }
  const uint64_t blockSize = memo->blockSize();
  std::vector<size_t> memoFields;
  for (size_t i = 0; i < table.fieldCount(); ++i) {
    if (table.field(i).type == 'M') {
      memoFields.push_back(i);
    }
  }
  uint64_t used = (kFptHeaderBytes + blockSize - 1) / blockSize;
  const bool hide = table.hideDeleted();
  table.setHideDeleted(false);
  const uint32_t last = table.lastRec();
  for (uint32_t recno = 1; recno <= last; ++recno) {
    table.gotoRecord(recno);
    for (size_t field : memoFields) {
      const size_t length = table.getField(field).text.size();
      if (length > 0) {
        used += (kFptBlockHeaderBytes + length + blockSize - 1) / blockSize;
      }
    }
  }
  table.setHideDeleted(hide);
  struct stat st {};
  if (::stat(memo->path().c_str(), &st) != 0) {
    return false;
  }
  return (static_cast<uint64_t>(st.st_size) + blockSize - 1) / blockSize > used;
}

void compactJournal(const ServiceState& state, std::unique_ptr<Table>& table) {
  const std::string path = table->path();
  const std::string folder = platform::path::folderOf(path);
  const std::string copy = copyFolder(path);
  const std::string memoName = platform::path::fileNameOf(table->memo()->path());
  removeFolder(copy);
  std::error_code error;
  if (!fs::create_directory(copy, error)) {
    DEBBUCH(state, "ERROR BUCH " + copy);
    return;
  }
  const std::string copyPath = platform::path::join(copy, platform::path::fileNameOf(path));
  platform::dbf::CreateOptions options;
  options.memo = platform::dbf::MemoKind::kFpt;
  options.fptBlockSize = table->memo()->blockSize();
  options.codePageMark = table->header().codePageMark;
  Table::create(copyPath, table->header().fields, options);
  {
    platform::dbf::OpenOptions exclusive;
    exclusive.shared = false;
    exclusive.structuralIndex = false;
    auto target = Table::open(copyPath, exclusive);
    const bool hide = table->hideDeleted();
    table->setHideDeleted(false);
    const uint32_t last = table->lastRec();
    for (uint32_t recno = 1; recno <= last; ++recno) {
      table->gotoRecord(recno);
      target->appendBlank();
      // A blank entry stays blank: its numbers would otherwise be written as 0.
      for (size_t i = 0; i < table->fieldCount() && !blank(*table); ++i) {
        target->putField(i, table->getField(i));
      }
      if (table->deleted()) {
        target->deleteRecord();
      }
    }
    table->setHideDeleted(hide);
    const std::string copyMemo = target->memo()->path();
    target->close();
    if (platform::path::fileNameOf(copyMemo) != memoName &&
        !platform::file::renameFile(copyMemo, platform::path::join(copy, memoName))) {
      DEBBUCH(state, "ERROR BUCH " + copyMemo);
      removeFolder(copy);
      return;
    }
  }
  // The copy is complete on disk before it is named complete; from then on it is put in place, also by
  // the next start when a kill comes between.
  const std::string swap = swapFolder(path);
  if (!syncFileAt(copyPath) || !syncFileAt(platform::path::join(copy, memoName)) || !platform::file::syncFolder(copy) ||
      !platform::file::renameFile(copy, swap)) {
    DEBBUCH(state, "ERROR BUCH " + copy);
    removeFolder(copy);
    return;
  }
  struct stat before {};
  ::stat(table->memo()->path().c_str(), &before);
  const bool moved = moveIntoPlace(swap, folder);
  table->close();
  table.reset();
  if (!moved) {
    DEBBUCH(state, "ERROR BUCH " + swap);
    return;
  }
  struct stat after {};
  ::stat(platform::path::join(folder, memoName).c_str(), &after);
  DEBBUCH(state, "BUCH " + memoName + " " + std::to_string(before.st_size) + " -> " + std::to_string(after.st_size));
  try {
    platform::dbf::OpenOptions exclusive;
    exclusive.shared = false;
    exclusive.structuralIndex = false;
    table = Table::open(path, exclusive);
  } catch (const DbfError& e) {
    if (e.genCode() != common::kGenOpen) {
      throw;
    }
    // A tool job opened the copy first: it is whole, and its index still fits (same records, same keys).
  }
}

}  // namespace service

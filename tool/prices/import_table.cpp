/*
 * Opens a supplier import table exclusively, without a structural index, and feeds price lists
 * through it into LAGERAKT. The constructor leaves table_ empty when the table is not found or
 * cannot be opened, and ok() reports this. With keepIndexes it attaches the two NTX files when
 * both exist, builds them otherwise, and orders by the first. importList empties the table, passes
 * each non-blank line to the reader and then to LAGERAKT, and writes the indexes once after all
 * records are in.
 */
#include "tool/prices/import_table.h"

#include "base/ascii.h"
#include "platform/file/file.h"
#include "platform/path/path.h"
#include "tool/convert.h"
#include "tool/logs.h"
#include "tool/run_settings.h"
#include "tool/supply/supply_files.h"
#include "tool/tables.h"
#include "tool/tool_paths.h"

namespace tool::prices {

ImportTable::ImportTable(std::string_view name, bool keepIndexes) : name_(base::upperAscii(name)) {
  const std::string path = findTable(name_);
  // Not found along the search path: table_ stays null and ok() answers false.
  if (path.empty()) return;
  platform::dbf::OpenOptions options;
  options.shared = false;
  options.structuralIndex = false;
  options.layout = workAreas().layout();
  try {
    table_ = platform::dbf::Table::open(path, options);
    if (!keepIndexes) return;
    const std::vector<std::string> files = indexFiles();
    // Both files must exist; when either one is missing, both are written anew.
    if (platform::path::exists(files[0]) && platform::path::exists(files[1])) {
      table_->setIndexes(files);
    } else {
      buildIndexes();
    }
    table_->setOrder(1);
  } catch (const platform::dbf::DbfError&) {
    // Held by another program (or unreadable): the list is not read this time.
    table_.reset();
  }
}

ImportTable::~ImportTable() {
  if (table_ == nullptr) return;
  try {
    // close may throw, and a destructor must not, so the error is dropped here.
    table_->close();
  } catch (const platform::dbf::DbfError&) {}
}

std::vector<std::string> ImportTable::indexFiles() const {
  // The stem drops the name's last character: IM1240 gives IM124, so the files are IM1241.NTX and
  // IM1242.NTX.
  const std::string stem = name_.substr(0, name_.size() - 1);
  const std::string folder = runSettings().CDAT1 + "/INDEX/";
  return {toolPath(folder + stem + "1.NTX"), toolPath(folder + stem + "2.NTX")};
}

void ImportTable::append() { table_->appendBlank(); }

// The table is refilled from the list on every run: its records need no commit of their own, the one
// at its close covers them, and a run killed half way is redone by the next.
void ImportTable::store() { table_->flush(); }

void ImportTable::buildIndexes() {
  const std::vector<std::string> files = indexFiles();
  table_->clearIndexes();
  table_->createIndex(files[0], "LOWER(IM00)");
  table_->createIndex(files[1], "LOWER(IM01)");
  table_->setIndexes(files);
}

bool importList(const std::string& list, std::string_view table, std::string_view name, double fullVat,
                double reducedVat, const ListLineReader& readLine) {
  if (!platform::path::exists(list)) {
    DEBBUCH("ERROR FILE " + list);
    return false;
  }
  bool changed = false;
  {
    ImportTable im(table, false);
    if (!im.ok()) {
      DEBBUCH("ERROR " + std::string(name) + " PREISLISTE OFFEN");
    } else {
      // zap empties the table first, so no record of an earlier list remains beside the new one.
      im->zap();
      for (const std::string& line : supply::textLines(FILE2STR(list))) {
        if (base::trimBlanks(line).empty()) continue;
        PriceRecord r;
        if (!readLine(im, line, r)) {
          DEBBUCH("ERROR " + line);
          continue;
        }
        r.fullVat = fullVat;
        r.reducedVat = reducedVat;
        if (LAGERAKT(r)) changed = true;
      }
      // The table was opened without its indexes (keepIndexes false), so they are built once here
      // from the filled table rather than kept up on every append.
      im.buildIndexes();
    }
  }
  (void)platform::file::removeFile(list);
  return changed;
}

}  // namespace tool::prices

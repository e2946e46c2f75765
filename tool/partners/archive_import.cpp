// DRIVVE: captured documents (an XML file of index fields and a PDF of the same name) into the
// archive data set. Each pair takes the next archive number under the counter record's lock; the PDF
// is moved and its records written before the XML file goes into DATASCAN.ZIP, so that a run ended
// at any point leaves the pair's data somewhere: a pair whose record exists has lost its PDF, and the
// next run only archives its XML (under a number of its own, as a missing PDF does).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "base/ascii.h"
#include "common/date.h"
#include "platform/clock/clock.h"
#include "platform/dbf/error.h"
#include "platform/file/file.h"
#include "platform/path/path.h"
#include "platform/xml/xml.h"
#include "platform/zip/zip.h"
#include "tool/logs.h"
#include "tool/partners/archive_fields.h"
#include "tool/partners/partners.h"
#include "tool/partners/records.h"
#include "tool/run_settings.h"
#include "tool/settings_file.h"
#include "tool/shops/office_records.h"
#include "tool/tables.h"
#include "tool/tool_paths.h"

namespace tool::partners {

using platform::dbf::Table;
using platform::dbf::Value;

namespace {

constexpr double kCounterRecord = 3236;

// One archive table opened with DBFOPEN and its structural CDX; closed at the end of the scope.
class ArchiveTable {
 public:
  explicit ArchiveTable(std::string_view name) : opened_(DBFOPEN(name)) {
    if (opened_.empty()) return;
    Table* t = workAreas().table(static_cast<int>(opened_[0]));
    if (t == nullptr) return;
    if (opened_.size() == 1) {
      const std::string cdx = platform::path::folderOf(t->path()) + "/" + toolFileName(std::string(name) + ".CDX");
      if (const auto found = platform::path::resolveExisting(cdx)) t->addIndex(*found);
    }
    table_ = t;
  }
  ~ArchiveTable() {
    if (!opened_.empty()) DBFCLOSE(opened_);
  }
  ArchiveTable(const ArchiveTable&) = delete;
  ArchiveTable& operator=(const ArchiveTable&) = delete;

  explicit operator bool() const { return table_ != nullptr; }
  Table& operator*() const { return *table_; }
  Table* operator->() const { return table_; }

 private:
  std::vector<long> opened_;
  Table* table_ = nullptr;
};

IndexFields readIndexFields(const std::string& path) {
  const auto doc = platform::xml::Document::load(path);
  return doc ? indexFieldsOf(*doc) : IndexFields{};
}

int kindOfProcess(const std::optional<std::string>& kind) {
  if (!kind) return 0;
  static const char* kinds[] = {"Angebot", "Auftrag", "Lieferschein", "Rechnung", "Bestellung", "Vertrag"};
  for (int i = 0; i < 6; ++i) {
    if (kind->starts_with(kinds[i])) return i + 1;
  }
  return 7;
}

int direction(const std::optional<std::string>& type) {
  if (!type) return 0;
  const std::string t = base::trimBlanks(*type);
  return t == "Eingang" ? 1 : t == "Ausgang" ? 2 : 3;
}

Fields documentRecord(const IndexFields& x, long number, common::Date today, const std::string& file) {
  const std::string booking = x.value("BUCHUNGSNUMMER");
  std::string subject = x.value("TEXTFELD");
  if (const auto amount = x.find("RECHNUNGSBETRAG")) subject = base::trimBlanks(subject) + " (" + *amount + ")";
  const auto kind = x.find("DOKUMENTENART");
  if (kind && base::trimBlanks(subject).empty()) subject = *kind + " " + booking;
  const auto date = x.find("RECHNUNGSDATUM");
  const auto customer = x.find("[VESPARIN_DB] KDNR");
  return {
      {"ANAM", Value::date(today.julian())},
      {"ANVON", Value::numeric(999)},
      {"IDNR", Value::numeric(static_cast<double>(number))},
      {"KDNR", Value::numeric(customer ? std::strtod(base::trimBlanks(*customer).c_str(), nullptr) : 0)},
      {"INUMMER", Value::character(x.value("VESPARIN-BEST.NR."))},
      {"ENUMMER", Value::character(booking)},
      {"BETREFF", Value::character(subject)},
      {"DATUM", Value::date((date ? common::ctod(*date) : today).julian())},
      {"VORGANG", Value::numeric(kindOfProcess(kind))},
      {"RECHTE", Value::numeric(2)},
      {"TYP", Value::numeric(1)},
      {"ART", Value::numeric(direction(x.find("DOKUMENTENTYP")))},
      {"BARCODE", Value::character(x.barcode)},
      {"IPERSON", Value::numeric(999)},
      {"EPERSON", Value::character("")},
      {"DATEI", Value::character(file)},
      {"PROJEKT", Value::character(x.value("IDNR"))},
  };
}

// Copies the PDF to its archive name (written under a temporary name and renamed) and deletes the
// source; false, with the source kept, when the copy could not be written.
bool movePdf(const std::string& from, const std::string& to) {
  const std::optional<std::string> bytes = platform::file::readAll(from);
  if (!bytes || !platform::file::replace(to, *bytes)) return false;
  platform::file::removeFile(from);
  return true;
}

// The XML file into DATASCAN.ZIP, then deleted; one that cannot be archived is kept as <name>.BAD.
void archiveXml(const std::string& xml) {
  const std::string folder = toolPath(runSettings().CPATH + "/ZIP");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string zip = toolPath(folder + "/DATASCAN.ZIP");
  if (platform::zip::add(zip, {xml}, 9, platform::zip::Folders::kWithout)) {
    platform::file::removeFile(xml);
    return;
  }
  const std::string kept = xml + ".BAD";
  if (platform::file::claimFile(xml, kept)) {
    LOGBUCH("ERROR DRIVVE ZIP " + kept);
  } else {
    LOGBUCH("ERROR DRIVVE ZIP " + xml);
  }
}

struct ImportRun {
  Table& counter;
  Table& documents;
  Table* texts;
  std::string dataFolder;

  // Takes the next archive number under the counter record's lock, which stays held; nothing when
  // the record cannot be locked.
  std::optional<long> takeNumber() {
    if (!counter.setOrder("idnr")) {
      DEBBUCH("ERROR DRIVVE wid1000 idnr");
      return std::nullopt;
    }
    if (!shops::seekExact(counter, Value::numeric(kCounterRecord))) {
      try {
        counter.appendRecord({{"IDNR", Value::numeric(kCounterRecord)}});
      } catch (const platform::dbf::DbfError& e) {
        if (e.genCode() != platform::dbf::kEgAppendLock) throw;
        return std::nullopt;
      }
    } else if (!shops::lockWaiting(counter)) {
      return std::nullopt;
    }
    const long number = std::lround(counter.getNumber("NUMMER")) + 1;
    shops::put(counter, "NUMMER", static_cast<double>(number));
    counter.commit();
    return number;
  }

  void importPair(const std::string& xml) {
    const std::optional<long> number = takeNumber();
    if (!number) return;  // for a later run
    const IndexFields fields = readIndexFields(xml);
    const common::Date today = common::today(platform::clock::processClock());
    char year[8];
    std::snprintf(year, sizeof year, "D%04d", today.year());
    const std::string yearFolder = toolPath(dataFolder + "/" + year);
    std::error_code ec;
    std::filesystem::create_directories(yearFolder, ec);
    std::string pdfName = toolFileName(platform::path::fileNameOf(xml));
    pdfName.replace(pdfName.size() - 4, 4, ".PDF");
    const std::string pdf = toolPath(platform::path::folderOf(xml) + "/" + pdfName);
    char fileName[32];
    std::snprintf(fileName, sizeof fileName, "D%07ld.PDF", *number);
    const std::string target = toolPath(yearFolder + "/" + fileName);
    if (!platform::path::exists(pdf)) {
      LOGBUCH("ERROR DRIVVE FILE " + pdf);
    } else {
      DEBBUCH(pdf + " -> " + target);
      if (!movePdf(pdf, target)) {
        LOGBUCH("ERROR DRIVVE COPY " + pdf + " -> " + target);
        counter.unlock();
        return;  // the pair stays for a later run
      }
      appendConverted(documents, documentRecord(fields, *number, today, fileName));
      if (!base::trimBlanks(fields.ocr).empty() && texts != nullptr) {
        appendConverted(*texts, {{"ANAM", Value::date(today.julian())},
                                 {"ANVON", Value::numeric(999)},
                                 {"IDNR", Value::numeric(static_cast<double>(*number))},
                                 {"TEXT", Value::character(fields.ocr)}});
      }
      DEBBUCH(std::string("DRIVVE FILE ") + fileName);
    }
    archiveXml(xml);
    counter.unlock();
  }
};

}  // namespace

IndexFields indexFieldsOf(const platform::xml::Document& doc) {
  IndexFields out;
  for (const auto& element : doc.root().all("Field", "Name")) {
    const std::string value = platform::xml::toCp850(element.text());
    if (value.empty()) continue;
    const std::string name = base::upperAscii(platform::xml::toCp850(element.attribute("Name").value_or("")));
    if (name.starts_with("OCR")) {
      out.ocr = value;
      DEBBUCH(name + " -> " + (base::trimBlanks(value).empty() ? "NEIN" : "JA"));
    } else {
      DEBBUCH(name + " -> " + value);
    }
    out.fields.emplace_back(name, value);
  }
  if (const auto barcode = doc.root().first("Barcode", "Value")) {
    out.barcode = platform::xml::toCp850(barcode.attribute("Value").value_or(""));
    DEBBUCH("BARCODE -> " + out.barcode);
  }
  return out;
}

bool DRIVVE() {
  const RunSettings& s = runSettings();
  const int callerArea = workAreas().selected();
  DEBBUCH("DRIVVE START");
  const std::string inputFolder = toolPath(GETINI("DRIVVE", "PATH", s.CDAT2 + "\\ARC"));
  const std::vector<std::string> files = platform::path::listFiles(inputFolder, "*.XML");
  if (!files.empty()) {
    ArchiveTable counter("wid1000");
    ArchiveTable documents("wgz1000");
    ArchiveTable texts("wvt1000");
    if (counter && documents) {
      ImportRun run{*counter, *documents, texts ? &*texts : nullptr, GETINI("DRIVVE", "DATA", s.CDAT2 + "\\ARC")};
      for (const std::string& name : files) run.importPair(inputFolder + "/" + name);
    }
  }
  if (callerArea != 0) workAreas().select(callerArea);
  DEBBUCH("DRIVVE ENDE");
  return true;
}

}  // namespace tool::partners

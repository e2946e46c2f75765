// DRIVVE: captured documents (an XML file of index fields and a PDF of the same name) into the
// archive data set. Each pair takes the next archive number under the counter record's lock; the PDF
// is moved and its records written before the XML file goes into DATASCAN.ZIP.
//
// A run may be killed between any two of these steps, and the PDF is gone from the input folder
// after the first. So a pair is claimed before its number is counted: "<NAME>.DRV" beside the XML
// file holds the number, the day and what the zip held, and stays until the pair is finished. The
// next run finds the claim and finishes the pair under the same number, each step once: a PDF
// already in the archive is not copied again, a record of that number is not appended again (a
// full text cut off is written again), the XML file is not added to the zip twice. A pair whose
// records the archive program's locks kept out is left to the next run the same way.
//
// A pair is finished only when its XML file is gone: an XML file or a scan that cannot be removed (a
// share where this user may not remove it, the scanner still holding it) keeps its claim, marked
// finished, so that no later run counts it or puts it into the zip again. The result log says so once;
// every later run tries the removal again, and the claim goes with the last file. The claim remembers
// what it left by what it is (device, inode, size and time), not by its name: the capture product may
// write a new document under the same two names (a re-scan, a fixed export name), and that is a pair
// of its own, imported under its own number once the old claim has let go of the names.
//
// The archive program takes its numbers from the same counter. A number counted after the claim was
// written may be its number as well as ours, so such a claim takes a fresh one (the gap stays). The
// counter record is let go as soon as the claim holds the counted number, and once one of the archive
// program's locks outlasts the wait the run leaves the rest for the next run: the archive program
// waits for a number at most once, and never while we wait for one of its tables.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include <sys/stat.h>

#include "base/ascii.h"
#include "base/date.h"
#include "base/xbase_number.h"
#include "platform/clock/clock.h"
#include "platform/dbf/error.h"
#include "platform/file/file.h"
#include "platform/lock/lock_file.h"
#include "platform/lock/named_lock.h"
#include "platform/path/path.h"
#include "platform/xml/xml.h"
#include "platform/zip/zip.h"
#include "tool/logs.h"
#include "tool/office_table.h"
#include "tool/partners/archive_fields.h"
#include "tool/partners/partners.h"
#include "tool/partners/records.h"
#include "tool/run_settings.h"
#include "tool/settings_file.h"
#include "tool/tables.h"
#include "tool/tool_paths.h"

namespace tool::partners {

using platform::dbf::Table;
using platform::dbf::Value;

namespace {

constexpr double kCounterRecord = 3236;

// One archive table opened with DBFOPEN and its structural CDX, locked where the archive program (a
// Visual FoxPro application) locks it; closed at the end of the scope.
class ArchiveTable {
 public:
  explicit ArchiveTable(std::string_view name) : opened_(DBFOPEN(name, platform::dbf::LockLayout::visualFoxPro())) {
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

Fields documentRecord(const IndexFields& x, long number, base::Date today, const std::string& file) {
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
      {"KDNR", Value::numeric(customer ? base::val(*customer) : 0)},
      {"INUMMER", Value::character(x.value("VESPARIN-BEST.NR."))},
      {"ENUMMER", Value::character(booking)},
      {"BETREFF", Value::character(subject)},
      {"DATUM", Value::date((date ? base::ctod(*date) : today).julian())},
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

bool sameBytes(const std::string& a, const std::string& b) {
  const std::optional<std::string> first = platform::file::readAll(a);
  const std::optional<std::string> second = platform::file::readAll(b);
  return first && second && *first == *second;
}

std::string zipPath() {
  const std::string folder = toolPath(runSettings().CPATH + "/ZIP");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return toolPath(folder + "/DATASCAN.ZIP");
}

// Entries of DATASCAN.ZIP, from its end record (the archive grows every day and is never rotated);
// 0 without the archive, -1 when it cannot be read.
long zipEntries() {
  const std::string zip = zipPath();
  if (!platform::path::exists(zip)) return 0;
  const auto entries = platform::zip::entryCount(zip);
  return entries ? static_cast<long>(*entries) : -1;
}

// The XML file into DATASCAN.ZIP, then deleted; one that cannot be archived is kept as <name>.BAD.
// When an entry after the `before` entries the zip held at the claim has this file's name, an earlier
// run added it already; other pairs may have gone in ahead of it (-1: not to be looked at). False
// when the file is neither in the zip nor kept as <name>.BAD.
bool archiveXml(const std::string& xml, long before) {
  const std::string zip = zipPath();
  platform::file::removeTemporaryFiles(zip);
  if (before >= 0) {
    const std::string name = platform::path::fileNameOf(xml);
    const auto entries = platform::zip::list(zip);
    if (entries && std::any_of(entries->begin() + std::min(entries->size(), static_cast<size_t>(before)),
                               entries->end(), [&](const platform::zip::Entry& e) { return e.name == name; })) {
      platform::file::removeFile(xml);
      return true;
    }
  }
  if (platform::zip::add(zip, {xml}, 9, platform::zip::Folders::kWithout)) {
    platform::file::removeFile(xml);
    return true;
  }
  const std::string kept = xml + ".BAD";
  if (platform::file::claimFile(xml, kept)) {
    LOGBUCH("ERROR DRIVVE ZIP " + kept);
    return true;
  }
  LOGBUCH("ERROR DRIVVE ZIP " + xml);
  return false;
}

// What a file is, as a finished claim remembers a file it left: another file at the name later (a new
// document) is another one, however alike.
struct FileId {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long size = 0;
  long long seconds = 0;
  long nanoseconds = 0;
  bool operator==(const FileId&) const = default;

  std::string text() const {
    char out[128];
    std::snprintf(out, sizeof out, "%llu %llu %lld %lld.%09ld", device, inode, size, seconds, nanoseconds);
    return out;
  }
  static std::optional<FileId> parse(const std::string& text) {
    FileId id;
    char end = 0;
    if (std::sscanf(text.c_str(), "%llu %llu %lld %lld.%ld%c", &id.device, &id.inode, &id.size, &id.seconds,
                    &id.nanoseconds, &end) != 5) {
      return std::nullopt;
    }
    return id;
  }
  // The regular file at the name (a link is not followed); nothing for anything else.
  static std::optional<FileId> of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileId{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  }
};

// The claim of one pair: "<NAME>.DRV" beside its XML file, written whole (replaced) at each change.
struct Claim {
  long number = 0;
  long counterSeen = 0;  // NUMMER before this pair's number was counted
  bool counted = false;  // NUMMER holds the number for certain
  int32_t day = 0;       // the day the pair was taken: ANAM and the year folder
  long zipBefore = -1;   // entries of DATASCAN.ZIP before the XML file was added; -1 unknown
  std::string xmlName;   // the XML file's name as the capture product wrote it
  // Records written and the XML file in the zip; only a removal is left, and the result log has said
  // which file stays: "X" the XML file, "P" the scan, or both. Written only then, so that a claim of
  // the earlier form reads as it did.
  std::string left;
  // What the files it left are (XMLID=, PDFID=); a claim of an earlier form has none, and its files
  // are then taken by their names, as that form was.
  std::optional<FileId> xmlLeft;
  std::optional<FileId> pdfLeft;

  bool finished() const { return !left.empty(); }
  bool leaves(char file) const { return left.find(file) != std::string::npos; }

  std::string text() const {
    return "NUMMER=" + std::to_string(number) + "\r\nZAEHLER=" + std::to_string(counterSeen) +
           "\r\nGEZAEHLT=" + (counted ? "1" : "0") + "\r\nTAG=" + base::dtos(base::Date::fromJulian(day)) +
           "\r\nZIP=" + std::to_string(zipBefore) + "\r\nXML=" + xmlName + "\r\n" +
           (finished() ? "FERTIG=" + left + "\r\n" : "") + (xmlLeft ? "XMLID=" + xmlLeft->text() + "\r\n" : "") +
           (pdfLeft ? "PDFID=" + pdfLeft->text() + "\r\n" : "");
  }

  // Nothing for a missing or unreadable claim.
  static std::optional<Claim> read(const std::string& path) {
    const std::optional<std::string> bytes = platform::file::readAll(path, 4096);
    if (!bytes) return std::nullopt;
    Claim c;
    bool hasNumber = false;
    bool hasDay = false;
    size_t start = 0;
    while (start < bytes->size()) {
      size_t end = bytes->find('\n', start);
      if (end == std::string::npos) end = bytes->size();
      std::string line = bytes->substr(start, end - start);
      start = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq);
      const std::string value = line.substr(eq + 1);
      if (key == "NUMMER") {
        c.number = std::atol(value.c_str());
        hasNumber = c.number > 0;
      } else if (key == "ZAEHLER") {
        c.counterSeen = std::atol(value.c_str());
      } else if (key == "GEZAEHLT") {
        c.counted = value == "1";
      } else if (key == "TAG") {
        const base::Date d = base::stod(value);
        c.day = d.julian();
        hasDay = c.day != 0;
      } else if (key == "ZIP") {
        c.zipBefore = std::atol(value.c_str());
      } else if (key == "XML") {
        c.xmlName = value;
      } else if (key == "FERTIG") {
        for (const char file : {'X', 'P'}) {
          if (value.find(file) != std::string::npos) c.left += file;
        }
      } else if (key == "XMLID") {
        c.xmlLeft = FileId::parse(value);
      } else if (key == "PDFID") {
        c.pdfLeft = FileId::parse(value);
      }
    }
    const bool xmlName = c.xmlName.size() > 4 && c.xmlName.find('/') == std::string::npos &&
                         base::upperAscii(c.xmlName.substr(c.xmlName.size() - 4)) == ".XML";
    if (!hasNumber || !hasDay || !xmlName) return std::nullopt;
    return c;
  }
};

// "<NAME>.DRV" for "<name>.xml".
std::string claimNameOf(std::string_view xmlName) {
  std::string name = toolFileName(xmlName);
  name.replace(name.size() - 4, 4, ".DRV");
  return name;
}

// The files of a claimed pair: the XML file and the scan in the input folder, the scan's copy in the
// archive under the pair's number.
struct PairFiles {
  std::string xml;
  std::string pdf;
  std::string yearFolder;
  std::string fileName;  // D<number>.PDF
  std::string target;
};

PairFiles filesOf(const Claim& claim, const std::string& inputFolder, const std::string& dataFolder) {
  PairFiles f;
  f.xml = toolPath(inputFolder + "/" + claim.xmlName);
  std::string pdfName = toolFileName(claim.xmlName);
  pdfName.replace(pdfName.size() - 4, 4, ".PDF");
  f.pdf = toolPath(inputFolder + "/" + pdfName);
  char year[8];
  std::snprintf(year, sizeof year, "D%04d", base::Date::fromJulian(claim.day).year());
  f.yearFolder = toolPath(dataFolder + "/" + year);
  char fileName[32];
  std::snprintf(fileName, sizeof fileName, "D%07ld.PDF", claim.number);
  f.fileName = fileName;
  f.target = toolPath(f.yearFolder + "/" + f.fileName);
  return f;
}

// What became of a file that a pair leaves behind.
enum class Removal { kGone, kStays, kOther };

// Removes the file at path when it is the one this pair leaves: for a finished claim that knows it,
// only that very file (compared just before the removal; a removal by name cannot be closer), else
// the file at the name. kOther: another file is at the name now (a new document), not this pair's.
Removal removeLeft(const std::string& path, const std::optional<FileId>& known, std::optional<FileId>& id) {
  id = FileId::of(path);
  if (known && id != known) return platform::path::exists(path) ? Removal::kOther : Removal::kGone;
  if (!platform::path::exists(path) || platform::file::removeFile(path)) return Removal::kGone;
  const std::optional<FileId> now = FileId::of(path);
  if (!platform::path::exists(path)) return Removal::kGone;
  return id && now == id ? Removal::kStays : Removal::kOther;
}

// The pair is archived: its XML file (in the zip) and its scan (when the archive holds its copy) leave
// the input folder, and the claim with the last of them. A file that stays keeps the claim, marked
// finished with what the file is; the result log names it once, when the claim becomes finished. A
// file at the name that is not the one the finished claim left is a new document, not this pair's: the
// claim lets go of it, and goes once nothing of its own is left. Answers whether the claim is gone.
bool letGo(Claim& claim, const std::string& claimPath, const PairFiles& f) {
  const bool finished = claim.finished();
  std::string left;
  std::vector<std::string> files;
  std::optional<FileId> xmlId;
  std::optional<FileId> pdfId;
  if (!finished || claim.leaves('X')) {
    if (removeLeft(f.xml, finished ? claim.xmlLeft : std::nullopt, xmlId) == Removal::kStays) {
      left += 'X';
      files.push_back(f.xml);
    }
  }
  // A claim of the earlier form left its scan when the file at the name is still the archive's copy.
  const bool pdfOurs =
      claim.pdfLeft || claim.xmlLeft ? claim.leaves('P') : platform::path::exists(f.pdf) && sameBytes(f.pdf, f.target);
  if ((!finished && platform::path::exists(f.pdf) && sameBytes(f.pdf, f.target)) || (finished && pdfOurs)) {
    if (removeLeft(f.pdf, finished ? claim.pdfLeft : std::nullopt, pdfId) == Removal::kStays) {
      left += 'P';
      files.push_back(f.pdf);
    }
  }
  if (left.empty()) {
    platform::file::removeFile(claimPath);
    return !platform::path::exists(claimPath);
  }
  if (finished) {
    // Said already; the claim follows what is left, so that a file of the name that comes later is not
    // taken for this pair's.
    if (left != claim.left) {
      claim.left = left;
      if (!claim.leaves('X')) claim.xmlLeft.reset();
      if (!claim.leaves('P')) claim.pdfLeft.reset();
      platform::file::replace(claimPath, claim.text());
    }
    return false;
  }
  // Said before the mark, each line once: a run killed between the two marks the claim later without
  // saying it again, and a claim that cannot be marked does not say it on every run.
  for (const std::string& file : files) {
    tool::logResultOnce("ERROR DRIVVE LOESCHEN " + std::to_string(claim.number) + " " + file);
  }
  claim.left = left;
  claim.xmlLeft = claim.leaves('X') ? xmlId : std::nullopt;
  claim.pdfLeft = claim.leaves('P') ? pdfId : std::nullopt;
  if (!platform::file::replace(claimPath, claim.text())) tool::logResultOnce("ERROR DRIVVE CLAIM " + claimPath);
  return false;
}

// Finds the record of an archive number: through the tag "idnr" when the table has it, else from
// the end (a claimed pair's records are among the last).
bool findNumber(Table& table, long number) {
  if (table.setOrder("idnr")) return tool::seekExact(table, Value::numeric(static_cast<double>(number)));
  for (uint32_t recno = table.lastRec(); recno >= 1; --recno) {
    table.gotoRecord(recno);
    if (!table.deleted() && std::lround(table.getNumber("IDNR")) == number) return true;
  }
  return false;
}

// Releases the counter record however the claim ends.
class CounterLock {
 public:
  explicit CounterLock(Table& counter) : counter_(counter) {}
  ~CounterLock() { counter_.unlock(); }
  CounterLock(const CounterLock&) = delete;
  CounterLock& operator=(const CounterLock&) = delete;

 private:
  Table& counter_;
};

// What the rest of the run does after a pair.
enum class Next { kGoOn, kStop };

struct ImportRun {
  Table& counter;
  Table& documents;
  Table* texts;
  std::string dataFolder;

  // Stands on the counter record (order "idnr") and locks it; false when it cannot be locked.
  bool lockCounter() {
    if (!tool::seekExact(counter, Value::numeric(kCounterRecord))) {
      try {
        counter.appendRecord({{"IDNR", Value::numeric(kCounterRecord)}});
      } catch (const platform::dbf::DbfError& e) {
        if (e.genCode() != platform::dbf::kEgAppendLock) throw;
        return false;
      }
      return true;
    }
    return tool::lockWaiting(counter);
  }

  long counterValue() const { return std::lround(counter.getNumber("NUMMER")); }

  void count(long number) {
    tool::put(counter, "NUMMER", static_cast<double>(number));
    counter.commit();
  }

  // The number of the pair, counted, under the counter record's lock: a new claim, or the one an
  // earlier run left. Nothing when the claim cannot be written (nothing is done then) or the pair was
  // finished meanwhile.
  std::optional<Claim> claimNumber(const std::string& claimPath, const std::string& xml) {
    std::optional<Claim> claim = Claim::read(claimPath);
    const long counted = counterValue();
    const bool made = !claim;
    if (made) {
      if (!platform::path::exists(xml)) return std::nullopt;
      claim.emplace();
      claim->counterSeen = counted;
      claim->number = counted + 1;
      claim->day = tool::today().julian();
      claim->zipBefore = zipEntries();
      claim->xmlName = platform::path::fileNameOf(xml);
    } else if (claim->counted) {
      return claim;
    }
    // A counter moved since the claim was written may hold our number or one the archive program took
    // (it writes its record later): either way the number is not proven ours, and a fresh one is taken.
    const bool fresh = !made && counted != claim->counterSeen;
    if (fresh) {
      claim->counterSeen = counted;
      claim->number = counted + 1;
    }
    if ((made || fresh) && !platform::file::replace(claimPath, claim->text())) {
      LOGBUCH("ERROR DRIVVE CLAIM " + claimPath);
      return std::nullopt;
    }
    count(claim->number);
    claim->counted = true;
    if (!platform::file::replace(claimPath, claim->text())) return std::nullopt;
    return claim;
  }

  // The full text of the number, appended, or written again when a kill cut it off; false when the
  // table stays locked.
  bool storeText(long number, base::Date day, const std::string& ocr, bool resumed) {
    if (!resumed || !findNumber(*texts, number)) {
      return appendConvertedWaiting(*texts, {{"ANAM", Value::date(day.julian())},
                                             {"ANVON", Value::numeric(999)},
                                             {"IDNR", Value::numeric(static_cast<double>(number))},
                                             {"TEXT", Value::character(ocr)}});
    }
    if (base::trimBlanksRight(texts->getString("TEXT")) == base::trimBlanksRight(ocr)) return true;
    if (!tool::lockWaiting(*texts)) return false;
    texts->putString("TEXT", ocr);
    texts->commit();
    texts->unlock();
    return true;
  }

  // The pair's XML file (possibly gone when only its claim is left). A step that the archive program's
  // lock keeps from its table leaves the pair, with its claim, to a later run, and the run stops there:
  // the XML file goes into the zip, and the claim away, only once every record is written.
  Next importPair(const std::string& xmlPath) {
    const std::string inputFolder = platform::path::folderOf(xmlPath);
    const std::string xmlName = platform::path::fileNameOf(xmlPath);
    const std::string claimPath = toolPath(inputFolder + "/" + claimNameOf(xmlName));
    const auto locked = [](const Table& table, const std::string& xml) {
      LOGBUCH("DRIVVE GESPERRT " + platform::path::fileNameOf(table.path()) + " " + xml);
      return Next::kStop;
    };
    platform::file::removeTemporaryFiles(claimPath);
    if (std::optional<Claim> done = Claim::read(claimPath); done && done->finished()) {
      // Archived but for a file that could not be removed: only the removal is tried again. Once the
      // claim let go, an XML file at the name is a new document: a pair of its own.
      if (!letGo(*done, claimPath, filesOf(*done, inputFolder, dataFolder)) ||
          !platform::path::exists(toolPath(xmlPath))) {
        return Next::kGoOn;
      }
    }
    bool resumed = false;
    std::optional<Claim> claim;
    {
      if (!lockCounter()) return locked(counter, toolPath(xmlPath));
      CounterLock held(counter);
      // Only a pair that an earlier run began may have steps done already.
      resumed = platform::path::exists(claimPath);
      claim = claimNumber(claimPath, toolPath(inputFolder + "/" + xmlName));
    }
    if (!claim) return Next::kGoOn;
    const long number = claim->number;
    const PairFiles f = filesOf(*claim, inputFolder, dataFolder);
    if (!platform::path::exists(f.xml)) {
      // Deleted after it went into the zip: the pair was finished but for its claim (and perhaps the
      // removal of its scan).
      letGo(*claim, claimPath, f);
      return Next::kGoOn;
    }
    const IndexFields fields = readIndexFields(f.xml);
    const base::Date today = base::Date::fromJulian(claim->day);
    std::error_code ec;
    std::filesystem::create_directories(f.yearFolder, ec);
    platform::file::removeTemporaryFiles(f.target);
    // The scan is let go only when the file under its number is its copy; without the scan, the file
    // is the copy that the stopped run made under the number its claim proves ours.
    const bool copied = platform::path::exists(f.target);
    bool archived = false;
    if (copied && platform::path::exists(f.pdf)) {
      if (!sameBytes(f.pdf, f.target)) {
        LOGBUCH("ERROR DRIVVE COPY " + f.pdf + " -> " + f.target);
        return Next::kGoOn;  // the scan stays, with its claim, for a person to look at
      }
      platform::file::removeFile(f.pdf);
      archived = true;
    } else if (copied && resumed) {
      archived = true;
    } else if (!platform::path::exists(f.pdf)) {
      LOGBUCH("ERROR DRIVVE FILE " + f.pdf);
    } else {
      archived = true;
      DEBBUCH(f.pdf + " -> " + f.target);
      if (!movePdf(f.pdf, f.target)) {
        LOGBUCH("ERROR DRIVVE COPY " + f.pdf + " -> " + f.target);
        return Next::kGoOn;  // the pair stays, with its claim, for a later run
      }
    }
    if (archived) {
      if ((!resumed || !findNumber(documents, number)) &&
          !appendConvertedWaiting(documents, documentRecord(fields, number, today, f.fileName))) {
        return locked(documents, f.xml);
      }
      if (!base::trimBlanks(fields.ocr).empty() && texts != nullptr && !storeText(number, today, fields.ocr, resumed)) {
        return locked(*texts, f.xml);
      }
      DEBBUCH("DRIVVE FILE " + f.fileName);
    }
    // An XML file that is neither in the zip nor kept aside stays claimed: the next run tries the zip
    // again under the same number.
    if (!archiveXml(f.xml, resumed ? claim->zipBefore : -1) && platform::path::exists(f.xml)) return Next::kGoOn;
    letGo(*claim, claimPath, f);
    if (resumed) tool::logResultOnce("DRIVVE NACHGETRAGEN " + std::to_string(number) + " " + f.xml);
    return Next::kGoOn;
  }
};

// The XML files of the input folder; ahead of them the names of those whose claim is left while the
// file is gone already (a stopped run had finished all but the claim).
std::vector<std::string> pairsIn(const std::string& inputFolder) {
  const std::vector<std::string> files = platform::path::listFiles(inputFolder, "*.XML");
  std::vector<std::string> pairs;
  for (const std::string& name : platform::path::listFiles(inputFolder, "*.DRV")) {
    const std::optional<Claim> claim = Claim::read(toolPath(inputFolder + "/" + name));
    if (claim && claimNameOf(claim->xmlName) == toolFileName(name) &&
        std::find(files.begin(), files.end(), claim->xmlName) == files.end()) {
      pairs.push_back(claim->xmlName);
    }
  }
  pairs.insert(pairs.end(), files.begin(), files.end());
  return pairs;
}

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
  // The counter record is not held through a pair: a second import at the same time would take up
  // the same claimed pairs (and take back the zip append of the first).
  const platform::lock::NamedLock alone = platform::lock::NamedLock::tryCreate("DRIVVE");
  if (alone.state() == platform::lock::NamedLock::State::kAlreadyExists) {
    DEBBUCH("DRIVVE ENDE");
    return true;
  }
  if (!alone.owned()) {
    // Without the lock nothing keeps a second import from the same pairs and numbers: no import.
    const std::string file = platform::lock::lockFileOf("DRIVVE");
    LOGBUCH("ERROR DRIVVE SPERRE " + file);
    std::fprintf(stderr, "telmic: error: the archive import's lock %s cannot be taken (%s): nothing imported.\n",
                 file.c_str(), platform::lock::lockFileError(alone.error()).c_str());
    std::fflush(stderr);
    DEBBUCH("DRIVVE ENDE");
    return true;
  }
  // An append to the zip that a kill cut off is taken back now, not only when the next pair comes:
  // until then other readers of the zip could not open it.
  platform::zip::repair(zipPath());
  const std::string inputFolder = toolPath(GETINI("DRIVVE", "PATH", s.CDAT2 + "\\ARC"));
  const std::vector<std::string> files = pairsIn(inputFolder);
  if (!files.empty()) {
    ArchiveTable counter("wid1000");
    ArchiveTable documents("wgz1000");
    ArchiveTable texts("wvt1000");
    const bool open = counter && documents;
    if (open && !counter->setOrder("idnr")) {
      DEBBUCH("ERROR DRIVVE wid1000 idnr");
    } else if (open) {
      ImportRun run{*counter, *documents, texts ? &*texts : nullptr, GETINI("DRIVVE", "DATA", s.CDAT2 + "\\ARC")};
      for (const std::string& name : files) {
        if (run.importPair(inputFolder + "/" + name) == Next::kStop) break;
      }
    }
  }
  if (callerArea != 0) workAreas().select(callerArea);
  DEBBUCH("DRIVVE ENDE");
  return true;
}

}  // namespace tool::partners

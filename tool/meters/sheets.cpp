/*
 * Turns sheets into files through an embedded Python script. makeSheets writes all rows into one
 * order file in a scratch folder and runs the script once. The script starts a headless
 * LibreOffice, fills a copy of the template for each sheet and reports "ok" or "error" line by
 * line. makeSheets then copies each sheet reported ok to its target path. Text is converted from
 * code page 850 to UTF-8, and result lines are matched to sheets by position.
 */
#include "tool/meters/sheets.h"

#include <cstdio>
#include <filesystem>

#include "base/codepage.h"
#include "platform/file/file.h"
#include "platform/process/process.h"
#include "tool/logs.h"
#include "tool/meters/meter_rules.h"
#include "tool/scratch_folder.h"

namespace tool::meters {

namespace {

// Reads the order file (UTF-8; "S\t<file>" begins a sheet, "R\t<device>\t<text>\t<location>\t<meter>\t
// <yyyy-mm-dd>" is one of its rows) and writes one line "ok" or "error" per sheet to the result file.
// The rows go below the last used row of the sheet "test", else of the sheet that holds the named range
// "test"; a template without either makes no sheet. The template is worked on as a private copy (a
// document opened read-only takes no cell formats). Debian's python3 has the UNO bridge.
constexpr const char* kFillScript = R"PY(
import datetime, os, shutil, subprocess, sys, time
import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException
from com.sun.star.lang import Locale

def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p

def read_orders(path):
    sheets = []
    with open(path, encoding="utf-8") as f:
        for line in f.read().split("\n"):
            parts = line.split("\t")
            if parts[0] == "S" and len(parts) == 2:
                sheets.append((parts[1], []))
            elif parts[0] == "R" and len(parts) == 6 and sheets:
                sheets[-1][1].append(parts[1:])
    return sheets

def table_of(doc):
    sheets = doc.Sheets
    for name in sheets.ElementNames:
        if name.lower() == "test":
            return sheets.getByName(name)
    ranges = doc.NamedRanges
    for name in ranges.ElementNames:
        if name.lower() == "test":
            address = ranges.getByName(name).ReferredCells.RangeAddress
            return sheets.getByIndex(address.Sheet)
    return None

def date_format(doc):
    locale = Locale()
    locale.Language = "de"
    locale.Country = "DE"
    formats = doc.NumberFormats
    key = formats.queryKey("TT.MM.JJJJ", locale, False)
    return key if key != -1 else formats.addNew("TT.MM.JJJJ", locale)

def fill(desktop, template, target, rows):
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(template), "_blank", 0,
                                       (prop("Hidden", True),))
    if doc is None:
        return False
    try:
        sheet = table_of(doc)
        if sheet is None:
            sys.stderr.write("no table test in the template\n")
            return False
        cursor = sheet.createCursor()
        cursor.gotoEndOfUsedArea(False)
        row = cursor.RangeAddress.EndRow + 1
        fmt = date_format(doc)
        for device, text, location, meter, due in rows:
            sheet.getCellByPosition(0, row).setValue(float(device))
            sheet.getCellByPosition(1, row).setString(text)
            sheet.getCellByPosition(2, row).setString(location)
            sheet.getCellByPosition(3, row).setString(meter)
            cell = sheet.getCellByPosition(4, row)
            cell.setValue((datetime.date.fromisoformat(due) - datetime.date(1899, 12, 30)).days)
            cell.setPropertyValue("NumberFormat", fmt)
            sheet.getCellByPosition(5, row).setValue(0)
            row += 1
        doc.storeToURL(uno.systemPathToFileUrl(target), (prop("FilterName", "MS Excel 97"),))
        return True
    finally:
        doc.close(True)

def main():
    scratch, orders, template, results = sys.argv[1:5]
    pipe = "telmic%d" % os.getpid()
    # A private copy: the dealer's file is never opened for editing (nor locked) by us.
    copy = os.path.join(scratch, "template.xls")
    shutil.copyfile(template, copy)
    template = copy
    office = subprocess.Popen(
        ["soffice", "-env:UserInstallation=" + uno.systemPathToFileUrl(scratch + "/profile"), "--headless",
         "--invisible", "--norestore", "--nologo", "--nodefault", "--accept=pipe,name=%s;urp;" % pipe],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.monotonic() + 120
        while True:
            try:
                ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except NoConnectException:
                if time.monotonic() > deadline or office.poll() is not None:
                    sys.stderr.write("LibreOffice did not answer\n")
                    return 2
                time.sleep(0.2)
        desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        with open(results, "w") as out:
            for target, rows in read_orders(orders):
                try:
                    ok = fill(desktop, template, target, rows)
                except Exception as e:
                    sys.stderr.write("%s: %s\n" % (target, e))
                    ok = False
                out.write("ok\n" if ok else "error\n")
                out.flush()
        try:
            desktop.terminate()
        except Exception:
            pass
        return 0
    finally:
        try:
            office.wait(timeout=30)
        except subprocess.TimeoutExpired:
            office.kill()
            office.wait()

sys.exit(main())
)PY";

// A text of the order file: UTF-8, no tab or line break inside.
std::string field(const std::string& cp850) {
  // Every control character, tab and line break included, becomes a blank, since the script splits
  // fields on tabs and records on newlines; bytes of 128 and above are left alone.
  std::string text = base::cp850ToUtf8(cp850);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  }
  return text;
}

std::string isoDate(base::Date date) {
  // 16 bytes hold yyyy-mm-dd and the terminator; the script parses this form with fromisoformat.
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year(), date.month(), date.day());
  return text;
}

}  // namespace

void makeSheets(const std::string& templatePath, std::vector<Sheet>& sheets) {
  for (Sheet& sheet : sheets) {
    // made is reset and each old target removed first, so a sheet that fails leaves no earlier
    // file of its name behind.
    sheet.made = false;
    platform::file::removeFile(sheet.path);
  }
  // With no sheets, no scratch folder is made and LibreOffice is never started.
  if (sheets.empty()) return;
  ScratchFolder scratch;
  if (!scratch.ok()) return;
  std::string orders;
  for (size_t n = 0; n < sheets.size(); ++n) {
    // The script writes to numbered files in the scratch folder, 1.xls for the first sheet; these
    // are copied to the real paths only after an "ok".
    orders += "S\t" + scratch.path() + "/" + std::to_string(n + 1) + ".xls\n";
    for (const SheetRow& row : sheets[n].rows) {
      orders += "R\t" + wholeNumber(row.device) + "\t" + field(row.deviceText) + "\t" + field(row.location) + "\t" +
                field(row.meterText) + "\t" + isoDate(row.due) + "\n";
    }
  }
  const std::string script = scratch.path() + "/fill_sheets.py";
  const std::string orderFile = scratch.path() + "/orders.txt";
  const std::string resultFile = scratch.path() + "/results.txt";
  // If either file cannot be written, makeSheets returns with every made still false.
  if (!platform::file::replace(script, kFillScript) || !platform::file::replace(orderFile, orders)) return;
  platform::process::StartOptions options;
  options.workingFolder = scratch.path();
  const int exitCode = platform::process::run(
      {"/usr/bin/python3", script, scratch.path(), orderFile, templatePath, resultFile}, options);
  // A nonzero exit is only traced; the script flushes each result line, so results already written
  // for earlier sheets still count.
  if (exitCode != 0) DEBBUCH("XLS ERROR LibreOffice " + std::to_string(exitCode));
  const std::string results = platform::file::readAll(resultFile).value_or("");
  size_t at = 0;
  // One result line per sheet, in order; lines missing because the script stopped early leave the
  // remaining sheets unmade. E.g. "ok\nerror\n" makes sheet 1 only.
  for (size_t n = 0; n < sheets.size() && at < results.size(); ++n) {
    const size_t end = results.find('\n', at);
    // Without a final newline, end is npos and the comparison takes the rest of the string.
    const bool ok = results.compare(at, end - at, "ok") == 0;
    at = end == std::string::npos ? results.size() : end + 1;
    if (!ok) continue;
    const auto made = platform::file::readAll(scratch.path() + "/" + std::to_string(n + 1) + ".xls");
    // An unreadable or empty scratch file, or a failed copy, leaves made false even after an "ok"
    // line.
    sheets[n].made = made && !made->empty() && platform::file::replace(sheets[n].path, *made);
  }
}

}  // namespace tool::meters

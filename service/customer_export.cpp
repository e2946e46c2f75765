/*
 * Builds kunden.dbf from the customer table WKS1000. TESTDBF opens the customer table through a
 * TableScope, creates a new table under a temporary name beside the target and copies every live
 * record into it. Only when the copy finishes does it rename the new table over the target. Names
 * are converted from code page 1252 to 850, and their lower-case form fills the search field. The
 * temporary table removes its file on every exit unless it was placed, and the caller's selected
 * work area is restored afterwards.
 */
#include "service/customer_export.h"

#include <unistd.h>

#include <memory>
#include <vector>

#include "base/ascii.h"
#include "base/codepage.h"
#include "platform/dbf/dbf.h"
#include "platform/file/file.h"
#include "platform/path/path.h"
#include "service/error.h"
#include "service/log.h"
#include "service/settings.h"
#include "service/tables.h"

namespace service {
namespace {

using platform::dbf::DbfError;
using platform::dbf::FieldDef;
using platform::dbf::Table;

// KDNR holds at most seven digits. Longer texts are cut to these widths when written, as the tests
// show for 40-character names and a 60-character mail address.
const std::vector<FieldDef> kExportFields = {
    {"KDNR", 'N', 7, 0, 0}, {"NAME", 'C', 35, 0, 0}, {"MAIL", 'C', 50, 0, 0},
    {"FAX", 'C', 20, 0, 0}, {"SUCH", 'C', 35, 0, 0},
};

std::string exportFolder(const ServiceState& state) {
  // When this yields an empty folder, TESTDBF builds nothing and logs nothing.
  return GETINI(state, "DRIVVE", "INFO", platform::path::join(state.dataFolder, "dat"));
}

// Lower case of code page 850 text, umlauts and the other Latin letters included: the search name
// finds "M\x9aLLER" as "m\x81ller".
std::string lowerCp850(std::string_view text) {
  std::u16string wide = base::cp850ToUtf16(text);
  for (char16_t& c : wide) {
    // Shifts A-Z and U+00C0 to U+00DE by 0x20, skipping U+00D7 (the multiplication sign); for
    // example, U+00C4 Ä becomes U+00E4 ä.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
      c = static_cast<char16_t>(c + 0x20);
    }
  }
  return base::utf16ToCp850(wide);
}

// The temporary table beside the export; removed unless it was put in place.
class TemporaryTable {
 public:
  explicit TemporaryTable(const std::string& target)
      : path_(target + ".~" + std::to_string(::getpid()) + "-" + std::to_string(::gettid())) {}
  ~TemporaryTable() {
    if (!placed_) {
      platform::file::removeFile(path_);
    }
  }
  TemporaryTable(const TemporaryTable&) = delete;
  TemporaryTable& operator=(const TemporaryTable&) = delete;

  const std::string& path() const { return path_; }
  bool place(const std::string& target) {
    // placed_ becomes true only if the rename succeeds, so after a failed rename the destructor
    // still removes the temporary file.
    placed_ = platform::file::renameFile(path_, target);
    return placed_;
  }

 private:
  std::string path_;
  bool placed_ = false;
};

// Fills the new table from the customer table in record order (deleted records hidden).
void copyCustomers(Table& customers, Table& out) {
  for (customers.goTop(); !customers.eof(); customers.skip()) {
    // A kill that unwinds from here leaves the temporary table to its destructor, which removes
    // it.
    platform::thread::checkKilled();
    out.appendBlank();
    // A number too wide for the export stays blank rather than wrong.
    try {
      out.putNumber("KDNR", customers.getNumber("IDNR"));
    } catch (const DbfError& e) {
      // Only a number too wide for the field is tolerated. Any other error leaves the loop and
      // abandons the rebuild.
      if (e.genCode() != platform::dbf::kEgDataWidth) {
        throw;
      }
    }
    // Trailing blanks are cut before conversion, so the search name is lowered from exactly the
    // text stored in NAME.
    const std::string name = base::cp1252ToCp850(base::trimBlanksRight(customers.getString("NAME1")));
    out.putString("NAME", name);
    out.putString("MAIL", customers.getString("EMAIL"));
    out.putString("FAX", customers.getString("FAX"));
    out.putString("SUCH", lowerCp850(name));
  }
}

}  // namespace

std::string customerExportPath(const ServiceState& state) {
  return platform::path::resolve(platform::path::join(exportFolder(state), "kunden.dbf"));
}

bool TESTDBF(ServiceState& state) {
  CallFrame frame("TESTDBF");
  platform::dbf::WorkAreas& areas = workAreas();
  const int selected = areas.selected();
  bool rebuilt = false;
  {
    TableScope customers(state, "WKS1000");
    const std::string folder = exportFolder(state);
    if (!customers.open() || folder.empty()) {
      // closed by the scope
    } else if (!platform::path::isFolder(folder)) {
      // The trailing backslash marks a missing folder, apart from the failed-file line logged
      // below.
      LOGBUCH(state, "ERROR DRIVVE " + folder + "\\");
    } else {
      const std::string target = customerExportPath(state);
      TemporaryTable temporary(target);
      try {
        Table::create(temporary.path(), kExportFields);
        platform::dbf::OpenOptions options;
        options.shared = false;
        options.structuralIndex = false;
        std::unique_ptr<Table> out = Table::open(temporary.path(), options);
        copyCustomers(customers.table(), *out);
        out->close();
        // The output table is closed before the rename, and rebuilt is true only if the rename
        // succeeded.
        rebuilt = temporary.place(target);
      } catch (const DbfError& e) {
        // Create, open and write failures count as a failed rebuild and are logged below. Other
        // errors propagate, and the temporary table is removed while the stack unwinds.
        if (e.genCode() != platform::dbf::kEgCreate && e.genCode() != platform::dbf::kEgOpen &&
            e.genCode() != platform::dbf::kEgWrite) {
          throw;
        }
      }
      if (!rebuilt) {
        LOGBUCH(state, "ERROR DRIVVE " + target);
      }
    }
  }
  // The customer scope may change the selected work area, so the earlier selection is restored; a
  // selection of 0 is not restored.
  if (selected != 0) {
    areas.select(selected);
  }
  return rebuilt;
}

}  // namespace service

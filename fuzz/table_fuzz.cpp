// Any bytes as a table with its memo and index files: opened, walked in record and index order,
// sought, appended to and changed, or refused with DbfError; never a crash, a hang or another
// exception. The input is the DBF file, then optionally "KRVNPART" and the memo file, then
// "KRVNPART" and an index file; the first byte after the second mark picks NTX (even) or CDX (odd).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/process_folder.h"
#include "platform/dbf/error.h"
#include "platform/dbf/table.h"

namespace {

using platform::dbf::DbfError;
using platform::dbf::Table;

std::vector<std::string_view> parts(std::string_view input) {
  std::vector<std::string_view> out;
  for (;;) {
    const size_t mark = input.find("KRVNPART");
    out.push_back(input.substr(0, mark));
    if (mark == std::string_view::npos || out.size() == 3) return out;
    input.remove_prefix(mark + 8);
  }
}

void write(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

const std::string& folder() { return fuzz::processFolder("table"); }

void walk(Table& t) {
  int steps = 0;
  for (t.goTop(); !t.eof() && steps < 2000; t.skip(), ++steps) {
    for (size_t i = 0; i < t.fieldCount(); ++i) (void)t.getField(i);
  }
  steps = 0;
  for (t.goBottom(); !t.bof() && steps < 2000; t.skip(-1), ++steps) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto p = parts(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string base = folder() + "/t";
  std::error_code ec;
  for (const char* ext : {".dbf", ".fpt", ".ntx", ".cdx"}) std::filesystem::remove(base + ext, ec);
  write(base + ".dbf", p[0]);
  if (p.size() > 1) write(base + ".fpt", p[1]);
  std::string index;
  if (p.size() > 2 && !p[2].empty()) {
    index = base + ((static_cast<unsigned char>(p[2][0]) & 1) ? ".cdx" : ".ntx");
    write(index, p[2].substr(1));
  }
  try {
    platform::dbf::OpenOptions options;
    options.shared = false;
    auto table = Table::open(base + ".dbf", options);
    if (!index.empty() && index.ends_with(".ntx")) table->addIndex(index);
    walk(*table);
    for (size_t order = 1; order <= table->orderCount(); ++order) {
      table->setOrder(static_cast<int>(order));
      walk(*table);
      (void)table->seek("A", true);
      (void)table->seek("ZZZ");
    }
    table->appendBlank();
    if (table->fieldCount() > 0) table->putField(size_t{0}, table->getField(size_t{0}));
    table->commit();
    walk(*table);
    table->close();
  } catch (const DbfError&) {}
  return 0;
}

// The queue of online-state changes that found their order record held by another program: OB0000
// in <DAT1>/DATEN, worked off by job "012".
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dbf/table.h"
#include "platform/file/file.h"
#include "platform/path/path.h"
#include "tool/logs.h"
#include "tool/run_settings.h"
#include "tool/supply/supply.h"
#include "tool/supply/supply_files.h"
#include "tool/tool_paths.h"

namespace tool::supply {

using platform::dbf::Table;
using platform::dbf::Value;

namespace {

// Makes the empty queue table when it is missing. It is made under a name of its own and then takes
// its place only while there is still none, so a queue that another job made meanwhile keeps its rows.
void createQueue(const std::string& path) {
  if (platform::path::exists(path)) return;
  const std::string made = path + "." + std::to_string(::getpid()) + ".new";
  try {
    Table::create(made, {{"IDN", 'N', 7, 0, 0}, {"ALT", 'N', 1, 0, 0}, {"NEU", 'N', 1, 0, 0}});
  } catch (const platform::dbf::DbfError&) {
    platform::file::removeFile(made);
    return;
  }
  if (!platform::file::claimFile(made, path)) platform::file::removeFile(made);
}

}  // namespace

bool GETSTATUS(long order, int expected, int state) {
  DEBBUCH("GET STATUS IDN " + orderText(order));
  createQueue(toolPath(runSettings().CDAT1 + "/DATEN/OB0000.DBF"));
  OfficeTable queue("OB0000");
  if (queue.ok()) {
    queue.appendRecord({{"IDN", Value::numeric(static_cast<double>(order), 7, 0)},
                        {"ALT", Value::numeric(expected, 1, 0)},
                        {"NEU", Value::numeric(state, 1, 0)}});
  }
  return true;
}

void setOrderState(Table& orders, long order, int state) {
  if (!orders.seek(Value::numeric(static_cast<double>(order)))) return;
  if (changeLocked(orders, {{"OB05", Value::numeric(state, 1, 0)}})) return;
  GETSTATUS(order, static_cast<int>(fieldNumber(orders, "OB05")), state);
}

bool SETSTATUS() {
  OfficeTable queue("OB0000");
  if (!queue.ok()) return true;
  OfficeTable orders("OB1000", {"OB1001", "OB1002"}, 1);
  if (!orders.ok()) return true;
  std::vector<uint32_t> done;
  for (queue->goTop(); !queue->eof(); queue->skip()) {
    const long order = static_cast<long>(fieldNumber(*queue, "IDN"));
    if (!orders->seek(Value::numeric(static_cast<double>(order)))) continue;
    if (!orders->rlock()) {
      DEBBUCH("SET STATUS IDN " + orderText(order) + " ERROR");
      continue;
    }
    DEBBUCH("SET STATUS IDN " + orderText(order) + " OK");
    done.push_back(queue->recno());
    // A change that no longer finds the state it expects is outdated and dropped.
    if (fieldNumber(*orders, "OB05") == fieldNumber(*queue, "ALT")) {
      orders->putField("OB05", Value::numeric(fieldNumber(*queue, "NEU"), 1, 0));
      orders->commit();
    }
    orders->unlock();
  }
  for (const uint32_t recno : done) {
    queue->gotoRecord(recno);
    if (!queue->rlock()) continue;
    queue->deleteRecord();
    queue->commit();
    queue->unlock();
  }
  return true;
}

}  // namespace tool::supply

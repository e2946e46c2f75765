// The table engine: DBF tables with FPT/DBT memos and NTX/CDX indexes in their real formats, shared
// with other programs through OFD byte-range locks. Records are read through a shared mapping of the
// table file; a writer killed half way leaves change marks in the index files that the next open
// finds and repairs (index.h), and OpenOptions::checkOrders / Table::checkOrders mend orders that
// another program left behind.
//
//   WorkAreas   numbered work areas under aliases (USE, SELECT, CLOSE), with the network-error flag
//   Table       one open table: positioning (GO TOP/BOTTOM, SKIP, GOTO, SEEK), fields (FIELDGET/PUT),
//               APPEND BLANK, DELETE, RECALL, ZAP, locks (RLOCK, FLOCK, UNLOCK), orders (SET INDEX,
//               SET ORDER, INDEX ON, REINDEX), filters, DBCOMMIT
//   FieldDef    a field of a table to create
//   Value       a typed field or key value; DbfError the engine's errors with their generic codes
//   Expression  the xBase expression subset of key and filter expressions
#pragma once

#include "platform/dbf/dbf_header.h"
#include "platform/dbf/error.h"
#include "platform/dbf/expr.h"
#include "platform/dbf/julian.h"
#include "platform/dbf/lock_layout.h"
#include "platform/dbf/table.h"
#include "platform/dbf/value.h"
#include "platform/dbf/work_areas.h"

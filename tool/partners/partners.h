// Partner data exchange with outside databases and the document-capture product:
//
//   TAMUXIS   every device (TS1000, its contract in TV1000) and the delivery location of every device
//             (KS1000) into the tables Technik and Standort of the technical-data database ([TAMUXIS])
//   DMSINFO   the index data of one archived document from barcode.dbf into the exchange table of the
//             document archive ([DUSKAR]); user request "09"
//   DRIVVE    captured documents (XML with a PDF of the same name) into the archive data set: numbers
//             from wid1000, records in wgz1000 and wvt1000, the PDF below [DRIVVE] DATA; job "016"
//   KUNDENEW  one customer of the second data folder's wks1000 into KS1000; user request "08"
//
// The two exports reach SQL Server over ODBC ("{SQL Server}"); every value is a bound parameter, so
// any character is stored as it is and nothing from a table can change a statement.
#pragma once

#include <string_view>
#include <vector>

#include "platform/dbf/value.h"
#include "platform/odbc/odbc.h"

namespace tool::partners {

bool TAMUXIS();
bool DMSINFO(std::string_view documentId);
// Always true.
bool DRIVVE();
bool KUNDENEW(std::string_view customer);

// Appends an office value to the statement as a bound value: text and memo trimmed, a number with
// the decimals it carries, a logical as 0 or 1, a date as a date (the empty date as NULL).
platform::odbc::Statement& DBF2TAMU(platform::odbc::Statement& statement, const platform::dbf::Value& value);

// Runs one statement. A failure writes "SQL -> <statement>" and "SQL <- <state> - <message>" to the
// trace log; with [SYSTEM] TEST above 1 a success writes "SQL -> <statement>".
bool SQLEXECSTR(platform::odbc::Connection& connection, const platform::odbc::Statement& statement);

// One session with the technical-data database ([TAMUXIS]). With statements: runs each in order and
// answers whether each was executed. With a query: the first column of every row that is not empty,
// as numbers.
std::vector<bool> SQLTAMU(const std::vector<platform::odbc::Statement>& statements);
std::vector<double> SQLTAMU(const platform::odbc::Statement& query);

}  // namespace tool::partners

// What the document archive learns of a printed document: the index text of tagged items that an
// archive print carries invisibly on its first page, and the record of the archive bar-code table
// barcode.dbf with the request <document id>.job that asks the tool to pass it on. Both are read from
// the office application's tables of the document.
#pragma once

#include <string>
#include <string_view>

#include "service/state.h"
#include "service/tables.h"

namespace service {

// Items of the index text are "@@<tag>:<value>@@ "; a line of it holds at most this many characters
// (an item longer than that stands on a line of its own).
inline constexpr std::size_t kIndexLineWidth = 118;

// The text with the item appended, after a CR LF when the last line would grow beyond the width.
std::string DMSTEST(std::string_view text, std::string_view item);

// The archive index text of a document ("" for an id that is not ten digits, a type without a family,
// a document that is not there, or an office table that could not be opened).
std::string DMSINFO(ServiceState& state, std::string_view documentId);

// The tables of the office application's second client (installation 0032, flag digit 1): the search
// path with <DAT1 in upper case, "/ZAV" becoming "/OFFICE"> in place of DAT1.
TableFolders secondClientFolders(const ServiceState& state);

// Writes or rewrites the bar-code table record of a document of types 1 to 9, 14 and 15 under the
// journal lock (creating barcode.dbf when missing). False when the id is not ten digits, an office
// table or barcode.dbf could not be opened or the record could not be locked; true when written and
// when there is nothing to write.
bool SAVEDMS(ServiceState& state, std::string_view documentId);

// Leaves the request "09" for the document in <scanFolder>/<id>.job (replacing one of that name);
// nothing for an id that is not ten digits or a file that cannot be written.
void DMS2SQL(ServiceState& state, std::string_view documentId);

// Text for barcode.dbf: code page 850 becomes the Windows code page for installations 0022 and 0082.
std::string OEM2DMS(const ServiceState& state, std::string_view text);

// <[BARCODE] PATH>/barcode.dbf (default <dataFolder>/dms).
std::string barcodeTablePath(const ServiceState& state);

}  // namespace service

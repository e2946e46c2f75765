// What a kill or a write error can leave in the send journal, repaired when the service starts and
// the journal is rebuilt: entries appended but never written (no number, no file, no type), the memo
// blocks of an entry that never got them, a compaction cut short, the stored bodies of mails already
// sent, and the temporary files of writers that were killed.
#pragma once

#include <memory>
#include <string>

#include "platform/dbf/table.h"
#include "service/state.h"

namespace service {

// Finishes a compaction that ended before its copy was in place (the complete copy replaces the
// journal; a copy still being written is dropped). Called before the journal is opened.
void finishCompaction(const std::string& journalPath);

// Marks deleted every blank entry that no other process holds (a table held exclusively holds them
// all), with a trace line each, and then removes the stored mail bodies of the numbers of deleted
// blank entries, unless last year's journal has a live entry of that number with a body. The table is
// the journal of the year. Answers how many entries it deleted.
int removeBlankEntries(const ServiceState& state, platform::dbf::Table& table, int year);

// Removes the temporary files "<name>.~<pid>-<n>" of replacements in the journal folder (stored mail
// bodies, rendered PDFs ...) whose writer is gone: a kill between a file's write and its rename leaves
// them there for good. Their writers are the service and the tools it starts, on this host, so the
// process number in the name tells whether the writer still runs; the temporary file of a running one
// (or of another user's process) is left to it. The number removed.
int removeLeftCopies(const ServiceState& state);

// Removes the stored mail bodies of the table's sent entries (type 8, job file name beginning with
// "M"): a kill of the tool between marking the mail sent and removing its body leaves the body for
// good. An entry that a tool job holds locked is left to it, and a body whose number last year's
// journal still has to send stays. The table is the journal of the year. The number removed.
int removeSentBodies(const ServiceState& state, platform::dbf::Table& table, int year);

// Whether the memo file is larger than the memos of the records need: blocks written for an entry
// that was never written, or left by a memo that moved.
bool memoHasOrphans(platform::dbf::Table& table);

// Puts a compact copy (every record in its place, deleted ones too, each memo once) in place of the
// journal held exclusively in table, which is then the copy, opened exclusively (or empty, when
// another process opened the copy first). Written beside the journal and put in place by renames
// that finishCompaction completes after a kill.
void compactJournal(const ServiceState& state, std::unique_ptr<platform::dbf::Table>& table);

}  // namespace service

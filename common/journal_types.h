// The entry types of the send journal (buch<yyyy>.dbf, field TYPE): the service enters the fax and
// mail jobs it finds, the tool's send queue works them off and moves their type on.
#pragma once

namespace common {

enum JournalType : int {
  kFaxQueued = 1,
  kMailQueued = 2,
  kFaxQueuedLater = 3,
  kMailQueuedStored = 4,
  kWithOutsideFax = 5,
  kSent = 8,
  kFailed = 9,
};

}  // namespace common

// The scanner thread: once a second it starts the date-driven tool jobs that are due and the jobs that
// request files ask for, turns the job files of the scan folder into journal entries and return
// files, starts the delivery jobs the journal asks for, and writes a status line once a minute.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/dropfolder/dropfolder.h"
#include "platform/path/path.h"
#include "service/claim_name.h"
#include "service/job_file/job_file.h"
#include "service/print_thread.h"
#include "service/state.h"

namespace service {

class Scanner {
 public:
  // Reads the scanner's settings and remembers today as the date of the last pass.
  explicit Scanner(ServiceState& state);

  // One pass (without the wait that follows it).
  void pass();
  // The wait after a pass: until the scan folder changes, the run flag is cleared or the next minute
  // begins (the status line, the journal, the hour and date rules). While the last pass left
  // something waiting for its turn, or where the folder's changes cannot be seen, a second at most.
  void waitForWork();

  // How long the date-change marker slows the passes after it was made.
  static constexpr std::chrono::minutes kMarkerLife{15};
  // Where neither a lease nor a close event tells whether the office application has finished a job
  // file, it is read once it has stood unchanged for this long (on the state clock's steady reading).
  static constexpr std::chrono::seconds kSettleTime{1};

 private:
  // What the scanner knows of a job file between passes.
  struct Seen {
    platform::dropfolder::Identity identity;
    std::chrono::steady_clock::time_point since;  // when it was first seen as it is (state clock)
    bool logged = false;                          // its one log line is written
    bool parked = false;                          // left alone until it changes
    bool announced = false;                       // its "neu" trace is written
  };
  using DroppedFile = platform::dropfolder::DroppedFile;
  struct JobRead {
    JobRecord record;
    bool empty = false;  // the file had no bytes at all
  };

  void dateChange();
  void dateMarker();
  void dayChange();
  void dueJobs();
  void requestFiles(const std::vector<std::string>& names);
  bool requestWaiting(const std::vector<std::string>& names) const;
  bool jobFiles(const std::vector<std::string>& names);
  bool handle(const std::string& name);  // true when a fax or mail job was saved
  // A job file left under its working name by an earlier pass: finished, or entered when its entry
  // was never written.
  bool resume(const std::string& workName, const ClaimName& claim);
  // Opens, reads and parses the job file at path (for jobPath, its own name) once its writer is done
  // with it; nothing while it is still written.
  std::optional<JobRead> readWhenDone(const std::string& name, const std::string& path, const std::string& jobPath,
                                      DroppedFile& file);
  bool writerDone(const std::string& name, const DroppedFile& file);
  // Takes a fax or mail job file into the journal; claimed is its working path when it has one.
  bool enter(const std::string& name, const std::string& path, DroppedFile& file, const JobRecord& record,
             std::string claimed);
  // A job file without destination: its return file when its name begins with "F", then it goes; any
  // other, and an empty one, is kept aside.
  void withoutDestination(const std::string& name, const std::string& path, DroppedFile& file, const JobRecord& record,
                          bool emptyFile, std::string claimed);
  // Back under its own name, for a later pass (left as it is when that name is taken again).
  void unclaim(const std::string& path, const std::string& claimed);
  void removeClaimed(const std::string& claimed);
  // A job file that this user may not rename or delete (error: the errno that says why).
  void leftUntaken(const std::string& name, const std::string& path, int error);
  void keepAside(const std::string& name, const std::string& from, const std::string& logText);
  // One log line per job file and cause, however many passes it stays.
  void reportOnce(const std::string& name, const std::string& text, bool result);
  // The journal folder, read once in a pass when a name in it is first needed.
  const platform::path::FolderListing& journalFolder();
  void readJournal(bool saved);
  void statusLine();

  ServiceState& state_;
  int internetScan_ = 10;
  int priceHour_ = 7;
  base::Date lastDate_;
  std::string lastMinute_ = "00:00";
  std::optional<int64_t> markerSinceMs_;
  std::map<std::string, Seen> seen_;
  platform::dropfolder::WriterWatch watch_;
  platform::path::FolderListing listing_;                        // the scan folder, read in this pass
  std::optional<platform::path::FolderListing> journalListing_;  // the journal folder, in this pass
  PrintJobs prints_;
  // The last pass left something that a later pass must look at again without a change in the
  // folder: a job file not yet taken, a request or due job whose slot was busy, a print, the
  // date-change marker.
  bool pending_ = false;
  std::chrono::steady_clock::time_point passStart_;  // on the state clock's steady reading
};

// The scanner thread's body: passes while the run flag is set, each followed by waitForWork(), then
// "SCAN ENDE".
void scanLoop(ServiceState& state);

}  // namespace service

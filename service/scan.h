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

#include "service/job_file.h"
#include "service/print_thread.h"
#include "service/state.h"

namespace service {

class Scanner {
 public:
  // Reads the scanner's settings and remembers today as the date of the last pass.
  explicit Scanner(ServiceState& state);

  // One pass (without the sleep that follows it).
  void pass();

  // How long the date-change marker slows the passes after it was made.
  static constexpr std::chrono::minutes kMarkerLife{15};

 private:
  // What the scanner knows of a job file between passes.
  struct Seen {
    int64_t size = -1;
    int64_t mtimeNs = -1;
    std::chrono::steady_clock::time_point since;  // when it was first seen as it is
    bool logged = false;                          // its one log line is written
    bool parked = false;                          // left alone until it changes
    bool announced = false;                       // its "neu" trace is written
  };

  void dateChange();
  void dateMarker();
  void dayChange();
  void dueJobs();
  void requestFiles(const std::vector<std::string>& names);
  bool requestWaiting(const std::vector<std::string>& names) const;
  bool jobFiles(const std::vector<std::string>& names);
  bool handle(const std::string& name);  // true when a fax or mail job was saved
  bool complete(const std::string& name, const std::string& path);
  void finish(const std::string& name, const std::string& path);
  void keepAside(const std::string& name, const std::string& path, const std::string& logText);
  // One log line per job file and cause, however many passes it stays.
  void reportOnce(const std::string& name, const std::string& text, bool result);
  void readJournal(bool saved);
  void statusLine();

  ServiceState& state_;
  int internetScan_ = 10;
  int priceHour_ = 7;
  common::Date lastDate_;
  std::string lastMinute_ = "00:00";
  std::optional<int64_t> markerSinceMs_;
  std::map<std::string, Seen> seen_;
  PrintJobs prints_;
};

// The scanner thread's body: passes once a second while the run flag is set, then "SCAN ENDE".
void scanLoop(ServiceState& state);

}  // namespace service

// Runs a writer once for every file-module call it makes on one file, with that call failing: the
// 1st, 2nd ... open, read, fstat, write, fsync and rename on a path that contains a given part (and on
// the descriptors opened there) fail in turn, until a run makes no further call of that kind. A test
// then checks after each run that the failure was reported and that the file is whole.
#pragma once

#include <functional>
#include <string>

#include "platform/file/fault.h"

namespace tests::support {

struct FaultRun {
  platform::file::Call call;
  int nth = 0;
  bool reported = false;  // the writer answered failure
  std::string describe() const;
};

// prepare() sets up the old state before each run; write() answers whether the writer reported
// success; check() looks at each run whose fault fired. The number of runs whose fault fired.
int sweepFileFaults(const std::string& pathPart, const std::function<void()>& prepare,
                    const std::function<bool()>& write, const std::function<void(const FaultRun&)>& check);

}  // namespace tests::support

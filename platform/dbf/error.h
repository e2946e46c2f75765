// Errors of the table engine. The generic codes are the xBase ones the error handlers of both
// programs look at (21: open failed, 40: append lock failed ...).
#pragma once

#include <stdexcept>
#include <string>

namespace platform::dbf {

enum GenCode : int {
  kEgArg = 1,
  kEgBound = 2,
  kEgSyntax = 7,
  kEgNoFunc = 12,
  kEgNoVar = 14,
  kEgNoAlias = 15,
  kEgDupAlias = 18,
  kEgCreate = 20,
  kEgOpen = 21,
  kEgClose = 22,
  kEgRead = 23,
  kEgWrite = 24,
  kEgUnsupported = 30,
  kEgLimit = 31,
  kEgCorruption = 32,
  kEgDataType = 33,
  kEgDataWidth = 34,
  kEgNoTable = 35,
  kEgNoOrder = 36,
  kEgShared = 37,
  kEgUnlocked = 38,
  kEgReadOnly = 39,
  kEgAppendLock = 40,
  kEgLock = 41,
};

class DbfError : public std::runtime_error {
 public:
  DbfError(int genCode, std::string description, std::string file = {}, int subCode = 0, int osCode = 0)
      : std::runtime_error(description + (file.empty() ? std::string() : ": " + file)),
        genCode_(genCode),
        subCode_(subCode),
        osCode_(osCode),
        description_(std::move(description)),
        file_(std::move(file)) {}

  int genCode() const { return genCode_; }
  int subCode() const { return subCode_; }
  int osCode() const { return osCode_; }
  const std::string& description() const { return description_; }
  const std::string& file() const { return file_; }

 private:
  int genCode_;
  int subCode_;
  int osCode_;
  std::string description_;
  std::string file_;
};

}  // namespace platform::dbf

// What a statement on the MySQL connection answers: whether it ran, and its rows as the jobs use
// them. Integer and decimal columns are numbers, DATE columns dates, TINYINT logical; character
// columns come in code page 850, padded with blanks to the column's width in characters; long text
// (TEXT, BLOB) as it is; NULL as empty text. A statement that failed has no rows and says why, so that
// it is never taken for an empty answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"

namespace platform::mysql {

class Value {
 public:
  enum class Kind { kNull, kText, kNumber, kDate, kLogical };

  Value() = default;
  Value(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::kNull; }
  // Code page 850: character columns padded to their width; numbers, dates and logicals as the server
  // wrote them; NULL empty.
  const std::string& text() const { return text_; }
  // Numbers and logicals; a text that begins with a number (blanks first allowed) gives that number, as
  // VAL() reads it; anything else 0.
  double number() const;
  // The number without its fraction.
  int64_t integer() const;
  // Date columns; the empty date for the zero date and anything else.
  base::Date date() const;
  // Logical columns and numbers: not 0.
  bool logical() const;

 private:
  Kind kind_ = Kind::kNull;
  std::string text_;
};

struct Column {
  std::string name;  // code page 850, as the server names it
  Value::Kind kind = Value::Kind::kText;
  unsigned width = 0;  // in characters
  unsigned decimals = 0;
  bool longText = false;  // TEXT or BLOB: not padded
};

enum class Outcome {
  kDone,          // the statement ran; a query may still have no rows
  kFailed,        // the server refused or broke off: errorCode and message say why
  kRefused,       // never sent: a value or name failed its check (message)
  kNotConnected,  // no connection
};

struct Result {
  Outcome outcome = Outcome::kNotConnected;
  unsigned errorCode = 0;  // the server's error number when it failed
  std::string message;     // code page 850, secrets masked; empty when done
  std::vector<Column> columns;
  std::vector<std::vector<Value>> rows;
  uint64_t affectedRows = 0;  // rows matched by a change (found rows, not only changed ones)
  uint64_t insertId = 0;

  bool ok() const { return outcome == Outcome::kDone; }
  // The column's index by name (ASCII case ignored), or -1.
  int column(std::string_view name) const;
};

}  // namespace platform::mysql

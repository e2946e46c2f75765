// The xBase expression subset used by index keys and filters: field names, + and -, comparisons,
// .AND. .OR. .NOT., string, numeric, date and logical literals, and the functions UPPER, LOWER, STR,
// DTOS, SUBSTR, LEFT, RIGHT, TRIM, RTRIM, LTRIM, ALLTRIM, VAL, IIF, DELETED, RECNO, DTOC, CTOD, PADR,
// PADL, REPLICATE, SPACE ... An expression it cannot compile or evaluate throws DbfError, so that an
// index built on it is opened read-only instead of being written with wrong keys.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dbf/value.h"

namespace platform::dbf {

// What an expression reads from the current record.
class RecordContext {
 public:
  virtual ~RecordContext() = default;
  // Field by name (upper case, alias prefix "X->" already removed); nullopt when no such field.
  virtual std::optional<Value> field(std::string_view upperName) const = 0;
  // Field by the position an expression was bound to (Expression::bind); nullopt: look it up by name.
  virtual std::optional<Value> fieldAt(int position) const {
    (void)position;
    return std::nullopt;
  }
  virtual bool deleted() const = 0;
  virtual uint32_t recno() const = 0;
};

class Expression {
 public:
  // Throws DbfError (kEgSyntax, kEgNoFunc) when the text is not in the subset.
  static Expression compile(std::string_view source);

  Expression(Expression&&) noexcept;
  Expression& operator=(Expression&&) noexcept;
  ~Expression();

  // Throws DbfError (kEgNoVar for an unknown field, kEgArg for a type mismatch).
  Value evaluate(const RecordContext& record) const;
  // Resolves each field name once to the position `position` gives (-1: unknown, looked up at each
  // evaluation as before), for records whose context answers fieldAt.
  void bind(const std::function<int(std::string_view upperName)>& position);
  const std::string& source() const;

  struct Node;  // parsed tree, private to the evaluator

 private:
  Expression(std::string source, std::unique_ptr<Node> root);
  std::string source_;
  std::unique_ptr<Node> root_;
};

}  // namespace platform::dbf

// The parsed form of an expression, shared by the parser, the evaluator and the function table.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/expr.h"
#include "platform/dbf/value.h"

namespace platform::dbf {

constexpr int kMaxFunctionArgs = 3;

struct FunctionDef {
  const char* name;
  int minArgs;
  int maxArgs;
  // Arguments are evaluated before the call; IIF is the one function that is not called this way.
  Value (*call)(Value* args, int count, const RecordContext& record);
};

// Finds a function by name, exactly or by an abbreviation of at least four letters; nullptr when none.
const FunctionDef* findFunction(std::string_view upperName);

enum class Op {
  kPlus,
  kMinus,
  kMultiply,
  kDivide,
  kModulo,
  kPower,
  kEqual,
  kExactEqual,
  kNotEqual,
  kLess,
  kLessEqual,
  kGreater,
  kGreaterEqual,
  kContains,
  kNegate,
  kPositive,
};

struct Expression::Node {
  enum class Kind { kLiteral, kField, kUnary, kBinary, kAnd, kOr, kNot, kCall, kIif };
  Kind kind = Kind::kLiteral;
  Value literal;                            // Literal
  std::string name;                         // Field: upper-case name
  int field = -1;                           // Field: position once bound
  Op op = Op::kPlus;                        // Unary, Binary
  const FunctionDef* function = nullptr;    // Call
  std::vector<std::unique_ptr<Node>> args;  // operands and arguments
};

// Raises the argument error of an operator or function for a type it does not take.
[[noreturn]] void throwArgumentError(std::string_view what);

}  // namespace platform::dbf

/*
 * Evaluates a compiled tree against one record. eval walks the nodes recursively, and binaryOp
 * applies the arithmetic, text and comparison operators. compareValues and compareText give the
 * order the relations use. Fields are read from the RecordContext by bound position first and by
 * name second. Type mismatches throw DbfError kEgArg through throwArgumentError, naming the
 * operator; a field the record cannot supply throws kEgNoVar.
 */
#include <cmath>
#include <cstring>

#include "platform/dbf/error.h"
#include "platform/dbf/expr.h"
#include "platform/dbf/expr_node.h"

namespace platform::dbf {

// This always throws; the message carries the operator or function name passed in.
void throwArgumentError(std::string_view what) { throw DbfError(kEgArg, "Argument error: " + std::string(what)); }

namespace {

using Node = Expression::Node;
using Type = Value::Type;

// Power is shown as "**" whichever spelling was parsed, and "<>" stands for every not-equal form.
const char* opName(Op op) {
  switch (op) {
    case Op::kPlus: return "+";
    case Op::kMinus: return "-";
    case Op::kMultiply: return "*";
    case Op::kDivide: return "/";
    case Op::kModulo: return "%";
    case Op::kPower: return "**";
    case Op::kEqual: return "=";
    case Op::kExactEqual: return "==";
    case Op::kNotEqual: return "<>";
    case Op::kLess: return "<";
    case Op::kLessEqual: return "<=";
    case Op::kGreater: return ">";
    case Op::kGreaterEqual: return ">=";
    case Op::kContains: return "$";
    case Op::kNegate: return "-";
    case Op::kPositive: return "+";
  }
  return "?";
}

// String order with SET EXACT OFF: bytes compared unsigned; when the right operand is a prefix of
// the left, the two count as equal; an empty right operand equals everything. `exact` (==) compares
// the whole strings.
int compareText(const std::string& a, const std::string& b, bool exact) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  if (common > 0) {
    const int c = std::memcmp(a.data(), b.data(), common);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // Examples: "abc" = "ab" compares 0 (true); "ab" = "abc" gives -1 (false); "abc" == "ab" gives
  // 1.
  if (!exact && b.size() < a.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int compareValues(const Value& a, const Value& b, Op op) {
  // Mixed types, such as a number against a string, throw instead of comparing.
  if (a.type != b.type) throwArgumentError(opName(op));
  switch (a.type) {
    case Type::kCharacter: return compareText(a.text, b.text, op == Op::kExactEqual);
    case Type::kNumeric: return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    case Type::kDate: return a.julian < b.julian ? -1 : (a.julian > b.julian ? 1 : 0);
    // .F. sorts before .T., since 0 - 1 = -1.
    case Type::kLogical: return static_cast<int>(a.logical) - static_cast<int>(b.logical);
  }
  return 0;
}

Value shiftDate(int32_t julian, double days, bool forward) {
  if (julian == 0) return Value::date(0);  // the empty date stays empty
  // Days are truncated toward zero: a date + 2.9 moves 2 days, and a date - 1.5 moves 1 back.
  const double shifted = static_cast<double>(julian) + (forward ? 1 : -1) * std::trunc(days);
  if (!(shifted > 0 && shifted < 5373484)) return Value::date(0);  // outside years 1..9999
  return Value::date(static_cast<int32_t>(shifted));
}

int maxDecimals(const Value& a, const Value& b) { return a.decimals > b.decimals ? a.decimals : b.decimals; }

// Division and powers carry the default two decimals unless the result is a whole number of whole
// operands.
int quotientDecimals(const Value& a, const Value& b, double result) {
  if (a.decimals == 0 && b.decimals == 0 && std::trunc(result) == result) return 0;
  return 2;
}

// Operands are taken by value, so that text results grow in the left operand's buffer.
Value binaryOp(Op op, Value a, Value b) {
  const bool numbers = a.type == Type::kNumeric && b.type == Type::kNumeric;
  switch (op) {
    case Op::kPlus:
      if (a.type == Type::kCharacter && b.type == Type::kCharacter) {
        a.text += b.text;
        return a;
      }
      // The sum keeps the larger decimals: 1.5 + 2.25 carries 2.
      if (numbers) return Value::numeric(a.number + b.number, 0, maxDecimals(a, b));
      if (a.type == Type::kDate && b.type == Type::kNumeric) return shiftDate(a.julian, b.number, true);
      if (a.type == Type::kNumeric && b.type == Type::kDate) return shiftDate(b.julian, a.number, true);
      break;
    case Op::kMinus:
      if (a.type == Type::kCharacter && b.type == Type::kCharacter) {
        // The left operand's trailing blanks move to the end of the result.
        const size_t end = a.text.find_last_not_of(' ');
        const size_t kept = end == std::string::npos ? 0 : end + 1;
        const size_t blanks = a.text.size() - kept;
        a.text.resize(kept);
        // Example: "AB  " - "C" gives "ABC  ".
        a.text += b.text;
        a.text.append(blanks, ' ');
        return a;
      }
      if (numbers) return Value::numeric(a.number - b.number, 0, maxDecimals(a, b));
      if (a.type == Type::kDate && b.type == Type::kNumeric) return shiftDate(a.julian, b.number, false);
      if (a.type == Type::kDate && b.type == Type::kDate)
        return Value::numeric(static_cast<double>(a.julian) - b.julian);
      break;
    case Op::kMultiply:
      // The decimals add up: 1.5 * 2.25 carries 3.
      if (numbers) return Value::numeric(a.number * b.number, 0, a.decimals + b.decimals);
      break;
    case Op::kDivide:
      if (numbers) {
        // Division by zero gives 0, as the runtime's default error handler answers.
        const double r = b.number == 0 ? 0.0 : a.number / b.number;
        // Examples: 7/2 is 3.5 with 2 decimals; 6/3 is 2 with 0; 6.0/3 is 2 with 2.
        return Value::numeric(r, 0, quotientDecimals(a, b, r));
      }
      break;
    case Op::kModulo:
      // A zero divisor gives 0 here too. fmod keeps the left operand's sign, so -7 % 3 is -1.
      if (numbers) return Value::numeric(b.number == 0 ? 0.0 : std::fmod(a.number, b.number), 0, maxDecimals(a, b));
      break;
    case Op::kPower:
      if (numbers) {
        double r = std::pow(a.number, b.number);
        // Overflow, or a NaN such as a negative base with a fractional exponent, becomes 0.
        if (!std::isfinite(r)) r = 0;
        return Value::numeric(r, 0, quotientDecimals(a, b, r));
      }
      break;
    case Op::kContains:
      if (a.type == Type::kCharacter && b.type == Type::kCharacter)
        return Value::boolean(!a.text.empty() && b.text.find(a.text) != std::string::npos);
      break;
    case Op::kEqual:
    case Op::kExactEqual: return Value::boolean(compareValues(a, b, op) == 0);
    case Op::kNotEqual: return Value::boolean(compareValues(a, b, op) != 0);
    case Op::kLess: return Value::boolean(compareValues(a, b, op) < 0);
    case Op::kLessEqual: return Value::boolean(compareValues(a, b, op) <= 0);
    case Op::kGreater: return Value::boolean(compareValues(a, b, op) > 0);
    case Op::kGreaterEqual: return Value::boolean(compareValues(a, b, op) >= 0);
    case Op::kNegate:
    case Op::kPositive: break;
  }
  // Every operator and type combination not returned above ends here.
  throwArgumentError(opName(op));
}

bool logicalOperand(const Value& v, const char* op) {
  if (v.type != Type::kLogical) throwArgumentError(op);
  return v.logical;
}

// For binary nodes, both operands are evaluated before the operator is checked. .AND. and .OR.
// stop after the left operand when it decides the result, so a type error or missing field in the
// right operand is then never raised.
Value eval(const Node& n, const RecordContext& record) {
  switch (n.kind) {
    case Node::Kind::kLiteral: return n.literal;
    case Node::Kind::kField: {
      // A bound position is tried first; a nullopt from fieldAt falls back to the lookup by name.
      std::optional<Value> v = n.field >= 0 ? record.fieldAt(n.field) : std::nullopt;
      if (!v) v = record.field(n.name);
      if (!v) throw DbfError(kEgNoVar, "Variable does not exist: " + n.name);
      return std::move(*v);
    }
    case Node::Kind::kUnary: {
      Value v = eval(*n.args[0], record);
      // Both signs require a number; unary plus only checks the type.
      if (v.type != Type::kNumeric) throwArgumentError(opName(n.op));
      if (n.op == Op::kNegate) v.number = -v.number;
      return v;
    }
    case Node::Kind::kBinary: return binaryOp(n.op, eval(*n.args[0], record), eval(*n.args[1], record));
    case Node::Kind::kAnd:
      if (!logicalOperand(eval(*n.args[0], record), ".AND.")) return Value::boolean(false);
      return Value::boolean(logicalOperand(eval(*n.args[1], record), ".AND."));
    case Node::Kind::kOr:
      if (logicalOperand(eval(*n.args[0], record), ".OR.")) return Value::boolean(true);
      return Value::boolean(logicalOperand(eval(*n.args[1], record), ".OR."));
    case Node::Kind::kNot: return Value::boolean(!logicalOperand(eval(*n.args[0], record), ".NOT."));
    case Node::Kind::kIif:
      return logicalOperand(eval(*n.args[0], record), "IIF") ? eval(*n.args[1], record) : eval(*n.args[2], record);
    case Node::Kind::kCall: {
      Value args[kMaxFunctionArgs];
      const int count = static_cast<int>(n.args.size());
      // Unlike IIF, a call evaluates all of its arguments first, in order.
      for (int i = 0; i < count; ++i) args[i] = eval(*n.args[static_cast<size_t>(i)], record);
      return n.function->call(args, count, record);
    }
  }
  throwArgumentError("expression");
}

}  // namespace

// Each call walks the tree again; nothing is kept between records.
Value Expression::evaluate(const RecordContext& record) const { return eval(*root_, record); }

}  // namespace platform::dbf

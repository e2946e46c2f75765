#include <cmath>
#include <cstring>

#include "platform/dbf/error.h"
#include "platform/dbf/expr.h"
#include "platform/dbf/expr_node.h"

namespace platform::dbf {

void throwArgumentError(std::string_view what) { throw DbfError(kEgArg, "Argument error: " + std::string(what)); }

namespace {

using Node = Expression::Node;
using Type = Value::Type;

const char* opName(Op op) {
  switch (op) {
    case Op::Plus: return "+";
    case Op::Minus: return "-";
    case Op::Multiply: return "*";
    case Op::Divide: return "/";
    case Op::Modulo: return "%";
    case Op::Power: return "**";
    case Op::Equal: return "=";
    case Op::ExactEqual: return "==";
    case Op::NotEqual: return "<>";
    case Op::Less: return "<";
    case Op::LessEqual: return "<=";
    case Op::Greater: return ">";
    case Op::GreaterEqual: return ">=";
    case Op::Contains: return "$";
    case Op::Negate: return "-";
    case Op::Positive: return "+";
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
  if (!exact && b.size() < a.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int compareValues(const Value& a, const Value& b, Op op) {
  if (a.type != b.type) throwArgumentError(opName(op));
  switch (a.type) {
    case Type::Character: return compareText(a.text, b.text, op == Op::ExactEqual);
    case Type::Numeric: return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    case Type::Date: return a.julian < b.julian ? -1 : (a.julian > b.julian ? 1 : 0);
    case Type::Logical: return static_cast<int>(a.logical) - static_cast<int>(b.logical);
  }
  return 0;
}

Value shiftDate(int32_t julian, double days, bool forward) {
  if (julian == 0) return Value::date(0);  // the empty date stays empty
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
  const bool numbers = a.type == Type::Numeric && b.type == Type::Numeric;
  switch (op) {
    case Op::Plus:
      if (a.type == Type::Character && b.type == Type::Character) {
        a.text += b.text;
        return a;
      }
      if (numbers) return Value::numeric(a.number + b.number, 0, maxDecimals(a, b));
      if (a.type == Type::Date && b.type == Type::Numeric) return shiftDate(a.julian, b.number, true);
      if (a.type == Type::Numeric && b.type == Type::Date) return shiftDate(b.julian, a.number, true);
      break;
    case Op::Minus:
      if (a.type == Type::Character && b.type == Type::Character) {
        // The left operand's trailing blanks move to the end of the result.
        const size_t end = a.text.find_last_not_of(' ');
        const size_t kept = end == std::string::npos ? 0 : end + 1;
        const size_t blanks = a.text.size() - kept;
        a.text.resize(kept);
        a.text += b.text;
        a.text.append(blanks, ' ');
        return a;
      }
      if (numbers) return Value::numeric(a.number - b.number, 0, maxDecimals(a, b));
      if (a.type == Type::Date && b.type == Type::Numeric) return shiftDate(a.julian, b.number, false);
      if (a.type == Type::Date && b.type == Type::Date) return Value::numeric(static_cast<double>(a.julian) - b.julian);
      break;
    case Op::Multiply:
      if (numbers) return Value::numeric(a.number * b.number, 0, a.decimals + b.decimals);
      break;
    case Op::Divide:
      if (numbers) {
        // Division by zero gives 0, as the runtime's default error handler answers.
        const double r = b.number == 0 ? 0.0 : a.number / b.number;
        return Value::numeric(r, 0, quotientDecimals(a, b, r));
      }
      break;
    case Op::Modulo:
      if (numbers) return Value::numeric(b.number == 0 ? 0.0 : std::fmod(a.number, b.number), 0, maxDecimals(a, b));
      break;
    case Op::Power:
      if (numbers) {
        double r = std::pow(a.number, b.number);
        if (!std::isfinite(r)) r = 0;
        return Value::numeric(r, 0, quotientDecimals(a, b, r));
      }
      break;
    case Op::Contains:
      if (a.type == Type::Character && b.type == Type::Character)
        return Value::boolean(!a.text.empty() && b.text.find(a.text) != std::string::npos);
      break;
    case Op::Equal:
    case Op::ExactEqual: return Value::boolean(compareValues(a, b, op) == 0);
    case Op::NotEqual: return Value::boolean(compareValues(a, b, op) != 0);
    case Op::Less: return Value::boolean(compareValues(a, b, op) < 0);
    case Op::LessEqual: return Value::boolean(compareValues(a, b, op) <= 0);
    case Op::Greater: return Value::boolean(compareValues(a, b, op) > 0);
    case Op::GreaterEqual: return Value::boolean(compareValues(a, b, op) >= 0);
    case Op::Negate:
    case Op::Positive: break;
  }
  throwArgumentError(opName(op));
}

bool logicalOperand(const Value& v, const char* op) {
  if (v.type != Type::Logical) throwArgumentError(op);
  return v.logical;
}

Value eval(const Node& n, const RecordContext& record) {
  switch (n.kind) {
    case Node::Kind::Literal: return n.literal;
    case Node::Kind::Field: {
      std::optional<Value> v = n.field >= 0 ? record.fieldAt(n.field) : std::nullopt;
      if (!v) v = record.field(n.name);
      if (!v) throw DbfError(kEgNoVar, "Variable does not exist: " + n.name);
      return std::move(*v);
    }
    case Node::Kind::Unary: {
      Value v = eval(*n.args[0], record);
      if (v.type != Type::Numeric) throwArgumentError(opName(n.op));
      if (n.op == Op::Negate) v.number = -v.number;
      return v;
    }
    case Node::Kind::Binary: return binaryOp(n.op, eval(*n.args[0], record), eval(*n.args[1], record));
    case Node::Kind::And:
      if (!logicalOperand(eval(*n.args[0], record), ".AND.")) return Value::boolean(false);
      return Value::boolean(logicalOperand(eval(*n.args[1], record), ".AND."));
    case Node::Kind::Or:
      if (logicalOperand(eval(*n.args[0], record), ".OR.")) return Value::boolean(true);
      return Value::boolean(logicalOperand(eval(*n.args[1], record), ".OR."));
    case Node::Kind::Not: return Value::boolean(!logicalOperand(eval(*n.args[0], record), ".NOT."));
    case Node::Kind::Iif:
      return logicalOperand(eval(*n.args[0], record), "IIF") ? eval(*n.args[1], record) : eval(*n.args[2], record);
    case Node::Kind::Call: {
      Value args[kMaxFunctionArgs];
      const int count = static_cast<int>(n.args.size());
      for (int i = 0; i < count; ++i) args[i] = eval(*n.args[static_cast<size_t>(i)], record);
      return n.function->call(args, count, record);
    }
  }
  throwArgumentError("expression");
}

}  // namespace

Value Expression::evaluate(const RecordContext& record) const { return eval(*root_, record); }

}  // namespace platform::dbf

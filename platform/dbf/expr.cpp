/*
 * Turns expression text into a tree of Expression::Node with a recursive-descent parser, and later
 * resolves that tree's field names to positions. The Parser keeps one token of lookahead in tok_:
 * advance() scans the next token from src_ at pos_. Each parse level, from parseOr down to
 * parsePrimary, consumes tokens and builds nodes, going from the loosest operator to the tightest.
 * Parse errors go through fail(), which throws DbfError with kEgSyntax and a 1-based position; an
 * unknown function throws kEgNoFunc instead. compile() runs one parser over the whole text and
 * keeps both the text and the tree in the returned Expression.
 */
#include "platform/dbf/expr.h"

#include <cctype>
#include <cstdlib>
#include <utility>

#include "base/ascii.h"
#include "base/julian.h"
#include "platform/dbf/error.h"
#include "platform/dbf/expr_node.h"

namespace platform::dbf {

namespace {

using NodePtr = std::unique_ptr<Expression::Node>;

// .AND., .OR. and .NOT. (and a lone '!') get their own kinds rather than kOperator, so only the
// logical levels of the parser consume them.
enum class Tok {
  kEnd,
  kNumber,
  kString,
  kDate,
  kLogical,
  kIdent,
  kLParen,
  kRParen,
  kComma,
  kOperator,
  kAnd,
  kOr,
  kNot
};

// pos is the offset where the token starts and is used in error messages; op matters only for
// kOperator, and value only for the literal kinds.
struct Token {
  Tok kind = Tok::kEnd;
  Op op = Op::kPlus;
  std::string text;  // Ident: upper-case name; String: contents; Number: digits
  Value value;       // literals
  size_t pos = 0;
};

bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

class Parser {
 public:
  // The first token is scanned here, so tok_ already holds the lookahead when any parse method
  // runs.
  explicit Parser(std::string_view source) : src_(source) { advance(); }

  // Any token left over after the longest expression, such as the ')' in "A)", is an error rather
  // than being ignored.
  NodePtr parse() {
    NodePtr root = parseOr();
    if (tok_.kind != Tok::kEnd) fail("unexpected text");
    return root;
  }

 private:
  // The position is reported 1-based, so an error at offset 0 reads "position 1".
  [[noreturn]] void fail(const std::string& what) const { fail(what, tok_.pos); }
  [[noreturn]] void fail(const std::string& what, size_t pos) const {
    throw DbfError(kEgSyntax, "Syntax error: " + what + " at position " + std::to_string(pos + 1) + " in \"" +
                                  std::string(src_) + "\"");
  }

  // A dotted word (.T. .AND. ...) at pos, without its dots; "" when there is none.
  std::string dottedWord(size_t pos) const {
    if (pos >= src_.size() || src_[pos] != '.') return {};
    size_t end = pos + 1;
    while (end < src_.size() && std::isalpha(static_cast<unsigned char>(src_[end]))) ++end;
    // Examples: ".T." gives "T"; ".5" gives "" because no letters follow the dot; ".X." gives ""
    // because X is not in the list; ".AND" with no closing dot gives "".
    if (end == pos + 1 || end >= src_.size() || src_[end] != '.') return {};
    const std::string word = base::upperAscii(src_.substr(pos + 1, end - pos - 1));
    if (word == "T" || word == "F" || word == "Y" || word == "N" || word == "AND" || word == "OR" || word == "NOT")
      return word;
    return {};
  }

  // Only space, tab, CR and LF are skipped; any other control character reaches the default branch
  // of advance and fails.
  void skipBlanks() {
    while (pos_ < src_.size() && (src_[pos_] == ' ' || src_[pos_] == '\t' || src_[pos_] == '\r' || src_[pos_] == '\n'))
      ++pos_;
  }

  std::string readIdent() {
    const size_t start = pos_;
    while (pos_ < src_.size() && isIdentChar(src_[pos_])) ++pos_;
    return base::upperAscii(src_.substr(start, pos_ - start));
  }

  void advance() {
    skipBlanks();
    // tok_ is reset first so no field of the previous token carries over. At the end of the text
    // the token stays kEnd, with pos equal to the text's length.
    tok_ = Token{};
    tok_.pos = pos_;
    if (pos_ >= src_.size()) return;
    const char c = src_[pos_];
    auto next = [&](size_t k) { return pos_ + k < src_.size() ? src_[pos_ + k] : '\0'; };
    auto setOp = [&](Op op, size_t len) {
      tok_.kind = Tok::kOperator;
      tok_.op = op;
      pos_ += len;
    };

    if (c == '.') {
      const std::string word = dottedWord(pos_);
      if (!word.empty()) {
        // The word plus its two dots: ".AND." moves pos_ by 5.
        pos_ += word.size() + 2;
        if (word == "AND")
          tok_.kind = Tok::kAnd;
        else if (word == "OR")
          tok_.kind = Tok::kOr;
        else if (word == "NOT")
          tok_.kind = Tok::kNot;
        else {
          tok_.kind = Tok::kLogical;
          tok_.value = Value::boolean(word == "T" || word == "Y");
        }
        return;
      }
      // A dot followed by a digit starts a number: ".5" is read as 0.5 with one decimal.
      if (std::isdigit(static_cast<unsigned char>(next(1)))) return readNumber();
      fail("unexpected '.'");
    }
    if (std::isdigit(static_cast<unsigned char>(c))) return readNumber();
    if (isIdentStart(c)) {
      std::string name = readIdent();
      // An alias prefix, X->NAME or X.NAME, names the table itself: the key reads this record.
      size_t arrow = pos_;
      while (arrow < src_.size() && src_[arrow] == ' ') ++arrow;
      // In X->NAME the alias is dropped and only NAME is kept. Only spaces may come before "->",
      // but any blanks may follow it.
      if (arrow + 1 < src_.size() && src_[arrow] == '-' && src_[arrow + 1] == '>') {
        pos_ = arrow + 2;
        skipBlanks();
        if (pos_ >= src_.size() || !isIdentStart(src_[pos_])) fail("field name expected after '->'");
        name = readIdent();
      } else if (next(0) == '.' && isIdentStart(next(1)) && dottedWord(pos_).empty()) {
        ++pos_;
        name = readIdent();
      }
      tok_.kind = Tok::kIdent;
      tok_.text = std::move(name);
      return;
    }
    // A string has no escapes: the first matching closing character ends it. An apostrophe can sit
    // inside "...", but a string can never contain its own delimiter.
    if (c == '"' || c == '\'' || c == '[') {
      const char close = c == '[' ? ']' : c;
      const size_t end = src_.find(close, pos_ + 1);
      if (end == std::string_view::npos) fail("unterminated string");
      tok_.kind = Tok::kString;
      tok_.value = Value::character(std::string(src_.substr(pos_ + 1, end - pos_ - 1)));
      pos_ = end + 1;
      return;
    }
    if (c == '{') return readDate();
    switch (c) {
      case '(':
        tok_.kind = Tok::kLParen;
        ++pos_;
        return;
      case ')':
        tok_.kind = Tok::kRParen;
        ++pos_;
        return;
      case ',':
        tok_.kind = Tok::kComma;
        ++pos_;
        return;
      case '+': return setOp(Op::kPlus, 1);
      case '-': return setOp(Op::kMinus, 1);
      // Both "**" and "^" give kPower.
      case '*': return next(1) == '*' ? setOp(Op::kPower, 2) : setOp(Op::kMultiply, 1);
      case '/': return setOp(Op::kDivide, 1);
      case '%': return setOp(Op::kModulo, 1);
      case '^': return setOp(Op::kPower, 1);
      case '$': return setOp(Op::kContains, 1);
      case '#': return setOp(Op::kNotEqual, 1);
      case '=': return next(1) == '=' ? setOp(Op::kExactEqual, 2) : setOp(Op::kEqual, 1);
      case '<':
        if (next(1) == '=') return setOp(Op::kLessEqual, 2);
        // "<>", "#" and "!=" all give kNotEqual.
        if (next(1) == '>') return setOp(Op::kNotEqual, 2);
        return setOp(Op::kLess, 1);
      case '>': return next(1) == '=' ? setOp(Op::kGreaterEqual, 2) : setOp(Op::kGreater, 1);
      case '!':
        if (next(1) == '=') return setOp(Op::kNotEqual, 2);
        // A lone '!' is the same token as .NOT.
        tok_.kind = Tok::kNot;
        ++pos_;
        return;
      default: break;
    }
    fail(std::string("unexpected character '") + c + "'");
  }

  // Example: "12.50" gives 12.5 with decimals 2. In "1.AND.X" the dot is left for the next token,
  // because it starts a dotted word.
  void readNumber() {
    const size_t start = pos_;
    while (pos_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[pos_]))) ++pos_;
    int decimals = 0;
    if (pos_ < src_.size() && src_[pos_] == '.' && dottedWord(pos_).empty()) {
      ++pos_;
      while (pos_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[pos_]))) {
        ++pos_;
        ++decimals;
      }
    }
    // A number run straight into a letter or underscore, such as "12AB", is rejected at the
    // number's start.
    if (pos_ < src_.size() && isIdentChar(src_[pos_])) fail("malformed number", start);
    tok_.kind = Tok::kNumber;
    // strtod sees only the scanned span of digits and dot, so it cannot read past the number.
    tok_.value =
        Value::numeric(std::strtod(std::string(src_.substr(start, pos_ - start)).c_str(), nullptr), 0, decimals);
  }

  // {} is the empty date, {^yyyy-mm-dd} a date.
  void readDate() {
    const size_t start = pos_;
    const size_t end = src_.find('}', pos_);
    if (end == std::string_view::npos) fail("unterminated date");
    std::string_view body = src_.substr(pos_ + 1, end - pos_ - 1);
    while (!body.empty() && body.front() == ' ') body.remove_prefix(1);
    while (!body.empty() && body.back() == ' ') body.remove_suffix(1);
    int32_t julian = 0;
    if (!body.empty()) {
      if (body.front() != '^') fail("date must be written {^yyyy-mm-dd}", start);
      body.remove_prefix(1);
      int parts[3] = {0, 0, 0};
      int k = 0, digits = 0;
      for (const char ch : body) {
        if (std::isdigit(static_cast<unsigned char>(ch))) {
          parts[k] = parts[k] * 10 + (ch - '0');
          // Each part is limited to four digits, which keeps parts[k] small.
          if (++digits > 4) fail("invalid date", start);
        } else if ((ch == '-' || ch == '/' || ch == '.') && digits > 0 && k < 2) {
          ++k;
          digits = 0;
        } else {
          fail("invalid date", start);
        }
      }
      // Three non-empty parts are needed: "^2024-3" fails here.
      if (k != 2 || digits == 0) fail("invalid date", start);
      julian = base::julianFromYmd(parts[0], parts[1], parts[2]);
      // A zero from julianFromYmd is treated as an impossible date, since zero is the empty date.
      if (julian == 0) fail("invalid date", start);
    }
    pos_ = end + 1;
    tok_.kind = Tok::kDate;
    tok_.value = Value::date(julian);
  }

  static NodePtr makeNode(Expression::Node::Kind kind) {
    auto n = std::make_unique<Expression::Node>();
    n->kind = kind;
    return n;
  }

  // args[0] is the left operand and args[1] the right one; the evaluator reads them in that order.
  static NodePtr binary(Expression::Node::Kind kind, Op op, NodePtr left, NodePtr right) {
    NodePtr n = makeNode(kind);
    n->op = op;
    n->args.push_back(std::move(left));
    n->args.push_back(std::move(right));
    return n;
  }

  // Nesting is bounded so that a damaged header's expression cannot exhaust the stack.
  class Depth {
   public:
    explicit Depth(Parser& p) : p_(p) {
      if (++p_.depth_ > kMaxDepth) p_.fail("expression nested too deeply");
    }
    ~Depth() { --p_.depth_; }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;

   private:
    Parser& p_;
  };
  static constexpr int kMaxDepth = 200;

  // This is the loosest level. Chains associate to the left: A .OR. B .OR. C is (A .OR. B) .OR. C.
  NodePtr parseOr() {
    Depth depth(*this);
    NodePtr left = parseAnd();
    while (tok_.kind == Tok::kOr) {
      advance();
      left = binary(Expression::Node::Kind::kOr, Op::kPlus, std::move(left), parseAnd());
    }
    return left;
  }

  NodePtr parseAnd() {
    NodePtr left = parseNot();
    while (tok_.kind == Tok::kAnd) {
      advance();
      left = binary(Expression::Node::Kind::kAnd, Op::kPlus, std::move(left), parseNot());
    }
    return left;
  }

  // .NOT. binds looser than the comparisons: .NOT. A = B is .NOT. (A = B).
  NodePtr parseNot() {
    if (tok_.kind == Tok::kNot) {
      Depth depth(*this);
      advance();
      NodePtr n = makeNode(Expression::Node::Kind::kNot);
      n->args.push_back(parseNot());
      return n;
    }
    return parseRelation();
  }

  static bool isRelation(Op op) {
    switch (op) {
      case Op::kEqual:
      case Op::kExactEqual:
      case Op::kNotEqual:
      case Op::kLess:
      case Op::kLessEqual:
      case Op::kGreater:
      case Op::kGreaterEqual:
      case Op::kContains: return true;
      default: return false;
    }
  }

  // Relations chain left to right: A < B = .T. parses as (A < B) = .T.
  NodePtr parseRelation() {
    NodePtr left = parseSum();
    while (tok_.kind == Tok::kOperator && isRelation(tok_.op)) {
      const Op op = tok_.op;
      advance();
      left = binary(Expression::Node::Kind::kBinary, op, std::move(left), parseSum());
    }
    return left;
  }

  NodePtr parseSum() {
    NodePtr left = parseProduct();
    while (tok_.kind == Tok::kOperator && (tok_.op == Op::kPlus || tok_.op == Op::kMinus)) {
      const Op op = tok_.op;
      advance();
      left = binary(Expression::Node::Kind::kBinary, op, std::move(left), parseProduct());
    }
    return left;
  }

  NodePtr parseProduct() {
    NodePtr left = parsePower();
    while (tok_.kind == Tok::kOperator &&
           (tok_.op == Op::kMultiply || tok_.op == Op::kDivide || tok_.op == Op::kModulo)) {
      const Op op = tok_.op;
      advance();
      left = binary(Expression::Node::Kind::kBinary, op, std::move(left), parsePower());
    }
    return left;
  }

  // Power is left-associative and binds tighter than * and /: 2^3^2 is (2^3)^2 = 64.
  NodePtr parsePower() {
    NodePtr left = parseUnary();
    while (tok_.kind == Tok::kOperator && tok_.op == Op::kPower) {
      advance();
      left = binary(Expression::Node::Kind::kBinary, Op::kPower, std::move(left), parseUnary());
    }
    return left;
  }

  // The signs bind tighter than every other operator: -2^2 is 4.
  NodePtr parseUnary() {
    if (tok_.kind == Tok::kOperator && (tok_.op == Op::kMinus || tok_.op == Op::kPlus)) {
      Depth depth(*this);
      const Op op = tok_.op == Op::kMinus ? Op::kNegate : Op::kPositive;
      advance();
      NodePtr n = makeNode(Expression::Node::Kind::kUnary);
      n->op = op;
      // The signs recurse, so "--5" is 5 and "-+5" is -5.
      n->args.push_back(parseUnary());
      return n;
    }
    return parsePrimary();
  }

  NodePtr parsePrimary() {
    switch (tok_.kind) {
      case Tok::kNumber:
      case Tok::kString:
      case Tok::kDate:
      case Tok::kLogical: {
        NodePtr n = makeNode(Expression::Node::Kind::kLiteral);
        // The literal is moved out before advance() overwrites tok_.
        n->literal = std::move(tok_.value);
        advance();
        return n;
      }
      case Tok::kLParen: {
        advance();
        NodePtr inner = parseOr();
        if (tok_.kind != Tok::kRParen) fail("')' expected");
        advance();
        // Grouping adds no node; the inner tree is returned as is.
        return inner;
      }
      case Tok::kIdent: {
        std::string name = std::move(tok_.text);
        const size_t at = tok_.pos;
        advance();
        // A name followed by '(' is a call, even with blanks between, since advance skips them.
        // Otherwise the name is a field.
        if (tok_.kind == Tok::kLParen) return parseCall(name, at);
        NodePtr n = makeNode(Expression::Node::Kind::kField);
        n->name = std::move(name);
        return n;
      }
      case Tok::kEnd: fail("unexpected end of expression");
      default: fail("operand expected");
    }
  }

  // "F()" gives zero arguments. A trailing comma, as in "F(A,)", fails inside parseOr with
  // "operand expected".
  NodePtr parseCall(const std::string& name, size_t at) {
    advance();  // '('
    std::vector<NodePtr> args;
    if (tok_.kind != Tok::kRParen) {
      for (;;) {
        args.push_back(parseOr());
        if (tok_.kind == Tok::kComma) {
          advance();
          continue;
        }
        break;
      }
    }
    if (tok_.kind != Tok::kRParen) fail("')' expected");
    advance();
    const int count = static_cast<int>(args.size());

    // IF and IIF both build a kIif node. The evaluator computes only the branch the condition
    // picks.
    if (name == "IIF" || name == "IF") {
      if (count != 3) fail("IIF takes three arguments", at);
      NodePtr n = makeNode(Expression::Node::Kind::kIif);
      n->args = std::move(args);
      return n;
    }
    // A null result means the name is not a known function.
    const FunctionDef* fn = findFunction(name);
    if (fn == nullptr) {
      // Today's date or time would give a record a different key every day.
      const bool clock = name == "DATE" || name == "TIME" || name == "SECONDS" || name == "DATETIME";
      throw DbfError(kEgNoFunc, std::string(clock ? "Function not allowed in a key: " : "Undefined function: ") + name +
                                    " in \"" + std::string(src_) + "\"");
    }
    // The argument count is checked once, here, against the function's bounds; the error points at
    // the function name.
    if (count < fn->minArgs || count > fn->maxArgs) fail(std::string("wrong number of arguments to ") + fn->name, at);
    NodePtr n = makeNode(Expression::Node::Kind::kCall);
    n->function = fn;
    n->args = std::move(args);
    return n;
  }

  std::string_view src_;
  size_t pos_ = 0;
  int depth_ = 0;
  Token tok_;
};

}  // namespace

// The Parser only views the text, so the Expression keeps its own copy of it.
Expression Expression::compile(std::string_view source) {
  Parser parser(source);
  NodePtr root = parser.parse();
  return Expression(std::string(source), std::move(root));
}

Expression::Expression(std::string source, std::unique_ptr<Node> root)
    : source_(std::move(source)), root_(std::move(root)) {}
Expression::Expression(Expression&&) noexcept = default;
Expression& Expression::operator=(Expression&&) noexcept = default;
Expression::~Expression() = default;

const std::string& Expression::source() const { return source_; }

// Walks the tree with an explicit stack instead of recursion and stores whatever position returns
// in each kField node. Calling it again overwrites earlier results. eval uses fieldAt only for a
// non-negative position.
void Expression::bind(const std::function<int(std::string_view upperName)>& position) {
  std::vector<Node*> pending{root_.get()};
  while (!pending.empty()) {
    Node* n = pending.back();
    pending.pop_back();
    if (n->kind == Node::Kind::kField) n->field = position(n->name);
    for (auto& a : n->args) pending.push_back(a.get());
  }
}

}  // namespace platform::dbf

// Any text as an index key or filter expression: compiled and evaluated against a record, or refused
// with DbfError; never a crash, a hang or another exception.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dbf/error.h"
#include "platform/dbf/expr.h"

namespace {

using platform::dbf::Value;

class Record : public platform::dbf::RecordContext {
 public:
  std::optional<Value> field(std::string_view name) const override {
    if (name == "KS01") return Value::character("M\x81ller & S\x94hne    ");
    if (name == "KS02") return Value::numeric(4711.25);
    if (name == "KS03") return Value::date(2461389);
    if (name == "KS04") return Value::boolean(true);
    return std::nullopt;
  }
  bool deleted() const override { return false; }
  uint32_t recno() const override { return 42; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  try {
    const auto expression = platform::dbf::Expression::compile(source);
    (void)expression.evaluate(Record());
  } catch (const platform::dbf::DbfError&) {}
  return 0;
}

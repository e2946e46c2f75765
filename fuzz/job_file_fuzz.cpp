// Any bytes in the scan folder become a job record: never a crash, a hang or an exception.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/xbase_number.h"
#include "service/job_file/job_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const service::JobRecord record = service::parseJobFile(content, "/scan/F0001");
  (void)service::documentType(record.documentId);
  (void)base::leadingNumber(record.destination);
  return 0;
}

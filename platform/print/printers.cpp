#include "platform/print/printers.h"

#include <cups/cups.h>

namespace platform::print {
namespace {

// Frees the spooler's list however the scope is left.
class Destinations {
 public:
  Destinations() { count_ = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests_); }
  ~Destinations() { cupsFreeDests(count_, dests_); }
  Destinations(const Destinations&) = delete;
  Destinations& operator=(const Destinations&) = delete;
  int count() const { return count_; }
  const cups_dest_t& operator[](int i) const { return dests_[i]; }

 private:
  cups_dest_t* dests_ = nullptr;
  int count_ = 0;
};

}  // namespace

std::vector<std::string> listPrinters() {
  const Destinations dests;
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(dests.count()));
  for (int i = 0; i < dests.count(); ++i) {
    std::string name = dests[i].name != nullptr ? dests[i].name : "";
    if (dests[i].instance != nullptr) {
      name += "/";
      name += dests[i].instance;
    }
    if (!name.empty()) {
      names.push_back(std::move(name));
    }
  }
  return names;
}

}  // namespace platform::print

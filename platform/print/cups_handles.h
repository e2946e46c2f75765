// Owned handles of the spooler library: a request or answer, a named destination and its capability
// information, each asked for on the caller's connection (whose time-out bounds every wait).
#pragma once

#include <cups/cups.h>

#include <string>

#include "platform/print/queue_info.h"

namespace platform::print {

// An owned request or answer.
class IppMessage {
 public:
  explicit IppMessage(ipp_t* message) : message_(message) {}
  ~IppMessage() {
    if (message_ != nullptr) ippDelete(message_);
  }
  IppMessage(const IppMessage&) = delete;
  IppMessage& operator=(const IppMessage&) = delete;
  ipp_t* get() const { return message_; }

 private:
  ipp_t* message_;
};

class NamedDest {
 public:
  // name: "queue" or "queue/instance".
  NamedDest(http_t* http, const std::string& name) {
    const std::size_t slash = name.find('/');
    const std::string queue = name.substr(0, slash);
    const std::string instance = slash == std::string::npos ? std::string() : name.substr(slash + 1);
    if (http != nullptr) dest_ = cupsGetNamedDest(http, queue.c_str(), instance.empty() ? nullptr : instance.c_str());
  }
  ~NamedDest() {
    if (dest_ != nullptr) cupsFreeDests(1, dest_);
  }
  NamedDest(const NamedDest&) = delete;
  NamedDest& operator=(const NamedDest&) = delete;
  cups_dest_t* get() const { return dest_; }

 private:
  cups_dest_t* dest_ = nullptr;
};

class DestInfo {
 public:
  DestInfo(http_t* http, cups_dest_t* dest)
      : info_(http != nullptr && dest != nullptr ? cupsCopyDestInfo(http, dest) : nullptr) {}
  ~DestInfo() {
    if (info_ != nullptr) cupsFreeDestInfo(info_);
  }
  DestInfo(const DestInfo&) = delete;
  DestInfo& operator=(const DestInfo&) = delete;
  cups_dinfo_t* get() const { return info_; }

 private:
  cups_dinfo_t* info_ = nullptr;
};

// The capabilities of an opened queue, with what is left to ask on the connection.
QueueInfo readQueueInfo(http_t* http, const std::string& queue, const NamedDest& dest, const DestInfo& info);

}  // namespace platform::print

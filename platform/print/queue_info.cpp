/*
 * Reads one queue's capabilities into a QueueInfo through the CUPS destination calls, on the
 * connection, destination and destination info the caller passes. media-supported is split into
 * custom-size limits and named media, whose sizes and margins come from the destination or else
 * from the PWG size table. The other supported and default attributes are copied as keywords or
 * integers, with source and media type names localised.
 */
#include "platform/print/queue_info.h"

#include <cups/cups.h>

#include "platform/print/cups_handles.h"

#include <cstring>

namespace platform::print {
namespace {

// Each string value of an attribute that may be null; null values are skipped, so the result can
// hold fewer than the count.
std::vector<std::string> keywords(ipp_attribute_t* attr) {
  std::vector<std::string> values;
  for (int i = 0; attr != nullptr && i < ippGetCount(attr); ++i) {
    const char* value = ippGetString(attr, i, nullptr);
    if (value != nullptr) values.emplace_back(value);
  }
  return values;
}

std::vector<int> integers(ipp_attribute_t* attr) {
  std::vector<int> values;
  for (int i = 0; attr != nullptr && i < ippGetCount(attr); ++i) values.push_back(ippGetInteger(attr, i));
  return values;
}

// The first value, or empty when the attribute is absent or has no string values.
std::string firstKeyword(ipp_attribute_t* attr) {
  const std::vector<std::string> values = keywords(attr);
  return values.empty() ? std::string() : values.front();
}

}  // namespace

const MediaSize* QueueInfo::findMedia(const std::string& keyword) const {
  for (const MediaSize& size : media) {
    if (size.keyword == keyword) return &size;
  }
  return nullptr;
}

QueueInfo readQueueInfo(http_t* http, const std::string& queue, const NamedDest& dest, const DestInfo& info) {
  auto supported = [&](const char* name) { return cupsFindDestSupported(http, dest.get(), info.get(), name); };
  auto deflt = [&](const char* name) { return cupsFindDestDefault(http, dest.get(), info.get(), name); };

  QueueInfo result;
  result.queue = queue;
  for (const std::string& keyword : keywords(supported(CUPS_MEDIA))) {
    // The custom_min_ and custom_max_ entries are limits, not media: they set customSizes and the
    // limit sizes and are not listed; one the PWG table cannot parse is ignored.
    if (keyword.starts_with("custom_min_") || keyword.starts_with("custom_max_")) {
      pwg_media_t* limit = pwgMediaForPWG(keyword.c_str());
      if (limit == nullptr) continue;
      result.customSizes = true;
      if (keyword.starts_with("custom_min_")) {
        result.customMinWidth = limit->width;
        result.customMinLength = limit->length;
      } else {
        result.customMaxWidth = limit->width;
        result.customMaxLength = limit->length;
      }
      continue;
    }
    cups_size_t size{};
    MediaSize media;
    media.keyword = keyword;
    // The destination gives size and margins when it knows the medium; else the PWG table gives
    // the size with zero margins, and a keyword neither knows is dropped.
    if (cupsGetDestMediaByName(http, dest.get(), info.get(), keyword.c_str(), CUPS_MEDIA_FLAGS_DEFAULT, &size)) {
      media.width = size.width;
      media.length = size.length;
      media.left = size.left;
      media.top = size.top;
      media.right = size.right;
      media.bottom = size.bottom;
      // The display names come from the spooler's message catalogue, which the library only finds
      // over its own default connection (on a connection of ours it answers the bare dimensions).
      const char* name =
          cupsLocalizeDestMedia(CUPS_HTTP_DEFAULT, dest.get(), info.get(), CUPS_MEDIA_FLAGS_DEFAULT, &size);
      if (name != nullptr) media.displayName = name;
    } else if (pwg_media_t* pwg = pwgMediaForPWG(keyword.c_str()); pwg != nullptr) {
      media.width = pwg->width;
      media.length = pwg->length;
    } else {
      continue;
    }
    // A medium without a localised name shows its keyword.
    if (media.displayName.empty()) media.displayName = keyword;
    result.media.push_back(std::move(media));
  }
  auto localized = [&](const char* option, const std::vector<std::string>& values) {
    std::vector<std::string> names;
    for (const std::string& value : values) {
      const char* name = cupsLocalizeDestValue(http, dest.get(), info.get(), option, value.c_str());
      // An empty or missing localisation falls back to the keyword, so the name lists keep the
      // length and order of the keyword lists.
      names.emplace_back(name != nullptr && *name != '\0' ? name : value.c_str());
    }
    return names;
  };
  result.sources = keywords(supported(CUPS_MEDIA_SOURCE));
  result.sourceNames = localized(CUPS_MEDIA_SOURCE, result.sources);
  result.mediaTypes = keywords(supported(CUPS_MEDIA_TYPE));
  result.mediaTypeNames = localized(CUPS_MEDIA_TYPE, result.mediaTypes);
  result.colorModes = keywords(supported(CUPS_PRINT_COLOR_MODE));
  result.qualities = integers(supported(CUPS_PRINT_QUALITY));
  if (ipp_attribute_t* attr = supported("printer-resolution"); attr != nullptr) {
    for (int i = 0; i < ippGetCount(attr); ++i) {
      ipp_res_t units{};
      int yres = 0;
      int xres = ippGetResolution(attr, i, &yres, &units);
      // Dots per centimetre become dots per inch by ×2.54 in integers: 118 gives 118*254/100 =
      // 299. Only the horizontal value is kept.
      if (units == IPP_RES_PER_CM) xres = xres * 254 / 100;
      result.resolutions.push_back(xres);
    }
  }
  result.sides = keywords(supported(CUPS_SIDES));
  result.orientations = integers(supported(CUPS_ORIENTATION));
  if (ipp_attribute_t* attr = supported(CUPS_COPIES); attr != nullptr) {
    int upper = 1;
    // A range gives its upper bound, else the single integer is used; zero or less becomes 1, and
    // without the attribute copiesMax stays 1.
    if (ippGetValueTag(attr) == IPP_TAG_RANGE) {
      ippGetRange(attr, 0, &upper);
    } else {
      upper = ippGetInteger(attr, 0);
    }
    result.copiesMax = upper > 0 ? upper : 1;
  }
  result.defaultMedia = firstKeyword(deflt(CUPS_MEDIA));
  result.defaultColor = firstKeyword(deflt(CUPS_PRINT_COLOR_MODE));
  if (ipp_attribute_t* attr = deflt(CUPS_PRINT_QUALITY); attr != nullptr)
    result.defaultQuality = ippGetInteger(attr, 0);
  result.defaultSides = firstKeyword(deflt(CUPS_SIDES));
  return result;
}

}  // namespace platform::print

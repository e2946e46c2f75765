// What a print queue supports, read from the spooler: media with their sizes and margins, paper
// sources, media types, colour modes, print qualities and resolutions, sides, orientations, copies.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::print {

// One medium: its PWG keyword, the spooler's display name, size and margins in hundredths of a
// millimetre (portrait: width across, length down).
struct MediaSize {
  std::string keyword;
  std::string displayName;
  int width = 0, length = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct QueueInfo {
  std::string queue;
  std::vector<MediaSize> media;  // media-supported, in the queue's order
  bool customSizes = false;      // custom sizes between the two limits
  int customMinWidth = 0, customMinLength = 0, customMaxWidth = 0, customMaxLength = 0;
  std::vector<std::string> sources;         // media-source-supported
  std::vector<std::string> sourceNames;     // their display names, same order
  std::vector<std::string> mediaTypes;      // media-type-supported
  std::vector<std::string> mediaTypeNames;  // their display names, same order
  std::vector<std::string> colorModes;      // print-color-mode-supported
  std::vector<int> qualities;               // print-quality-supported: 3 draft, 4 normal, 5 high
  std::vector<int> resolutions;             // printer-resolution-supported, dots per inch
  std::vector<std::string> sides;           // sides-supported
  std::vector<int> orientations;            // orientation-requested-supported: 3 portrait, 4 landscape ...
  int copiesMax = 1;
  std::string defaultMedia;  // media-default
  std::string defaultColor;  // print-color-mode-default
  int defaultQuality = 4;    // print-quality-default
  std::string defaultSides;  // sides-default

  const MediaSize* findMedia(const std::string& keyword) const;
};

}  // namespace platform::print

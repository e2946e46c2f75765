/*
 * Translates between the device-mode codes and what a CUPS queue offers. Each list in QueueInfo
 * (media, sources, media types) gets a parallel vector of codes, rebuilt from the queue on every
 * call, and a code is found again by its position in that vector. defaultDevMode fills in the
 * declared fields and the defaults. setField and setUserPaper check a value against the queue
 * before storing it and mark it in changed. jobOptions turns only the changed fields into job
 * attributes. paperForms and bins list the media and sources under the same codes, and
 * pageGeometry turns the chosen paper and orientation into pixels and margins.
 */
#include "platform/print/dev_mode.h"

#include <cups/cups.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/xbase_number.h"

namespace platform::print {
namespace {

// One row of the paper table: the device-mode code, the PWG keyword compared with the queue's
// media keywords, and the name shown when the spooler gives the keyword itself as the display
// name.
struct PaperCode {
  int code;
  const char* keyword;
  const char* name;
};

// The paper codes the system may ask for, with their PWG media names.
constexpr PaperCode kPapers[] = {
    {1, "na_letter_8.5x11in", "Letter"},
    {3, "na_ledger_11x17in", "Tabloid"},
    {5, "na_legal_8.5x14in", "Legal"},
    {6, "na_invoice_5.5x8.5in", "Statement"},
    {7, "na_executive_7.25x10.5in", "Executive"},
    {8, "iso_a3_297x420mm", "A3"},
    {9, "iso_a4_210x297mm", "A4"},
    {11, "iso_a5_148x210mm", "A5"},
    {12, "jis_b4_257x364mm", "B4 (JIS)"},
    {13, "jis_b5_182x257mm", "B5 (JIS)"},
    {20, "na_number-10_4.125x9.5in", "Envelope #10"},
    {27, "iso_dl_110x220mm", "Envelope DL"},
    {28, "iso_c5_162x229mm", "Envelope C5"},
    {31, "iso_c6_114x162mm", "Envelope C6"},
    {34, "iso_b5_176x250mm", "Envelope B5"},
    {37, "na_monarch_3.875x7.5in", "Envelope Monarch"},
    {39, "na_fanfold-us_11x14.875in", "US Std Fanfold"},
    {40, "na_fanfold-eur_8.5x12in", "German Std Fanfold"},
    {41, "na_foolscap_8.5x13in", "German Legal Fanfold"},
    {42, "iso_b4_250x353mm", "B4 (ISO)"},
    {70, "iso_a6_105x148mm", "A6"},
};

// A fixed code for a keyword in one of the queue's lists; keywords absent from a table get codes
// counted up from a start value, in queue order.
struct KeywordCode {
  int code;
  const char* keyword;
};

// Matched by exact keyword only; tray-n is handled in sourceCode, and anything else is numbered
// from 300.
constexpr KeywordCode kSources[] = {{1, "top"},      {2, "bottom"}, {3, "middle"},         {4, "manual"},
                                    {5, "envelope"}, {7, "auto"},   {11, "large-capacity"}};
// Only these three types have fixed codes; mediaTypeCodes numbers the others from 256, so "labels"
// in the test queue, the first unmatched type, gets 256.
constexpr KeywordCode kMediaTypes[] = {{1, "stationery"}, {2, "transparency"}, {3, "photographic-glossy"}};

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool containsInt(const std::vector<int>& list, int value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Same size within a millimetre (PPD sizes are whole points).
bool sameSize(const MediaSize& media, const char* keyword) {
  // A table keyword the library does not know yields null, and then nothing matches by size.
  pwg_media_t* pwg = pwgMediaForPWG(keyword);
  return pwg != nullptr && std::abs(pwg->width - media.width) <= 100 && std::abs(pwg->length - media.length) <= 100;
}

// The paper code of each of the queue's media, in the queue's order.
std::vector<int> paperCodes(const QueueInfo& queue) {
  std::vector<int> codes;
  // Media that match no table entry are numbered from 257, just above the user-paper code, in
  // queue order; the test's photo paper, the only such media, gets 257.
  int next = kPaperUser + 1;
  for (const MediaSize& media : queue.media) {
    int code = 0;
    for (const PaperCode& paper : kPapers) {
      // An exact keyword match wins over a size match and does not check whether the code is
      // already taken.
      if (media.keyword == paper.keyword) {
        code = paper.code;
        break;
      }
    }
    if (code == 0) {
      for (const PaperCode& paper : kPapers) {
        // Without a keyword match, the first table paper of the same size whose code no earlier
        // media holds. A second media of A4's size after A4 does not get 9 again; it gets a
        // counted code instead.
        if (sameSize(media, paper.keyword) && std::find(codes.begin(), codes.end(), paper.code) == codes.end()) {
          code = paper.code;
          break;
        }
      }
    }
    // One code is pushed per media in order, so codes[i] always belongs to queue.media[i], which
    // the other functions rely on.
    codes.push_back(code != 0 ? code : next++);
  }
  return codes;
}

// nextOther advances only for a keyword that gets a counted code, so "by-pass-tray" in the test
// queue gets 300 however many trays come before it.
int sourceCode(const std::string& keyword, int& nextOther) {
  for (const KeywordCode& source : kSources) {
    if (keyword == source.keyword) return source.code;
  }
  if (keyword.starts_with("tray-")) {
    // tray-n with n from 1 to 43 maps to 256 + n, so tray-2 gives 258; any other result of valInt
    // falls through to the counted codes.
    const int n = base::valInt(std::string_view(keyword).substr(5));
    if (n > 0 && n < 44) return 256 + n;
  }
  return nextOther++;
}

std::vector<int> sourceCodes(const QueueInfo& queue) {
  std::vector<int> codes;
  // Counted sources start at 300, above the highest tray code of 299.
  int next = 300;
  for (const std::string& keyword : queue.sources) codes.push_back(sourceCode(keyword, next));
  return codes;
}

std::vector<int> mediaTypeCodes(const QueueInfo& queue) {
  std::vector<int> codes;
  int next = 256;
  for (const std::string& keyword : queue.mediaTypes) {
    int code = 0;
    for (const KeywordCode& type : kMediaTypes) {
      if (keyword == type.keyword) code = type.code;
    }
    codes.push_back(code != 0 ? code : next++);
  }
  return codes;
}

// The keyword at the position of code in codes; empty when the queue has none with that code.
std::string keywordOf(const std::vector<int>& codes, const std::vector<std::string>& keywords, int code) {
  // codes and keywords come from the same queue list, so position i links a code to its keyword;
  // the bound on both lists keeps the index inside the shorter one.
  for (std::size_t i = 0; i < codes.size() && i < keywords.size(); ++i) {
    if (codes[i] == code) return keywords[i];
  }
  return {};
}

std::string mediaKeyword(const QueueInfo& queue, int code) {
  // The numbering is rebuilt from the queue on each call, so a code stays valid only while the
  // queue's media list does not change.
  const std::vector<int> codes = paperCodes(queue);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == code) return queue.media[i].keyword;
  }
  return {};
}

int qualityOf(int code) {
  // Maps a negative quality code to an IPP print-quality value: draft and low both give 3, medium
  // 4, high 5. Any other code gives 0, which setField refuses.
  switch (code) {
    case -1:
    case -2: return 3;
    case -3: return 4;
    case -4: return 5;
    default: return 0;
  }
}

// Null for any code other than 1 to 3; setField refuses it and jobOptions sends nothing for it.
const char* sidesOf(int code) {
  switch (code) {
    case 1: return "one-sided";
    case 2: return "two-sided-long-edge";
    case 3: return "two-sided-short-edge";
    default: return nullptr;
  }
}

// A paper source's name where the spooler has no text of its own for it.
std::string sourceName(const std::string& keyword) {
  static constexpr std::pair<const char*, const char*> kNames[] = {{"auto", "Automatic"},
                                                                   {"top", "Upper"},
                                                                   {"bottom", "Lower"},
                                                                   {"middle", "Middle"},
                                                                   {"manual", "Manual"},
                                                                   {"envelope", "Envelope"},
                                                                   {"large-capacity", "Large Capacity"}};
  for (const auto& [key, name] : kNames) {
    if (keyword == key) return name;
  }
  // Otherwise each hyphen becomes a blank and an ASCII lower-case first letter is raised, so
  // "tray-1" gives "Tray 1".
  std::string name = keyword;
  for (char& c : name) c = c == '-' ? ' ' : c;
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

std::string describe(long what, long value) { return std::to_string(what) + " " + std::to_string(value); }

}  // namespace

DevMode defaultDevMode(const QueueInfo& queue) {
  DevMode mode;
  // Orientation is always declared; every other field is declared only when the queue offers
  // something for it.
  mode.fields = kFieldOrientation;
  if (!queue.media.empty()) mode.fields |= kFieldPaperSize;
  // Paper length and width come only with custom sizes; setUserPaper needs these two together with
  // paper size.
  if (queue.customSizes) mode.fields |= kFieldPaperLength | kFieldPaperWidth;
  // A single copy is no choice, so copies is declared only when copiesMax exceeds 1.
  if (queue.copiesMax > 1) mode.fields |= kFieldCopies;
  if (!queue.sources.empty()) mode.fields |= kFieldDefaultSource;
  // A queue offers print qualities only when it has more than one: a driver without a quality option
  // still answers its one quality and resolution.
  if (queue.qualities.size() > 1 || queue.resolutions.size() > 1) mode.fields |= kFieldPrintQuality;
  if (!queue.colorModes.empty()) mode.fields |= kFieldColor;
  if (queue.sides.size() > 1) mode.fields |= kFieldDuplex;
  if (!queue.mediaTypes.empty()) mode.fields |= kFieldMediaType;

  const std::vector<int> papers = paperCodes(queue);
  for (std::size_t i = 0; i < queue.media.size(); ++i) {
    // Takes the code of the media whose keyword is the queue's default; when findMedia finds
    // nothing for that keyword, the first media's code replaces it. A queue with no media keeps
    // the struct's 9.
    if (queue.media[i].keyword == queue.defaultMedia) mode.paperSize = static_cast<int16_t>(papers[i]);
  }
  if (!queue.media.empty() && queue.findMedia(queue.defaultMedia) == nullptr) {
    mode.paperSize = static_cast<int16_t>(papers.front());
  }
  const std::vector<int> sources = sourceCodes(queue);
  if (!sources.empty()) {
    // Automatic is preferred whenever the queue lists "auto" (always code 7); otherwise the first
    // source's code is used.
    mode.defaultSource = static_cast<int16_t>(contains(queue.sources, "auto") ? 7 : sources.front());
  }
  const std::vector<int> types = mediaTypeCodes(queue);
  // Stationery (code 1) is preferred in the same way, otherwise the first type's code.
  if (!types.empty()) mode.mediaType = contains(queue.mediaTypes, "stationery") ? 1 : types.front();
  // Any default colour other than monochrome maps to colour, 2.
  mode.color = static_cast<int16_t>(queue.defaultColor == "monochrome" ? 1 : 2);
  // IPP quality 3 gives draft (-1) and 5 gives high (-4); anything else, including no default,
  // gives medium (-3).
  mode.printQuality = static_cast<int16_t>(queue.defaultQuality == 3 ? -1 : queue.defaultQuality == 5 ? -4 : -3);
  // Unknown or missing default sides give simplex, 1.
  mode.duplex = static_cast<int16_t>(queue.defaultSides == "two-sided-long-edge"    ? 2
                                     : queue.defaultSides == "two-sided-short-edge" ? 3
                                                                                    : 1);
  return mode;
}

bool declares(const DevMode& mode, const QueueInfo& queue, long what, long value) {
  switch (what) {
    case kFieldPrintQuality:
      // The value is read as 16 bits, so 0xFFFC counts as -4. A level is not declared on a queue
      // with at most one quality, even when the field is declared for a choice of resolutions.
      if (static_cast<int16_t>(value) < 0 && queue.qualities.size() <= 1) return false;
      return (mode.fields & what) == what;
    case kFieldOrientation:
    case kFieldPaperSize:
    case kFieldScale:
    case kFieldCopies:
    case kFieldDefaultSource:
    case kFieldColor:
    case kFieldDuplex:
    // Only a single known flag can be declared; combinations such as 3, paper length, paper width
    // and 0 fall to the default case.
    case kFieldMediaType: return (mode.fields & what) == what;
    default: return false;
  }
}

std::string setField(DevMode& mode, const QueueInfo& queue, long what, long value) {
  // Values are cut to 16 bits first, so 65535 and -1 are the same code.
  const auto v16 = static_cast<int16_t>(value);
  // All bits of what must be declared. A combination of declared flags, such as 3, passes this
  // test and is then refused by the switch as unknown.
  if ((what & mode.fields) != what) {
    return "field " + describe(what, value) + " not supported by " + queue.queue;
  }
  switch (what) {
    case kFieldOrientation:
      if (v16 != 1 && v16 != 2) return "orientation " + std::to_string(v16) + " unknown";
      // Landscape is refused only when the queue lists orientations and none of them is 4, the IPP
      // landscape value; an empty list accepts landscape.
      if (v16 == 2 && !queue.orientations.empty() && !containsInt(queue.orientations, 4)) {
        return "landscape not supported by " + queue.queue;
      }
      mode.orientation = v16;
      break;
    case kFieldPaperSize: {
      // Uses the same paperCodes numbering, so counted codes such as 257 are accepted.
      const std::string keyword = mediaKeyword(queue, v16);
      if (keyword.empty()) return "paper " + std::to_string(v16) + " not supported by " + queue.queue;
      mode.paperSize = v16;
      break;
    }
    // Scale is never set: defaultDevMode never declares it, and even a mode that declares it is
    // refused here.
    case kFieldScale: return "scale not supported by " + queue.queue;
    case kFieldCopies:
      if (v16 < 1 || v16 > queue.copiesMax) {
        return "copies " + std::to_string(v16) + " not supported by " + queue.queue;
      }
      mode.copies = v16;
      break;
    case kFieldDefaultSource:
      // The code must appear in the queue's source numbering, so 1 is refused on a queue with no
      // "top" source.
      if (keywordOf(sourceCodes(queue), queue.sources, v16).empty()) {
        return "paper source " + std::to_string(v16) + " not supported by " + queue.queue;
      }
      mode.defaultSource = v16;
      break;
    case kFieldPrintQuality:
      // Negative values are levels checked through qualityOf; zero and above are resolutions in
      // dots per inch, which must be listed exactly.
      if (v16 < 0) {
        const int quality = qualityOf(v16);
        if (quality == 0 || !containsInt(queue.qualities, quality)) {
          return "print quality " + std::to_string(v16) + " not supported by " + queue.queue;
        }
      } else if (!containsInt(queue.resolutions, v16)) {
        return "resolution " + std::to_string(v16) + " dpi not supported by " + queue.queue;
      }
      mode.printQuality = v16;
      break;
    case kFieldColor: {
      const char* keyword = v16 == 1 ? "monochrome" : v16 == 2 ? "color" : nullptr;
      if (keyword == nullptr || !contains(queue.colorModes, keyword)) {
        return "colour " + std::to_string(v16) + " not supported by " + queue.queue;
      }
      mode.color = v16;
      break;
    }
    case kFieldDuplex: {
      const char* keyword = sidesOf(v16);
      if (keyword == nullptr || !contains(queue.sides, keyword)) {
        return "duplex " + std::to_string(v16) + " not supported by " + queue.queue;
      }
      mode.duplex = v16;
      break;
    }
    case kFieldMediaType: {
      // Sign-extended from 16 bits, so only media-type codes up to 32767 can be reached here.
      const int32_t type = v16;
      if (keywordOf(mediaTypeCodes(queue), queue.mediaTypes, type).empty()) {
        return "media type " + std::to_string(type) + " not supported by " + queue.queue;
      }
      mode.mediaType = type;
      break;
    }
    default: return "field " + describe(what, value) + " unknown";
  }
  // Only a successful set marks the field in changed, and a refusal returns before touching mode,
  // so jobOptions never sends a refused value.
  mode.changed |= what;
  return {};
}

std::string setUserPaper(DevMode& mode, const QueueInfo& queue, long width, long length) {
  constexpr long kUserFields = kFieldPaperSize | kFieldPaperLength | kFieldPaperWidth;
  if ((mode.fields & kUserFields) != kUserFields) return "user paper sizes not supported by " + queue.queue;
  // Tenths of a millimetre, cut to 16 bits, times 10 give the hundredths used by the custom
  // limits: 1000 x 1500 becomes 10000 x 15000.
  const long w = static_cast<int16_t>(width) * 10L;
  const long l = static_cast<int16_t>(length) * 10L;
  if (w < queue.customMinWidth || w > queue.customMaxWidth || l < queue.customMinLength || l > queue.customMaxLength) {
    return "user paper " + std::to_string(width) + " x " + std::to_string(length) + " not supported by " + queue.queue;
  }
  // The paper code becomes 256, which no queue media gets because counted codes start at 257;
  // pageGeometry reads the stored width and length for it.
  mode.paperSize = kPaperUser;
  mode.paperWidth = static_cast<int16_t>(width);
  mode.paperLength = static_cast<int16_t>(length);
  mode.changed |= kUserFields;
  return {};
}

std::vector<PaperForm> paperForms(const QueueInfo& queue) {
  std::vector<PaperForm> forms;
  const std::vector<int> codes = paperCodes(queue);
  for (std::size_t i = 0; i < queue.media.size(); ++i) {
    const MediaSize& media = queue.media[i];
    std::string name = media.displayName;
    for (const PaperCode& paper : kPapers) {
      // The table name replaces the display name only when the media has that table code and the
      // spooler's display name is just the keyword.
      if (paper.code == codes[i] && name == media.keyword) name = paper.name;
    }
    // Names are cut to 64 bytes, and sizes go from hundredths to tenths of a millimetre by integer
    // division.
    forms.push_back({name.substr(0, 64), codes[i], media.width / 10, media.length / 10});
  }
  return forms;
}

std::vector<Bin> bins(const QueueInfo& queue) {
  std::vector<Bin> result;
  const std::vector<int> codes = sourceCodes(queue);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // A missing name falls back to the keyword, and a name equal to the keyword is replaced by
    // sourceName; names are cut to 24 bytes.
    std::string name = i < queue.sourceNames.size() ? queue.sourceNames[i] : queue.sources[i];
    if (name == queue.sources[i]) name = sourceName(name);
    result.push_back({name.substr(0, 24), codes[i]});
  }
  return result;
}

PageGeometry pageGeometry(const DevMode& mode, const QueueInfo& queue, int dpi) {
  MediaSize media;
  // User paper takes its size from the mode (tenths times 10) and its margins from the default
  // media, if findMedia finds it.
  if (mode.paperSize == kPaperUser) {
    media.width = mode.paperWidth * 10;
    media.length = mode.paperLength * 10;
    if (const MediaSize* standard = queue.findMedia(queue.defaultMedia); standard != nullptr) {
      media.left = standard->left;
      media.top = standard->top;
      media.right = standard->right;
      media.bottom = standard->bottom;
    }
  } else {
    const std::string keyword = mediaKeyword(queue, mode.paperSize);
    // Otherwise the chosen paper is used, then the default media, then the first media, then A4
    // without margins.
    if (const MediaSize* found = queue.findMedia(keyword); found != nullptr) {
      media = *found;
    } else if (const MediaSize* standard = queue.findMedia(queue.defaultMedia); standard != nullptr) {
      media = *standard;
    } else if (!queue.media.empty()) {
      media = queue.media.front();
    } else {
      media.width = 21000;  // A4 when the queue names no media at all
      media.length = 29700;
    }
  }
  // Hundredths of a millimetre to pixels, at 2540 hundredths per inch: A4's 21000 at 600 dpi is
  // 4960.6, rounded to 4961.
  auto px = [dpi](int hundredths) {
    return static_cast<long>(std::lround(hundredths * static_cast<double>(dpi) / 2540.0));
  };
  PageGeometry page;
  page.mediaWidth = media.width;
  page.mediaLength = media.length;
  const bool landscape = mode.orientation == 2;
  const int width = landscape ? media.length : media.width;
  const int length = landscape ? media.width : media.length;
  // Turned a quarter to the left: the top margin comes to the left, the right margin to the top.
  const int left = landscape ? media.top : media.left;
  const int top = landscape ? media.right : media.top;
  const int right = landscape ? media.bottom : media.right;
  const int bottom = landscape ? media.left : media.bottom;
  page.physicalWidth = px(width);
  page.physicalHeight = px(length);
  page.offsetX = px(left);
  page.offsetY = px(top);
  // Each margin is rounded on its own and taken from the rounded page, as in the test's A4 at 600
  // dpi: 4961 - 118 - 71.
  page.printableWidth = page.physicalWidth - page.offsetX - px(right);
  page.printableHeight = page.physicalHeight - page.offsetY - px(bottom);
  // Points need no rounding: 21000 * 72 / 2540 is about 595.3.
  page.widthPoints = width * 72.0 / 2540.0;
  page.heightPoints = length * 72.0 / 2540.0;
  return page;
}

std::vector<std::pair<std::string, std::string>> jobOptions(const DevMode& mode, const QueueInfo& queue) {
  std::vector<std::pair<std::string, std::string>> options;
  std::string col;
  if ((mode.changed & kFieldPaperSize) != 0) {
    // The media size goes out in portrait hundredths of a millimetre; mediaWidth and mediaLength
    // do not depend on dpi, so 600 is only a placeholder argument.
    const PageGeometry page = pageGeometry(mode, queue, 600);
    col += "media-size={x-dimension=" + std::to_string(page.mediaWidth) +
           " y-dimension=" + std::to_string(page.mediaLength) + "}";
  }
  if ((mode.changed & kFieldDefaultSource) != 0) {
    const std::string source = keywordOf(sourceCodes(queue), queue.sources, mode.defaultSource);
    // Members are joined by single blanks; a code that no longer maps to a keyword adds nothing.
    if (!source.empty()) col += (col.empty() ? "" : " ") + std::string("media-source=") + source;
  }
  if ((mode.changed & kFieldMediaType) != 0) {
    const std::string type = keywordOf(mediaTypeCodes(queue), queue.mediaTypes, mode.mediaType);
    if (!type.empty()) col += (col.empty() ? "" : " ") + std::string("media-type=") + type;
  }
  // media-col is added only when at least one of its members was set, as the first option.
  if (!col.empty()) options.emplace_back("media-col", "{" + col + "}");
  if ((mode.changed & kFieldCopies) != 0) options.emplace_back("copies", std::to_string(mode.copies));
  if ((mode.changed & kFieldColor) != 0) {
    options.emplace_back("print-color-mode", mode.color == 1 ? "monochrome" : "color");
  }
  if ((mode.changed & kFieldPrintQuality) != 0) {
    // A level goes out as IPP print-quality; zero and above go out as a resolution, such as
    // "600dpi".
    if (mode.printQuality < 0) {
      options.emplace_back("print-quality", std::to_string(qualityOf(mode.printQuality)));
    } else {
      options.emplace_back("printer-resolution", std::to_string(mode.printQuality) + "dpi");
    }
  }
  if ((mode.changed & kFieldDuplex) != 0) {
    if (const char* sides = sidesOf(mode.duplex); sides != nullptr) options.emplace_back("sides", sides);
  }
  return options;
}

}  // namespace platform::print

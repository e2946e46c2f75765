// Our device mode: the fields a caller may change (orientation, paper, scale, copies, paper source,
// print quality, colour, duplex, media type, a user paper size), with the codes the rest of the
// system uses, mapped to what a CUPS queue supports. A value is set only when the queue supports it:
// the spooler would silently ignore anything else, so a refusal is the caller's only warning.
//
// Codes: paper as the usual paper codes (9 A4, 11 A5, 40 German standard fanfold, 256 user-defined;
// queue media without a code get 257 and up in the queue's order); paper sources 1 upper (top),
// 2 lower (bottom), 3 middle, 4 manual, 5 envelope, 7 automatic, 11 large capacity, tray-n 256 + n,
// others 300 and up; media types 1 standard (stationery), 2 transparency, 3 glossy, others 256 and
// up; quality -1 draft, -2 low, -3 medium, -4 high or dots per inch; colour 1 monochrome, 2 colour;
// duplex 1 simplex, 2 long edge, 3 short edge; orientation 1 portrait, 2 landscape.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/print/queue_info.h"

namespace platform::print {

// Field flags (the what-codes).
inline constexpr long kFieldOrientation = 1;
inline constexpr long kFieldPaperSize = 2;
inline constexpr long kFieldPaperLength = 4;
inline constexpr long kFieldPaperWidth = 8;
inline constexpr long kFieldScale = 16;
inline constexpr long kFieldCopies = 256;
inline constexpr long kFieldDefaultSource = 512;
inline constexpr long kFieldPrintQuality = 1024;
inline constexpr long kFieldColor = 2048;
inline constexpr long kFieldDuplex = 4096;
inline constexpr long kFieldMediaType = 33554432;

inline constexpr int kPaperUser = 256;

struct DevMode {
  long fields = 0;   // the fields the queue supports (its declared fields)
  long changed = 0;  // the fields a caller set: only these are sent with a job
  int16_t orientation = 1;
  int16_t paperSize = 9;
  int16_t paperLength = 0;  // tenths of a millimetre, user paper
  int16_t paperWidth = 0;
  int16_t scale = 100;
  int16_t copies = 1;
  int16_t defaultSource = 7;
  int16_t printQuality = -3;
  int16_t color = 2;
  int16_t duplex = 1;
  int32_t mediaType = 1;
};

// The queue's device mode: its declared fields and its defaults.
DevMode defaultDevMode(const QueueInfo& queue);

// Whether the queue declares the field of a what-code for a value: exactly one of the nine fields
// that are set one at a time (not paper length or width), and one the queue offers. A print-quality
// level (below 0) counts only on a queue with a choice of levels: one whose field stands for a choice
// of resolutions alone prints every level at its one quality. Changing a field that is not declared
// sets nothing and is no error.
bool declares(const DevMode& mode, const QueueInfo& queue, long what, long value);

// Sets one field (what: exactly one flag) to a value taken as a signed 16-bit number (the media type
// sign-extended to 32 bits). Empty when set; otherwise why it was refused.
std::string setField(DevMode& mode, const QueueInfo& queue, long what, long value);

// A user paper of width x length tenths of a millimetre; empty when set, otherwise why not.
std::string setUserPaper(DevMode& mode, const QueueInfo& queue, long width, long length);

struct PaperForm {
  std::string name;
  int id = 0;
  int width = 0, length = 0;  // tenths of a millimetre
};
struct Bin {
  std::string name;
  int id = 0;
};

std::vector<PaperForm> paperForms(const QueueInfo& queue);
std::vector<Bin> bins(const QueueInfo& queue);

// The page of a device mode at a resolution: physical size and the printable area's offsets and
// size, in pixels, with the orientation applied.
struct PageGeometry {
  long physicalWidth = 0, physicalHeight = 0;
  long offsetX = 0, offsetY = 0;
  long printableWidth = 0, printableHeight = 0;
  double widthPoints = 0, heightPoints = 0;  // the physical page in points
  int mediaWidth = 0, mediaLength = 0;       // the paper, portrait, hundredths of a millimetre
};
PageGeometry pageGeometry(const DevMode& mode, const QueueInfo& queue, int dpi);

// The job options of the fields a caller set: media-col (size, source, type), copies,
// print-color-mode, print-quality or printer-resolution, sides.
std::vector<std::pair<std::string, std::string>> jobOptions(const DevMode& mode, const QueueInfo& queue);

}  // namespace platform::print

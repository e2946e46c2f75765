// QVGUI: named fonts, pens, brushes, regions and image lists, and drawing with them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "base/ascii.h"
#include "output/gdi/colour_names.h"
#include "output/gdi/primitives.h"
#include "output/gdi/qvgui.h"

namespace output::gdi {
namespace {

// Whole pixels: the fraction is dropped (toward zero).
long whole(double value) {
  // Non-finite input such as NaN or infinity gives 0, and the clamp keeps the cast inside the
  // range of long, so -2.7 becomes -2 and 1e20 becomes 1000000000000000.
  if (!std::isfinite(value)) return 0;
  return static_cast<long>(std::clamp(value, -1e15, 1e15));
}

// Converts both coordinates of an already converted position with whole(), keeping row first and
// column second.
Pixels pixels(const Position& p) { return {whole(p[0]), whole(p[1])}; }

// Every stored name passes through this, so lookups ignore surrounding blanks and ASCII case: "
// pen1 " finds a name defined as "Pen1".
std::string key(std::string_view name) { return base::upperAscii(base::trimBlanks(name)); }

// 0-based position of the name in the list, or -1.
int positionOf(const std::vector<std::string>& names, std::string_view name) {
  // The search is linear and returns the first match. The define functions refuse names that are
  // already taken, so each stored key is unique.
  const std::string wanted = key(name);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == wanted) return static_cast<int>(i);
  }
  return -1;
}

// The defined object that is selected now ("*": the first position from the second on that holds
// the current handle), else the named one; -1 when there is none or it is the current-object slot.
int targetOf(const std::vector<Handle>& handles, const std::vector<std::string>& names, std::string_view name) {
  // Slot 0 of each handle list holds the currently selected handle. "*" therefore picks the first
  // defined slot whose handle equals it, and returns -1 if nothing defined is selected.
  if (key(name) == "*") {
    for (std::size_t i = 1; i < handles.size(); ++i) {
      if (handles[i] == handles[0]) return static_cast<int>(i);
    }
    return -1;
  }
  const int position = positionOf(names, name);
  // A name that resolves to slot 0 is refused, so modify calls can only change defined objects and
  // never the current-object slot itself.
  return position >= 1 ? position : -1;
}

Handle handleOf(const std::vector<Handle>& handles, const std::vector<std::string>& names,
                const std::optional<std::string>& name) {
  // No name, an unknown name or a position past the handle list all give handle 0. The drawing
  // calls receive that 0 and do not fail.
  if (!name) return 0;
  const int position = positionOf(names, *name);
  return position >= 0 && static_cast<std::size_t>(position) < handles.size() ? handles[position] : 0;
}

// The far corner: absent values mean the largest row and column.
Pixels corner(const QVGUI& gui, std::optional<double> toRow, std::optional<double> toColumn) {
  // A missing end row or column falls back to MAXROW or MAXCOL before conversion, so leaving both
  // out stretches the shape to the far corner.
  return pixels(gui.Convert({toRow.value_or(gui.MAXROW), toColumn.value_or(gui.MAXCOL)}));
}

// Only the space character is counted; tabs and other blanks are not included in the count passed
// to text output.
long blanksIn(std::string_view text) { return static_cast<long>(std::count(text.begin(), text.end(), ' ')); }

}  // namespace

// --- colours and modes ---

long long QVGUI::SetTextColor(std::optional<Colour> colour) {
  // The previous value is returned even when no colour is given, so calling with nothing reads the
  // current colour. The stored value is what the device call returns, not the argument.
  const long long previous = TextColor;
  if (colour) TextColor = state_->PW_SETTEXTCOLOR(colour->value);
  return previous;
}

long long QVGUI::SetBkColor(std::optional<Colour> colour) {
  const long long previous = BkColor;
  if (colour) BkColor = state_->PW_SETBKCOLOR(colour->value);
  return previous;
}

long QVGUI::SetBkMode(long mode) {
  // Unlike the other setters, the mode is stored as passed, and the device call's result is
  // ignored.
  const long previous = BkMode;
  BkMode = mode;
  state_->PW_SETBKMODE(mode);
  return previous;
}

long QVGUI::SetPolyFillMode(long mode) {
  const long previous = PolyFillMode;
  // The member takes the device call's result rather than the requested mode.
  PolyFillMode = state_->PW_SETPOLYFILLMODE(mode);
  return previous;
}

long long QVGUI::DxColors(const Value& nameOrNumber) const {
  if (nameOrNumber.isText()) {
    // Names are compared trimmed and in lower case, so the table entries must be lower-case to
    // match.
    const std::string name = base::lowerAscii(base::trimBlanks(nameOrNumber.text()));
    for (std::size_t i = 0; i < kColourNames.size(); ++i) {
      // The constant 4278190080 is added to the table value, and the sum is returned for every
      // colour found by name or by number.
      if (name == kColourNames[i].name) return 4278190080LL + kColourNames[i].valueOf();
    }
    // An unknown name gives 0, the same result as any value that is neither text nor a number.
    return 0;
  }
  if (nameOrNumber.isNumber()) {
    const double n = nameOrNumber.number();
    // Numbers are 1-based table positions and must be whole: 1 gives the first entry, while 0, 2.5
    // or a number past the table size give 0.
    if (n >= 1 && n <= static_cast<double>(kColourNames.size()) && n == std::floor(n)) {
      return 4278190080LL + kColourNames[static_cast<std::size_t>(n) - 1].valueOf();
    }
  }
  return 0;
}

long long QVGUI::SetRGB(long long red, long long green, long long blue) const {
  return state_->PW_SETRGB(red, green, blue);
}

// Packs red into the low byte: RGB(1, 2, 3) = 1 + 2*256 + 3*65536 = 197121. Nothing is clamped, so
// a component above 255 spills into the next one.
long long RGB(long long red, long long green, long long blue) { return red + green * 256 + blue * 65536; }

// --- named objects ---

QVGUI& QVGUI::DefineImageList(std::string_view name, std::string_view picture, long count) {
  // A name that is already taken makes the call do nothing, and the existing list is kept.
  if (positionOf(IMAGELISTS.names, name) >= 0) return *this;
  long width = 0, height = 0;
  // The device call reports each image's width and height through the two output arguments.
  const Handle handle = state_->PW_CREATEIMAGELIST(std::string(picture), count, width, height);
  // The list is kept only when the handle is nonzero and both sizes are positive. If it fails,
  // nothing is stored and the name stays free for another attempt.
  if (handle != 0 && width > 0 && height > 0) {
    // Records and names are pushed together so that a name's position indexes its record.
    IMAGELISTS.records.push_back({handle, count, width, height});
    IMAGELISTS.names.push_back(key(name));
  }
  return *this;
}

QVGUI& QVGUI::DrawImageList(std::string_view name, long index, double row, double column, std::optional<double> toRow,
                            std::optional<double> toColumn, long style, std::optional<Colour> background) {
  const int position = positionOf(IMAGELISTS.names, name);
  // An unknown list name returns without touching Error.
  if (position < 0) return *this;
  const ImageListRecord& record = IMAGELISTS.records[static_cast<std::size_t>(position)];
  // The far corner becomes an extent: rows = toRow - row. It is converted with Convert's second
  // argument set, as RoundRect and Picture do for their sizes.
  const double rows = toRow.value_or(MAXROW) - row, columns = toColumn.value_or(MAXCOL) - column;
  // A missing background is sent as -1. Error becomes 1 when the device call returns true and 0
  // otherwise.
  Error = state_->PW_DRAWIMAGELIST(record.handle, index, pixels(Convert({row, column})),
                                   pixels(Convert({rows, columns}, true)), record.width, record.height, style,
                                   background ? background->value : -1)
              ? 1
              : 0;
  return *this;
}

QVGUI& QVGUI::DefineBrush(std::string_view name, std::optional<long> style, std::optional<Colour> colour,
                          std::optional<long> hatch) {
  // Defining an existing name is a silent no-op; the brush is not recreated.
  if (positionOf(BRUSHES.names, name) >= 0) return *this;
  BRUSHES.handles.push_back(
      state_->PW_CREATEBRUSH(style.value_or(1), colour ? colour->value : 16777215, hatch.value_or(0)));
  // Handle and name are appended in step, so positions stay aligned between the two lists.
  BRUSHES.names.push_back(key(name));
  return *this;
}

QVGUI& QVGUI::ModifyBrush(std::string_view name, std::optional<long> style, std::optional<Colour> colour,
                          std::optional<long> hatch) {
  // Accepts "*" for the selected brush. Slot 0 and unknown names set Error to 1, and a successful
  // call leaves Error as it was.
  const int position = targetOf(BRUSHES.handles, BRUSHES.names, name);
  if (position < 0) {
    Error = 1;
    return *this;
  }
  const Handle old = BRUSHES.handles[static_cast<std::size_t>(position)];
  BRUSHES.handles[static_cast<std::size_t>(position)] =
      state_->PW_MODIFYBRUSH(old, style.value_or(-1), colour ? colour->value : -1, hatch.value_or(-1));
  // If the old handle was the selected one, reselecting by name puts the new handle on the device
  // and in slot 0.
  if (old == BRUSHES.handles[0]) SelectBrush(BRUSHES.names[static_cast<std::size_t>(position)]);
  return *this;
}

QVGUI& QVGUI::SelectBrush(std::string_view name) {
  const int position = positionOf(BRUSHES.names, name);
  // Unknown names are ignored. Unlike the modify calls, this lookup also accepts the name at
  // position 0.
  if (position < 0) return *this;
  const Handle handle = BRUSHES.handles[static_cast<std::size_t>(position)];
  state_->PW_SELECTBRUSH(handle);
  // Slot 0 records the selection, which targetOf("*") and the modify calls compare against.
  BRUSHES.handles[0] = handle;
  return *this;
}

QVGUI& QVGUI::DefinePen(std::string_view name, std::optional<long> style, std::optional<long> width,
                        std::optional<Colour> colour) {
  // A taken name is a no-op. Defaults are style 0, width 0 and colour 16777215.
  if (positionOf(PENS.names, name) >= 0) return *this;
  PENS.handles.push_back(state_->PW_CREATEPEN(style.value_or(0), width.value_or(0), colour ? colour->value : 16777215));
  PENS.names.push_back(key(name));
  return *this;
}

QVGUI& QVGUI::ModifyPen(std::string_view name, std::optional<long> style, std::optional<long> width,
                        std::optional<Colour> colour) {
  // Same rules as ModifyBrush: "*" picks the selected pen, failures set Error to 1, and absent
  // fields go to the device as -1.
  const int position = targetOf(PENS.handles, PENS.names, name);
  if (position < 0) {
    Error = 1;
    return *this;
  }
  const Handle old = PENS.handles[static_cast<std::size_t>(position)];
  PENS.handles[static_cast<std::size_t>(position)] =
      state_->PW_MODIFYPEN(old, style.value_or(-1), width.value_or(-1), colour ? colour->value : -1);
  // Keeps slot 0 and the device pointing at the modified pen when the old one was selected.
  if (old == PENS.handles[0]) SelectPen(PENS.names[static_cast<std::size_t>(position)]);
  return *this;
}

QVGUI& QVGUI::SelectPen(std::string_view name) {
  const int position = positionOf(PENS.names, name);
  if (position < 0) return *this;
  const Handle handle = PENS.handles[static_cast<std::size_t>(position)];
  state_->PW_SELECTPEN(handle);
  PENS.handles[0] = handle;
  return *this;
}

namespace {
Handle createFont(PrintState& state, const FontDefinition& d) {
  // Width is negated, and the angle is multiplied by 10 and truncated: 45.5 becomes 455, and the
  // default -1 becomes -10.
  return state.PW_CREATEFONT(d.face, d.size, -d.width, static_cast<long>(d.angle * 10), d.bold, d.italic, d.underline,
                             d.strikeout);
}
}  // namespace

QVGUI& QVGUI::DefineFont(std::string_view name, std::optional<std::string> face, std::optional<double> size,
                         std::optional<long> width, std::optional<double> angle, bool bold, bool italic, bool underline,
                         bool strikeout) {
  // Names already defined are left as they are.
  if (positionOf(FONTS.names, name) >= 0) return *this;
  FontDefinition definition;
  // Marks the slot as one that ModifyFont may rebuild from its stored definition.
  definition.defined = true;
  // The face is stored trimmed and upper-cased. When no face is given it is empty.
  definition.face = face ? base::upperAscii(base::trimBlanks(*face)) : std::string();
  definition.size = size.value_or(-1);
  definition.width = width.value_or(0);
  definition.angle = angle.value_or(-1);
  definition.bold = bold ? 1 : 0;
  definition.italic = italic ? 1 : 0;
  definition.underline = underline ? 1 : 0;
  definition.strikeout = strikeout ? 1 : 0;
  // Handles, names and definitions grow together, so one position indexes all three.
  FONTS.handles.push_back(createFont(*state_, definition));
  FONTS.names.push_back(key(name));
  FONTS.definitions.push_back(definition);
  return *this;
}

QVGUI& QVGUI::ModifyFont(std::string_view name, std::optional<std::string> face, std::optional<double> size,
                         std::optional<long> width, std::optional<double> angle, bool bold, bool noBold, bool italic,
                         bool noItalic, bool underline, bool noUnderline, bool strikeout, bool noStrikeout) {
  const int position = targetOf(FONTS.handles, FONTS.names, name);
  // Besides the targetOf checks, the slot must have a stored definition with defined set, because
  // the font is rebuilt from it.
  if (position < 0 || static_cast<std::size_t>(position) >= FONTS.definitions.size() ||
      !FONTS.definitions[static_cast<std::size_t>(position)].defined) {
    Error = 1;
    return *this;
  }
  const auto at = static_cast<std::size_t>(position);
  FontDefinition& d = FONTS.definitions[at];
  if (face) d.face = base::upperAscii(base::trimBlanks(*face));
  if (size) d.size = *size;
  if (width) d.width = *width;
  if (angle) d.angle = *angle;
  // With both flags set the field ends at 0; with neither set the stored value is kept.
  auto style = [](int& field, bool on, bool off) {
    if (on) field = 1;
    if (off) field = 0;  // the "no" flag wins
  };
  style(d.bold, bold, noBold);
  style(d.italic, italic, noItalic);
  style(d.underline, underline, noUnderline);
  style(d.strikeout, strikeout, noStrikeout);
  const Handle old = FONTS.handles[at];
  // Fonts are recreated from the merged definition rather than changed in place, so a new handle
  // replaces the old one.
  FONTS.handles[at] = createFont(*state_, d);
  // The measurements' font follows its redefinition instead of keeping a deleted handle.
  if (FONTS.reference == old) FONTS.reference = FONTS.handles[at];
  // The order matters: the reference and the selection move to the new handle before the old one
  // is deleted, so neither is left on a deleted font.
  if (old == FONTS.handles[0]) SelectFont(FONTS.names[at]);
  state_->PW_DELETEOBJECTS({0, old});
  return *this;
}

QVGUI& QVGUI::SelectFont(std::string_view name) {
  const int position = positionOf(FONTS.names, name);
  // Like SelectBrush, an unknown name is ignored silently.
  if (position < 0) return *this;
  const Handle handle = FONTS.handles[static_cast<std::size_t>(position)];
  state_->PW_SELECTFONT(handle);
  FONTS.handles[0] = handle;
  return *this;
}

ObjectEntry QVGUI::GetObjByName(std::string_view name, char type, bool index) const {
  const std::vector<std::string>* names = nullptr;
  const std::vector<Handle>* handles = nullptr;
  switch (base::upperAscii(type)) {
    case 'F':
      names = &FONTS.names;
      handles = &FONTS.handles;
      break;
    case 'B':
      names = &BRUSHES.names;
      handles = &BRUSHES.handles;
      break;
    case 'P':
      names = &PENS.names;
      handles = &PENS.handles;
      break;
    case 'R':
      names = &REGIONS.names;
      handles = &REGIONS.handles;
      break;
    // Image lists have no handle list; the null handles pointer later selects the record branch.
    case 'I': names = &IMAGELISTS.names; break;
    default: return 0LL;
  }
  const int position = positionOf(*names, name);
  if (position < 0) return 0LL;
  // With index set, the 1-based position is returned instead of the handle, so a found object
  // never yields 0.
  if (index) return static_cast<long long>(position + 1);
  if (handles == nullptr) return IMAGELISTS.records[static_cast<std::size_t>(position)];
  return static_cast<long long>((*handles)[static_cast<std::size_t>(position)]);
}

// --- text ---

QVGUI& QVGUI::DrawText(double row, double column, std::optional<double> toRow, std::optional<double> toColumn,
                       std::string_view text, long format, std::optional<std::string> font) {
  // No Error is set here. An unknown font name sends handle 0, and the end corner defaults to
  // MAXROW and MAXCOL.
  state_->PW_DRAWTEXT(pixels(Convert({row, column})),
                      pixels(Convert({toRow.value_or(MAXROW), toColumn.value_or(MAXCOL)})), std::string(text), format,
                      handleOf(FONTS.handles, FONTS.names, font));
  return *this;
}

QVGUI& QVGUI::TextOut(double row, double column, std::string_view text, std::optional<std::string> font) {
  // The text, its converted start point, the font handle and the count of spaces in the text go to
  // the device.
  state_->PW_TEXTOUT(std::string(text), pixels(Convert({row, column})), handleOf(FONTS.handles, FONTS.names, font),
                     blanksIn(text));
  return *this;
}

namespace {

std::string lineOf(const Value& value) {
  // Text is used as it is; any other element is formatted by SAYCONVERT.
  if (value.isText()) return value.text();
  return SAYCONVERT(value);
}

}  // namespace

QVGUI& QVGUI::Say(double row, double column, const Value& value, std::optional<std::string> font,
                  std::optional<Colour> colour, std::optional<long> alignment) {
  std::vector<std::string> lines;
  // Only "\r\n" splits lines, and a lone "\n" stays inside a line. "A\r\nB" gives "A" and "B", and
  // a trailing "\r\n" adds an empty last line.
  if (value.isText()) {
    const std::string& text = std::get<std::string>(value.value);
    std::size_t start = 0;
    while (true) {
      const std::size_t at = text.find("\r\n", start);
      lines.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
      if (at == std::string::npos) break;
      start = at + 2;
    }
  } else if (value.isList()) {
    // Each list element becomes one line; elements that are not text go through SAYCONVERT.
    for (const Value& element : std::get<ValueList>(value.value)) lines.push_back(lineOf(element));
  } else if (std::holds_alternative<std::monostate>(value.value) && value.otherType == 'U') {
    // A monostate value tagged 'U' prints as NIL rather than going through SAYCONVERT.
    lines.push_back("NIL");
  } else {
    lines.push_back(SAYCONVERT(value));
  }
  Position at = Convert({row, column});
  // The ROWKOR offset is applied to the converted row, and only when it is positive.
  if (ROWKOR > 0) at[0] += ROWKOR;
  // The colour change lasts only for this call and is undone afterwards.
  if (colour) state_->PW_SETTEXTCOLOR(colour->value);
  long previousAlign = 0;
  if (alignment) {
    // The device's current alignment is read first so it can be put back after the lines are
    // drawn.
    previousAlign = state_->PW_GETTEXTALIGN();
    state_->PW_SETTEXTALIGN(*alignment);
  }
  const Handle fontHandle = handleOf(FONTS.handles, FONTS.names, font);
  for (const std::string& line : lines) {
    state_->PW_TEXTOUT(line, pixels(at), fontHandle, blanksIn(line));
    // Rows step by the reference font's cell, whatever font the line is in.
    at[0] += static_cast<double>(DEVCAPS[10]);
  }
  if (alignment) state_->PW_SETTEXTALIGN(previousAlign);
  // The colour is restored from the TextColor member, not read back from the device.
  if (colour) state_->PW_SETTEXTCOLOR(TextColor);
  return *this;
}

void QVGUI::SetCharset(long charset) { state_->PW_SETCHARSET(charset); }

QVGUI& QVGUI::GetTextExtent(std::string_view text, std::array<double, 2>& size, std::optional<std::string> font) {
  // Error takes the device call's result. The size is filled in pixels and uses the named font, or
  // handle 0 if none.
  Error = state_->PW_GETTEXTEXTENT(std::string(text), size, handleOf(FONTS.handles, FONTS.names, font));
  return *this;
}

QVGUI& QVGUI::GetTextExtent_mm(std::string_view text, std::array<double, 2>& size, std::optional<std::string> font) {
  GetTextExtent(text, size, font);
  // 25.4 mm make an inch, so a count per inch in DEVCAPS[4] turns pixels into millimetres: 300
  // pixels with DEVCAPS[4] = 600 give 12.7. When the entry is not positive, the pixel value is
  // kept.
  if (DEVCAPS[4] > 0) size[0] = 25.4 * size[0] / DEVCAPS[4];
  if (DEVCAPS[5] > 0) size[1] = 25.4 * size[1] / DEVCAPS[5];
  return *this;
}

long QVGUI::SetTextCharExtra(double width) {
  // The width is converted as the difference of two columns so the origin offset cancels. If
  // Convert mapped column c to 100 + 10c, a width of 2 would give 120 - 100 = 20.
  return state_->PW_SETTEXTCHAREXTRA(whole(Convert({0, width})[1] - Convert({0, 0})[1]));
}

long QVGUI::GetTextCharExtra() const { return state_->PW_GETTEXTCHAREXTRA(); }

void QVGUI::SetTextJustification(double width) {
  // Same origin-free conversion as SetTextCharExtra, truncated to whole pixels.
  state_->PW_SETTEXTJUSTIFICATION(whole(Convert({0, width})[1] - Convert({0, 0})[1]));
}

long QVGUI::GetTextJustification() const { return state_->PW_GETTEXTJUSTIFICATION(); }
long QVGUI::SetTextAlign(long alignment) { return state_->PW_SETTEXTALIGN(alignment); }
long QVGUI::GetTextAlign() const { return state_->PW_GETTEXTALIGN(); }

// --- shapes ---

QVGUI& QVGUI::Rectangle(double row, double column, std::optional<double> toRow, std::optional<double> toColumn,
                        std::optional<std::string> pen, std::optional<std::string> brush) {
  // Error takes the device result. Unknown or absent pen and brush names send handle 0.
  Error =
      state_->PW_RECTANGLE(pixels(Convert({row, column})), corner(*this, toRow, toColumn),
                           handleOf(PENS.handles, PENS.names, pen), handleOf(BRUSHES.handles, BRUSHES.names, brush));
  return *this;
}

QVGUI& QVGUI::RoundRect(double row, double column, std::optional<double> toRow, std::optional<double> toColumn,
                        double ellipseHeight, double ellipseWidth, std::optional<std::string> pen,
                        std::optional<std::string> brush) {
  // The corner ellipse size is converted as a size, with Convert's second argument set, not as a
  // position.
  Error =
      state_->PW_ROUNDRECT(pixels(Convert({row, column})), corner(*this, toRow, toColumn),
                           pixels(Convert({ellipseHeight, ellipseWidth}, true)),
                           handleOf(PENS.handles, PENS.names, pen), handleOf(BRUSHES.handles, BRUSHES.names, brush));
  return *this;
}

QVGUI& QVGUI::FillRect(double row, double column, std::optional<double> toRow, std::optional<double> toColumn,
                       std::optional<std::string> brush) {
  Error = state_->PW_FILLRECT(pixels(Convert({row, column})), corner(*this, toRow, toColumn),
                              handleOf(BRUSHES.handles, BRUSHES.names, brush));
  return *this;
}

QVGUI& QVGUI::FrameRect(double row, double column, std::optional<double> toRow, std::optional<double> toColumn,
                        std::optional<std::string> brush) {
  Error = state_->PW_FRAMERECT(pixels(Convert({row, column})), corner(*this, toRow, toColumn),
                               handleOf(BRUSHES.handles, BRUSHES.names, brush));
  return *this;
}

QVGUI& QVGUI::InvertRect(double row, double column, std::optional<double> toRow, std::optional<double> toColumn) {
  // Only the two corners are passed; no pen or brush is used.
  Error = state_->PW_INVERTRECT(pixels(Convert({row, column})), corner(*this, toRow, toColumn));
  return *this;
}

QVGUI& QVGUI::Ellipse(double row, double column, std::optional<double> toRow, std::optional<double> toColumn,
                      std::optional<std::string> pen, std::optional<std::string> brush) {
  Error = state_->PW_ELLIPSE(pixels(Convert({row, column})), corner(*this, toRow, toColumn),
                             handleOf(PENS.handles, PENS.names, pen), handleOf(BRUSHES.handles, BRUSHES.names, brush));
  return *this;
}

QVGUI& QVGUI::Arc(double row, double column, double toRow, double toColumn, double startRow, double startColumn,
                  double endRow, double endColumn, std::optional<std::string> pen) {
  // All four points are required here, with no MAXROW or MAXCOL defaults.
  Error = state_->PW_ARC(pixels(Convert({row, column})), pixels(Convert({toRow, toColumn})),
                         pixels(Convert({startRow, startColumn})), pixels(Convert({endRow, endColumn})),
                         handleOf(PENS.handles, PENS.names, pen));
  return *this;
}

QVGUI& QVGUI::ArcTo(double row, double column, double toRow, double toColumn, double startRow, double startColumn,
                    double endRow, double endColumn, std::optional<std::string> pen) {
  Error = state_->PW_ARCTO(pixels(Convert({row, column})), pixels(Convert({toRow, toColumn})),
                           pixels(Convert({startRow, startColumn})), pixels(Convert({endRow, endColumn})),
                           handleOf(PENS.handles, PENS.names, pen));
  return *this;
}

QVGUI& QVGUI::Chord(double row, double column, double toRow, double toColumn, double startRow, double startColumn,
                    double endRow, double endColumn, std::optional<std::string> pen, std::optional<std::string> brush) {
  Error = state_->PW_CHORD(pixels(Convert({row, column})), pixels(Convert({toRow, toColumn})),
                           pixels(Convert({startRow, startColumn})), pixels(Convert({endRow, endColumn})),
                           handleOf(PENS.handles, PENS.names, pen), handleOf(BRUSHES.handles, BRUSHES.names, brush));
  return *this;
}

QVGUI& QVGUI::Pie(double row, double column, double toRow, double toColumn, double startRow, double startColumn,
                  double endRow, double endColumn, std::optional<std::string> pen, std::optional<std::string> brush) {
  Error = state_->PW_PIE(pixels(Convert({row, column})), pixels(Convert({toRow, toColumn})),
                         pixels(Convert({startRow, startColumn})), pixels(Convert({endRow, endColumn})),
                         handleOf(PENS.handles, PENS.names, pen), handleOf(BRUSHES.handles, BRUSHES.names, brush));
  return *this;
}

namespace {
// The converted points as columns and rows, at most 1024.
template <typename ConvertFn>
void split(const PointList& points, ConvertFn convert, std::vector<long>& columns, std::vector<long>& rows) {
  // At most 1024 points are kept and the rest are dropped silently. Each point is converted and
  // truncated to whole pixels.
  for (std::size_t i = 0; i < points.size() && i < 1024; ++i) {
    const Pixels p = pixels(convert(points[i]));
    // Rows and columns go into separate lists, and the device calls take the columns first.
    rows.push_back(p[0]);
    columns.push_back(p[1]);
  }
}
}  // namespace

QVGUI& QVGUI::Polygon(const PointList& points, std::optional<std::string> pen, std::optional<std::string> brush,
                      std::optional<long> fillMode) {
  std::vector<long> columns, rows;
  split(
      points, [this](const Position& p) { return Convert(p); }, columns, rows);
  // The fill mode defaults to 0 here, while DefinePolygonRgn defaults to 1.
  Error = state_->PW_POLYGON(columns, rows, handleOf(PENS.handles, PENS.names, pen),
                             handleOf(BRUSHES.handles, BRUSHES.names, brush), fillMode.value_or(0));
  return *this;
}

QVGUI& QVGUI::PolyBezier(const PointList& points, std::optional<std::string> pen) {
  std::vector<long> columns, rows;
  split(
      points, [this](const Position& p) { return Convert(p); }, columns, rows);
  Error = state_->PW_POLYBEZIER(columns, rows, handleOf(PENS.handles, PENS.names, pen));
  return *this;
}

QVGUI& QVGUI::PolyBezierTo(const PointList& points, std::optional<std::string> pen) {
  std::vector<long> columns, rows;
  split(
      points, [this](const Position& p) { return Convert(p); }, columns, rows);
  Error = state_->PW_POLYBEZIERTO(columns, rows, handleOf(PENS.handles, PENS.names, pen));
  return *this;
}

QVGUI& QVGUI::Line(double row, double column, std::optional<double> toRow, std::optional<double> toColumn,
                   std::optional<std::string> pen) {
  // Both end coordinates default to MAXROW and MAXCOL, as in corner().
  Error = state_->PW_LINE(pixels(Convert({row, column})),
                          pixels(Convert({toRow.value_or(MAXROW), toColumn.value_or(MAXCOL)})),
                          handleOf(PENS.handles, PENS.names, pen));
  return *this;
}

QVGUI& QVGUI::LineTo(double row, double column, std::optional<std::string> pen) {
  // Only the end point is passed, with an optional pen.
  Error = state_->PW_LINETO(pixels(Convert({row, column})), handleOf(PENS.handles, PENS.names, pen));
  return *this;
}

// --- regions ---

namespace {
// A region of one of the three box shapes (1 rectangle, 2 ellipse, 3 rounded corners), stored under
// the name unless the name is taken.
void defineBoxRegion(QVGUI& gui, PrintState& state, std::string_view name, long type, double row, double column,
                     std::optional<double> toRow, std::optional<double> toColumn, const Pixels& corners) {
  // A taken name makes the call return without creating a region.
  if (positionOf(gui.REGIONS.names, name) >= 0) return;
  gui.REGIONS.handles.push_back(
      state.PW_CREATERGN(pixels(gui.Convert({row, column})), corner(gui, toRow, toColumn), type, corners));
  gui.REGIONS.names.push_back(key(name));
}
}  // namespace

QVGUI& QVGUI::DefineRectRgn(std::string_view name, double row, double column, std::optional<double> toRow,
                            std::optional<double> toColumn) {
  defineBoxRegion(*this, *state_, name, 1, row, column, toRow, toColumn, {0, 0});
  return *this;
}

QVGUI& QVGUI::DefineEllipticRgn(std::string_view name, double row, double column, std::optional<double> toRow,
                                std::optional<double> toColumn) {
  defineBoxRegion(*this, *state_, name, 2, row, column, toRow, toColumn, {0, 0});
  return *this;
}

QVGUI& QVGUI::DefineRoundRectRgn(std::string_view name, double row, double column, std::optional<double> toRow,
                                 std::optional<double> toColumn, double ellipseHeight, double ellipseWidth) {
  defineBoxRegion(*this, *state_, name, 3, row, column, toRow, toColumn,
                  pixels(Convert({ellipseHeight, ellipseWidth}, true)));
  return *this;
}

QVGUI& QVGUI::DefinePolygonRgn(std::string_view name, const PointList& points, std::optional<long> fillMode) {
  // Like the box regions, a taken name means nothing is created.
  if (positionOf(REGIONS.names, name) >= 0) return *this;
  std::vector<long> columns, rows;
  split(
      points, [this](const Position& p) { return Convert(p); }, columns, rows);
  REGIONS.handles.push_back(state_->PW_CREATEPOLYGONRGN(columns, rows, fillMode.value_or(1)));
  REGIONS.names.push_back(key(name));
  return *this;
}

QVGUI& QVGUI::CombineRgn(std::string_view name, std::string_view region1, std::string_view region2, long mode) {
  // Nothing happens if the new name is taken or either source region is unknown.
  if (positionOf(REGIONS.names, name) >= 0) return *this;
  const int a = positionOf(REGIONS.names, region1), b = positionOf(REGIONS.names, region2);
  if (a < 0 || b < 0) return *this;
  const Handle combined = state_->PW_COMBINERGN(REGIONS.handles[static_cast<std::size_t>(a)],
                                                REGIONS.handles[static_cast<std::size_t>(b)], mode);
  // The combined region is stored as a new entry, and both sources stay defined under their names.
  REGIONS.handles.push_back(combined);
  REGIONS.names.push_back(key(name));
  return *this;
}

QVGUI& QVGUI::SelectClipRgn(std::string_view name) {
  const int position = positionOf(REGIONS.names, name);
  if (position < 0) return *this;
  const Handle handle = REGIONS.handles[static_cast<std::size_t>(position)];
  state_->PW_SELECTCLIPRGN(handle);
  // Slot 0 records the active clip region, as it does for the selected brush, pen and font.
  REGIONS.handles[0] = handle;
  return *this;
}

QVGUI& QVGUI::DeleteClipRgn() {
  // Slot 0 is cleared to 0 only when the list has entries; the device call runs either way.
  if (!REGIONS.handles.empty()) REGIONS.handles[0] = 0;
  state_->PW_DELETECLIPRGN();
  return *this;
}

QVGUI& QVGUI::SetViewPortOrg(std::optional<double> row, std::optional<double> column) {
  // Absent coordinates mean 0. The converted origin is stored unrounded and sent to the device as
  // whole pixels.
  VIEWPORTORG = Convert({row.value_or(0), column.value_or(0)});
  state_->PW_SETVIEWPORTORG(pixels(VIEWPORTORG));
  return *this;
}

QVGUI& QVGUI::GetViewPortOrg() {
  Pixels origin{0, 0};
  // The stored origin changes only when the device call succeeds, and it then takes the device's
  // pixel values.
  if (state_->PW_GETVIEWPORTORG(origin)) {
    VIEWPORTORG = {static_cast<double>(origin[0]), static_cast<double>(origin[1])};
  }
  return *this;
}

// --- pictures ---

QVGUI& QVGUI::Picture(double row, double column, std::optional<double> height, std::optional<double> width,
                      std::string_view picture, std::optional<double> extentRows, std::optional<double> extentColumns) {
  // Height and width default to MAXROW and MAXCOL, extents default to 0, and all three pairs are
  // converted as sizes except the start point.
  state_->PW_DRAWPICTURE(std::string(picture), pixels(Convert({row, column})),
                         pixels(Convert({height.value_or(MAXROW), width.value_or(MAXCOL)}, true)),
                         pixels(Convert({extentRows.value_or(0), extentColumns.value_or(0)}, true)));
  return *this;
}

}  // namespace output::gdi

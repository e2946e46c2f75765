// The printing primitives behind QVGUI: one printer state (selected printer, device mode, drawing and
// reference contexts, current objects, measurements, the open document) and the PW_ operations on it.
// Texts come in as code page 850 and go to the page and the spooler as UTF-8. Positions arrive as
// {row, column} whole pixels and reach the page as x = column, y = row.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "output/gdi/qvgui.h"
#include "platform/print/dev_mode.h"
#include "platform/print/device_context.h"
#include "platform/print/font_file.h"
#include "platform/print/pdf_document.h"
#include "platform/print/picture.h"
#include "platform/print/print_queue.h"
#include "platform/print/queue_cache.h"
#include "platform/print/queue_info.h"
#include "platform/print/region.h"

namespace output::gdi {

// {row, column} in whole device pixels.
using Pixels = std::array<long, 2>;

// The fixed virtual resolution of every page.
inline constexpr int kDpi = 600;

class PrintState {
 public:
  // fontsFolder: the folder of the system's own font files (<Windows folder>/Fonts).
  explicit PrintState(std::string fontsFolder);
  ~PrintState();
  PrintState(const PrintState&) = delete;
  PrintState& operator=(const PrintState&) = delete;

  // Trace lines of the primitives (refused device-mode values, failed jobs).
  std::function<void(const std::string&)> traceSink;
  // Where the caller keeps its queues open between documents; none: each selection opens its queue.
  std::shared_ptr<platform::print::QueueCache> queues;

  // The spooler's printers: from the kept queues when there are any.
  std::vector<platform::print::PrinterEntry> printers();

  // --- printers, device modes, documents and pages ---
  std::string PW_GETPRINTERS();
  std::string PW_GETDEFAULTPRINTER();
  Handle PW_GETDC(const std::string& printerName);
  // No screen: the dialog is always cancelled (0, the list untouched).
  Handle PW_PRINTDIALOG(std::array<long, 4>& list);
  std::string PW_PRINTERNAME() const;
  void PW_DEVICECAPABILITIES(std::string& papers, std::string& bins);
  Handle PW_GETCURRENTOBJECT(int kind) const;
  void PW_GETDEVICECAPS(std::array<long, 17>& caps, Handle font);
  Handle PW_SETDEVMODE(long what, long value);
  Handle PW_SETUSERMODE(long what, long width, long height);
  bool PW_STARTDOC(const std::string& docName);
  void PW_STARTPAGE();
  void PW_ENDPAGE();
  // Hands the document to the spooler; false (with a trace) when the spooler did not take it.
  bool PW_ENDDOC();
  // The job the last PW_ENDDOC handed over (id 0: none).
  const platform::print::JobResult& lastJob() const { return lastJob_; }
  void EF_RESETPRINTER();
  void PW_DELETEDC(Handle context);
  void PW_FINISH();

  // --- objects ---
  Handle PW_CREATEFONT(const std::string& face, double size, long width, long angle, long bold, long italic,
                       long underline, long strikeout);
  void PW_SELECTFONT(Handle font);
  void PW_SELECTPEN(Handle pen);
  void PW_SELECTBRUSH(Handle brush);
  void PW_SETCHARSET(long charset);
  Handle PW_CREATEPEN(long style, long width, long long colour);
  Handle PW_MODIFYPEN(Handle pen, long style, long width, long long colour);
  Handle PW_CREATEBRUSH(long style, long long colour, long hatch);
  Handle PW_MODIFYBRUSH(Handle brush, long style, long long colour, long hatch);
  void PW_DELETEOBJECTS(const std::vector<Handle>& handles);
  void PW_DELETEIMAGELISTS(const std::vector<Handle>& handles);
  Handle PW_GETSTOCKOBJECT(long code);
  Handle PW_MODIFYFONT(Handle font, double size, long width, long angle, long bold, long italic, long underline,
                       long strikeout);

  // --- attributes ---
  long long PW_SETTEXTCOLOR(long long colour);
  long long PW_SETBKCOLOR(long long colour);
  void PW_SETBKMODE(long mode);
  long PW_SETPOLYFILLMODE(long mode);
  long PW_SETTEXTCHAREXTRA(long pixels);
  long PW_GETTEXTCHAREXTRA() const;
  void PW_SETTEXTJUSTIFICATION(long pixels);
  long PW_GETTEXTJUSTIFICATION() const;
  long PW_SETTEXTALIGN(long flags);
  long PW_GETTEXTALIGN() const;
  bool PW_SETVIEWPORTORG(const Pixels& origin);
  bool PW_GETVIEWPORTORG(Pixels& origin) const;
  long long PW_SETRGB(long long red, long long green, long long blue) const;

  // --- text ---
  bool PW_TEXTOUT(const std::string& text, const Pixels& at, Handle font, long blanks);
  long PW_DRAWTEXT(const Pixels& from, const Pixels& to, const std::string& text, long format, Handle font);
  long PW_GETTEXTEXTENT(const std::string& text, std::array<double, 2>& size, Handle font);

  // --- shapes: 1 drawn, 0 not ---
  long PW_RECTANGLE(const Pixels& from, const Pixels& to, Handle pen, Handle brush);
  long PW_ELLIPSE(const Pixels& from, const Pixels& to, Handle pen, Handle brush);
  long PW_ROUNDRECT(const Pixels& from, const Pixels& to, const Pixels& ellipse, Handle pen, Handle brush);
  long PW_ARC(const Pixels& from, const Pixels& to, const Pixels& start, const Pixels& end, Handle pen);
  long PW_ARCTO(const Pixels& from, const Pixels& to, const Pixels& start, const Pixels& end, Handle pen);
  long PW_CHORD(const Pixels& from, const Pixels& to, const Pixels& start, const Pixels& end, Handle pen, Handle brush);
  long PW_PIE(const Pixels& from, const Pixels& to, const Pixels& start, const Pixels& end, Handle pen, Handle brush);
  long PW_FILLRECT(const Pixels& from, const Pixels& to, Handle brush);
  long PW_FRAMERECT(const Pixels& from, const Pixels& to, Handle brush);
  long PW_INVERTRECT(const Pixels& from, const Pixels& to);
  long PW_LINE(const Pixels& from, const Pixels& to, Handle pen);
  long PW_LINETO(const Pixels& to, Handle pen);
  long PW_POLYGON(const std::vector<long>& columns, const std::vector<long>& rows, Handle pen, Handle brush,
                  long fillMode);
  long PW_POLYBEZIER(const std::vector<long>& columns, const std::vector<long>& rows, Handle pen);
  long PW_POLYBEZIERTO(const std::vector<long>& columns, const std::vector<long>& rows, Handle pen);

  // --- regions ---
  Handle PW_CREATERGN(const Pixels& from, const Pixels& to, long type, const Pixels& ellipse);
  Handle PW_CREATEPOLYGONRGN(const std::vector<long>& columns, const std::vector<long>& rows, long fillMode);
  Handle PW_COMBINERGN(Handle region1, Handle region2, long mode);
  void PW_SELECTCLIPRGN(Handle region);
  void PW_DELETECLIPRGN();

  // --- pictures and image lists ---
  Handle PW_CREATEIMAGELIST(const std::string& picture, long count, long& width, long& height);
  bool PW_DRAWIMAGELIST(Handle list, long index, const Pixels& at, const Pixels& size, long imageWidth,
                        long imageHeight, long style, long long background);
  long PW_DRAWPICTURE(const std::string& picture, const Pixels& at, const Pixels& size, const Pixels& extent);
  long PW_DRAWPICTUREFILE(const std::string& picture, const Pixels& at, const Pixels& size, const Pixels& extent);

  // --- recording ---
  Handle PW_CREATEMFILE();
  std::string PW_CLOSEMFILE();
  bool PW_PLAYENHMETAFILE(Handle context, const std::string& metafile, const Pixels& size);
  Handle PW_USEPRINTERDC(long use);

  // --- what only a screen would do: nothing here ---
  bool PW_ABORTDOC();
  void PW_DELETEMFILES(const std::vector<Handle>& handles);
  bool PW_SAVEMETAFILE(Handle metafile, const std::string& file);
  std::array<long, 4> PW_GETDESKTOPAREA() const;
  std::array<long, 6> PW_GETCLIENTRECT(Handle window) const;
  bool PW_SCROLLWINDOW(Handle window, long columns, long rows);
  bool PW_PREVIEWPLAY(Handle window, const std::string& metafile, const Pixels& size);
  bool PW_PLAYTHUMB(Handle window, long thumb, const std::string& metafile, const std::string& caption);

  // The 17 measurements of the last PW_GETDEVICECAPS.
  const std::array<long, 17>& measurements() const { return caps_; }
  // The device context behind a context handle; nullptr for none.
  platform::print::DeviceContext* context(Handle handle);
  // Whether a handle names a live object.
  bool alive(Handle handle) const { return objects_.count(handle) != 0; }

 private:
  struct ImageList {
    std::shared_ptr<platform::print::Picture> strip;
    long count = 0, width = 0, height = 0;
    uint32_t mask = 0;
  };
  struct Context;
  using Object =
      std::variant<std::shared_ptr<const platform::print::Font>, std::shared_ptr<const platform::print::Pen>,
                   std::shared_ptr<const platform::print::Brush>, std::shared_ptr<const platform::print::Region>,
                   std::shared_ptr<ImageList>, std::shared_ptr<Context>>;

  Handle add(Object object, bool stock = false);
  template <typename T>
  std::shared_ptr<const T> get(Handle handle) const;
  platform::print::DeviceContext* drawing();
  void trace(const std::string& line) const;
  std::shared_ptr<platform::print::Picture> picture(const std::string& name);
  long drawPicture(const std::string& name, const Pixels& at, const Pixels& size, const Pixels& extent);
  std::shared_ptr<const platform::print::Font> makeFont(const std::string& face, double size, long width, long angle,
                                                        long bold, long italic, long underline, long strikeout);
  // Selects the pen and brush of one call and the current ones again afterwards.
  template <typename Draw>
  long withObjects(Handle pen, Handle brush, Draw draw);
  void createDefaults();

  platform::print::FontLibrary fonts_;
  std::map<Handle, Object> objects_;
  std::map<Handle, bool> stock_;
  Handle next_ = 1;

  std::string printerName_;
  std::shared_ptr<platform::print::PrintQueue> printQueue_;
  std::optional<platform::print::QueueInfo> queue_;
  platform::print::DevMode working_;
  std::optional<platform::print::DevMode> saved_;
  Handle drawing_ = 0;
  Handle reference_ = 0;
  Handle remembered_ = 0;  // PW_USEPRINTERDC
  std::string docName_;
  std::unique_ptr<platform::print::PdfDocument> document_;
  std::vector<std::pair<std::string, std::string>> jobOptions_;
  platform::print::JobResult lastJob_;
  bool optionsTaken_ = false;
  bool pageOpen_ = false;

  Handle font_ = 0, pen_ = 0, brush_ = 0, clip_ = 0;
  long charset_ = 1;
  long justification_ = 0;
  std::array<long, 17> caps_{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
  std::map<long, Handle> stockObjects_;
  std::map<std::string, std::shared_ptr<platform::print::Picture>> pictures_;
};

}  // namespace output::gdi

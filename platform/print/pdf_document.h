// A document drawn page by page onto a cairo PDF surface that streams into an unnamed temporary
// file: nothing of it is visible on disk, and a killed process leaves nothing behind. Finished, the
// file is read from fd() and handed on as one piece.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/file/file.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace platform::print {

class PdfDocument {
 public:
  // A new document in the temporary folder ($TMPDIR or /tmp); nothing when it cannot be made.
  static std::unique_ptr<PdfDocument> create(const std::string& title);
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // A new page of that size in points; its drawing context lives until endPage.
  cairo_t* beginPage(double widthPoints, double heightPoints);
  void endPage();
  int pages() const { return pages_; }
  // Writes the rest of the file; false when cairo or a write failed.
  bool finish();
  int fd() const { return fd_.get(); }
  const std::string& error() const { return error_; }

 private:
  PdfDocument() = default;
  // cairo hands the file over in many small pieces: they go to the file in large ones.
  static constexpr std::size_t kWriteChunk = 256 * 1024;
  bool write(const unsigned char* data, unsigned int length);
  bool flush();

  file::Fd fd_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  int pages_ = 0;
  std::string pending_;
  bool writeFailed_ = false;
  std::string error_;
};

}  // namespace platform::print

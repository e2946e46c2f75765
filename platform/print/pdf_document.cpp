/*
 * Draws a PDF through a cairo stream surface into a temporary file without a name. beginPage and
 * endPage bracket each page's drawing context, and finish closes the surface. cairo's output
 * gathers in pending_ and reaches the file in chunks, and after the first failed write no more
 * writes are tried.
 */
#include "platform/print/pdf_document.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::print {
namespace {

std::string temporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// An unnamed file; where the file system cannot make one, a named one removed at once.
file::Fd unnamedFile() {
  const std::string folder = temporaryFolder();
  file::Fd fd = file::openFile(folder, O_TMPFILE | O_RDWR, 0600);
  if (fd.valid()) return fd;
  std::string name = folder + "/korvan-print-XXXXXX";
  const int raw = ::mkostemp(name.data(), O_CLOEXEC);
  if (raw < 0) return file::Fd();
  ::unlink(name.c_str());
  // The name was removed just above, so the file exists only through this descriptor and vanishes
  // when it closes.
  return file::Fd(raw);
}

}  // namespace

std::unique_ptr<PdfDocument> PdfDocument::create(const std::string& title) {
  std::unique_ptr<PdfDocument> document(new PdfDocument());
  document->fd_ = unnamedFile();
  if (!document->fd_.valid()) return nullptr;
  // The first page sets its own size; this one is only the surface's start.
  document->surface_ = cairo_pdf_surface_create_for_stream(
      [](void* closure, const unsigned char* data, unsigned int length) {
        // The closure is the document itself, so the surface must be destroyed before the document
        // is, as the destructor does. A false from write becomes a write error inside cairo.
        return static_cast<PdfDocument*>(closure)->write(data, length) ? CAIRO_STATUS_SUCCESS
                                                                       : CAIRO_STATUS_WRITE_ERROR;
      },
      document.get(), 595.28, 841.89);
  if (cairo_surface_status(document->surface_) != CAIRO_STATUS_SUCCESS) return nullptr;
  if (!title.empty()) cairo_pdf_surface_set_metadata(document->surface_, CAIRO_PDF_METADATA_TITLE, title.c_str());
  return document;
}

PdfDocument::~PdfDocument() {
  if (cr_ != nullptr) cairo_destroy(cr_);
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
}

bool PdfDocument::write(const unsigned char* data, unsigned int length) {
  if (writeFailed_) return false;
  pending_.append(reinterpret_cast<const char*>(data), length);
  // Output stays in memory until pending_ reaches kWriteChunk; whatever is left below that waits
  // for finish.
  return pending_.size() < kWriteChunk || flush();
}

bool PdfDocument::flush() {
  if (!writeFailed_ && !file::writeAll(fd_.get(), pending_)) {
    writeFailed_ = true;
    error_ = std::strerror(errno);
  }
  // Cleared even after a failure, so a broken file does not let the buffer keep growing.
  pending_.clear();
  return !writeFailed_;
}

cairo_t* PdfDocument::beginPage(double widthPoints, double heightPoints) {
  endPage();
  // The size is set before the context is made, so it applies to the page about to be drawn.
  cairo_pdf_surface_set_size(surface_, widthPoints, heightPoints);
  cr_ = cairo_create(surface_);
  ++pages_;
  return cr_;
}

void PdfDocument::endPage() {
  if (cr_ == nullptr) return;
  cairo_show_page(cr_);
  cairo_destroy(cr_);
  cr_ = nullptr;
}

bool PdfDocument::finish() {
  endPage();
  cairo_surface_finish(surface_);
  // Writes the tail below kWriteChunk that finishing the surface left in pending_.
  flush();
  const cairo_status_t status = cairo_surface_status(surface_);
  // A write error already stored in error_ is kept over cairo's status.
  if (status != CAIRO_STATUS_SUCCESS && error_.empty()) error_ = cairo_status_to_string(status);
  return status == CAIRO_STATUS_SUCCESS && !writeFailed_;
}

}  // namespace platform::print

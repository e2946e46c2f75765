// What a print job is printed with: the printer and its settings chosen by the destination code
// ("GDI0 <section>", "GDI1" to "GDI9" with the printer table and the user's own section, "GDIA" the
// archive printer, "GDIZ" the e-invoice printer), and where its bar code goes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "service/job_file/job_file.h"
#include "service/state.h"

namespace service {

struct PrintSettings {
  std::string printer;  // "" when the destination names none
  int paper = 1;
  int column = 0;
  int bin = 0;
  int copyBin = 0;
  int colourMode = 0;  // 1: always black and white
  int originalMediaType = 0;
  int copyMediaType = 0;
  int followBin = 0;        // bin of every page from the second on
  std::string copyPrinter;  // prints the copies; "" for none
  FormPictures forms;       // empty: no form pictures
  double rowCorrection = 0;
  std::string userSection;   // the user's own section when it chose the printer
  bool archiveText = false;  // the invisible archive index text goes on the first page
  std::string title;         // the print document's title

  // Each run is a print document of its own (bins, a follow-on bin or a copy printer).
  bool separateDocuments() const { return bin > 0 || copyBin > 0 || followBin > 0 || !copyPrinter.empty(); }
};

// The settings of the job's destination (the user number is the first three characters of the job
// file's name).
PrintSettings printSettings(ServiceState& state, const JobRecord& record);

// [BARCODE]: size, readable line, archive table use, the document types that get a bar code, and the
// position (millimetres) for a document type.
struct BarcodeSettings {
  int size = 0;
  int code = 0;
  int info = 0;
  std::vector<int> types;
  double x = 0;
  double y = 0;

  bool coversType(int type) const;
};
BarcodeSettings barcodeSettings(const ServiceState& state, int documentType);

// The number of originals a document type 1 to 7 has at least (DK06 to DK12 of dk1000), at least 1.
int DKORG(ServiceState& state, int type);

// The runs of a job that are originals (the others are copies).
int originalsOf(ServiceState& state, const JobRecord& record);

}  // namespace service

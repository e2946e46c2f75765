// The two-page invoice that the document benchmarks draw (PDF writer, page output layer, printing
// class, and the libraries they are compared with), and its full-page form picture, so that every
// figure is of the same document. Benchmarks only.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

enum class InvoicePart { kHeading, kSender, kCustomer, kArticle };

struct InvoiceLine {
  int page;  // 1 or 2
  InvoicePart part;
  int index;         // the line's number within its part
  int row, column;   // on a 70 x 80 row grid
  std::string text;  // code page 850
};

inline std::vector<InvoiceLine> invoice() {
  std::vector<InvoiceLine> lines;
  const char* articles[] = {"Toner schwarz f\x81r NevaLaser 4000",
                            "Bildtrommel Farbe, Gr\x94\xE1"
                            "e L",
                            "Kopierpapier A4 80 g, 500 Blatt", "Wartungspauschale M\x84rz", "Heftklammern 24/6"};
  for (int page = 1; page <= 2; ++page) {
    lines.push_back({page, InvoicePart::kHeading, 0, 3, 2,
                     page == 1 ? "Rechnung 2026-004711" : "Rechnung 2026-004711 (Fortsetzung)"});
    lines.push_back({page, InvoicePart::kSender, 0, 4, 2,
                     "NevaDATA B\x81rosysteme GmbH, Hauptstra\xE1"
                     "e 12, 12345 Musterstadt"});
    for (int i = 0; i < 10; ++i) {
      lines.push_back({page, InvoicePart::kCustomer, i, 7 + i, 2,
                       "Kunde 10" + std::to_string(40 + i) + ": M\x81ller & S\x94hne, Zeile " + std::to_string(i + 1)});
    }
    for (int i = 0; i < 48; ++i) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "%3d  %08d  %-36s %4d %9.2f", page * 100 + i, 4711000 + i, articles[i % 5],
                    1 + i % 7, 12.5 + i);
      lines.push_back({page, InvoicePart::kArticle, i, 19 + i, 2, buf});
    }
  }
  return lines;
}

// A full-page A4 JPEG form made by Ghostscript in folder; the program ends when it cannot be made.
inline std::string makeForm(const std::string& folder, const char* program) {
  const std::string form = folder + "/form.jpg";
  const std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=jpeg -r100 -sPAPERSIZE=a4 -o '" + form +
                          "' -c '0.85 setgray 40 700 515 60 rectfill 0 setgray 1 setlinewidth 40 80 515 600 rectstroke "
                          "/Helvetica findfont 20 scalefont setfont 60 740 moveto (Formular) show showpage' >/dev/null";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "%s: Ghostscript could not make the form picture\n", program);
    std::exit(1);
  }
  return form;
}

}  // namespace bench

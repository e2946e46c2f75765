// Supplier ordering: online orders go to the suppliers by FTP, their replies come back as order
// lines and online states of the office application's orders.
//
//   FTPSAVE  job "013": every waiting order file *.FTP of the folder tmp to its supplier
//   FTPREAD  job "012": the replies of every supplier of OS1000, then SETSTATUS
//   FTPFILE  job "026": one reply file (BUERORING) given on the command line
//   COPDATA  job "027": the program of [COP] DATA fetches the ordering platform's master data
//   COP2DBF  job "028": the platform's suppliers, groups, articles and prices into IM1320 to IM1324
//   COPSAVE  job "029": every platform order file *.COP of the folder tmp to the platform's gateway
//
// Suppliers by their code in OS1000 (OS05): "A" ALKA, "S" Spicers, "B" BUERORING, "R" SHARP. An
// order is named by its number (negative for the dealer's purchase orders), written with seven
// characters in keys and traces (orderText). The online state OB05 of OB1000 changes only under the
// order's record lock; when the record is held elsewhere the change waits in OB0000 for SETSTATUS.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"

namespace tool::supply {

// Online states of an order (OB05).
enum OnlineState : int {
  kSendFailed = 0,
  kReleased = 1,
  kSent = 2,
  kAccepted = 4,
  kRefused = 5,
  kPartlyDelivered = 6,
  kDelivered = 7,
};

// The number as seven characters, right-aligned, blanks as "0" (-1234 -> "00-1234").
std::string orderText(long number);
// The order number of an order key (a letter and seven digits): negative for "b"/"B".
long orderNumberOfKey(std::string_view key);

// --- order upload ---
bool FTPSAVE();
// Merges the order file waiting on the SHARP server into the order file before its upload; false when
// no connection could be made. FTPSAVE keeps the waiting orders in <PATH>/ZIP/bestell.dat until an
// upload carried them.
bool SHARREAD(std::string_view orderFile, std::string_view serverName);
// Records the lines of a sent ALKA order in OL1000 as ordered lines ("000"); always false.
bool ALKASAVE(std::string_view orderFile);
// One notice for a user; false when the notice file cannot be written or the user number is no plain
// three-character name.
bool FTPINFO(std::string_view user, std::string_view text);

// --- status queue ---
bool GETSTATUS(long order, int expected, int state);
bool SETSTATUS();

// --- replies ---
struct ReplyEntry {
  std::string article;
  double price = 0;
  double quantity = 0;
  std::string supplierReference;
  std::string orderReference;
  base::Date date;
};

struct OrderResult {
  long number = 0;
  int sequence = 0;  // FTPFILE: the state to set
  bool apply = true;
  std::string reference;
};

// The entries of a reply file's text by the supplier's format (mode 0 confirmation, 1 delivery); at
// most the first 1000 lines are read. fileName (without folder) gives Spicers' supplier reference.
std::vector<ReplyEntry> parseReply(std::string_view text, std::string_view code, int mode, std::string_view fileName);

bool FTPREAD();
bool FTPFILE(std::string_view file, std::string_view code);
std::vector<OrderResult> FTPLIEF(std::string_view file, std::string_view code, int mode);
bool FTPVOLL(long order);
bool LI2AU(long order, base::Date date, std::string_view supplierReference);
double SPICPREIS(std::string_view digits);
bool SHARSAVE(std::string_view orderFile);

// --- ordering platform ---
bool COPDATA();
bool COP2DBF();
// live: the gateway's live orders, else its test gate.
bool COPSAVE(bool live);

}  // namespace tool::supply

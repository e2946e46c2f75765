// Meter-reading requests: the monthly reading sheets mailed to the customers who opted in, and a
// customer's last sheet mailed again to the dealer for checking.
//
//   XLSSEND   job "014": builds k<customer>.xls from the template xls/meldung.xls for every customer
//             with a due, priced contract device and mails it; ZM1000 notes the period sent
//   XLSTEST   user request "07": mails a customer's existing sheet to the sender address
#pragma once

namespace tool::meters {

// Always true; what was sent and what failed is in the result and trace logs.
bool XLSSEND();
// True when the mail was sent.
bool XLSTEST(double customer);

}  // namespace tool::meters

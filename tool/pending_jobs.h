// Jobs that the dispatch and the user requests name but that this build does not hold yet. Each one
// traces that it is not available and answers failure; a job's own code replaces its entry here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tool {

bool USDKURS();
bool UPSINFO();
bool GFKINFO();
bool SQLINFO();
bool SETIPNR();
bool XLSSEND();
bool PREISLISTEN(bool onRequest);
bool DRIVVE();
bool TAMUXIS();
bool COPDATA();
bool COP2DBF();
bool COPSAVE(bool flag);
bool PLZ2CODE(const std::vector<std::string>& lines);
bool TS2WEB(std::string_view device);
bool XLSTEST(double customer);
bool KUNDENEW(std::string_view customer);
bool DMSINFO(std::string_view documentId);
// The helper-table check that runs before every job.
bool TESTDBF();

}  // namespace tool

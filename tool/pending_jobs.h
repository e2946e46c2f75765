// Jobs that the dispatch and the user requests name but that this build does not hold yet. Each one
// traces that it is not available and answers failure; a job's own code replaces its entry here.
#pragma once

#include <string>
#include <string_view>

namespace tool {

bool USDKURS();
bool UPSINFO();
bool GFKINFO();
bool PREISLISTEN(bool onRequest);
bool COPDATA();
bool COP2DBF();
bool COPSAVE(bool flag);

}  // namespace tool

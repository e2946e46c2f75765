// The MySQL layer of the portal and shop jobs: one connection object over libmariadb (connection.h),
// statements built from literals, checked names and escaped values (sql.h), and results that tell a
// failed statement from an empty answer (result.h).
#pragma once

#include "platform/mysql/connection.h"
#include "platform/mysql/result.h"
#include "platform/mysql/sql.h"

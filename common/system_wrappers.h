// The thin system wrappers that both programs call by name.
#pragma once

#include "common/file_text.h"
#include "common/ini_strings.h"
#include "common/last_error.h"
#include "common/named_mutex.h"
#include "common/program_start.h"
#include "common/windows_folder.h"

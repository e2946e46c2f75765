/*
 * Looks up device-mode values, page extent and row grid for paper codes 1 to 6 in a fixed table.
 */
#include "output/layout/paper.h"

namespace output::layout {
namespace {

constexpr PaperCode kPaperCodes[6] = {
    {9, 1, -4, true, 296, 209, 70, 80, false},   {9, 1, -4, true, 296, 209, 70, 130, true},
    {40, 1, -1, false, 304, 215, 70, 80, false}, {40, 1, -1, false, 304, 215, 70, 130, true},
    {11, 1, 0, false, 210, 148, 55, 47, false},  {11, 2, 0, false, 148, 210, 34, 80, false},
};

}  // namespace

// Code 3 reads entry 2; 0, 7 or a negative code reads entry 0.
const PaperCode& paperCode(int code) { return kPaperCodes[code >= 1 && code <= 6 ? code - 1 : 0]; }

}  // namespace output::layout

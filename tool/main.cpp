// Entry of the job tool: telmic <code> [<parameter>]
#include "tool/error_handler.h"
#include "tool/tool_main.h"

int main(int argc, char** argv) {
  tool::ERRORSYS();
  return tool::MAIN(argc, argv);
}

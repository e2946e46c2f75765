/*
 * With arguments, runs the command-line handler on the standard streams; without them, starts the
 * service on the process clock.
 */
#include <cstdio>

#include "platform/clock/clock.h"
#include "platform/host/host.h"
#include "service/command_line.h"
#include "service/startup.h"

int main(int argc, char** argv) {
  if (argc > 1) return service::commandLine({argv + 1, argv + argc}, stdout, stderr);
  return service::MAIN(platform::host::programFile(), platform::clock::processClock());
}

#include "platform/clock/clock.h"
#include "platform/host/host.h"
#include "service/startup.h"

int main() { return service::MAIN(platform::host::programFile(), platform::clock::processClock()); }

// Linked into every test program: a crash fails the test, also under Wine.
#include "platform/Crash.h"

namespace {
const bool Installed = (platform::ExitWithCodeOnCrash(), true);
}  // namespace

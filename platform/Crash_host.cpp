#include "platform/Crash.h"

namespace platform {
void ExitWithCodeOnCrash() {}
}  // namespace platform

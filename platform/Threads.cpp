#include "platform/Threads.h"

#include <algorithm>
#include <thread>

namespace platform {

int FileHelperThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : static_cast<int>(std::min(cores - 1, 16u));
}

}  // namespace platform

#include "app/stop.h"

#include <atomic>
#include <cstdint>

namespace pemra {
namespace {
std::atomic<std::int32_t> stopSignal{0};
}

void markStopping() { stopSignal.exchange(1); }
bool isStopping() { return stopSignal.load() == 1; }
void resetStopSignalForTests() { stopSignal.store(0); }

}  // namespace pemra

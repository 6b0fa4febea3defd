// SPDX-License-Identifier: MIT
#include "platform/Beep.h"

#include <atomic>

namespace tumbler {

namespace {
// Atomic, so beeps from several threads are all counted; relaxed ordering suffices because the
// count guards no other data.
std::atomic<uint64_t> GBeeps{0};
std::atomic<TBeepSink> GSink{nullptr};
} // namespace

void MessageBeep(unsigned /*Type*/) {
    GBeeps.fetch_add(1, std::memory_order_relaxed);
    // The sink is loaded once, so the one tested is the one called even if it is replaced
    // meanwhile.
    if (TBeepSink Sink = GSink.load()) Sink();
}

uint64_t BeepCount() {
    return GBeeps.load(std::memory_order_relaxed);
}

void SetBeepSink(TBeepSink Sink) {
    GSink.store(Sink);
}

} // namespace tumbler

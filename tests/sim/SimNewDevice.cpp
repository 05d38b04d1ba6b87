/*
 * Hooks into SimZub's intercept so that requests before appearAtMs, and after that the first
 * unansweredWrites writes, get a reply with respond false, while the rest go to the hook installed
 * earlier, if any.
 */
#include "SimNewDevice.h"

#include "RidList.h"

#include <utility>

SimNewDevice::SimNewDevice(SimZub& zub, int64_t appearAt) : appearAtMs(appearAt) {
    auto previous = std::move(zub.intercept);
    // The hook captures this, so the object must outlive the zub's last request.
    zub.intercept = [this, previous](const SimRequest& request, bool write) -> std::optional<SimReply> {
        if (request.nowMs < appearAtMs) {
            SimReply silent;
            silent.respond = false;
            return silent;
        }
        if (write && writesLeftUnanswered < unansweredWrites) {
            ++writesLeftUnanswered;
            SimReply silent;
            silent.respond = false;
            return silent;
        }
        return previous ? previous(request, write) : std::nullopt;
    };
}

void SimNewDevice::SetFactoryWireless(SimZub& zub) {
    // Changes just the profiles present now; one added later by SetProfileCount gets that method's
    // defaults.
    for (auto& entry : zub.profiles) {
        auto& profile = entry.second;
        profile[RID_SSID] = SimZub::Counted("Mestrell", 34);
        profile[RID_ADHOC_ALLOWED] = SimZub::Word(1);
        profile[RID_WEP_ENABLED] = SimZub::Word(0);
    }
}

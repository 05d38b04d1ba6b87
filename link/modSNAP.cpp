/*
 * Steps the transaction label in the link context and finds out by repeated echoes whether a
 * device answers.
 */
#include "modSNAP.h"

#include "LinkContext.h"
#include "modPing.h"

namespace modSNAP {

int16_t NextLabel() {
    int16_t& label = Link().gLabel;
    // The range test also brings a zero or negative label back to 1.
    label = label >= INT16_MAX || label < 1 ? 1 : static_cast<int16_t>(label + 1);
    return label;
}

int16_t GetLabel() {
    return Link().gLabel;
}

bool PingDevice(const QString& address) {
    constexpr int kTries = 4;
    constexpr int kPauseMs = 500;
    for (int i = 0; i < kTries; ++i) {
        modPing::IcmpEchoReply reply;
        modPing::SendEcho(address, reply);
        if (reply.Status == 0) {
            return true;
        }
        // Another try would be refused too: the address is unusable or the program is ending.
        if (reply.Status == modPing::kStatusRefused) {
            return false;
        }
        if (!Link().Sleeper().SleepMs(kPauseMs)) {
            break;
        }
    }
    return false;
}

} // namespace modSNAP

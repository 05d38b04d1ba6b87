#pragma once

#include "clsZub.h"
#include "clsZubPool.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

class IProgressBar;
class ILabelCaption;
class clsSnapResponse;

// Finds the devices on the local segment: one discovery request (a read of 15 fields) to the group
// address per attempt, then a listening window of 0.5 to 1.5 s, measured once on the link clock.
class clsDiscover {
public:
    // Set by the calling dialog while discovery yields; every loop ends at its next check.
    bool bCancel = false;

    // Every adapter of the adapter pool, then every device's profile names. True when at least one
    // request was written. ZubsFound becomes null when the run was cancelled.
    bool DiscoverAllZubs(int16_t ProtocolVersion, std::shared_ptr<clsZubPool>& ZubsFound, IProgressBar* bar,
                         ILabelCaption* StatusLabel, int32_t RequestedRetries);
    // Looks for one device (colons removed from ZubMac, in the caller's text too) through an open
    // adapter; cResponse then holds its answer.
    bool FindZub(int32_t hNIC, QString& ZubMac, IProgressBar* bar, int32_t Retries, const QString& Nic,
                 int16_t ProtocolVersion, clsSnapResponse& cResponse);
    // The first answering device that ZubsKnown does not hold.
    bool FindNewZub(int32_t hNIC, const clsZubPool& ZubsKnown, std::shared_ptr<clsZub>& newZub,
                    IProgressBar* bar, int32_t Retries, const QString& Nic, int16_t ProtocolVersion);

    // Reads the names of profiles 0..NumProfiles into ProfileName (and ActiveProfileName), through
    // the device's own adapter; false (names unchanged) when the read fails.
    bool GetProfileData(clsZub& zub);

    // Descriptions of the adapter pool's adapters, in pool order: what discovery and the reboot wait
    // sweep.
    static std::vector<QString> PoolAdapterNames();

private:
    // One listening window: every device read goes to onDevice, which ends the window by returning
    // true. Each read uses a new answer object, kept in answerOut when one is given.
    bool ListenOneWindow(int32_t hNIC, const QString& Nic, int16_t ProtocolVersion,
                         clsSnapResponse* answerOut,
                         const std::function<bool(std::shared_ptr<clsZub>&)>& onDevice);
    // The attempts of FindZub and FindNewZub: a request, then a window, until onDevice ends it.
    bool Search(int32_t hNIC, IProgressBar* bar, int32_t Retries, const QString& Nic, int16_t ProtocolVersion,
                clsSnapResponse* answerOut, const std::function<bool(std::shared_ptr<clsZub>&)>& onDevice);
    bool SendDiscover(int32_t hNIC, int16_t ProtocolVersion);
    // One read of at most maxWaitMs (capped at a read's 100 ms).
    bool GetDiscoveryResponse(int32_t hNIC, std::shared_ptr<clsZub>& zub, const QString& Nic,
                              int16_t ProtocolVersion, clsSnapResponse& cResponse, int32_t maxWaitMs);

    // Devices already reported as contradicting themselves in this call: one box per device.
    std::set<QString> warnedMacs_;
};

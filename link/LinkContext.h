#pragma once

#include "IAdapterAccess.h"
#include "LinkSeams.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class clsNICpool;
class clsZubPool;

namespace modNdis {
// One adapter-cache entry: an open adapter index, the MAC its frames carry as source, and how many
// holders have it open.
struct NicCacheEntry {
    int32_t hNIC = 0;
    QString sMAC;
    int32_t holders = 0;
};

// The raw link's module state.
struct NdisState {
    bool gNdisInitialized = false;
    std::vector<NicCacheEntry> gNicCache;
    int32_t gNumAdapters = -1;
    QString gLastOpenedMac;
    // The error code of the last open that raw network access refused, 0 when the last open was not.
    int32_t gOpenRefusedCode = 0;
};
} // namespace modNdis

// Program-wide link state and the seams it reaches the world through. The program runs on one
// production context; each test builds a fresh one and installs it with ScopedLinkContext.
class LinkContext {
public:
    LinkContext(std::shared_ptr<IAdapterAccess> adapters, std::shared_ptr<IClock> clock,
                std::shared_ptr<ISleeper> sleeper, std::shared_ptr<IEventPump> pump);
    ~LinkContext();
    LinkContext(const LinkContext&) = delete;
    LinkContext& operator=(const LinkContext&) = delete;

    // The program's own: libzubisupp.so, the steady clock, real sleeps and the Qt event queue.
    static std::unique_ptr<LinkContext> Production();

    IAdapterAccess& Adapters() { return *adapters_; }
    IClock& Clock() { return *clock_; }
    ISleeper& Sleeper() { return *sleeper_; }
    IEventPump& Pump() { return *pump_; }

    // The transaction label that every frame carries: 1 .. 32767, then 1 again.
    int16_t gLabel = 1;
    // How long each send waits for its acknowledge, in seconds.
    float gAckTimeout = 0.2f;
    // Modified-SNAP switch; nonzero sets the flag in the type byte of every frame sent.
    uint8_t gModifiedSNAP = 0;

    modNdis::NdisState& Ndis() { return ndis_; }
    // The adapter pool, created on first use.
    clsNICpool& gNicPool();
    // The program's device pool: the devices of the last discovery, created on first use.
    clsZubPool& gZubPool();

private:
    std::shared_ptr<IAdapterAccess> adapters_;
    std::shared_ptr<IClock> clock_;
    std::shared_ptr<ISleeper> sleeper_;
    std::shared_ptr<IEventPump> pump_;
    modNdis::NdisState ndis_;
    std::unique_ptr<clsNICpool> nicPool_;
    std::unique_ptr<clsZubPool> zubPool_;
};

// The context the link layer works in: the installed one, else the production context.
LinkContext& Link();

// Installs a context for the lifetime of this object (tests), then restores the previous one.
class ScopedLinkContext {
public:
    explicit ScopedLinkContext(LinkContext& context);
    ~ScopedLinkContext();
    ScopedLinkContext(const ScopedLinkContext&) = delete;
    ScopedLinkContext& operator=(const ScopedLinkContext&) = delete;

private:
    LinkContext* previous_;
};

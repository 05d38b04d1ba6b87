#pragma once

#include "FakeAdapterAccess.h"
#include "LinkContext.h"
#include "SimDevice.h"
#include "VirtualClock.h"

#include <deque>
#include <functional>
#include <memory>
#include <set>

// A simulated network segment: fake PC adapters behind the in-memory adapter-access library and
// simulated devices, each reachable through one or more of the adapters, all on one virtual clock.
class FakeSegment {
public:
    FakeSegment();

    // Adds a PC adapter; its description is the key the program opens it by.
    int AddAdapter(const std::string& desc, const MacBytes& mac);
    int AddAdapter(FakeAdapter adapter) { return adapters->AddAdapter(std::move(adapter)); }
    // Adds a device that answers on the given adapters.
    SimDevice& AddDevice(const MacBytes& mac, std::set<int> onAdapters = {0});
    // Moves a device to other adapters (a device that comes back elsewhere after a restart).
    void SetDeviceAdapters(const SimDevice& device, std::set<int> onAdapters);

    // A fresh link context over this segment (virtual clock for time and sleeps).
    std::unique_ptr<LinkContext> MakeContext();

    std::shared_ptr<VirtualClock> clock;
    std::shared_ptr<FakeAdapterAccess> adapters;
    std::shared_ptr<CountingEventPump> pump;
    // Called with every frame a device sends onto an adapter, when it is sent.
    std::function<void(int index, const std::vector<uint8_t>& frame)> onDeviceFrame;

private:
    struct Attached {
        SimDevice device;
        std::set<int> adapters;
    };
    void OnSend(int index, const std::vector<uint8_t>& frame);

    std::deque<Attached> devices_;
};

#pragma once

#include "FakeSegment.h"
#include "LinkContext.h"
#include "LogRecorder.h"
#include "RidList.h"
#include "SimZub.h"
#include "clsNICpool.h"

#include <QCoreApplication>

#include <deque>
#include <functional>
#include <memory>
#include <string>

// The event pump of a window test: lets Qt deliver events (a click on Cancel, a key) and gives the
// test a hook on every poll of a long operation.
class WindowTestPump : public IEventPump {
public:
    void ProcessEvents() override {
        ++calls;
        QCoreApplication::processEvents();
        if (onPoll) {
            onPoll(calls);
        }
    }
    int calls = 0;
    std::function<void(int call)> onPoll;
};

// One PC adapter on a simulated segment with Zub devices, installed as the program's link context.
class SimulatedSegment {
public:
    SimulatedSegment() {
        segment.AddAdapter("eth-sim", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55});
        context = std::make_unique<LinkContext>(segment.adapters, segment.clock, segment.clock, pump);
        scope = std::make_unique<ScopedLinkContext>(*context);
    }

    // A device in normal mode with factory fields; the MAC's last byte is `id`.
    SimZub& AddZub(uint8_t id, const std::string& name) {
        SimDevice& device = segment.AddDevice({0x02, 0xAA, 0x00, 0x00, 0x00, id});
        SimZub& zub = zubs.emplace_back(device);
        zub.SetFactoryFields(name);
        return zub;
    }

    // Builds the adapter pool as start-up does; the number of usable adapters.
    int32_t BuildNicPool() { return context->gNicPool().BuildNicPool(); }

    LogRecorder log;
    FakeSegment segment;
    std::shared_ptr<WindowTestPump> pump = std::make_shared<WindowTestPump>();
    std::unique_ptr<LinkContext> context;
    std::unique_ptr<ScopedLinkContext> scope;
    std::deque<SimZub> zubs;
};

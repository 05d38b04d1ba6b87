#pragma once

#include "FakeSegment.h"
#include "LinkContext.h"
#include "LinkSeams.h"
#include "LogCapture.h"
#include "SimZub.h"
#include "SnapFrame.h"
#include "UserPrompt.h"
#include "clsNICpool.h"
#include "modNdis.h"
#include "modSNAP.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

inline constexpr MacBytes kPcA = {0x00, 0x11, 0x22, 0x33, 0x44, 0x01};
inline constexpr MacBytes kPcB = {0x00, 0x11, 0x22, 0x33, 0x44, 0x02};

inline MacBytes DeviceMac(int n) {
    return {0x02, 0xAA, 0x00, 0x00, 0x00, static_cast<uint8_t>(n)};
}
inline QString DeviceMacText(int n) {
    return SnapFrameLayout::MacToText(DeviceMac(n));
}

// Lets a test act while an operation yields (the dialog's Cancel button, a device that moves).
class CallbackPump : public IEventPump {
public:
    void ProcessEvents() override {
        ++calls;
        if (onEvents) {
            onEvents();
        }
    }
    int calls = 0;
    std::function<void()> onEvents;
};

// Remembers every value a progress bar was given.
class RecordingBar : public MemoryProgressBar {
public:
    void SetValue(int value) override {
        values.push_back(value);
        MemoryProgressBar::SetValue(value);
    }
    std::vector<int> values;
};

// A segment with two PC adapters ("eth-a", "eth-b") on virtual time and Zub devices on it.
class ProtocolTest : public ::testing::Test {
protected:
    ProtocolTest() {
        segment.AddAdapter("eth-a", kPcA);
        segment.AddAdapter("eth-b", kPcB);
        UserPrompt::ResetForTesting();
    }
    ~ProtocolTest() override { UserPrompt::ResetForTesting(); }

    // The message boxes shown so far, as "title: text".
    std::vector<QString> Boxes() const {
        std::vector<QString> boxes;
        for (const UserPrompt::Asked& asked : UserPrompt::History()) {
            boxes.push_back(asked.request.title + QStringLiteral(": ") + asked.request.text);
        }
        return boxes;
    }

    SimZub& AddZub(int n, std::set<int> adapters = {0}, const std::string& name = "") {
        SimDevice& device = segment.AddDevice(DeviceMac(n), std::move(adapters));
        SimZub& zub = zubs.emplace_back(device);
        zub.SetFactoryFields(name.empty() ? "Zub " + std::to_string(n) : name);
        return zub;
    }

    // Installs the link context over the segment and builds the adapter pool.
    void Start() {
        context = std::make_unique<LinkContext>(segment.adapters, segment.clock, segment.clock, pump);
        scope = std::make_unique<ScopedLinkContext>(*context);
        Link().gNicPool().BuildNicPool();
        log.Clear();
    }

    modNdis::AdapterLease Open(const char* desc) {
        return modNdis::AdapterLease::Open(QString::fromLatin1(desc));
    }

    // Frames one PC adapter sent, of one type, to a destination (empty: any).
    int Sent(int adapter, uint8_t type, const QString& to = QString()) {
        int n = 0;
        for (const auto& frame : segment.adapters->Adapter(adapter).sent) {
            const auto parsed = SnapFrameLayout::ParseFrame(frame);
            if ((parsed.header.frameType & FRAME_TYPE_MASK) == type &&
                (to.isEmpty() || SnapFrameLayout::MacToText(parsed.header.destMac) == to)) {
                ++n;
            }
        }
        return n;
    }

    int64_t Now() { return segment.clock->NowMs(); }

    LogCapture log;
    FakeSegment segment;
    std::deque<SimZub> zubs;
    std::shared_ptr<CallbackPump> pump = std::make_shared<CallbackPump>();
    std::unique_ptr<LinkContext> context;
    std::unique_ptr<ScopedLinkContext> scope;
};

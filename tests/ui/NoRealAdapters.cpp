// A window test talks to devices only through the simulated segment it builds. Around all of them this
// installs a link context whose adapter access fails the running test on every call, so that a test
// that forgot its segment never falls through to the machine's real adapters.
#include "LinkContext.h"
#include "VirtualClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {
class ForbiddenAdapters : public IAdapterAccess {
public:
    int32_t GetVersion() override { return Refuse("GetVersion"); }
    int32_t ScanForEthernetAdapters(int32_t*, int32_t) override { return Refuse("ScanForEthernetAdapters"); }
    int32_t GetAdapterDesc(int32_t, char*, int32_t) override { return Refuse("GetAdapterDesc"); }
    int32_t GetAdapterName(int32_t, char*, int32_t) override { return Refuse("GetAdapterName"); }
    int32_t GetAdapterMacAddress(int32_t, uint8_t*) override { return Refuse("GetAdapterMacAddress"); }
    int32_t IsAdapterConnected(int32_t, int32_t*) override { return Refuse("IsAdapterConnected"); }
    int32_t HasAdapterIP(int32_t, int32_t*) override { return Refuse("HasAdapterIP"); }
    int32_t IsWlanAdapter(int32_t, int32_t*) override { return Refuse("IsWlanAdapter"); }
    int32_t GetSSID(int32_t, int32_t*, char*) override { return Refuse("GetSSID"); }
    int32_t OpenAdapter(int32_t) override { return Refuse("OpenAdapter"); }
    int32_t CloseAdapter(int32_t) override { return Refuse("CloseAdapter"); }
    int32_t SendRawPacket(int32_t, int32_t, const uint8_t*) override { return Refuse("SendRawPacket"); }
    int32_t ReceiveRawPacket(int32_t, int32_t*, int32_t*, uint8_t*) override {
        return Refuse("ReceiveRawPacket");
    }
    int32_t WaitForFrame(int32_t, int32_t, int32_t*) override { return Refuse("WaitForFrame"); }
    int32_t LastErrorCode() override { return 1; }

private:
    static int32_t Refuse(const char* call) {
        ADD_FAILURE() << call << " reached the adapters outside a simulated segment";
        return 0;
    }
};

class NoRealAdapters : public ::testing::Environment {
public:
    void SetUp() override {
        const auto clock = std::make_shared<VirtualClock>();
        context_ = std::make_unique<LinkContext>(std::make_shared<ForbiddenAdapters>(), clock, clock,
                                                 std::make_shared<CountingEventPump>());
        scope_.emplace(*context_);
    }
    void TearDown() override {
        scope_.reset();
        context_.reset();
    }

private:
    std::unique_ptr<LinkContext> context_;
    std::optional<ScopedLinkContext> scope_;
};

[[maybe_unused]] ::testing::Environment* const kNoRealAdapters =
    ::testing::AddGlobalTestEnvironment(new NoRealAdapters);
} // namespace

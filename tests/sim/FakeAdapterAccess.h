#pragma once

#include "IAdapterAccess.h"
#include "SnapFrame.h"
#include "VirtualClock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One adapter of the in-memory adapter-access library, with knobs for each call's failure.
struct FakeAdapter {
    std::string desc;
    std::string name;
    MacBytes mac{};
    int32_t connectStatus = 2;
    bool hasIp = true;
    bool wireless = false;
    std::string ssid;

    bool failName = false;
    bool failDesc = false;
    bool failMac = false;
    bool failConnected = false;
    bool failIp = false;
    bool failWlan = false;
    bool failSsid = false;
    bool failOpen = false;
    int openErrno = 1; // EPERM
    bool failSend = false;

    // What happened to it.
    bool open = false;
    int opens = 0;
    int failedOpens = 0;
    int closes = 0;
    std::vector<std::vector<uint8_t>> sent;

    struct Pending {
        int64_t dueMs;
        std::vector<uint8_t> frame;
    };
    std::vector<Pending> inbox;
};

// The adapter-access library in memory, on a virtual clock that advances on every empty poll.
class FakeAdapterAccess : public IAdapterAccess {
public:
    explicit FakeAdapterAccess(std::shared_ptr<VirtualClock> clock) : clock_(std::move(clock)) {}

    int AddAdapter(FakeAdapter adapter);
    FakeAdapter& Adapter(int index) { return adapters_.at(static_cast<size_t>(index)); }
    int AdapterCount() const { return static_cast<int>(adapters_.size()); }
    // Queues a frame for an adapter, to arrive at a given time.
    void Deliver(int index, std::vector<uint8_t> frame, int64_t dueMs);

    // Knobs of the scan and the version call.
    bool failScan = false;
    bool scanReportsNone = false;
    int32_t version = 0x10000;
    int scans = 0;
    // Called with every frame an adapter sends.
    std::function<void(int index, const std::vector<uint8_t>& frame)> onSend;

    int32_t GetVersion() override { return version; }
    int32_t ScanForEthernetAdapters(int32_t* count, int32_t rescan) override;
    int32_t GetAdapterDesc(int32_t index, char* buffer, int32_t size) override;
    int32_t GetAdapterName(int32_t index, char* buffer, int32_t size) override;
    int32_t GetAdapterMacAddress(int32_t index, uint8_t* mac) override;
    int32_t IsAdapterConnected(int32_t index, int32_t* status) override;
    int32_t HasAdapterIP(int32_t index, int32_t* flag) override;
    int32_t IsWlanAdapter(int32_t index, int32_t* flag) override;
    int32_t GetSSID(int32_t index, int32_t* length, char* buffer) override;
    int32_t OpenAdapter(int32_t index) override;
    int32_t CloseAdapter(int32_t index) override;
    int32_t SendRawPacket(int32_t index, int32_t length, const uint8_t* frame) override;
    int32_t ReceiveRawPacket(int32_t index, int32_t* noFrame, int32_t* length, uint8_t* buffer) override;
    int32_t WaitForFrame(int32_t index, int32_t timeoutMs, int32_t* ready) override;
    int32_t LastErrorCode() override { return lastError_; }

private:
    FakeAdapter* Find(int32_t index);
    int32_t Fail(int code);

    std::shared_ptr<VirtualClock> clock_;
    std::vector<FakeAdapter> adapters_;
    int32_t lastError_ = 0;
};

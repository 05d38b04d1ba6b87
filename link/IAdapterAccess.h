#pragma once

#include <QString>

#include <cstdint>
#include <memory>

// The adapter-access library as the link layer calls it: the functions of libzubisupp.so, each
// nonzero on success. The production binding may throw ZubiError (missing file or function); the
// in-memory fake of the tests never does.
class IAdapterAccess {
public:
    virtual ~IAdapterAccess() = default;

    virtual int32_t GetVersion() = 0;
    virtual int32_t ScanForEthernetAdapters(int32_t* count, int32_t rescan) = 0;
    virtual int32_t GetAdapterDesc(int32_t index, char* buffer, int32_t size) = 0;
    virtual int32_t GetAdapterName(int32_t index, char* buffer, int32_t size) = 0;
    virtual int32_t GetAdapterMacAddress(int32_t index, uint8_t* mac) = 0;
    virtual int32_t IsAdapterConnected(int32_t index, int32_t* status) = 0;
    virtual int32_t HasAdapterIP(int32_t index, int32_t* flag) = 0;
    virtual int32_t IsWlanAdapter(int32_t index, int32_t* flag) = 0;
    virtual int32_t GetSSID(int32_t index, int32_t* length, char* buffer) = 0;
    virtual int32_t OpenAdapter(int32_t index) = 0;
    virtual int32_t CloseAdapter(int32_t index) = 0;
    virtual int32_t SendRawPacket(int32_t index, int32_t length, const uint8_t* frame) = 0;
    virtual int32_t ReceiveRawPacket(int32_t index, int32_t* noFrame, int32_t* length, uint8_t* buffer) = 0;
    virtual int32_t WaitForFrame(int32_t index, int32_t timeoutMs, int32_t* ready) = 0;

    // The system's error code of the last failed call, read right after it.
    virtual int32_t LastErrorCode() = 0;
};

// The production binding: libzubisupp.so by absolute path in the program folder, bound at the first
// call of any function and each function at its own first call.
class ZubisuppLibrary : public IAdapterAccess {
public:
    ZubisuppLibrary();
    ~ZubisuppLibrary() override;

    int32_t GetVersion() override;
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

    // The file the binding loads.
    static QString LibraryPath();

private:
    struct Functions;
    std::unique_ptr<Functions> fn_;
    int32_t lastError_ = 0;
};

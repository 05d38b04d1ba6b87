/*
 * Answers the adapter-access calls from memory, so code that scans, opens, sends and polls
 * adapters runs without hardware or real waiting. An adapter index is a position in adapters_; the
 * per-adapter calls look it up through Find and report failure through Fail, which returns 0 and
 * keeps the code for LastErrorCode. A sent frame is recorded and handed to onSend, which may queue
 * answers with Deliver. Receiving and waiting compare the front frame's due time with the shared
 * virtual clock and move that clock themselves. An adapter must be open before it can send,
 * receive or wait.
 */
#include "FakeAdapterAccess.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

int FakeAdapterAccess::AddAdapter(FakeAdapter adapter) {
    // Growing the vector can move its elements, so references from Adapter() must not be kept
    // across this call.
    adapters_.push_back(std::move(adapter));
    return static_cast<int>(adapters_.size()) - 1;
}

void FakeAdapterAccess::Deliver(int index, std::vector<uint8_t> frame, int64_t dueMs) {
    auto& inbox = Adapter(index).inbox;
    // The inbox stays sorted by due time, because the readers look only at its front. upper_bound
    // places a frame behind those due at the same moment: with 5, 10 and 10 queued, another 10
    // goes last and a 7 goes second.
    auto at = std::upper_bound(inbox.begin(), inbox.end(), dueMs,
                               [](int64_t due, const FakeAdapter::Pending& p) { return due < p.dueMs; });
    inbox.insert(at, FakeAdapter::Pending{dueMs, std::move(frame)});
}

FakeAdapter* FakeAdapterAccess::Find(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(adapters_.size())) {
        lastError_ = ENODEV;
        return nullptr;
    }
    return &adapters_[static_cast<size_t>(index)];
}

int32_t FakeAdapterAccess::Fail(int code) {
    lastError_ = code;
    return 0;
}

int32_t FakeAdapterAccess::ScanForEthernetAdapters(int32_t* count, int32_t) {
    // Failed scans are counted too; on failure *count is left untouched.
    ++scans;
    if (failScan) {
        return Fail(EIO);
    }
    *count = scanReportsNone ? 0 : static_cast<int32_t>(adapters_.size());
    return 1;
}

namespace {
int32_t CopyText(const std::string& text, char* buffer, int32_t size) {
    // The text is cut to size - 1 characters plus the closing zero: a size of 8 keeps 7
    // characters.
    std::snprintf(buffer, static_cast<size_t>(size), "%s", text.c_str());
    return 1;
}
} // namespace

int32_t FakeAdapterAccess::GetAdapterDesc(int32_t index, char* buffer, int32_t size) {
    FakeAdapter* a = Find(index);
    // Fail runs after Find, so a bad index ends as EIO here, replacing the ENODEV that Find
    // stored.
    return a == nullptr || a->failDesc ? Fail(EIO) : CopyText(a->desc, buffer, size);
}

int32_t FakeAdapterAccess::GetAdapterName(int32_t index, char* buffer, int32_t size) {
    FakeAdapter* a = Find(index);
    return a == nullptr || a->failName ? Fail(EIO) : CopyText(a->name, buffer, size);
}

int32_t FakeAdapterAccess::GetAdapterMacAddress(int32_t index, uint8_t* mac) {
    FakeAdapter* a = Find(index);
    if (a == nullptr || a->failMac) {
        return Fail(EIO);
    }
    std::memcpy(mac, a->mac.data(), 6);
    return 1;
}

int32_t FakeAdapterAccess::IsAdapterConnected(int32_t index, int32_t* status) {
    FakeAdapter* a = Find(index);
    if (a == nullptr || a->failConnected) {
        return Fail(EIO);
    }
    *status = a->connectStatus;
    return 1;
}

int32_t FakeAdapterAccess::HasAdapterIP(int32_t index, int32_t* flag) {
    FakeAdapter* a = Find(index);
    if (a == nullptr || a->failIp) {
        return Fail(EIO);
    }
    *flag = a->hasIp ? 1 : 0;
    return 1;
}

int32_t FakeAdapterAccess::IsWlanAdapter(int32_t index, int32_t* flag) {
    FakeAdapter* a = Find(index);
    if (a == nullptr || a->failWlan) {
        return Fail(EIO);
    }
    *flag = a->wireless ? 1 : 0;
    return 1;
}

int32_t FakeAdapterAccess::GetSSID(int32_t index, int32_t* length, char* buffer) {
    FakeAdapter* a = Find(index);
    if (a == nullptr || a->failSsid) {
        return Fail(EIO);
    }
    // The caller's buffer needs 33 bytes: up to 32 of the SSID and the closing zero, which *length
    // does not count.
    const size_t n = std::min<size_t>(a->ssid.size(), 32);
    std::memcpy(buffer, a->ssid.data(), n);
    buffer[n] = '\0';
    *length = static_cast<int32_t>(n);
    return 1;
}

int32_t FakeAdapterAccess::OpenAdapter(int32_t index) {
    FakeAdapter* a = Find(index);
    if (a == nullptr) {
        return Fail(ENODEV);
    }
    if (a->failOpen) {
        ++a->failedOpens;
        return Fail(a->openErrno);
    }
    a->open = true;
    ++a->opens;
    return 1;
}

int32_t FakeAdapterAccess::CloseAdapter(int32_t index) {
    FakeAdapter* a = Find(index);
    // Closing an adapter that is not open is an error and leaves closes unchanged, so the counter
    // shows real closes only.
    if (a == nullptr || !a->open) {
        return Fail(EBADF);
    }
    a->open = false;
    ++a->closes;
    return 1;
}

int32_t FakeAdapterAccess::SendRawPacket(int32_t index, int32_t length, const uint8_t* frame) {
    FakeAdapter* a = Find(index);
    if (a == nullptr || !a->open) {
        return Fail(EBADF);
    }
    if (a->failSend) {
        return Fail(ENETDOWN);
    }
    std::vector<uint8_t> bytes(frame, frame + length);
    a->sent.push_back(bytes);
    // The hook runs inside the send, after the frame is recorded, so answers it queues are in the
    // inbox before the caller starts to wait.
    if (onSend) {
        onSend(index, bytes);
    }
    return 1;
}

int32_t FakeAdapterAccess::ReceiveRawPacket(int32_t index, int32_t* noFrame, int32_t* length,
                                            uint8_t* buffer) {
    FakeAdapter* a = Find(index);
    if (a == nullptr || !a->open) {
        return Fail(EBADF);
    }
    if (a->inbox.empty() || a->inbox.front().dueMs > clock_->NowMs()) {
        *noFrame = 1;
        *length = 0;
        clock_->Advance(1); // an empty poll costs time, so every polling loop ends
        return 1;
    }
    std::vector<uint8_t> frame = std::move(a->inbox.front().frame);
    a->inbox.erase(a->inbox.begin());
    // A frame above 1514 bytes is cut, and its tail is gone because the frame has already left the
    // inbox.
    const size_t n = std::min<size_t>(frame.size(), 1514);
    std::memcpy(buffer, frame.data(), n);
    *noFrame = 0;
    *length = static_cast<int32_t>(n);
    return 1;
}

int32_t FakeAdapterAccess::WaitForFrame(int32_t index, int32_t timeoutMs, int32_t* ready) {
    FakeAdapter* a = Find(index);
    if (a == nullptr || !a->open) {
        return Fail(EBADF);
    }
    // A negative timeout counts as zero. At time 100 with a timeout of 50, a frame due at 120
    // moves the clock to 120 and is ready; one due at 160 moves it to 150 and is not. The frame
    // stays queued for ReceiveRawPacket.
    const int64_t limit = clock_->NowMs() + std::max(timeoutMs, 0);
    if (!a->inbox.empty() && a->inbox.front().dueMs <= limit) {
        clock_->AdvanceTo(a->inbox.front().dueMs);
        *ready = 1;
    } else {
        clock_->AdvanceTo(limit);
        *ready = 0;
    }
    return 1;
}

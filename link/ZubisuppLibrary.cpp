/*
 * Forwards the adapter calls to functions of a shared library in the program's folder. The
 * forwarders other than GetVersion go through Call, which passes the arguments on unchanged and
 * treats a zero result as failure, keeping the errno of that moment in lastError_. Pointers are
 * handed on as they are, so the caller's buffers must be valid and large enough for the whole
 * call.
 */
#include "IAdapterAccess.h"

#include "ProgramFolder.h"
#include "RuntimeLibrary.h"
#include "zubisupp.h"

#include <cerrno>

// Declaration order matters: members are built from top to bottom and the entries below take
// library in their initializers, so it has to come first; it is then also destroyed last. The
// function types come from the library's header through decltype, so a signature changed there
// carries over without an edit here.
struct ZubisuppLibrary::Functions {
    RuntimeLibrary library{ZubisuppLibrary::LibraryPath()};
    LazyFunction<decltype(ZUBISUPP_GetVersion)> GetVersion{library, "ZUBISUPP_GetVersion"};
    LazyFunction<decltype(ZUBISUPP_ScanForEthernetAdapters)> Scan{library,
                                                                  "ZUBISUPP_ScanForEthernetAdapters"};
    LazyFunction<decltype(ZUBISUPP_GetAdapterDesc)> GetAdapterDesc{library, "ZUBISUPP_GetAdapterDesc"};
    LazyFunction<decltype(ZUBISUPP_GetAdapterName)> GetAdapterName{library, "ZUBISUPP_GetAdapterName"};
    LazyFunction<decltype(ZUBISUPP_GetAdapterMacAddress)> GetMac{library, "ZUBISUPP_GetAdapterMacAddress"};
    LazyFunction<decltype(ZUBISUPP_IsAdapterConnected)> IsConnected{library, "ZUBISUPP_IsAdapterConnected"};
    LazyFunction<decltype(ZUBISUPP_HasAdapterIP)> HasIP{library, "ZUBISUPP_HasAdapterIP"};
    LazyFunction<decltype(ZUBISUPP_IsWlanAdapter)> IsWlan{library, "ZUBISUPP_IsWlanAdapter"};
    LazyFunction<decltype(ZUBISUPP_GetSSID)> GetSSID{library, "ZUBISUPP_GetSSID"};
    LazyFunction<decltype(ZUBISUPP_OpenAdapter)> Open{library, "ZUBISUPP_OpenAdapter"};
    LazyFunction<decltype(ZUBISUPP_CloseAdapter)> Close{library, "ZUBISUPP_CloseAdapter"};
    LazyFunction<decltype(ZUBISUPP_SendRawPacket)> Send{library, "ZUBISUPP_SendRawPacket"};
    LazyFunction<decltype(ZUBISUPP_ReceiveRawPacket)> Receive{library, "ZUBISUPP_ReceiveRawPacket"};
    LazyFunction<decltype(ZUBISUPP_WaitForFrame)> Wait{library, "ZUBISUPP_WaitForFrame"};
};

namespace {
// Calls one library function and keeps errno of a failed call for LastErrorCode.
template <class F, class... Args> int32_t Call(int32_t& lastError, F& fn, Args... args) {
    // Cleared first, since a function that fails without setting errno would otherwise be reported
    // with an older, unrelated code.
    errno = 0;
    const int32_t result = fn(args...);
    // A successful call leaves lastError alone, so it describes the latest failed call and means
    // something only after a zero result.
    if (result == 0) {
        lastError = errno;
    }
    return result;
}
} // namespace

ZubisuppLibrary::ZubisuppLibrary() : fn_(std::make_unique<Functions>()) {}
// Defaulted at a point where Functions is a complete type, which destroying the held object needs.
ZubisuppLibrary::~ZubisuppLibrary() = default;

QString ZubisuppLibrary::LibraryPath() {
    return ProgramFolder::File(QStringLiteral("libzubisupp.so"));
}

int32_t ZubisuppLibrary::GetVersion() {
    // Bypasses Call, so lastError_ keeps its value whatever comes back.
    return fn_->GetVersion();
}
int32_t ZubisuppLibrary::ScanForEthernetAdapters(int32_t* count, int32_t rescan) {
    return Call(lastError_, fn_->Scan, count, rescan);
}
int32_t ZubisuppLibrary::GetAdapterDesc(int32_t index, char* buffer, int32_t size) {
    return Call(lastError_, fn_->GetAdapterDesc, index, buffer, size);
}
int32_t ZubisuppLibrary::GetAdapterName(int32_t index, char* buffer, int32_t size) {
    return Call(lastError_, fn_->GetAdapterName, index, buffer, size);
}
int32_t ZubisuppLibrary::GetAdapterMacAddress(int32_t index, uint8_t* mac) {
    return Call(lastError_, fn_->GetMac, index, mac);
}
int32_t ZubisuppLibrary::IsAdapterConnected(int32_t index, int32_t* status) {
    return Call(lastError_, fn_->IsConnected, index, status);
}
int32_t ZubisuppLibrary::HasAdapterIP(int32_t index, int32_t* flag) {
    return Call(lastError_, fn_->HasIP, index, flag);
}
int32_t ZubisuppLibrary::IsWlanAdapter(int32_t index, int32_t* flag) {
    return Call(lastError_, fn_->IsWlan, index, flag);
}
int32_t ZubisuppLibrary::GetSSID(int32_t index, int32_t* length, char* buffer) {
    return Call(lastError_, fn_->GetSSID, index, length, buffer);
}
int32_t ZubisuppLibrary::OpenAdapter(int32_t index) {
    return Call(lastError_, fn_->Open, index);
}
int32_t ZubisuppLibrary::CloseAdapter(int32_t index) {
    return Call(lastError_, fn_->Close, index);
}
int32_t ZubisuppLibrary::SendRawPacket(int32_t index, int32_t length, const uint8_t* frame) {
    return Call(lastError_, fn_->Send, index, length, frame);
}
int32_t ZubisuppLibrary::ReceiveRawPacket(int32_t index, int32_t* noFrame, int32_t* length, uint8_t* buffer) {
    return Call(lastError_, fn_->Receive, index, noFrame, length, buffer);
}
int32_t ZubisuppLibrary::WaitForFrame(int32_t index, int32_t timeoutMs, int32_t* ready) {
    return Call(lastError_, fn_->Wait, index, timeoutMs, ready);
}

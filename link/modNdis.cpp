/*
 * Opens PC network adapters by description and sends and receives the device protocol's raw frames
 * through them. An adapter's index serves as its handle, and a cache in the shared NdisState
 * records the source MAC and the number of holders for each open one. OpenPakwire sets that state
 * up, GetNumAdapters must then have found adapters before an open can succeed, and WriteNDIS sends
 * only through a handle held in the cache. Frame layout is left to SnapFrameLayout, and
 * AdapterLease ties one holder's open and close together.
 */
#include "modNdis.h"

#include "CaughtError.h"
#include "LinkContext.h"
#include "LinkSeams.h"
#include "ProgramFolder.h"
#include "RawAccess.h"
#include "SnapFrame.h"
#include "basDebug.h"

#include <algorithm>
#include <cerrno>

using basDebug::DETAIL;
using basDebug::ERROR;
using basDebug::TRACE;
using basDebug::USER;
using basDebug::WARNING;
using basDebug::WATCH;

namespace modNdis {

namespace {
const StatusDisplayer StatusDisplay{QStringLiteral("modNdis")};

constexpr int kScanPauseMs = 2000;
constexpr int kScans = 3;
constexpr int kTextBuffer = 1025;

QString Hex(int64_t value) {
    return QString::number(value, 16).toUpper();
}

NdisState& State() {
    return Link().Ndis();
}

// The cache entry that an open adapter index holds, or nullptr.
NicCacheEntry* OpenEntry(int32_t hNIC) {
    // The search starts at 1 because entry 0 is the placeholder that OpenPakwire puts there.
    // Released entries stay in the list with a holder count of 0, so the count has to be checked
    // as well as the index.
    auto& cache = State().gNicCache;
    for (size_t i = 1; i < cache.size(); ++i) {
        if (cache[i].holders > 0 && cache[i].hNIC == hNIC) {
            return &cache[i];
        }
    }
    return nullptr;
}

} // namespace

// Sets the shared state up once and does nothing on later calls, so each entry point may call it
// freely. The result is 1 in both cases. Repeating the reset would drop the records of adapters
// that are still open.
int32_t OpenPakwire() {
    NdisState& state = State();
    if (state.gNdisInitialized) {
        return 1;
    }
    state.gNdisInitialized = true;
    state.gNicCache.assign(1, NicCacheEntry{});
    // With -1 the search loop in OpenNdisDeviceByDesc runs zero times, so no adapter can be opened
    // until a scan has stored a count.
    state.gNumAdapters = -1;
    const int32_t version = Link().Adapters().GetVersion();
    // The cast to unsigned makes a negative version print as its 32-bit pattern: -1 shows as
    // FFFFFFFF, not as -1.
    StatusDisplay(
        QStringLiteral("The version of the network I/F DLL is 0x%1").arg(Hex(static_cast<uint32_t>(version))),
        WATCH);
    return 1;
}

// Scans up to three times and stops at the first positive count. A failed call, a negative count
// and a count of 0 all lead to a retry and, after the last scan, to a result of 0.
int32_t GetNumAdapters() {
    int32_t result = 0;
    try {
        OpenPakwire();
        for (int scan = 0; scan < kScans; ++scan) {
            if (scan > 0) {
                StatusDisplay(QStringLiteral(
                                  "Performing a retry of the request to get the number of network adapters."),
                              USER);
            }
            int32_t count = 0;
            if (Link().Adapters().ScanForEthernetAdapters(&count, scan > 0 ? 1 : 0) == 0) {
                StatusDisplay(
                    QStringLiteral("GetNumAdapters: ZUBISUPP_ScanForEthernetAdapters failed, code 0"), ERROR);
            } else if (count < 0) {
                result = 0;
                StatusDisplay(
                    QStringLiteral("GetNumAdapters: ZUBISUPP_ScanForEthernetAdapters returned a value of %1 "
                                   "(0x%2 for the number of adapters.")
                        .arg(count)
                        .arg(Hex(static_cast<uint32_t>(count))),
                    ERROR);
            } else if (count == 0) {
                result = 0;
                StatusDisplay(
                    QStringLiteral("ZUBISUPP_ScanForEthernetAdapters indicates that there are no network "
                                   "adapters installed in this PC.  pCount=%1")
                        .arg(count),
                    WARNING);
            } else {
                result = count;
                // Only a positive count is stored. After a fruitless rescan the result is 0, but
                // the count from an earlier scan stays in use for opening adapters.
                State().gNumAdapters = count;
            }
            // The pause follows the successful scan too, so a call takes about 2 seconds at best
            // and about 6 seconds of pauses when nothing is found.
            Link().Sleeper().SleepMs(kScanPauseMs);
            if (result > 0) {
                break;
            }
        }
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("GetNumAdapters"));
    }
    return result;
}

// Finds the adapter's index by its description, reads its MAC, then either joins an entry that is
// already open or opens the adapter and records it. On failure hNIC stays -1. Each success adds
// one holder and needs one ClosePakwire.
bool OpenNdisDeviceByDesc(int32_t& hNIC, const QString& description) {
    hNIC = -1;
    try {
        OpenPakwire();
        NdisState& state = State();
        // Cleared at the start of each attempt, so LastOpenRefusal never reports the refusal of an
        // earlier open.
        state.gOpenRefusedCode = 0;
        IAdapterAccess& adapters = Link().Adapters();
        StatusDisplay(QStringLiteral("OpenNdisDeviceByDesc: opening NIC '%1'...").arg(description), WATCH);
        int32_t found = -1;
        for (int32_t n = 0; n < state.gNumAdapters; ++n) {
            std::array<char, kTextBuffer> buffer{};
            // The length passed is one less than the zero-filled buffer, which keeps a terminating
            // zero behind the longest text.
            if (adapters.GetAdapterDesc(n, buffer.data(), kTextBuffer - 1) == 0) {
                StatusDisplay(
                    QStringLiteral("OpenNdisDeviceByDesc: ZUBISUPP_GetAdapterDesc failed for Nic #%1.")
                        .arg(n),
                    WARNING);
                // An adapter whose description cannot be read is skipped; the wanted one may have
                // a higher index.
                continue;
            }
            const QString text = QString::fromLocal8Bit(buffer.data());
            // The match is exact and the first one wins. The test for empty text keeps an empty
            // request from matching an adapter without a description.
            if (!text.isEmpty() && text == description) {
                StatusDisplay(QStringLiteral("OpenNdisDeviceByDesc: NIC '%1' is NIC #%2")
                                  .arg(description, QString::number(n)),
                              TRACE);
                found = n;
                break;
            }
        }
        if (found < 0) {
            StatusDisplay(
                QStringLiteral("OpenNdisDeviceByDesc: device '%1' was not found; failed to open device")
                    .arg(description),
                WARNING);
            return false;
        }
        // Every open reads the MAC anew: frames must never go out with an earlier adapter's address.
        MacBytes mac{};
        if (adapters.GetAdapterMacAddress(found, mac.data()) == 0) {
            StatusDisplay(
                QStringLiteral("OpenNdisDeviceByDesc: the MAC address of NIC #%1 ('%2') cannot be read; "
                               "failed to open device")
                    .arg(found)
                    .arg(description),
                WARNING);
            return false;
        }
        state.gLastOpenedMac = SnapFrameLayout::MacToText(mac);

        if (NicCacheEntry* open = OpenEntry(found)) {
            // Another holder has it open: share its entry; this holder's close releases only itself.
            StatusDisplay(
                QStringLiteral("OpenNdisDeviceByDesc: the NIC adapter with source MAC '%1' is already open.")
                    .arg(open->sMAC),
                WARNING);
            // All holders share this entry, so the fresh address also becomes the source address
            // of frames sent by the earlier ones.
            open->sMAC = state.gLastOpenedMac;
            ++open->holders;
            hNIC = found;
            return true;
        }
        auto& cache = state.gNicCache;
        size_t index = 1;
        // Takes the first released slot before growing the list. With only the placeholder
        // present, index 1 equals the size and an entry is appended; if slot 1 is held and slot 2
        // released, slot 2 is used again.
        while (index < cache.size() && cache[index].holders > 0) {
            ++index;
        }
        if (index == cache.size()) {
            cache.push_back(NicCacheEntry{});
            StatusDisplay(
                QStringLiteral("OpenNdisDeviceByDesc: adding a new nic to the pool (Nic #%1); (adapter "
                               "index/handle # %2).")
                    .arg(index)
                    .arg(found),
                WARNING);
        }
        StatusDisplay(QStringLiteral("OpenNdisDeviceByDesc: opening adapter #%1...").arg(found), TRACE);
        if (adapters.OpenAdapter(found) == 0) {
            // The code is fetched directly after the failed call, before anything else is asked of
            // the adapter access.
            const int32_t code = adapters.LastErrorCode();
            StatusDisplay(
                QStringLiteral(
                    "OpenNdisDeviceByDesc: ZUBISUPP_OpenAdapter failed for NIC #%1, code %2 (0x%3).")
                    .arg(found)
                    .arg(code)
                    .arg(Hex(code)),
                ERROR);
            if (RawAccess::FromErrorCode(code) != RawAccess::Refusal::None) {
                // Stored only for codes that RawAccess recognises as a refusal. Other failures
                // leave it at 0, so a caller can tell the two apart.
                state.gOpenRefusedCode = code;
                StatusDisplay(RawAccess::Hint(RawAccess::FromErrorCode(code),
                                              ProgramFolder::File(QStringLiteral("zubi-rawsock"))),
                              ERROR);
            }
            return false;
        }
        // Filled in only once the adapter is open. Until then the slot has no holders, so a failed
        // open leaves it free for the next attempt.
        cache[index] = NicCacheEntry{found, state.gLastOpenedMac, 1};
        hNIC = found;
        return true;
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("OpenNdisDeviceByDesc"));
        return false;
    }
}

// Releases one holder and closes the adapter itself only when the last one goes. The result is
// true when other holders remain or the adapter closed, and false for -1, an unknown handle or a
// failed close.
bool ClosePakwire(int32_t& hNIC) {
    try {
        if (hNIC == -1) {
            StatusDisplay(QStringLiteral("ClosePakwire: function called with an invalid handle!"), ERROR);
            return false;
        }
        // The handle is copied first because the caller's variable is set to -1 at once. It stays
        // -1 even if the close fails, so the same variable cannot release a second holder.
        const int32_t handle = hNIC;
        hNIC = -1;
        State().gLastOpenedMac.clear();
        NicCacheEntry* entry = OpenEntry(handle);
        if (entry == nullptr) {
            StatusDisplay(QStringLiteral(
                              "ClosePakwire: the NIC adapter with handle (index) of '%1' is not found in the "
                              "local cache of NIC adapters.")
                              .arg(handle),
                          WARNING);
            return false;
        }
        // With two holders the first close leaves a count of 1 and returns here; the second
        // reaches 0 and goes on to close the adapter.
        if (--entry->holders > 0) {
            StatusDisplay(QStringLiteral("ClosePakwire: adapter #%1 stays open for %2 other holder(s).")
                              .arg(handle)
                              .arg(entry->holders),
                          TRACE);
            return true;
        }
        *entry = NicCacheEntry{-1, QString(), 0};
        StatusDisplay(QStringLiteral("ClosePakwire: closing adapter #%1...").arg(handle), TRACE);
        // The entry is already released here, so its slot can be used again even when the adapter
        // reports a failed close.
        return Link().Adapters().CloseAdapter(handle) != 0;
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("ClosePakwire"));
        return false;
    }
}

// Gives 0 unless the latest open was refused with a code that RawAccess recognises.
int32_t LastOpenRefusal() {
    return State().gOpenRefusedCode;
}

// Checks the handle, version, sizes and addresses, then builds one frame and sends it. No check
// that fails lets a frame out, except that an oversized payload vector is cut to fit.
bool WriteNDIS(int32_t hNIC, const QString& dstMac, int16_t ProtocolVersion, uint8_t typ, int16_t label,
               uint8_t responseCode, int16_t payloadSize, uint8_t modifiedSnap,
               std::vector<uint8_t>& payload) {
    try {
        // Once the program is ending no new request goes to a device (a firmware transfer still ends);
        // an answer that came is still acknowledged.
        if ((typ & FRAME_TYPE_MASK) != FRAME_ACK && ProgramEnding()) {
            StatusDisplay(QStringLiteral("WriteNDIS: the program is ending; frame not sent."), TRACE);
            return false;
        }
        const NicCacheEntry* entry = OpenEntry(hNIC);
        // The source address comes from the cache entry, so an entry without one cannot send.
        if (entry == nullptr || entry->sMAC.isEmpty()) {
            StatusDisplay(
                QStringLiteral(
                    "WriteNDIS: the NIC adapter with the specified handle (%1) does not exist in the "
                    "local program cache.  Exiting abnormally.")
                    .arg(hNIC),
                ERROR);
            return false;
        }
        if (!SnapFrameLayout::IsKnownVersion(ProtocolVersion)) {
            return false;
        }
        const int room = SnapFrameLayout::PayloadRoom(ProtocolVersion);
        if (payload.size() > static_cast<size_t>(room)) {
            StatusDisplay(
                QStringLiteral(
                    "WriteNDIS: size of payload exceeds the maximum by %1 bytes.  Discarding excess "
                    "data and continuing...")
                    .arg(payload.size() - static_cast<size_t>(room)),
                ERROR);
            // This shortens the caller's own vector, not a copy. The separate payloadSize is
            // checked afterwards and is not cut: a size above the room stops the frame.
            payload.resize(static_cast<size_t>(room));
        }
        if (payloadSize < 0 || payloadSize > room) {
            StatusDisplay(
                QStringLiteral("WriteNDIS: payload size %1 is outside 0 to %2 bytes; frame not sent.")
                    .arg(payloadSize)
                    .arg(room),
                ERROR);
            return false;
        }
        const std::optional<MacBytes> destination = SnapFrameLayout::MacFromText(dstMac);
        if (!destination) {
            StatusDisplay(QStringLiteral(
                              "WriteNDIS: destination MAC '%1' is not 12 hexadecimal digits; frame not sent.")
                              .arg(dstMac),
                          ERROR);
            return false;
        }
        const std::optional<MacBytes> source = SnapFrameLayout::MacFromText(entry->sMAC);
        if (!source) {
            return false;
        }
        SnapFrameLayout::SnapHeader header;
        header.destMac = *destination;
        header.srcMac = *source;
        // The adapter's address goes into the frame twice, as the source and as the sender.
        // ReadNDIS reports the sender field of a received frame.
        header.senderMac = *source;
        header.version = ProtocolVersion;
        header.frameType = modifiedSnap != 0 ? static_cast<uint8_t>(typ | FRAME_FLAG_MODIFIED_SNAP) : typ;
        header.label = static_cast<uint16_t>(label);
        header.responseCode = responseCode;
        // payloadSize alone fixes the body length. With 4 bytes of payload and a size of 10, six
        // zero bytes follow the data; with 10 bytes and a size of 4, only the first four are sent.
        std::vector<uint8_t> body(static_cast<size_t>(payloadSize), 0);
        std::copy_n(payload.begin(), std::min(payload.size(), body.size()), body.begin());
        const std::vector<uint8_t> frame = SnapFrameLayout::BuildFrame(header, body);

        IAdapterAccess& adapters = Link().Adapters();
        if (adapters.SendRawPacket(hNIC, static_cast<int32_t>(frame.size()), frame.data()) != 0) {
            return true;
        }
        const int32_t code = adapters.LastErrorCode();
        StatusDisplay(QStringLiteral("WriteNDIS:ZUBISUPP_SendRawPacket FAILED: code %1 (0x%2).")
                          .arg(code)
                          .arg(Hex(code)),
                      ERROR);
        return false;
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("WriteNDIS"));
        return false;
    }
}

// Polls until a protocol frame arrives or the time is up, and returns true only for a complete
// one. The output values may already be overwritten when it returns false, so callers must look at
// the result first.
bool ReadNDIS(int32_t hNIC, std::array<char, 13>& mac, int16_t& ProtocolVersion, uint8_t& typ, int16_t& label,
              uint8_t& responseCode, int16_t& payloadLen, std::vector<uint8_t>& payload, int32_t maxWaitMs) {
    try {
        // Negative waits become 0 and long ones are cut to kReadPollMs. A wait of 0 still makes
        // one receive attempt, because the time is tested after it.
        const int64_t pollMs = std::clamp<int32_t>(maxWaitMs, 0, kReadPollMs);
        IAdapterAccess& adapters = Link().Adapters();
        IClock& clock = Link().Clock();
        const int64_t start = clock.NowMs();
        std::array<uint8_t, SnapFrameLayout::kReceiveBufferSize> buffer{};
        for (;;) {
            // Cleared in each round so that no bytes of a skipped frame remain behind a shorter
            // one.
            buffer.fill(0);
            int32_t noFrame = 0;
            int32_t length = 0;
            if (adapters.ReceiveRawPacket(hNIC, &noFrame, &length, buffer.data()) == 0) {
                const int32_t code = adapters.LastErrorCode();
                StatusDisplay(QStringLiteral("ZUBISUPP_ReceiveRawPacket FAILED: code %1 (0x%2).")
                                  .arg(code)
                                  .arg(Hex(code)),
                              ERROR);
                // A failed receive ends the read at once, without using up the rest of the poll
                // time.
                return false;
            }
            if (noFrame == 0) {
                if (length <= 0) {
                    return false;
                }
                // Keeps the span inside the buffer if a larger length is reported.
                length = std::min<int32_t>(length, SnapFrameLayout::kReceiveBufferSize);
                const std::span<const uint8_t> frame(buffer.data(), static_cast<size_t>(length));
                if (length >= 14) {
                    // The high byte comes first: 0x01 followed by 0x2C gives 300. The value is
                    // used for the log only; the payload length comes from ParseFrame.
                    const int16_t declared = static_cast<int16_t>((buffer[12] << 8) | buffer[13]);
                    StatusDisplay(QStringLiteral("ReadNDIS: packet received (src MAC=%1, dst MAC=%2, len=%3)")
                                      .arg(SnapFrameLayout::MacToSpacedText(frame.subspan(6, 6)),
                                           SnapFrameLayout::MacToSpacedText(frame.subspan(0, 6)))
                                      .arg(declared),
                                  DETAIL);
                }
                const SnapFrameLayout::ParsedFrame parsed = SnapFrameLayout::ParseFrame(frame);
                // Frames with a short header and foreign frames do not end the read. The loop goes
                // on, so other traffic on the segment cannot hide an answer that arrives in time.
                if (parsed.status == SnapFrameLayout::ParseStatus::ShortHeader) {
                    StatusDisplay(
                        QStringLiteral(
                            "ReadNDIS: frame of %1 bytes is too short for its header.  Discarding frame.")
                            .arg(length),
                        WARNING);
                } else if (parsed.status != SnapFrameLayout::ParseStatus::Foreign) {
                    const auto& h = parsed.header;
                    // The header values are handed over before the length checks, so an oversized
                    // or cut-off frame still leaves its sender, type and label with the caller
                    // although the result is false.
                    ProtocolVersion = h.version;
                    typ = h.frameType;
                    label = static_cast<int16_t>(h.label);
                    responseCode = h.responseCode;
                    payloadLen = static_cast<int16_t>(parsed.payloadLength);
                    const QByteArray text = SnapFrameLayout::MacToText(h.senderMac).toLatin1();
                    std::copy_n(text.constData(), 12, mac.begin());
                    // The thirteenth character is a space, not a terminating zero, so the array
                    // must be read by length: 12 digits.
                    mac[12] = ' ';
                    const int room = SnapFrameLayout::PayloadRoom(h.version);
                    if (parsed.status == SnapFrameLayout::ParseStatus::Oversize) {
                        StatusDisplay(
                            QStringLiteral("ReadNDIS: frame length (%1) is greater than the maximum frame "
                                           "length (%2).  Discarding frame.")
                                .arg(parsed.payloadLength)
                                .arg(room),
                            WARNING);
                        return false;
                    }
                    if (parsed.status == SnapFrameLayout::ParseStatus::ShortPayload) {
                        StatusDisplay(
                            QStringLiteral("ReadNDIS: frame of %1 bytes is too short for its payload length "
                                           "(%2).  Discarding frame.")
                                .arg(length)
                                .arg(parsed.payloadLength),
                            WARNING);
                        return false;
                    }
                    // The vector only grows. After a shorter frame it still holds older bytes
                    // behind the new ones, so payloadLen, not the vector's size, tells how much is
                    // valid.
                    if (payload.size() < parsed.payload.size()) {
                        payload.resize(parsed.payload.size());
                    }
                    std::copy(parsed.payload.begin(), parsed.payload.end(), payload.begin());
                    return true;
                }
            }
            const int64_t elapsed = clock.NowMs() - start;
            // Also reached after a skipped frame, so a stream of foreign frames cannot stretch the
            // read beyond its poll time.
            if (elapsed >= pollMs) {
                return false;
            }
            if (noFrame != 0) {
                // Sleep until a frame arrives instead of spinning a core for the rest of the poll.
                int32_t ready = 0;
                // Waits only for what is left: 30 ms when 20 of 50 have passed. The outcome is not
                // evaluated, because the next receive call shows whether a frame is there.
                adapters.WaitForFrame(hNIC, static_cast<int32_t>(pollMs - elapsed), &ready);
            }
        }
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("ReadNDIS"));
        return false;
    }
}

// The wireless setting calls from here to GetSSID report false without touching their arguments,
// so a caller's output variables keep their earlier values.
bool GetInfrastructureMode(int32_t, int32_t&) {
    return false;
}
bool SetInfrastructureMode(int32_t, int32_t) {
    return false;
}
bool GetEncryptionStatus(int32_t, int32_t&) {
    return false;
}
bool SetEncryptionStatus(int32_t, int32_t) {
    return false;
}
bool SetWEP(int32_t, int32_t, int32_t, const std::vector<uint8_t>&) {
    return false;
}
bool SetSSID(int32_t, int32_t, const std::vector<uint8_t>&) {
    return false;
}
bool GetSSID(int32_t, int32_t&, std::vector<uint8_t>&) {
    return false;
}

// A failed open still returns a lease, so callers have to ask IsOpen before using its handle.
AdapterLease AdapterLease::Open(const QString& description) {
    AdapterLease lease;
    int32_t handle = -1;
    if (OpenNdisDeviceByDesc(handle, description)) {
        lease.hNIC_ = handle;
    }
    return lease;
}

AdapterLease& AdapterLease::operator=(AdapterLease&& other) noexcept {
    if (this != &other) {
        // The adapter held so far is released before the new handle is taken over; otherwise its
        // holder count would never drop. Setting the other lease to -1 leaves a single owner for
        // the handle, and the test above keeps self-assignment from closing it.
        Close();
        hNIC_ = other.hNIC_;
        other.hNIC_ = -1;
    }
    return *this;
}

bool AdapterLease::Close() {
    // Makes a repeated close harmless to the holder count: ClosePakwire sets hNIC_ to -1 through
    // its reference, so a second call stops here and returns false.
    if (hNIC_ == -1) {
        return false;
    }
    return ClosePakwire(hNIC_);
}

} // namespace modNdis

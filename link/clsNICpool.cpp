/*
 * Builds the list of network adapters that the raw link can use. For each index the adapter
 * library reports, the properties are gathered into a clsNIC and the adapter is then opened by
 * name as a trial; those that open enter colNIC. The getters search colNIC alone, so they have
 * nothing to find until BuildNicPool has run. The wireless summary and the refusal code are set
 * along the way and can describe an adapter that did not make it into the pool.
 */
#include "clsNICpool.h"

#include "CaughtError.h"
#include "LinkContext.h"
#include "SnapFrame.h"
#include "basDebug.h"
#include "modNdis.h"
#include "zubisupp.h"

#include <array>

using basDebug::ERROR;
using basDebug::WARNING;
using basDebug::WATCH;

namespace {
const StatusDisplayer StatusDisplay{QStringLiteral("clsNICpool")};
// One byte more than the size passed to the library, so the zero-filled buffer keeps a terminator.
constexpr int kTextBuffer = 1025;
// An SSID has at most 32 bytes; the extra one stays zero.
constexpr int kSsidBuffer = 33;

QString Quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}
QString YesNo(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}
} // namespace

// An exception ends the scan but keeps the adapters pooled so far. The count rises right after
// each push_back, so the result matches colNIC.size() even then.
int32_t clsNICpool::BuildNicPool() {
    int32_t pooled = 0;
    try {
        colNIC.clear();
        // A removed wireless adapter must not leave its flags behind from an earlier build.
        bWNicPresent = false;
        sWNicName.clear();
        bIpOnWNic = false;
        lAccessRefusedCode = 0;

        const int32_t n = modNdis::GetNumAdapters();
        // A count of zero or less is only logged: the loop below then does not run and the pool
        // stays empty.
        if (n < 1) {
            StatusDisplay(
                QStringLiteral("BuildNicPool: the number of network adapters is reported to be %1").arg(n),
                ERROR);
        }
        IAdapterAccess& adapters = Link().Adapters();
        for (int32_t i = 0; i < n; ++i) {
            auto nic = std::make_shared<clsNIC>();
            std::array<char, kTextBuffer> buffer{};
            if (adapters.GetAdapterName(i, buffer.data(), kTextBuffer - 1) != 0) {
                nic->SetCaption(QString::fromLocal8Bit(buffer.data()));
            }
            // No type is queried here; 0 replaces the field's initial -1.
            nic->SetAdapterTypeID(0);
            // The caption was read into the same buffer, so its text is wiped before the
            // description is read.
            buffer.fill(0);
            if (adapters.GetAdapterDesc(i, buffer.data(), kTextBuffer - 1) != 0) {
                nic->SetName(QString::fromLocal8Bit(buffer.data()));
            } else {
                StatusDisplay(QStringLiteral("BuildNicPool: ZUBISUPP_GetAdapterDesc failed!"), ERROR);
            }
            // When the query fails, the adapter keeps the status -1 from its initializer, not this
            // 0.
            int32_t status = 0;
            if (adapters.IsAdapterConnected(i, &status) != 0) {
                nic->SetConnectStatus(status);
            }
            MacBytes mac{};
            if (adapters.GetAdapterMacAddress(i, mac.data()) != 0) {
                nic->SetMAC(SnapFrameLayout::MacToText(mac));
            }
            int32_t flag = 0;
            if (adapters.HasAdapterIP(i, &flag) != 0) {
                nic->SetHasIP(flag != 0);
            } else {
                StatusDisplay(QStringLiteral("BuildNicPool: ZUBISUPP_HasAdapterIP failed for NicNum "));
            }
            // Cleared so that the IP answer above cannot carry over into the wireless query.
            flag = 0;
            if (adapters.IsWlanAdapter(i, &flag) != 0) {
                nic->SetIsWireless(flag != 0);
                if (nic->IsWireless()) {
                    std::array<char, kSsidBuffer> ssid{};
                    int32_t length = 0;
                    if (adapters.GetSSID(i, &length, ssid.data()) != 0) {
                        // The text is built from an explicit length, so the reported one is
                        // limited to 0..32 to keep the read inside the buffer.
                        length = std::clamp<int32_t>(length, 0, kSsidBuffer - 1);
                        nic->SetSSID(QString::fromLocal8Bit(ssid.data(), length));
                    }
                }
            }
            // Runs before the trial open, so the summary also covers a wireless adapter that is
            // then rejected. With several, the later one overwrites the earlier.
            if (nic->IsWireless()) {
                bWNicPresent = true;
                sWNicName = nic->Name();
                bIpOnWNic = nic->HasIP();
            }
            // The number logged is the position in the pool, not the adapter index: if adapter 0
            // fails to open, adapter 1 is logged as NIC #0.
            if (VerifyRawNdisSupport(*nic)) {
                StatusDisplay(
                    QStringLiteral("BuildNicPool: NIC #%1 found: %2").arg(pooled).arg(Quoted(nic->Name())),
                    WATCH);
                StatusDisplay(QStringLiteral("   Caption=%1").arg(Quoted(nic->Caption())), WATCH);
                StatusDisplay(QStringLiteral("   MAC=%1").arg(nic->MAC()), WATCH);
                StatusDisplay(
                    QStringLiteral("   Connected=%1, AdapterTypeID=%2, IP enabled=%3, Wireless=%4, SSID=%5")
                        .arg(nic->ConnectStatus())
                        .arg(nic->AdapterTypeID())
                        .arg(YesNo(nic->HasIP()), YesNo(nic->IsWireless()), Quoted(nic->SSID())),
                    WATCH);
                StatusDisplay(QStringLiteral("BuildNicPool: Adding NIC #%1 (%2) to adapter list.")
                                  .arg(pooled)
                                  .arg(Quoted(nic->Name())),
                              WATCH);
                colNIC.push_back(nic);
                ++pooled;
            } else {
                StatusDisplay(
                    QStringLiteral("BuildNicPool: VerifyNicSupport failed (caption = '%1', name = '%2').")
                        .arg(nic->Caption(), nic->Name()),
                    WARNING);
            }
        }
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("BuildNicPool"));
    }
    return pooled;
}

// Connection status plays no part here, unlike in GetNIC.
int32_t clsNICpool::GetWiredNicCountWithIP() const {
    int32_t count = 0;
    for (const auto& nic : colNIC) {
        count += !nic->IsWireless() && nic->HasIP() ? 1 : 0;
    }
    return count;
}

// Searches to the end so that the last match wins, the same order of preference as the summary
// fields. The two can still differ, since this looks at pooled adapters only.
std::shared_ptr<clsNIC> clsNICpool::GetWNic() const {
    std::shared_ptr<clsNIC> found;
    for (const auto& nic : colNIC) {
        if (nic->IsWireless()) {
            found = nic;
        }
    }
    return found;
}

// The shared pointer keeps the adapter object alive for the caller even after a rebuild empties
// the pool.
std::shared_ptr<clsNIC> clsNICpool::GetNIC() const {
    for (const auto& nic : colNIC) {
        if (!nic->IsWireless() && nic->ConnectStatus() == ZUBISUPP_CONNECTED) {
            return nic;
        }
    }
    return nullptr;
}

// Tests support by really opening the adapter; the lease is local and does not outlive the call.
// An exception counts as no support, so one bad adapter does not stop the scan.
bool clsNICpool::VerifyRawNdisSupport(const clsNIC& nic) {
    try {
        if (modNdis::OpenPakwire() == -1) {
            return false;
        }
        modNdis::AdapterLease lease = modNdis::AdapterLease::Open(nic.Name());
        // A later success leaves the code in place, and a later refusal replaces it. After a build
        // it is thus the last refusal met, even if other adapters opened.
        if (!lease.IsOpen() && modNdis::LastOpenRefusal() != 0) {
            lAccessRefusedCode = modNdis::LastOpenRefusal();
        }
        return lease.IsOpen();
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("VerifyRawNdisSupport"));
        return false;
    }
}

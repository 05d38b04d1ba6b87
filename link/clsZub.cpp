/*
 * Turns a device's stored state into display texts and waits for the device to come back after a
 * restart. Both waits repeat a clsDiscover search for the device's MAC and judge the answer by its
 * download flag: WaitForBoot stays on one adapter, while WaitForZubReboot sweeps the pool's
 * adapters and updates NICName. Events are pumped between searches, which gives a dialog the
 * chance to set CancelWait. The elapsed time is tested only after a search, so each wait makes at
 * least one attempt and can run past its timeout.
 */
#include "clsZub.h"

#include "CaughtError.h"
#include "LinkContext.h"
#include "LinkSeams.h"
#include "SnapFrame.h"
#include "basDebug.h"
#include "basUtils.h"
#include "clsDiscover.h"
#include "clsNICpool.h"
#include "clsSnapResponse.h"
#include "modNdis.h"
#include "modSNAP.h"

#include <algorithm>
#include <vector>

QString clsZub::GetIPStatus() const {
    if (IsInDownloadMode) {
        return basUtils::LoadResStringWrapper(9003);
    }
    if (AutoIPBusy) {
        return basUtils::LoadResStringWrapper(9001);
    }
    if (IpAddr != QStringLiteral("0.0.0.0")) {
        return IpAddr;
    }
    return basUtils::LoadResStringWrapper(9000);
}

QString clsZub::GetDownloadMode() const {
    return basUtils::LoadResStringWrapper(IsInDownloadMode ? 9003 : 9002);
}

QString clsZub::GetRSSI() const {
    // The limits are tested from the top down, so each test needs only its lower bound: 20 fails
    // the first, passes the second and gives text 9005. Negative values fall through to 9008.
    if (Rssi >= 26) {
        return basUtils::LoadResStringWrapper(9004);
    }
    if (Rssi >= 16) {
        return basUtils::LoadResStringWrapper(9005);
    }
    if (Rssi >= 3) {
        return basUtils::LoadResStringWrapper(9006);
    }
    if (Rssi >= 0) {
        return basUtils::LoadResStringWrapper(9007);
    }
    return basUtils::LoadResStringWrapper(9008);
}

namespace {
const StatusDisplayer StatusDisplay{QStringLiteral("clsZub")};

int64_t Now() {
    return Link().Clock().NowMs();
}
} // namespace

bool clsZub::WaitForDownloadMode(int32_t& hNIC, int32_t TimeoutMs) {
    return WaitForBoot(hNIC, TimeoutMs, true, false, nullptr);
}

bool clsZub::WaitForStartup(int32_t& hNIC, int32_t TimeoutMs, clsSnapResponse* seen) {
    return WaitForBoot(hNIC, TimeoutMs, false, true, seen);
}

// Common loop of the two public waits, each of which asks for exactly one mode. An answer in the
// other mode does not end the wait, because the device may still be on its way to the wanted one.
bool clsZub::WaitForBoot(int32_t& hNIC, int32_t TimeoutMs, bool wantDownload, bool wantNormal,
                         clsSnapResponse* seen) {
    bool result = false;
    // Declared outside the try block so that the close after the catch also runs when a search
    // throws.
    modNdis::AdapterLease ownAdapter;
    try {
        // With -1 this call opens the device's own adapter and must close it again; any other
        // handle belongs to the caller and stays open.
        if (hNIC == -1) {
            modNdis::OpenPakwire();
            ownAdapter = modNdis::AdapterLease::Open(NICName);
            if (!ownAdapter.IsOpen()) {
                StatusDisplay(
                    QStringLiteral("WaitForBoot: OpenNdisDeviceByDesc failed to open NIC '%1'.  Aborting "
                                   "operation.")
                        .arg(NICName),
                    basDebug::WARNING);
                return false;
            }
            hNIC = ownAdapter.Handle();
        }
        const int64_t start = Now();
        Link().Pump().ProcessEvents();
        modSNAP::NextLabel();
        for (;;) {
            clsDiscover discover;
            clsSnapResponse answer;
            // The search gets a copy, so it cannot change the MAC by which this device is keyed.
            QString mac = MAC;
            if (discover.FindZub(hNIC, mac, nullptr, 4, NICName, PROTOCOL_V8, answer)) {
                if ((!wantDownload && !wantNormal) || (wantDownload && answer.downloadMode) ||
                    (wantNormal && !answer.downloadMode)) {
                    // The whole answer is copied out because the local object ends with this
                    // round.
                    if (seen != nullptr) {
                        *seen = answer;
                    }
                    result = true;
                    break;
                }
            }
            Link().Pump().ProcessEvents();
            const bool paused = Link().Sleeper().SleepMs(500);
            // Tested after the search and the pause, so even a timeout of 0 allows one search. An
            // interrupted pause ends the wait like a timeout.
            if (!paused || Now() - start >= TimeoutMs || CancelWait) {
                break;
            }
        }
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("WaitForBoot"));
        result = false;
    }
    if (ownAdapter.IsOpen()) {
        ownAdapter.Close();
        // The handle this wait opened is gone; the caller must not use it.
        hNIC = -1;
    }
    return result;
}

int32_t clsZub::WaitForZubReboot(int32_t lngTimeoutMs, IProgressBar* bar) {
    try {
        StatusDisplay(QStringLiteral("WaitForZubReboot"), basDebug::WATCH);
        const int64_t start = Now();
        if (bar) {
            bar->SetMin(0);
            // The bar counts whole seconds: a timeout of 90000 ms gives a maximum of 90. Longer
            // waits are capped at 32767.
            bar->SetMax(std::min<int32_t>(lngTimeoutMs / 1000, 32767));
            bar->SetValue(0);
        }
        modSNAP::NextLabel();
        for (;;) {
            bool back = false;
            // The names are fetched again for each sweep, and all adapters are tried because the
            // device may answer on another one than before.
            for (const QString& nicName : clsDiscover::PoolAdapterNames()) {
                modNdis::OpenPakwire();
                modNdis::AdapterLease adapter = modNdis::AdapterLease::Open(nicName);
                if (!adapter.IsOpen()) {
                    StatusDisplay(
                        QStringLiteral("WaitForZubReboot: failed to open NIC '%1' (handle/index -1); "
                                       "modNdis.OpenNdisDeviceByDesc returned fail code.")
                            .arg(nicName),
                        basDebug::WARNING);
                    // One adapter that cannot be opened does not end the sweep; the others may
                    // still reach the device.
                    continue;
                }
                clsDiscover discover;
                clsSnapResponse answer;
                QString mac = MAC;
                const bool found =
                    discover.FindZub(adapter.Handle(), mac, nullptr, 2, nicName, PROTOCOL_V8, answer);
                // The program's end cut the search: nobody waits for the device any more.
                if (!found && ProgramEnding()) {
                    return -1;
                }
                if (found && !answer.downloadMode) {
                    if (NICName != nicName) {
                        StatusDisplay(
                            QStringLiteral("WaitForZubReboot: selected ZUB '%1' has been found on a "
                                           "different NIC: old NIC='%2, new NIC='%3'")
                                .arg(MAC, NICName, nicName),
                            basDebug::WATCH);
                        // Later senders open the adapter by this name, so it has to follow the
                        // device.
                        NICName = nicName;
                    } else {
                        StatusDisplay(
                            QStringLiteral("WaitForZubReboot: selected ZUB '%1' has been found").arg(MAC),
                            basDebug::TRACE);
                    }
                    back = true;
                    break;
                }
                if (found) {
                    StatusDisplay(
                        QStringLiteral(
                            "WaitForZubReboot: selected ZUB '%1' has been found to be in Download mode")
                            .arg(MAC),
                        basDebug::WARNING);
                } else {
                    StatusDisplay(
                        QStringLiteral("WaitForZubReboot: cDiscover.FindZub (%1) failed.  ZUB not found "
                                       "using NIC '%2'.")
                            .arg(MAC, nicName),
                        basDebug::ERROR);
                }
            }
            const int64_t elapsed = Now() - start;
            if (bar) {
                const int seconds = static_cast<int>(elapsed / 1000);
                // The value is held at the maximum: with a maximum of 90, 95300 ms gives 95
                // seconds and shows 90.
                bar->SetValue(bar->Max() > seconds ? seconds : bar->Max());
            }
            // Success is tested before timeout and cancel, so a device found in the last sweep
            // still counts. A CancelWait left set from earlier ends the wait after one
            // unsuccessful sweep.
            if (back) {
                return 0;
            }
            if (elapsed >= lngTimeoutMs || CancelWait) {
                return -1;
            }
            if (!Link().Sleeper().SleepMs(200)) {
                return -1;
            }
            Link().Pump().ProcessEvents();
        }
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("WaitForZubReboot"));
        return -1;
    }
}

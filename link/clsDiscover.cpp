/*
 * Finds devices by sending a discovery request on an adapter and turning the answers that arrive
 * during a listening window into clsZub objects. DiscoverAllZubs does this for the pool's adapters
 * in turn, gathers the devices and then asks them for their profile names. Search works on an
 * adapter the caller has opened and stops at the first device its callback accepts; FindZub and
 * FindNewZub supply that callback. Both paths reset bCancel and the set of MACs already warned
 * about, so one object serves one search at a time.
 */
#include "clsDiscover.h"

#include "CaughtError.h"
#include "LinkContext.h"
#include "LinkSeams.h"
#include "RidList.h"
#include "SnapFrame.h"
#include "UserPrompt.h"
#include "basDebug.h"
#include "basUtils.h"
#include "clsNICpool.h"
#include "clsPayload.h"
#include "clsSnapCommand.h"
#include "clsSnapResponse.h"
#include "modNdis.h"
#include "modSNAP.h"
#include "modWLAN.h"

#include <algorithm>
#include <cmath>

namespace {
const StatusDisplayer StatusDisplay{QStringLiteral("clsDiscover")};

int64_t Now() {
    return Link().Clock().NowMs();
}

// The end of one listening window: the clock's nearest whole second plus one, so the window lasts
// between 0.5 and 1.5 s. Computed once per window.
int64_t ListeningDeadline() {
    const int64_t now = Now();
    // At 12300 ms the clock rounds to 12 s, so the deadline is 13000 and the window 700 ms; at
    // 12600 it rounds to 13 s, giving 14000 and 1400 ms. A retry that starts right after a
    // deadline gets about one second.
    return static_cast<int64_t>(std::nearbyint(static_cast<double>(now) / 1000.0)) * 1000 + 1000;
}

void SetBarValue(IProgressBar* bar, int attempt) {
    if (bar) {
        // The extra tries of DiscoverAllZubs would run past the bar's end: with 3 retries Max is
        // 2, so attempts 0 to 4 show 0, 1, 2, 2, 2.
        bar->SetValue(std::min(attempt, bar->Max()));
    }
}

void InitBar(IProgressBar* bar, int32_t retries) {
    if (bar) {
        bar->SetMin(0);
        bar->SetMax(retries - 1);
        bar->SetValue(0);
    }
}

QString TrueFalse(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

std::vector<QString> clsDiscover::PoolAdapterNames() {
    // The names are copied, so the long adapter loop holds no iterator into the pool while events
    // and message boxes run.
    std::vector<QString> names;
    for (const auto& nic : Link().gNicPool().colNIC) {
        names.push_back(nic->Name());
    }
    return names;
}

// Reads answers until onDevice returns true, the deadline passes or the search is cancelled; false
// from the callback means keep listening, not failure. With answerOut set, the caller's object is
// overwritten for each read, so after true it holds the accepted device's answer.
bool clsDiscover::ListenOneWindow(int32_t hNIC, const QString& Nic, int16_t ProtocolVersion,
                                  clsSnapResponse* answerOut,
                                  const std::function<bool(std::shared_ptr<clsZub>&)>& onDevice) {
    const int64_t deadline = ListeningDeadline();
    // The program's end ends the window: nothing is waited for that nobody will use.
    while (Now() < deadline && !bCancel && !ProgramEnding()) {
        clsSnapResponse local;
        clsSnapResponse& answer = answerOut ? *answerOut : local;
        answer = clsSnapResponse();
        std::shared_ptr<clsZub> device;
        // The window ends on time: no read waits past it.
        const int32_t left = static_cast<int32_t>(std::min<int64_t>(deadline - Now(), modNdis::kReadPollMs));
        // The callback runs only after an answer was decoded, so it is never given a null device.
        if (GetDiscoveryResponse(hNIC, device, Nic, ProtocolVersion, answer, left) && onDevice(device)) {
            return true;
        }
        Link().Pump().ProcessEvents();
    }
    return false;
}

bool clsDiscover::SendDiscover(int32_t hNIC, int16_t ProtocolVersion) {
    try {
        StatusDisplay(QStringLiteral("Sending Discovery Request to Nic handle %1...").arg(hNIC),
                      basDebug::TRACE);
        clsPayload payload;
        payload.mProtocolVersion = ProtocolVersion;
        // The request names the fields that GetDiscoveryResponse reads; a RID read there in
        // addition must join this list, or the device is not asked for it.
        for (const int16_t rid : kDiscoveryRids) {
            payload.AddRID(rid);
        }
        std::vector<uint8_t> bytes = payload.GetPayload();
        const int16_t label = modSNAP::GetLabel();
        if (modNdis::WriteNDIS(hNIC, QString::fromLatin1(DISCOVERY_GROUP_MAC), ProtocolVersion, FRAME_READ,
                               label, 0, payload.GetLength(), Link().gModifiedSNAP, bytes)) {
            StatusDisplay(QStringLiteral("Discovery request sent (label=0x%1).")
                              .arg(QString::number(static_cast<uint16_t>(label), 16).toUpper()),
                          basDebug::TRACE);
            return true;
        }
        StatusDisplay(QStringLiteral("SendDiscover Error: WriteNDIS returned failure code!"),
                      basDebug::ERROR);
        return false;
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("SendDiscover"));
        return false;
    }
}

bool clsDiscover::GetDiscoveryResponse(int32_t hNIC, std::shared_ptr<clsZub>& zub, const QString& Nic,
                                       int16_t ProtocolVersion, clsSnapResponse& cResponse,
                                       int32_t maxWaitMs) {
    try {
        StatusDisplay(QStringLiteral("GetDiscoveryResponse"), basDebug::DETAIL);
        // Cleared first and filled only as the last step, so after false or an exception the
        // caller's pointer is null.
        zub.reset();
        if (!cResponse.ReadResponseFrame(hNIC, ProtocolVersion, maxWaitMs)) {
            return false;
        }
        auto device = std::make_shared<clsZub>();
        device->IsFirmwareIdValid = false;
        device->ProtocolVersion = ProtocolVersion;
        device->MAC = cResponse.srcMAC;
        // A field the answer lacks does not reject the device: these reads go unchecked and the
        // device is still reported.
        cResponse.GetRIDFieldAsString(RID_DEVICE_NAME, device->Name);
        cResponse.GetRIDFieldAsWord(RID_ACTIVE_PROFILE, device->ActiveProfile);
        cResponse.GetRIDFieldAsWord(RID_RSSI, device->Rssi);
        int16_t word = 0;
        device->AutoIPBusy = cResponse.GetRIDFieldAsWord(RID_AUTOIP_BUSY, word) && word != 0;
        int32_t address = -1;
        cResponse.GetRIDFieldAsLong(RID_IP_ADDRESS, address);
        device->IpAddr = modWLAN::IPAddressToString(address);
        cResponse.GetRIDFieldAsLong(RID_HARDWARE_ID, device->HardwareID);
        cResponse.GetRIDFieldAsLong(RID_HARDWARE_VERSION, device->HardwareVersion);
        device->IsBootloaderIdValid = cResponse.GetRIDFieldAsLong(RID_BOOTLOADER_ID, device->BootloaderID);
        // The bootloader identity counts as valid only when both its ID and its version were read;
        // the firmware flag below rests on the ID alone.
        if (!cResponse.GetRIDFieldAsLong(RID_BOOTLOADER_VERSION, device->BootloaderVersion)) {
            device->IsBootloaderIdValid = false;
        }
        device->IsFirmwareIdValid = cResponse.GetRIDFieldAsLong(RID_FIRMWARE_ID, device->FirmwareID);
        cResponse.GetRIDFieldAsLong(RID_FIRMWARE_VERSION, device->FirmwareVersion);
        cResponse.GetRIDFieldAsStringFixed(RID_FIRMWARE_DATE, device->FirmwareDate);
        cResponse.GetRIDFieldAsStringFixed(RID_FIRMWARE_TIME, device->FirmwareTime);

        int16_t operationMode = 0;
        if (cResponse.GetRIDFieldAsWord(RID_OPERATION_MODE, operationMode)) {
            const bool loaderByField = operationMode != 0;
            if (loaderByField != cResponse.downloadMode) {
                StatusDisplay(
                    QStringLiteral("GetDiscoveryResponse: consistency error - a download is %1set but the "
                                   "RID_OPERATION_MODE query indicates that the target is %2in download "
                                   "mode.")
                        .arg(cResponse.downloadMode ? QString() : QStringLiteral("not "),
                             loaderByField ? QString() : QStringLiteral("not ")),
                    basDebug::WARNING);
                // The insert succeeds only for a MAC not yet in the set, so the box appears once
                // per device and search although retries can bring the same device's answer again;
                // the log line above is written at each mismatch.
                if (warnedMacs_.insert(device->MAC).second) {
                    UserPrompt::Show(basUtils::LoadResStringWrapper(4400),
                                     basUtils::LoadResStringWrapper(4401, QStringLiteral("Discovery Error")),
                                     UserPrompt::Buttons::Ok);
                }
            }
            device->IsInDownloadMode = loaderByField;
        } else {
            // Without the field the frame's own loader flag tells the mode.
            device->IsInDownloadMode = cResponse.downloadMode;
        }
        device->NICName = Nic;
        int16_t numProfiles = 0;
        if (cResponse.GetRIDFieldAsWord(RID_NUM_PROFILES, numProfiles)) {
            // Keeps the profile numbers within the 0 to 8 that RID_PROFILE_SELECT takes and turns
            // a negative word into 0, so GetProfileData asks for at most nine names.
            device->NumProfiles = std::clamp<int32_t>(numProfiles, 0, 8);
        } else {
            device->NumProfiles = 0;
        }
        StatusDisplay(QStringLiteral("Received discovery response, MAC='%1', name='%2', DownloadMode=%3)")
                          .arg(device->MAC, device->Name, TrueFalse(device->IsInDownloadMode)),
                      basDebug::WATCH);
        zub = std::move(device);
        return true;
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("GetDiscoveryResponse"));
        return false;
    }
}

bool clsDiscover::GetProfileData(clsZub& zub) {
    try {
        StatusDisplay(QStringLiteral("Getting profile data for device '%1'...").arg(zub.MAC),
                      basDebug::WATCH);
        clsPayload payload;
        payload.mProtocolVersion = zub.ProtocolVersion;
        // Profile 0 is included, so NumProfiles 2 gives three pairs, for 0, 1 and 2. The select
        // must come before its name, since it sets which profile the name RID addresses.
        for (int32_t i = 0; i <= zub.NumProfiles; ++i) {
            payload.AddWord(RID_PROFILE_SELECT, static_cast<int16_t>(i));
            payload.AddRID(RID_PROFILE_NAME);
        }
        clsSnapCommand command;
        command.ProtocolVersion = zub.ProtocolVersion;
        clsSnapResponse answer;
        if (!command.SendEx2(zub, payload, FRAME_READ, answer, nullptr)) {
            StatusDisplay(QStringLiteral("GetProfileData Error: cCommand.SendEx returned failure code!"),
                          basDebug::ERROR);
            return false;
        }
        // Emptied only after a good answer, so a failed request leaves the earlier names in place.
        zub.ProfileName.clear();
        for (int32_t i = 0; i <= zub.NumProfiles; ++i) {
            QString name;
            // The name records share one RID and are told apart by order alone, so profile i is
            // occurrence i + 1. The name is appended whether or not the read succeeded, which
            // keeps the list index equal to the profile number.
            answer.GetRIDFieldAsStringEx(RID_PROFILE_NAME, name, i + 1);
            zub.ProfileName.append(name);
        }
        answer.GetRIDFieldAsStringEx(RID_PROFILE_NAME, zub.ActiveProfileName, zub.ActiveProfile + 1);
        StatusDisplay(QStringLiteral("Received profile data for device '%1'...").arg(zub.MAC),
                      basDebug::WATCH);
        return true;
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("GetProfileData"));
        return false;
    }
}

// Returns true once a request has gone out on some adapter, even if no device answered, so hits
// have to be looked for in ZubsFound. A pool passed in is added to, a null one is created, and a
// cancelled run leaves the pointer null.
bool clsDiscover::DiscoverAllZubs(int16_t ProtocolVersion, std::shared_ptr<clsZubPool>& ZubsFound,
                                  IProgressBar* bar, ILabelCaption* StatusLabel, int32_t RequestedRetries) {
    bool result = false;
    try {
        int32_t attemptsLimit = RequestedRetries;
        bCancel = false;
        warnedMacs_.clear();
        InitBar(bar, RequestedRetries);
        if (!ZubsFound) {
            ZubsFound = std::make_shared<clsZubPool>();
        }
        modNdis::OpenPakwire();
        for (const QString& nicName : PoolAdapterNames()) {
            int32_t attempt = 0;
            if (StatusLabel) {
                StatusLabel->SetCaption(basUtils::LoadResStringWrapper(2002) + nicName);
            }
            modNdis::AdapterLease adapter = modNdis::AdapterLease::Open(nicName);
            if (!adapter.IsOpen()) {
                StatusDisplay(QStringLiteral("DiscoverAllZubs: ") + basUtils::LoadResStringWrapper(1506) +
                                  nicName,
                              basDebug::ERROR);
                UserPrompt::Show(basUtils::LoadResStringWrapper(1506) + nicName,
                                 basUtils::LoadResStringWrapper(1000), UserPrompt::Buttons::Ok,
                                 UserPrompt::Icon::Exclamation);
                if (bCancel) {
                    break;
                }
                continue;
            }
            modSNAP::NextLabel();
            do {
                SetBarValue(bar, attempt);
                if (!SendDiscover(adapter.Handle(), ProtocolVersion)) {
                    // A failed send gives up on this adapter only; it is closed below and the next
                    // one is tried.
                    break;
                }
                result = true;
                ListenOneWindow(adapter.Handle(), nicName, ProtocolVersion, nullptr,
                                [&](std::shared_ptr<clsZub>& device) {
                                    ZubsFound->AddUniqueZub(device);
                                    // False keeps the window open, as several devices can answer
                                    // one group request.
                                    return false;
                                });
                ++attempt;
                // While the pool is empty the tries run two past the requested number: with 3
                // requested, the limit becomes 5 after the third window. A device found in the
                // fourth does not cancel the fifth.
                if (ZubsFound->colZub.empty() && attempt >= attemptsLimit) {
                    attemptsLimit = RequestedRetries + 2;
                }
            } while (attempt < attemptsLimit && !bCancel);
            // Closed ahead of the bCancel check, so a cancelled run gives the adapter back too.
            adapter.Close();
            if (bCancel) {
                break;
            }
        }
        if (bCancel) {
            ZubsFound.reset();
            return result;
        }
        // Every device is asked once; a device whose names cannot be read leaves the result.
        const std::vector<std::shared_ptr<clsZub>> devices = ZubsFound->colZub;
        // Runs over the copy because the body erases from the pool's own list.
        for (const auto& device : devices) {
            if (!GetProfileData(*device)) {
                StatusDisplay(
                    QStringLiteral("DiscoverAllZubs: Failed to retrieve profile data for %1.  Removing from "
                                   "the list!")
                        .arg(device->MAC),
                    basDebug::ERROR);
                auto& members = ZubsFound->colZub;
                // Looked up by pointer identity and not by position, since earlier removals shift
                // the positions.
                const auto found = std::find(members.begin(), members.end(), device);
                if (found != members.end()) {
                    members.erase(found);
                }
            }
        }
        return result;
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("DiscoverAllZubs"));
        return result;
    }
}

// Sends at least one request, even with Retries at 0, because the limit is tested after the
// window. A failed send ends the search at once, and true means that the callback accepted a
// device.
bool clsDiscover::Search(int32_t hNIC, IProgressBar* bar, int32_t Retries, const QString& Nic,
                         int16_t ProtocolVersion, clsSnapResponse* answerOut,
                         const std::function<bool(std::shared_ptr<clsZub>&)>& onDevice) {
    bCancel = false;
    warnedMacs_.clear();
    InitBar(bar, Retries);
    int32_t attempt = 0;
    do {
        SetBarValue(bar, attempt);
        if (!SendDiscover(hNIC, ProtocolVersion)) {
            return false;
        }
        if (ListenOneWindow(hNIC, Nic, ProtocolVersion, answerOut, onDevice)) {
            return true;
        }
        ++attempt;
    } while (attempt < Retries && !bCancel && !ProgramEnding());
    return false;
}

bool clsDiscover::FindZub(int32_t hNIC, QString& ZubMac, IProgressBar* bar, int32_t Retries,
                          const QString& Nic, int16_t ProtocolVersion, clsSnapResponse& cResponse) {
    try {
        StatusDisplay(QStringLiteral("FindZub"), basDebug::WATCH);
        // This edits the caller's string: a MAC passed in with colons comes back without them.
        ZubMac.remove(QLatin1Char(':'));
        return Search(hNIC, bar, Retries, Nic, ProtocolVersion, &cResponse,
                      [&](std::shared_ptr<clsZub>& device) {
                          return device->MAC.compare(ZubMac, Qt::CaseInsensitive) == 0;
                      });
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("FindZub"));
        return false;
    }
}

// There is no catch at this level, so an exception that leaves Search reaches the caller. newZub
// keeps its old value unless a device is accepted.
bool clsDiscover::FindNewZub(int32_t hNIC, const clsZubPool& ZubsKnown, std::shared_ptr<clsZub>& newZub,
                             IProgressBar* bar, int32_t Retries, const QString& Nic,
                             int16_t ProtocolVersion) {
    return Search(hNIC, bar, Retries, Nic, ProtocolVersion, nullptr, [&](std::shared_ptr<clsZub>& device) {
        if (ZubsKnown.ContainsZub(*device)) {
            return false;
        }
        // The device can be moved out because returning true ends the window, and nothing reads it
        // afterwards.
        newZub = std::move(device);
        return true;
    });
}

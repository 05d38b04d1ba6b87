/*
 * Sends command frames to a device and waits for its acknowledge and, except in Send, for its
 * response. Write hands a frame to the adapter, clsSnapResponse reads and filters what comes in,
 * and the send loops judge each frame by its sender until a deadline on the link clock passes.
 * Tries of one command share the current label of modSNAP, against which the receiver checks
 * incoming frames, so a late answer to an earlier try still counts. A send clears bCancel when it
 * starts, so a cancel works only if it is set while the send is running.
 */
#include "clsSnapCommand.h"

#include "CaughtError.h"
#include "LinkContext.h"
#include "LinkSeams.h"
#include "SnapFrame.h"
#include "basDebug.h"
#include "clsPayload.h"
#include "clsZub.h"
#include "modNdis.h"
#include "modSNAP.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {
const StatusDisplayer StatusDisplay{QStringLiteral("clsSnapCommand")};

// The cast drops the sign extension that a negative int16_t label gets on its way into int32_t: a
// label of -32767 prints as 8001.
QString Hex16(int32_t value) {
    return QString::number(static_cast<uint16_t>(value), 16).toUpper();
}
QString Hex32(int32_t value) {
    return QString::number(static_cast<uint32_t>(value), 16).toUpper();
}

// Compares the addresses as text. ReadSNAP delivers a sender as 12 characters, so an address
// written with separators would match nothing. After a read without a frame the sender is empty
// and matches no real address.
bool SameMac(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

int64_t Now() {
    return Link().Clock().NowMs();
}

// Rounds instead of cutting, because a float of seconds can lie just below its decimal value:
// 0.29f is about 0.28999999, which gives 290 ms here but would give 289 if truncated.
int64_t SecondsToMs(double seconds) {
    return static_cast<int64_t>(std::llround(seconds * 1000.0));
}

// Whole seconds since t0, a half going to the even number.
int ElapsedWholeSeconds(int64_t t0) {
    // In the default rounding mode 1500 ms and 2500 ms both give 2, and 3500 ms gives 4.
    return static_cast<int>(std::nearbyint((Now() - t0) / 1000.0));
}

// Yields to the event queue when more than a second has passed since the last yield.
void YieldAtMostOncePerSecond(std::optional<int64_t>& stamp) {
    // An empty stamp yields at once, so the first call of a send runs the event queue without
    // waiting a second. The stamp is taken again after ProcessEvents, so time spent in event
    // handlers does not count toward the next interval.
    const int64_t now = Now();
    if (!stamp || now - *stamp > 1000) {
        Link().Pump().ProcessEvents();
        stamp = Now();
    }
}

// A null bar means no progress display, and the bar helpers then do nothing. The range goes in
// before the value, so a bar that limits its value to its range already has the new limits.
void SetBar(IProgressBar* bar, int min, int max, int value) {
    if (bar) {
        bar->SetMin(min);
        bar->SetMax(max);
        bar->SetValue(value);
    }
}

void SetBarValue(IProgressBar* bar, int value) {
    if (bar) {
        bar->SetValue(value);
    }
}

void SetBarToMax(IProgressBar* bar) {
    if (bar) {
        bar->SetValue(bar->Max());
    }
}

// The device addressed has answered by refusing the write: no acknowledge or response will follow,
// and sending the frame again would only be refused again.
bool RefusedBy(const clsSnapResponse& cResponse, const QString& MacZub) {
    // WriteRefused describes the last read only, as ReadSNAP clears it when the next read starts.
    // Ask this directly after a read, before another one.
    return cResponse.WriteRefused && SameMac(cResponse.srcMAC, MacZub);
}

// Replaces the whole answer, so no payload, sender or flag of an earlier command remains.
// RequestType must be set before the first read: ReadSNAP uses it to decide whether response bits
// 0x10 and 0x20 apply, and without it a refused write would go unrecognised. The mask keeps only
// the frame type, the part that ReadSNAP compares.
void NewAnswer(clsSnapResponse& cResponse, uint8_t typ) {
    cResponse = clsSnapResponse();
    cResponse.RequestType = static_cast<uint8_t>(typ & FRAME_TYPE_MASK);
}

bool Write(int32_t hNIC, const QString& dst, int16_t version, uint8_t typ, int16_t label, int16_t payloadSize,
           const std::vector<uint8_t>& payload) {
    // WriteNDIS gets a copy, so whatever it does to its buffer, a retry starts from the caller's
    // unchanged payload.
    std::vector<uint8_t> bytes = payload;
    return modNdis::WriteNDIS(hNIC, dst, version, typ, label, 0, payloadSize, Link().gModifiedSNAP, bytes);
}

// The response wait of SendEx and SendExCustom: up to 4 s for a response from MacZub.
bool AwaitResponse(clsSnapCommand& self, int32_t& hNIC, const QString& MacZub, clsSnapResponse& cResponse,
                   IProgressBar* bar, int tries, std::optional<int64_t>& yieldStamp) {
    // The wait is tested before the first read, so a cancel during the acknowledge phase ends it
    // without reading. Frames from other devices and late acknowledges just let the loop go on.
    // False covers time-out, cancel and refusal alike.
    const int64_t t0 = Now();
    while (Now() < t0 + 4000 && !self.bCancel) {
        if (cResponse.ReadResponseFrame(hNIC, self.ProtocolVersion) && SameMac(cResponse.srcMAC, MacZub)) {
            SetBarToMax(bar);
            return true;
        }
        if (RefusedBy(cResponse, MacZub)) {
            return false;
        }
        YieldAtMostOncePerSecond(yieldStamp);
        if (bar) {
            // The seconds waited are added to the sends used: after 2 sends and 3 seconds the bar
            // stands at 5. The limit matters because the rounded seconds and the tries together
            // may pass the maximum.
            bar->SetValue(std::min(tries + ElapsedWholeSeconds(t0), bar->Max()));
        }
    }
    return false;
}
} // namespace

// Keeps its answer in a local object, so the caller learns only whether the acknowledge came. A
// failed write uses up a try and goes straight to the next one without waiting.
bool clsSnapCommand::Send(int32_t& hNIC, const QString& MacZub, uint8_t typ, int16_t payloadSize,
                          const std::vector<uint8_t>& Payload, IProgressBar* bar) {
    try {
        clsSnapResponse answer;
        NewAnswer(answer, typ);
        bCancel = false;
        SetBar(bar, 0, 6, 0);
        const int64_t ackMs = SecondsToMs(Link().gAckTimeout);
        for (int tries = 0; tries < 3 && !bCancel; ++tries) {
            if (Write(hNIC, MacZub, ProtocolVersion, typ, modSNAP::GetLabel(), payloadSize, Payload)) {
                const int64_t t0 = Now();
                // The test comes after the read, so even a time-out of 0 gets one read per send. A
                // frame that is no acknowledge, or comes from another device, does not end the
                // wait.
                do {
                    if (answer.ReadAcknowledgeFrame(hNIC, ProtocolVersion) &&
                        SameMac(answer.srcMAC, MacZub)) {
                        SetBarToMax(bar);
                        return true;
                    }
                } while (!bCancel && Now() < t0 + ackMs);
            }
            SetBarValue(bar, tries + 1);
        }
        return false;
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("Send"));
        return false;
    }
}

// Works in two phases: send until acknowledged, then AwaitResponse. Only the first phase repeats
// the frame; once the device has acknowledged, a missing response fails the call without another
// send.
bool clsSnapCommand::SendEx(int32_t& hNIC, const QString& MacZub, uint8_t typ, int16_t payloadSize,
                            const std::vector<uint8_t>& Payload, clsSnapResponse& cResponse,
                            IProgressBar* bar) {
    try {
        NewAnswer(cResponse, typ);
        bCancel = false;
        SetBar(bar, 0, 10, 0);
        const int64_t ackMs = SecondsToMs(Link().gAckTimeout);
        int tries = 0;
        bool acked = false;
        bool refused = false;
        do {
            // The first try moves the current label on, which makes late answers to the previous
            // command count as old in ReadSNAP. Retries must keep the label: with a new one, an
            // acknowledge of the earlier try would be turned away.
            const int16_t label = tries == 0 ? modSNAP::NextLabel() : modSNAP::GetLabel();
            if (Write(hNIC, MacZub, ProtocolVersion, typ, label, payloadSize, Payload)) {
                const int64_t t0 = Now();
                do {
                    acked = cResponse.ReadAcknowledgeFrame(hNIC, ProtocolVersion) &&
                            SameMac(cResponse.srcMAC, MacZub);
                    // An acknowledge frame that carries the refusal bit arrives here too: ReadSNAP
                    // rejects it, so acked is false while WriteRefused is set.
                    refused = !acked && RefusedBy(cResponse, MacZub);
                } while (!acked && !refused && !bCancel && Now() < t0 + ackMs);
                if (!acked && !refused) {
                    StatusDisplay(
                        QStringLiteral("SendEx: failed to receive ACK from target '%1'.").arg(MacZub),
                        basDebug::WARNING);
                }
            } else {
                StatusDisplay(QStringLiteral("SendEx: failed call to WriteNDIS!"), basDebug::ERROR);
            }
            if (bar) {
                // Shows the tries completed before this one, as the count goes up only afterwards:
                // the first send leaves the bar at 0, the sixth at 5.
                bar->SetValue(std::min(tries, bar->Max()));
            }
            ++tries;
            // The acknowledge wait above does not run the event queue itself, so this is where a
            // handler can set bCancel between two sends.
            if (!acked) {
                Link().Pump().ProcessEvents();
            }
        } while (tries < 6 && !acked && !refused && !bCancel);
        SetBarValue(bar, 6);

        if (acked) {
            // Starts empty, so the response wait yields on its first pass that brings no answer.
            std::optional<int64_t> yieldStamp;
            if (AwaitResponse(*this, hNIC, MacZub, cResponse, bar, tries, yieldStamp)) {
                return true;
            }
            StatusDisplay(
                QStringLiteral("SendEx: failed to receive response frame from target '%1'.").arg(MacZub),
                basDebug::WARNING);
        }
        // The bar ends full after a failure too, since the send is over either way.
        SetBarToMax(bar);
        return false;
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("SendEx"));
        return false;
    }
}

// cmdRetries is the total number of sends, not the number of repeats. With 0 or a negative value
// nothing is sent and the call returns false, though a new label has still been taken.
bool clsSnapCommand::SendExCustom(int32_t& hNIC, const QString& MacZub, uint8_t typ, int16_t payloadSize,
                                  const std::vector<uint8_t>& Payload, clsSnapResponse& cResponse,
                                  IProgressBar* bar, int32_t cmdRetries, float cmdAckTimeout) {
    try {
        NewAnswer(cResponse, typ);
        bCancel = false;
        // One step per send and one per second of the 4 s response wait: 3 sends give a range of 0
        // to 7. A negative count is taken as 0 to keep the range valid.
        SetBar(bar, 0, std::max(cmdRetries, 0) + 4, 0);
        const int64_t ackMs = SecondsToMs(cmdAckTimeout);
        // Taken once before the loop, so all tries below go out with the same label through
        // GetLabel.
        modSNAP::NextLabel();
        std::optional<int64_t> yieldStamp;
        int tries = 0;
        bool acked = false;
        bool refused = false;
        while (tries < cmdRetries && !acked && !refused && !bCancel) {
            if (Write(hNIC, MacZub, ProtocolVersion, typ, modSNAP::GetLabel(), payloadSize, Payload)) {
                const int64_t t0 = Now();
                do {
                    acked = cResponse.ReadAcknowledgeFrame(hNIC, ProtocolVersion) &&
                            SameMac(cResponse.srcMAC, MacZub);
                    refused = !acked && RefusedBy(cResponse, MacZub);
                    if (!acked && !refused) {
                        // Yields inside the wait, unlike SendEx, so that a cancel can take effect
                        // during a long cmdAckTimeout. The stamp is shared with the response wait,
                        // which keeps the one-second spacing across both phases.
                        YieldAtMostOncePerSecond(yieldStamp);
                    }
                } while (!acked && !refused && !bCancel && Now() < t0 + ackMs);
                if (!acked && !bCancel && !refused) {
                    StatusDisplay(QStringLiteral(
                                      "SendExCustom: failed to receive ACK from target (hNIC=0x%1, MAC='%2')")
                                      .arg(Hex32(hNIC), MacZub),
                                  basDebug::WARNING);
                }
            } else {
                StatusDisplay(QStringLiteral("SendExCustom: WriteNDIS failed (hNIC=0x%1, MAC='%2')")
                                  .arg(Hex32(hNIC), MacZub),
                              basDebug::WARNING);
            }
            if (bar) {
                bar->SetValue(std::min(tries, bar->Max()));
            }
            ++tries;
        }
        SetBarValue(bar, std::max(cmdRetries, 0));
        if (acked && AwaitResponse(*this, hNIC, MacZub, cResponse, bar, tries, yieldStamp)) {
            return true;
        }
        SetBarToMax(bar);
        return false;
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("SendExCustom"));
        return false;
    }
}

// Runs the same two phases as SendEx with stricter checks: each frame is judged by sender and, for
// download frames, by the loader flag. The first phase may already deliver the response, and the
// second is then skipped.
bool clsSnapCommand::SendDownloadFrame(int32_t& hNIC, const QString& MacZub, uint8_t typ, int16_t payloadSize,
                                       const std::vector<uint8_t>& Payload, clsSnapResponse& cResponse,
                                       IProgressBar* bar, int16_t RespTimeOut, bool IsDownloadFrame,
                                       bool IsMulticast) {
    bool ok = false;
    try {
        StatusDisplay(QStringLiteral("SendDownloadFrame: about to send another frame to the target."),
                      basDebug::DETAIL);
        NewAnswer(cResponse, typ);
        bCancel = false;
        SetBar(bar, 0, 6, 0);
        // Held in a local for all tries, while ReadSNAP compares with the current label. Another
        // NextLabel call made during a yield would therefore turn the answers to this frame into
        // old ones.
        const int16_t label = modSNAP::NextLabel();
        // A multicast frame goes to the group address, yet its answers are still checked against
        // MacZub, so one chosen device confirms it for the group.
        const QString destination = IsMulticast ? QString::fromLatin1(DISCOVERY_GROUP_MAC) : MacZub;
        // Download frames get 200 ms more for the acknowledge: a gAckTimeout of 0.5 becomes 700
        // ms.
        const int64_t ackMs = SecondsToMs(Link().gAckTimeout + (IsDownloadFrame ? 0.2 : 0.0));
        std::optional<int64_t> yieldStamp;
        bool responseStandsForAck = false;
        bool refused = false;
        int tries = 0;
        do {
            if (tries > 0) {
                StatusDisplay(
                    QStringLiteral("SendDownloadFrame: re-sending download packet and re-using label "
                                   "(label=0x%1)...")
                        .arg(Hex16(label)),
                    basDebug::WARNING);
            }
            // ReadSNAP only ever sets this flag, so it is cleared here to tell of frames
            // acknowledged since this send.
            cResponse.bAckSent = false;
            const bool written = Write(hNIC, destination, ProtocolVersion, typ, label, payloadSize, Payload);
            ++tries;
            if (written) {
                const int64_t t0 = Now();
                do {
                    ok = cResponse.ReadAcknowledgeFrame(hNIC, ProtocolVersion);
                    responseStandsForAck = false;
                    // Only the frame just read may stand for the acknowledge, never an older one.
                    if (!ok && cResponse.LastReadAccepted && cResponse.IsResponseFrame() &&
                        SameMac(cResponse.srcMAC, MacZub)) {
                        // ReadSNAP has already acknowledged this response and cResponse holds its
                        // payload. Waiting for another one in the second phase could run into the
                        // time-out.
                        ok = true;
                        responseStandsForAck = true;
                    }
                    // Judged after every read, one without a frame too (its sender is empty).
                    if (!SameMac(cResponse.srcMAC, MacZub)) {
                        StatusDisplay(
                            QStringLiteral("SendDownloadFrame: received ACK from device '%1'; expected ACK "
                                           "from device '%2'")
                                .arg(cResponse.srcMAC, MacZub),
                            basDebug::DETAIL);
                        ok = false;
                    } else if (IsDownloadFrame && !cResponse.downloadMode) {
                        StatusDisplay(
                            QStringLiteral("SendDownloadFrame: ACK from target %1 indicates that it is not "
                                           "in download mode when app expects download mode.")
                                .arg(MacZub),
                            basDebug::TRACE);
                        ok = false;
                    }
                    // The sender or loader check may have withdrawn ok after the response was
                    // taken as the acknowledge. Keeping both in step ensures that the second phase
                    // is skipped only for a response that passed the checks.
                    if (!ok) {
                        responseStandsForAck = false;
                    }
                    refused = !ok && RefusedBy(cResponse, MacZub);
                } while (!ok && !refused && !bCancel && Now() < t0 + ackMs);
                if (!ok && !refused) {
                    StatusDisplay(QStringLiteral("SendDownloadFrame: failed to receive ACK (label=0x%1)!  "
                                                 "AckTimeout=%2.  Exiting abnormally.")
                                      .arg(Hex16(label))
                                      .arg(static_cast<double>(Link().gAckTimeout)),
                                  basDebug::WARNING);
                }
            } else {
                StatusDisplay(
                    QStringLiteral("SendDownloadFrame: WriteNDIS failed (label=0x%1)!").arg(Hex16(label)),
                    basDebug::WARNING);
            }
            if (!ok) {
                YieldAtMostOncePerSecond(yieldStamp);
            }
            if (bar) {
                bar->SetValue(std::min(tries, bar->Max()));
            }
        } while (tries < 6 && !ok && !refused && !bCancel);

        if (ok) {
            if (bar) {
                bar->SetValue(0);
                // The bar now counts steps of 200 ms: a RespTimeOut of 5 gives a maximum of 25,
                // and 2 seconds waited show as 10.
                bar->SetMax(RespTimeOut * 1000 / 200);
            }
            if (!responseStandsForAck) {
                // So far ok meant acknowledged; from here it has to be earned again by a response.
                ok = false;
                const int64_t t0 = Now();
                do {
                    const bool read = cResponse.ReadResponseFrame(hNIC, ProtocolVersion);
                    ok = read;
                    if (read && !SameMac(cResponse.srcMAC, MacZub)) {
                        StatusDisplay(QStringLiteral("SendDownloadFrame: received response from device '%1'; "
                                                     "expected response from device '%2'")
                                          .arg(cResponse.srcMAC, MacZub),
                                      basDebug::TRACE);
                        // A response from another device, or one without the loader flag, does not
                        // end the wait; the loop reads on until RespTimeOut seconds have passed.
                        ok = false;
                    } else if (read && IsDownloadFrame && !cResponse.downloadMode) {
                        StatusDisplay(
                            QStringLiteral("SendDownloadFrame: response from target %1 indicates that it "
                                           "is not in download mode.")
                                .arg(MacZub),
                            basDebug::TRACE);
                        ok = false;
                    }
                    if (!read) {
                        StatusDisplay(QStringLiteral("SendDownloadFrame: cResponse.ReadResponseFrame failed "
                                                     "(label=0x%1).")
                                          .arg(Hex16(label)),
                                      basDebug::TRACE);
                        YieldAtMostOncePerSecond(yieldStamp);
                    }
                    refused = !read && RefusedBy(cResponse, MacZub);
                    if (bar) {
                        bar->SetValue(std::min(bar->Max(), ElapsedWholeSeconds(t0) * 1000 / 200));
                    }
                } while (!ok && !refused && !bCancel &&
                         Now() < t0 + static_cast<int64_t>(RespTimeOut) * 1000);
                if (!ok && !refused) {
                    StatusDisplay(
                        QStringLiteral("SendDownloadFrame: cResponse.ReadResponseFrame failed all retries.  "
                                       "Response Timeout=%1.  Exiting abnormally.")
                            .arg(RespTimeOut),
                        basDebug::WARNING);
                }
            }
        }
        SetBarToMax(bar);
        if (ok) {
            StatusDisplay(
                QStringLiteral("SendDownloadFrame: successfully sent download frame to target, label 0x%1")
                    .arg(Hex16(label)),
                basDebug::DETAIL);
        } else {
            StatusDisplay(QStringLiteral("SendDownloadFrame: operation failed."), basDebug::WARNING);
        }
        return ok;
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("SendDownloadFrame"));
        return ok;
    }
}

// The lease is local to this call, so the adapter does not stay open between sends. For a series
// of sends use the overload that takes a lease.
bool clsSnapCommand::SendEx2(clsZub& aZub, const clsPayload& Payload, uint8_t typ, clsSnapResponse& cResponse,
                             IProgressBar* bar) {
    modNdis::AdapterLease adapter;
    return SendEx2(aZub, Payload, typ, cResponse, bar, adapter);
}

bool clsSnapCommand::SendEx2(clsZub& aZub, const clsPayload& Payload, uint8_t typ, clsSnapResponse& cResponse,
                             IProgressBar* bar, modNdis::AdapterLease& adapter) {
    try {
        // Only a closed lease is opened. One that is already open is used as it is, without
        // comparing its adapter with aZub.NICName.
        if (!adapter.IsOpen()) {
            modNdis::OpenPakwire();
            adapter = modNdis::AdapterLease::Open(aZub.NICName);
        }
        if (!adapter.IsOpen()) {
            StatusDisplay(
                QStringLiteral("SendEx2: OpenNdisDeviceByDesc failed for NIC '%1'.").arg(aZub.NICName),
                basDebug::ERROR);
            // Returns before SendEx has reset cResponse, which therefore still holds whatever the
            // caller had in it.
            return false;
        }
        int32_t hNIC = adapter.Handle();
        // The frame carries this command's ProtocolVersion. The payload's own mProtocolVersion,
        // which shaped its read requests, is not compared with it, so the caller must keep the two
        // in step.
        return SendEx(hNIC, aZub.MAC, typ, Payload.GetLength(), Payload.GetPayload(), cResponse, bar);
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("SendEx2"));
        return false;
    }
}

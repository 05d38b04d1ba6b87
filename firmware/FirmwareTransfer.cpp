/*
 * Brings the images of a firmware file onto a device and confirms that the device runs them.
 * PerformDownload drives the sequence: check the file, switch the device to download mode, wait
 * until it answers again, send the CNE block and then Image1, and compare the firmware the device
 * reports after its restart. Each stage runs only if the ones before it succeeded. The sending
 * steps catch their own exceptions, show them and return false, while anything thrown elsewhere in
 * the sequence ends in EndAfterUnexpectedFailure. The stages share inDownloadMode_, the limit of
 * the progress bar and the text in failure_, which is shown only after the sequence has ended.
 */
#include "FirmwareTransfer.h"

#include "AppInfo.h"
#include "CaughtError.h"
#include "KpfImage.h"
#include "LinkContext.h"
#include "LinkSeams.h"
#include "RidList.h"
#include "SnapFrame.h"
#include "UserPrompt.h"
#include "ZubiError.h"
#include "basUtils.h"
#include "clsPayload.h"
#include "clsSnapCommand.h"
#include "clsSnapResponse.h"
#include "clsZub.h"
#include "modSNAP.h"
#include "modZubi.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

QString Text(int32_t id) {
    return basUtils::LoadResStringWrapper(id);
}

// 255 gives "FF"; the callers write the 0x themselves.
QString Hex(uint32_t value) {
    return QString::number(value, 16).toUpper();
}

void AppendBytes(std::vector<uint8_t>& out, const uint8_t* bytes, std::size_t count) {
    out.insert(out.end(), bytes, bytes + count);
}

// The shifts fix the order whatever the host's own is: 0x12345678 becomes 78 56 34 12.
std::vector<uint8_t> Le32(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

// An offset of 0 marks an entry the file does not have, whatever its length says. The checks, the
// bar's limit and the sending all go by this one test.
bool Present(const KpfEntry& entry) {
    return entry.Offset != 0;
}

} // namespace

FirmwareTransfer::FirmwareTransfer(std::shared_ptr<clsZub> zub, int32_t& hPakwire, IProgressBar& bar,
                                   IProgressBar& eraseBar, const StatusDisplayer& display)
    : zub_(std::move(zub)), hPakwire_(hPakwire), bar_(bar), eraseBar_(eraseBar), StatusDisplay(display) {}

// Both records share one field order: date, time, software id and version, hardware id and
// version, parameter, length, CRC. The CNE record differs in its RID, in the number passed with it
// (23 instead of 21), in the entry it describes and in the HeaderWord bytes ahead of the date. The
// device reads the fields by position, so their order must not change.
std::vector<uint8_t> FirmwareTransfer::StartRecord(const KpfHeader& header, bool cne) {
    const KpfEntry& entry = cne ? header.CNE : header.Image1;
    clsPayload payload;
    // The record is built as version 8 whatever the device speaks; the command that carries it
    // uses the device's own version.
    payload.mProtocolVersion = PROTOCOL_V8;
    payload.AddLenRIDBlock(cne ? 23 : 21, cne ? RID_START_DOWNLOAD_CNE : RID_START_DOWNLOAD);
    std::vector<uint8_t> fields;
    if (cne) {
        AppendBytes(fields, header.HeaderWord.data(), header.HeaderWord.size());
    }
    AppendBytes(fields, header.Date.data(), header.Date.size());
    AppendBytes(fields, header.Time.data(), header.Time.size());
    const std::vector<uint8_t> swid = Le32(static_cast<uint32_t>(header.SWID));
    const std::vector<uint8_t> version = Le32(static_cast<uint32_t>(header.SoftwareVersion));
    fields.insert(fields.end(), swid.begin(), swid.end());
    fields.insert(fields.end(), version.begin(), version.end());
    payload.AddBin(fields);
    // The loader reads the hardware fields high byte first: the only big-endian numbers we send.
    payload.AddIntNoRID(header.HardwareID);
    payload.AddIntNoRID(header.HardwareVersion);
    payload.AddBin(std::vector<uint8_t>(entry.Parameter.begin(), entry.Parameter.end()));
    payload.AddLongNoRID(entry.Length);
    payload.AddBin(Le32(entry.CRC));
    return payload.Bytes();
}

// A file that holds only a CNE block has nothing to send once imageOnly leaves that block out.
bool FirmwareTransfer::NothingToSend(const KpfHeader& header, bool imageOnly) {
    return !Present(header.Image1) && (imageOnly || !Present(header.CNE));
}

// Counts the same entries that PerformDownload will send, in frame bodies, on top of a fixed 2.
// Images of 2.5 and 10 bodies give 14.5, which the bar rounds up to 15.
double FirmwareTransfer::BarMaximum(const KpfHeader& header, bool imageOnly) {
    double max = 2;
    if (Present(header.CNE) && !imageOnly) {
        max += static_cast<double>(header.CNE.Length) / FRAMEBODYSIZE;
    }
    if (Present(header.Image1)) {
        max += static_cast<double>(header.Image1.Length) / FRAMEBODYSIZE;
    }
    return max;
}

// True selects the order in which the CNE data goes before its start record and a start-image
// command follows. An id of 256 qualifies with any version, 255 only from version 255 on, and 254
// not at all.
bool FirmwareTransfer::LoaderOrder(int32_t bootloaderId, int32_t bootloaderVersion) {
    return bootloaderId > 255 || (bootloaderId == 255 && bootloaderVersion >= 255);
}

// Used for log texts only. Labels run up to 32767 and then start again at 1, so 0 is not expected
// after a wrap; a current label of 9 gives "A".
QString FirmwareTransfer::ExpectedLabel() const {
    const int16_t current = modSNAP::GetLabel();
    return Hex(static_cast<uint32_t>(current >= 32767 ? 1 : current + 1));
}

void FirmwareTransfer::SetBarValue(double value) {
    // The bar's limits are whole numbers; the value never leaves them.
    const int max = static_cast<int>(std::ceil(barMax_));
    // The fraction is cut off. The inner max keeps the upper bound from falling below the lower
    // one, which std::clamp does not allow.
    bar_.SetValue(std::clamp(static_cast<int>(value), bar_.Min(), std::max(bar_.Min(), max)));
}

// The comparison uses the unrounded limit: with 14.5 a bar at 14 still steps to 15, and there it
// stops.
void FirmwareTransfer::BarStep() {
    if (barMax_ > bar_.Value()) {
        SetBarValue(bar_.Value() + 1);
    }
}

// The answer is not used; either button just closes the box.
void FirmwareTransfer::ShowFailure(const QString& text) {
    UserPrompt::Show(text, AppInfo::Title(), UserPrompt::Buttons::OkCancel, UserPrompt::Icon::Critical);
}

// Call this only from a catch handler: no exception is passed in, so the description depends on
// the one being handled.
void FirmwareTransfer::ShowRunTimeError(const QString& procedure) {
    const QString description = CaughtDescription();
    LogCaughtError(StatusDisplay, procedure);
    ShowFailure(description);
}

// Also for catch handlers only. It clears the active flag, tells onEnd that the sequence broke off
// and returns false, so a handler can return its result directly.
bool FirmwareTransfer::EndAfterUnexpectedFailure() {
    const QString description = CaughtDescription();
    LogCaughtError(StatusDisplay, QStringLiteral("PerformDownload"));
    UserPrompt::Show(description + QLatin1Char(' '), AppInfo::Title(), UserPrompt::Buttons::Ok,
                     UserPrompt::Icon::Critical);
    modZubi::gFirmwareDownloadActive = false;
    if (onEnd) {
        onEnd(false);
    }
    return false;
}

// Reads the file a single time and hands that reading on. A failure to read ends the same way as
// one during the transfer, including the call of onEnd.
bool FirmwareTransfer::PerformDownload(const QString& strFilename, bool& uploadOK) {
    Kpf::FileReading file;
    try {
        file = Kpf::ReadOnce(strFilename);
    } catch (...) {
        return EndAfterUnexpectedFailure();
    }
    return PerformDownload(std::move(file), uploadOK);
}

bool FirmwareTransfer::PerformDownload(Kpf::FileReading file, bool& uploadOK) {
    // The running verdict: a stage that fails sets it to false, and the later stages are then
    // skipped.
    bool R = true;
    // Text left from an earlier run on the same object must not be shown for this one.
    failure_.clear();
    try {
        // The checks below, the start records and the data frames all work on the reading's bytes,
        // so the file on disk, whatever became of it, changes nothing that is sent.
        if (!file.Held()) {
            // The catch at the end of this method takes this, so a missing reading is reported
            // like any other unexpected failure.
            throw ZubiError(ZubiErrorNumber::ObjectNotSet,
                            QStringLiteral("no reading of '%1'").arg(file.path));
        }
        const QString& strFilename = file.path;
        const std::span<const uint8_t> contents = file.Bytes();
        const KpfHeader header = file.Header();

        if (NothingToSend(header, uploadImageOnly)) {
            StatusDisplay(QStringLiteral("PerformDownload: No data found in KPF!"), basDebug::ERROR);
            StatusDisplay(QStringLiteral("PerformDownload: user msg=") + Text(4021), basDebug::WATCH);
            UserPrompt::Show(Text(4021), Text(4000), UserPrompt::Buttons::Ok, UserPrompt::Icon::Exclamation);
            R = false;
        }

        if (R && !Kpf::HardwareFits(header, zub_->HardwareID, zub_->HardwareVersion)) {
            StatusDisplay(QStringLiteral("PerformDownload: Incompatible Hardware IDs (KPF=%1, ZUB=%2)")
                              .arg(header.HardwareID)
                              .arg(zub_->HardwareID),
                          basDebug::ERROR);
            StatusDisplay(QStringLiteral("PerformDownload: user msg=") + Text(4032), basDebug::WATCH);
            StatusDisplay(QStringLiteral("PerformDownload: ") + Text(4044), basDebug::USER);
            // With the override the user is only told of the mismatch and the upload goes on;
            // without it the sequence stops here, before the device has been touched.
            if (overrideHardwareCompatibility) {
                UserPrompt::Show(Text(4032) + QStringLiteral("\r\n\r\n") + Text(4044), Text(4000),
                                 UserPrompt::Buttons::Ok, UserPrompt::Icon::Exclamation);
            } else {
                UserPrompt::Show(Text(4032), Text(4000), UserPrompt::Buttons::Ok,
                                 UserPrompt::Icon::Exclamation);
                R = false;
            }
        }

        // The file was checked when it was chosen; it may have changed since, and what goes to the
        // device must be what passed the check.
        if (R && Kpf::VerifyKpfIntegrity(strFilename, contents, StatusDisplay)) {
            // VerifyKpfIntegrity returns true when the contents fail the check, so this branch is
            // the rejection.
            const QString text = QStringLiteral("'") + strFilename + QStringLiteral("': ") + Text(4042);
            StatusDisplay(QStringLiteral("PerformDownload: ") + text, basDebug::ERROR);
            UserPrompt::Show(text, Text(4000), UserPrompt::Buttons::Ok, UserPrompt::Icon::Critical);
            R = false;
        }

        if (R) {
            // Set before the first command to the device; both ways out of this method clear it
            // again.
            modZubi::gFirmwareDownloadActive = true;
            bool cancelled = false;
            for (;;) {
                // A failed command is only logged. WaitForDownloadMode below decides whether the
                // device has switched, and a retry starts again with the command.
                if (!SetZubInDownloadMode()) {
                    StatusDisplay(QStringLiteral("PerformDownload: ") + Text(4041), basDebug::ERROR);
                }
                // The loader needs this long to come up; it is not a wait we could cut short.
                Link().Sleeper().SleepMs(kDownloadModePauseMs);
                // Measured for the log text only; the limit of the wait is kDownloadModeWaitMs.
                const int64_t start = Link().Clock().NowMs();
                R = zub_->WaitForDownloadMode(hPakwire_, kDownloadModeWaitMs);
                if (R) {
                    // SendStartImage refuses to work until this is set.
                    inDownloadMode_ = true;
                    break;
                }
                StatusDisplay(
                    QStringLiteral("PerformDownload Error: m_SelectedZub.WaitForDownloadMode returned "
                                   "False after %1 ms .")
                        .arg(Link().Clock().NowMs() - start),
                    basDebug::ERROR);
                if (UserPrompt::Show(Text(4023), Text(4000), UserPrompt::Buttons::RetryCancel,
                                     UserPrompt::Icon::Critical) != UserPrompt::Answer::Retry) {
                    // R is still false from the failed wait, so none of the later stages runs.
                    cancelled = true;
                    break;
                }
            }
            if (cancelled) {
                StatusDisplay(QStringLiteral("PerformDownload: ") + Text(4041) +
                                  QStringLiteral("  Aborting operation!"),
                              basDebug::ERROR);
                UserPrompt::Show(Text(4041), QStringLiteral("Download Error"), UserPrompt::Buttons::Ok,
                                 UserPrompt::Icon::None);
            }
        }

        if (R) {
            bar_.SetMin(0);
            // The limit must be known before the first BarStep, because SetBarValue and BarStep
            // both measure against it.
            barMax_ = BarMaximum(header, uploadImageOnly);
            bar_.SetMax(static_cast<int>(std::ceil(barMax_)));
            bar_.SetValue(0);
            // No start record or data goes out until the device has answered this poll.
            R = WaitForErase();
            if (!R) {
                StatusDisplay(QStringLiteral("PerformDownload Error: WaitForErase failed!"), basDebug::ERROR);
            }
        }

        if (R && Present(header.CNE) && !uploadImageOnly) {
            // A retry sends the whole block again, so the bar goes back to where this block began.
            const int begun = bar_.Value();
            bool retry = false;
            do {
                SetBarValue(begun);
                retry = false;
                const bool loaderOrder = LoaderOrder(zub_->BootloaderID, zub_->BootloaderVersion);
                // The two orders hold the same two steps. In both, && drops the second step when
                // the first one fails.
                if (!loaderOrder) {
                    R = SendStartDownloadCNE(header) && SendImage(header.CNE, contents);
                } else {
                    R = SendImage(header.CNE, contents) && SendStartDownloadCNE(header);
                }
                if (!R) {
                    // Any answer but Retry leaves the loop with R false, and Image1 is then not
                    // sent either.
                    if (UserPrompt::Show(Text(4025), Text(4000), UserPrompt::Buttons::RetryCancel,
                                         UserPrompt::Icon::Critical) == UserPrompt::Answer::Retry) {
                        retry = true;
                        StatusDisplay(
                            QStringLiteral("SendImage: user had initiated a retry of the CNE download."),
                            basDebug::USER);
                    }
                }
                // If this command fails, retry is still false and the loop ends without asking
                // again; SendStartImage has made its own attempts and shown its own boxes.
                if (loaderOrder && R) {
                    R = SendStartImage();
                }
            } while (!R && retry);
        }

        if (R && Present(header.Image1)) {
            const int begun = bar_.Value();
            bool retry = false;
            do {
                SetBarValue(begun);
                retry = false;
                // For Image1 the start record comes first whatever the loader's version. A retry
                // repeats the record and sends the image from its first byte.
                R = SendStartDownload(header) && SendImage(header.Image1, contents);
                if (!R) {
                    if (UserPrompt::Show(Text(4025), Text(4000), UserPrompt::Buttons::RetryCancel,
                                         UserPrompt::Icon::Critical) == UserPrompt::Answer::Retry) {
                        retry = true;
                        StatusDisplay(
                            QStringLiteral("SendImage: user initiated a retry of firmware image download."),
                            basDebug::USER);
                    }
                }
            } while (!R && retry);
        }

        if (R) {
            // The steps taken need not add up to the limit exactly, so the bar is filled here
            // before the wait for the restart.
            bar_.SetValue(bar_.Max());
            R = StartedWhatWasSent(header);
        }
    } catch (...) {
        return EndAfterUnexpectedFailure();
    }
    // onEnd gets true whenever the sequence ran to its end, even if a stage failed or the user
    // cancelled. The outcome itself is in uploadOK and the return value.
    if (onEnd) {
        onEnd(true);
    }
    uploadOK = R;
    modZubi::gFirmwareDownloadActive = false;
    // Said once the sequence is over, so that nothing on screen says the upload still runs.
    if (!failure_.isEmpty() && attended) {
        // NotSeen fills this text; the earlier stages show their own boxes at the moment they
        // fail.
        ShowFailure(failure_);
    }
    return R;
}

bool FirmwareTransfer::StartedWhatWasSent(const KpfHeader& header) {
    // Frames taken by the loader are not yet a working device: only the device seen running again,
    // with the firmware just sent, is an upgrade.
    clsSnapResponse seen;
    if (!zub_->WaitForStartup(hPakwire_, kStartupWaitMs, &seen)) {
        return NotSeen(QStringLiteral("failed to find ZUB in SelectedZub.WaitForStartup: "),
                       QStringLiteral("the device was not seen back in normal mode after the upload."));
    }
    // After a CNE block alone there is no new firmware version to compare, so coming back is
    // enough.
    if (!Present(header.Image1)) {
        return true;
    }
    const QString sent = QStringLiteral("%1.%2").arg(header.SWID).arg(header.SoftwareVersion);
    int32_t id = 0;
    int32_t version = 0;
    // A device that leaves out either field counts as a failure, not as a match.
    if (!seen.GetRIDFieldAsLong(RID_FIRMWARE_ID, id) ||
        !seen.GetRIDFieldAsLong(RID_FIRMWARE_VERSION, version)) {
        return NotSeen(QString(), QStringLiteral("the device came back without reporting its firmware "
                                                 "version; the uploaded firmware %1 was not seen.")
                                      .arg(sent));
    }
    // Both numbers must match; the right id with an older version is still a failed upload.
    if (id != header.SWID || version != header.SoftwareVersion) {
        return NotSeen(QString(),
                       QStringLiteral("the device came back with firmware %1.%2; the uploaded firmware %3 "
                                      "was not seen.")
                           .arg(id)
                           .arg(version)
                           .arg(sent));
    }
    return true;
}

// The place goes only to the log, the reason to the log and to the user. The box is not opened
// here: PerformDownload shows failure_ at its very end. The result is false so that the callers
// can return it directly.
bool FirmwareTransfer::NotSeen(const QString& where, const QString& reason) {
    StatusDisplay(QStringLiteral("PerformDownload Error: ") + where + reason, basDebug::ERROR);
    failure_ = QStringLiteral("The firmware upload failed: ") + reason;
    return false;
}

bool FirmwareTransfer::SetZubInDownloadMode() {
    try {
        // A device already in download mode needs no command, and the caller goes straight on to
        // its wait.
        if (zub_->IsInDownloadMode) {
            return true;
        }
        clsPayload payload;
        payload.mProtocolVersion = zub_->ProtocolVersion;
        payload.AddWord(RID_SET_DOWNLOAD_MODE, 1);
        StatusDisplay(QStringLiteral("SetZubInDownloadMode: sending command.  expected label=0x") +
                          ExpectedLabel(),
                      basDebug::WATCH);
        clsSnapCommand command;
        command.ProtocolVersion = zub_->ProtocolVersion;
        clsSnapResponse answer;
        // Only the arrival of an answer counts; its contents are not examined.
        if (!command.SendEx(hPakwire_, zub_->MAC, FRAME_WRITE, payload.GetLength(), payload.GetPayload(),
                            answer, nullptr)) {
            StatusDisplay(QStringLiteral("SetZubInDownloadMode: ") + Text(4023), basDebug::ERROR);
            return false;
        }
        StatusDisplay(QStringLiteral("SetZubInDownloadMode succeeded."), basDebug::WATCH);
        return true;
    } catch (...) {
        ShowRunTimeError(QStringLiteral("SetZubInDownloadMode"));
        return false;
    }
}

// Polls the device by reading its operation mode; the first answer of any content ends the wait.
// Each failed poll is followed by a pause of 100 ms and moves the erase bar by one. When
// kErasePollsPerBox polls have failed the user is asked, and Retry starts a new round with the bar
// at 0.
bool FirmwareTransfer::WaitForErase() {
    try {
        eraseBar_.SetMin(0);
        eraseBar_.SetMax(kErasePollsPerBox);
        eraseBar_.SetValue(0);
        clsPayload payload;
        payload.mProtocolVersion = zub_->ProtocolVersion;
        clsSnapCommand command;
        command.ProtocolVersion = zub_->ProtocolVersion;
        for (;;) {
            // The payload object is reused, so it is emptied before the RID is added again;
            // otherwise the request would grow with each poll.
            payload.ClearPayload();
            payload.AddRID(RID_OPERATION_MODE);
            clsSnapResponse answer;
            if (command.SendDownloadFrame(hPakwire_, zub_->MAC, FRAME_READ, payload.GetLength(),
                                          payload.GetPayload(), answer, nullptr, 1, false, false)) {
                return true;
            }
            // Lets the windows redraw and react, since this loop may run for a long time.
            Link().Pump().ProcessEvents();
            Link().Sleeper().SleepMs(100);
            eraseBar_.SetValue(std::min(eraseBar_.Value() + 1, kErasePollsPerBox));
            if (eraseBar_.Value() >= kErasePollsPerBox) {
                if (UserPrompt::Show(Text(4024), Text(4000), UserPrompt::Buttons::RetryCancel,
                                     UserPrompt::Icon::Critical) != UserPrompt::Answer::Retry) {
                    return false;
                }
                eraseBar_.SetValue(0);
            }
        }
    } catch (...) {
        ShowRunTimeError(QStringLiteral("WaitForErase"));
        return false;
    }
}

// Sends the record until the device takes it or the user gives up. The record is built once, so
// each repeat carries the same bytes. Giving up here returns false to PerformDownload, which then
// asks its own question about repeating the whole block.
bool FirmwareTransfer::SendStartRecord(const KpfHeader& header, bool cne) {
    try {
        const std::vector<uint8_t> record = StartRecord(header, cne);
        clsSnapCommand command;
        command.ProtocolVersion = zub_->ProtocolVersion;
        for (;;) {
            clsSnapResponse answer;
            const bool taken = command.SendDownloadFrame(hPakwire_, zub_->MAC, FRAME_WRITE,
                                                         static_cast<int16_t>(record.size()), record, answer,
                                                         &eraseBar_, 60, true, false);
            if (taken) {
                // Only the CNE record moves the main bar; the record for Image1 leaves it alone.
                if (cne) {
                    BarStep();
                }
                return true;
            }
            if (UserPrompt::Show(Text(4024), Text(4000), UserPrompt::Buttons::RetryCancel,
                                 UserPrompt::Icon::Critical) != UserPrompt::Answer::Retry) {
                return false;
            }
            if (cne) {
                BarStep();
            }
        }
    } catch (...) {
        ShowRunTimeError(cne ? QStringLiteral("SendStartDownloadCNE") : QStringLiteral("SendStartDownload"));
        return false;
    }
}

bool FirmwareTransfer::SendStartDownloadCNE(const KpfHeader& header) {
    return SendStartRecord(header, true);
}

bool FirmwareTransfer::SendStartDownload(const KpfHeader& header) {
    return SendStartRecord(header, false);
}

// Cuts one entry into frames, sends them in order and then asks the device for its verdict. The
// first frame that fails ends the loop; there is no resuming in the middle, as PerformDownload
// repeats the block from its start.
bool FirmwareTransfer::SendImage(const KpfEntry& entry, std::span<const uint8_t> file) {
    try {
        StatusDisplay(QStringLiteral("SendImage: about to send firmware image to target..."),
                      basDebug::TRACE);
        bool sent = false;
        // Nothing goes out for an empty entry, so sent stays false and the method reports a
        // failure.
        if (entry.Length <= 0) {
            StatusDisplay(
                QStringLiteral("SendImage: remaining_data bug encountered.  Fixed now.  remaining image "
                               "download length=%1")
                    .arg(entry.Length),
                basDebug::WARNING);
        } else {
            const Kpf::ByteReader read = Kpf::ContentsReader(file);
            clsSnapCommand command;
            command.ProtocolVersion = zub_->ProtocolVersion;
            int32_t remaining = entry.Length;
            int32_t from = 0;
            bool last = false;
            do {
                int32_t count = 0;
                // A full frame carries FRAMEBODYSIZE + 1 bytes. With F for that constant, an entry
                // of 2F + 3 bytes goes out as F + 1, F + 1 and 1, while exactly F bytes make a
                // single last frame.
                if (remaining > FRAMEBODYSIZE) {
                    count = FRAMEBODYSIZE + 1;
                    remaining -= count;
                } else {
                    last = true;
                    count = remaining;
                    // Reached when the length is an exact multiple of F + 1: the frame before took
                    // the last bytes. Leaving here keeps sent as that frame set it, so the image
                    // still counts as sent.
                    if (count <= 0) {
                        StatusDisplay(
                            QStringLiteral("SendImage: remaining_data bug encountered.  Fixed now.  "
                                           "remaining image download length=%1")
                                .arg(remaining),
                            basDebug::WARNING);
                        break;
                    }
                }
                // Bytes past the end of the file read as zeros, exactly as the integrity check counted them.
                const std::vector<uint8_t> frame = Kpf::BlockBytes(entry, read, from, count);
                // Counts from the start of the entry, not of the file; BlockBytes gets the entry
                // to find the place.
                from += count;
                clsSnapResponse answer;
                sent = command.SendDownloadFrame(hPakwire_, zub_->MAC, FRAME_DOWNLOAD_DATA,
                                                 static_cast<int16_t>(frame.size()), frame, answer, nullptr,
                                                 5, true, false);
                // Keeps the windows responsive between frames.
                Link().Pump().ProcessEvents();
                BarStep();
            } while (!last && sent);
        }
        if (sent) {
            bool failed = false;
            // No answer to this request is tolerated, and the image counts as sent. Only an answer
            // that reports a failure turns the result into false.
            if (!SendEndDownload(failed)) {
                StatusDisplay(
                    QStringLiteral("SendImage: the target failed to respond to the EndDownload request!  "
                                   "Possibly not implemented, continuing normally."),
                    basDebug::WARNING);
            } else if (failed) {
                StatusDisplay(QStringLiteral("SendImage: the target reported a failed download."),
                              basDebug::ERROR);
                return false;
            }
        }
        if (sent) {
            StatusDisplay(QStringLiteral("SendImage: the firmware image download operation has succeeded!"),
                          basDebug::USER);
            return true;
        }
        // An empty entry arrives here as well, not just a frame that was refused.
        StatusDisplay(QStringLiteral("SendImage: command.SendDownloadFrame failed!"), basDebug::ERROR);
        return false;
    } catch (...) {
        ShowRunTimeError(QStringLiteral("SendImage"));
        return false;
    }
}

// Two separate results: the return value says whether the device answered at all, downloadFailed
// whether its answer reports a failure. SendImage treats the two differently.
bool FirmwareTransfer::SendEndDownload(bool& downloadFailed) {
    downloadFailed = false;
    try {
        clsPayload payload;
        payload.mProtocolVersion = zub_->ProtocolVersion;
        payload.AddRID(RID_END_DOWNLOAD);
        clsSnapCommand command;
        command.ProtocolVersion = zub_->ProtocolVersion;
        clsSnapResponse answer;
        if (!command.SendEx(hPakwire_, zub_->MAC, FRAME_READ, payload.GetLength(), payload.GetPayload(),
                            answer, nullptr)) {
            StatusDisplay(QStringLiteral("SendEndDownload: send download end command failed."),
                          basDebug::WARNING);
            return false;
        }
        std::vector<uint8_t> value;
        int32_t length = 0;
        // Both lengths are checked because bytes 0 to 7 are read below. An answer without a usable
        // result is logged but still returns true with downloadFailed false.
        if (answer.GetRIDFieldEx(RID_DOWNLOAD_RESULT, value, length, 1) && length >= 8 && value.size() >= 8) {
            // Bytes 0 to 3 are the CRC, which goes to the log; bytes 4 to 7 are the result, where
            // anything but 0 means a failed download.
            const uint32_t crc = static_cast<uint32_t>(basUtils::ByteArrayToLong(value, 0, 3));
            const uint32_t result = static_cast<uint32_t>(basUtils::ByteArrayToLong(value, 4, 7));
            StatusDisplay(QStringLiteral("SendEndDownload: response from EndDownload received.  CRC=0x%1, "
                                         "result=0x%2.")
                              .arg(Hex(crc), Hex(result)),
                          basDebug::WATCH);
            if (result != 0) {
                StatusDisplay(
                    QStringLiteral("SendEndDownload: target indicates failed download, result=0x%1.")
                        .arg(Hex(result)),
                    basDebug::WARNING);
                downloadFailed = true;
            }
        } else {
            StatusDisplay(QStringLiteral("SendEndDownload: failed to read the EndDownload data!"),
                          basDebug::WARNING);
        }
        return true;
    } catch (...) {
        ShowRunTimeError(QStringLiteral("SendEndDownload"));
        return false;
    }
}

// Needed only in the loader order, after the CNE data and its start record. It tries up to
// kStartImageTries times with the same payload, and each failed attempt shows a box that must be
// closed before the next one starts.
bool FirmwareTransfer::SendStartImage() {
    try {
        // Without a confirmed download mode no command is sent.
        if (!inDownloadMode_) {
            return false;
        }
        clsPayload payload;
        payload.mProtocolVersion = zub_->ProtocolVersion;
        payload.AddLong(RID_START_IMAGE, 0);
        clsSnapCommand command;
        command.ProtocolVersion = zub_->ProtocolVersion;
        for (int attempt = 0; attempt < kStartImageTries; ++attempt) {
            StatusDisplay(QStringLiteral("SendStartImage: sending command.  expected label=0x") +
                              ExpectedLabel(),
                          basDebug::TRACE);
            clsSnapResponse answer;
            if (command.SendEx(hPakwire_, zub_->MAC, FRAME_WRITE, payload.GetLength(), payload.GetPayload(),
                               answer, nullptr)) {
                return true;
            }
            StatusDisplay(QStringLiteral("SendStartImage: failed to send Start Image command to target!"),
                          basDebug::WARNING);
            UserPrompt::Show(Text(4043), AppInfo::Title(), UserPrompt::Buttons::Ok, UserPrompt::Icon::None);
        }
        return false;
    } catch (...) {
        ShowRunTimeError(QStringLiteral("SendStartImage"));
        return false;
    }
}

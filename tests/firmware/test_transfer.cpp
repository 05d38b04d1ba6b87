/*
 * Runs whole firmware uploads, and single steps of them, against a simulated device whose loader
 * can be told to refuse, stay silent or vanish. A test builds a file, sets the loader's behaviour
 * and the next answer to a message box, runs the transfer and compares what the loader stored with
 * the file. Frames sent, boxes asked, log lines and progress bars are checked beside it. The full
 * sequence checks the file before any command goes out, and succeeds only when the device is seen
 * running the image just sent.
 */
#include "FirmwareTransfer.h"
#include "KpfBuilder.h"
#include "KpfImage.h"
#include "ProtocolFixture.h"
#include "RidList.h"
#include "SimLoader.h"
#include "basUtils.h"
#include "clsZub.h"
#include "modZubi.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

using B = KpfBuilder;
using UserPrompt::Answer;

// The target and the files built for it share these two values, so a file fits the device unless a
// test changes one.
constexpr int16_t kHw = 0x1234;
constexpr int16_t kHwVersion = 2;

// The upload against the simulator's loader, on virtual time, through the real link layer.
class Transfer : public ProtocolTest {
protected:
    // The loader is built on zub, so zub has to be declared and set before it. The target's fields
    // are filled in by hand; firmware 0x77 version 298 is the state before an upload.
    Transfer() : zub(AddZub(1)), loader(zub) {
        target->MAC = DeviceMacText(1);
        target->NICName = QStringLiteral("eth-a");
        target->ProtocolVersion = PROTOCOL_V8;
        target->HardwareID = kHw;
        target->HardwareVersion = kHwVersion;
        target->FirmwareID = 0x77;
        target->FirmwareVersion = 298;
        target->BootloaderID = 3;
        target->BootloaderVersion = 7;
    }

    // The name is fixed, so a later Run in the same test replaces the earlier file.
    QString Write(const B& file) {
        const QString path = dir.filePath(QStringLiteral("fw.kpf"));
        EXPECT_TRUE(file.WriteFile(path.toStdString()));
        return path;
    }

    // Runs the whole sequence; the result, and uploadOK as the wizard would keep it.
    bool Run(const B& file, bool imageOnly = false) {
        const QString path = Write(file);
        if (!context) {
            Start();
        }
        // The lease stays in scope until the transfer is over, because the transfer sends through
        // its handle.
        modNdis::AdapterLease lease = Open("eth-a");
        int32_t h = lease.Handle();
        FirmwareTransfer transfer(target, h, bar, eraseBar, display);
        transfer.uploadImageOnly = imageOnly;
        transfer.onEnd = [this](bool next) { endedWithNext = next; };
        const bool result = transfer.PerformDownload(path, uploadOK);
        // Run checks this for good and failed uploads alike: the flag must be down again whichever
        // way the sequence ended.
        EXPECT_FALSE(modZubi::gFirmwareDownloadActive);
        return result;
    }

    // Runs one command of the transfer against a device already in its loader.
    template <typename F> bool InLoader(F&& command) {
        // Set directly, which skips the step that brings the device into its loader. One command
        // can then be tested without the file check and the boxes of the steps before it.
        zub.device.loaderMode = true;
        // One context for the whole test: labels go on from one command to the next, as in a run.
        if (!context) {
            Start();
        }
        modNdis::AdapterLease lease = Open("eth-a");
        int32_t h = lease.Handle();
        FirmwareTransfer transfer(target, h, bar, eraseBar, display);
        return command(transfer);
    }

    // Counts frames on the wire, resends included, so it can be higher than the number of frames a
    // block is cut into.
    int DataFramesSent() { return Sent(0, FRAME_DOWNLOAD_DATA); }

    // The box texts in the order they were asked, which lets a test compare the whole course of
    // questions at once.
    QStringList BoxTexts() const {
        QStringList texts;
        for (const UserPrompt::Asked& asked : UserPrompt::History()) {
            texts << asked.request.text;
        }
        return texts;
    }

    SimZub& zub;
    SimLoader loader;
    std::shared_ptr<clsZub> target = std::make_shared<clsZub>();
    QTemporaryDir dir;
    RecordingBar bar;
    RecordingBar eraseBar;
    StatusDisplayer display{QStringLiteral("frmFirmwareWizard")};
    // PerformDownload writes its result here, except after an unexpected failure, when the value
    // stays as it was.
    bool uploadOK = false;
    // Empty until onEnd is called, so comparing it with true or false also proves that the
    // transfer reported its end.
    std::optional<bool> endedWithNext;
};

TEST_F(Transfer, FullUploadStoresBothBlocksByteForByteAndTheDeviceStartsTheNewFirmware) {
    // 5000 bytes make three frames of 1450 and one of 650, hence the 4 frames below. The device
    // starts with 0x77 version 298 and must end with 0x78 version 301.
    const B file = B::Firmware(5000, 1500, kHw, kHwVersion, 0x78, 301);
    ASSERT_TRUE(Run(file));
    EXPECT_TRUE(uploadOK);
    EXPECT_EQ(endedWithNext, true);
    const SimLoader::Block* cne = loader.LastBlock(RID_START_DOWNLOAD_CNE);
    const SimLoader::Block* image = loader.LastBlock(RID_START_DOWNLOAD);
    ASSERT_NE(cne, nullptr);
    ASSERT_NE(image, nullptr);
    KpfHeader header = Kpf::ParseHeader(file.Bytes());
    // The loader keeps the start record of each block next to its data, so a wrong header field
    // and a wrong byte show up as separate failures.
    EXPECT_EQ(cne->startRecord, FirmwareTransfer::StartRecord(header, true));
    EXPECT_EQ(image->startRecord, FirmwareTransfer::StartRecord(header, false));
    EXPECT_EQ(cne->data, file.BlockOf(B::CNE));
    EXPECT_EQ(image->data, file.BlockOf(B::Image1));
    EXPECT_TRUE(cne->ended && image->ended);
    EXPECT_EQ(image->frames, 4);
    EXPECT_EQ(zub.fields[RID_FIRMWARE_ID], SimZub::Long(0x78));
    EXPECT_EQ(zub.fields[RID_FIRMWARE_VERSION], SimZub::Long(301));
    EXPECT_FALSE(zub.device.loaderMode);
    // The overall bar ends full; nothing waited without letting the window repaint.
    EXPECT_EQ(bar.Value(), bar.Max());
    EXPECT_GT(pump->calls, 6);
    EXPECT_TRUE(UserPrompt::History().empty()) << BoxTexts().join('|').toStdString();
    EXPECT_EQ(log.Count(basDebug::ERROR, QString()), 0) << log.Dump().toStdString();
}

TEST_F(Transfer, ImageOnlySendsNeitherTheConfigurationBlockNorItsRecord) {
    const B file = B::Firmware(3000, 1500, kHw, kHwVersion);
    ASSERT_TRUE(Run(file, true));
    EXPECT_EQ(loader.LastBlock(RID_START_DOWNLOAD_CNE), nullptr);
    ASSERT_NE(loader.LastBlock(RID_START_DOWNLOAD), nullptr);
    EXPECT_EQ(loader.LastBlock(RID_START_DOWNLOAD)->data, file.BlockOf(B::Image1));
    EXPECT_EQ(loader.blocks.size(), 1u);
    // The sum comes to 4.07. The bar's estimate divides by 1449, although a frame takes up to 1450
    // bytes.
    EXPECT_EQ(bar.Max(), 5); // 2 + 3000 / 1449, rounded up for the bar
}

TEST_F(Transfer, BlocksAreCutIn1450ByteFrames) {
    struct Case {
        std::size_t size;
        int frames;
        int zeroLengthWarnings;
    };
    // The sizes sit on both sides of the frame limit. A block that ends exactly on it, with 1450
    // or 2900 bytes, has 0 bytes left after a full frame: that logs the warning once, but no empty
    // frame goes out, so the counts stay 1 and 2.
    for (const Case c :
         {Case{1, 1, 0}, Case{1449, 1, 0}, Case{1450, 1, 1}, Case{1451, 2, 0}, Case{2900, 2, 1}}) {
        SCOPED_TRACE(c.size);
        // The log and the loader's blocks both pile up over the loop, and the counts below are
        // meant for one size.
        ProtocolTest::log.Clear();
        loader.blocks.clear();
        const B file = B::Firmware(c.size, 0, kHw, kHwVersion);
        // SendImage carries a block through to its end-download request, which is why the ended
        // flag can be checked without the full sequence.
        ASSERT_TRUE(InLoader([&](FirmwareTransfer& t) {
            return t.SendImage(Kpf::ParseHeader(file.Bytes()).Image1, file.Bytes());
        }));
        ASSERT_EQ(loader.blocks.size(), 1u);
        EXPECT_EQ(loader.blocks[0].frames, c.frames);
        EXPECT_EQ(loader.blocks[0].data, file.BlockOf(B::Image1));
        EXPECT_TRUE(loader.blocks[0].ended);
        EXPECT_EQ(log.Count(basDebug::WARNING, QStringLiteral("remaining image download length=0")),
                  c.zeroLengthWarnings);
    }
}

TEST_F(Transfer, AZeroLengthBlockSendsNothingAndFails) {
    B file = B::Firmware(100, 0, kHw, kHwVersion);
    // The 100 bytes stay in the file; the length in the header alone makes the block empty.
    file.Entry(B::Image1).Length = 0;
    ASSERT_FALSE(InLoader([&](FirmwareTransfer& t) {
        return t.SendImage(Kpf::ParseHeader(file.Bytes()).Image1, file.Bytes());
    }));
    EXPECT_EQ(DataFramesSent(), 0);
    EXPECT_EQ(Sent(0, FRAME_READ), 0); // no end-download request either
    EXPECT_EQ(log.Count(basDebug::WARNING, QStringLiteral("remaining image download length=0")), 1);
    EXPECT_EQ(log.Count(basDebug::ERROR, QStringLiteral("SendImage: command.SendDownloadFrame failed!")), 1);
}

TEST_F(Transfer, BytesPastTheEndOfTheFileGoOutAsZeros) {
    B file = B::Firmware(100, 0, kHw, kHwVersion);
    // The file has 196 bytes and the block starts at 96, so 100 bytes are real and the other 1500
    // are zeros. The CRC in the header no longer matches, which SendImage does not look at;
    // PerformDownload checks it beforehand.
    file.Entry(B::Image1).Length = 1600; // 1500 bytes beyond the end of the file
    ASSERT_TRUE(InLoader([&](FirmwareTransfer& t) {
        return t.SendImage(Kpf::ParseHeader(file.Bytes()).Image1, file.Bytes());
    }));
    EXPECT_EQ(loader.blocks[0].data, file.BlockOf(B::Image1));
    EXPECT_EQ(loader.blocks[0].data.back(), 0);
}

TEST_F(Transfer, EraseAnsweredOnThe15thPollNeedsNoBoxUnanswered15PollsAsk) {
    // The 15th poll is the last one before a box, so an answer to it succeeds quietly. The bar
    // shows the polls that went unanswered, which are 14.
    loader.erasePolls = 15;
    ASSERT_TRUE(InLoader([](FirmwareTransfer& t) { return t.WaitForErase(); }));
    EXPECT_TRUE(UserPrompt::History().empty());
    EXPECT_EQ(eraseBar.Max(), 15);
    EXPECT_EQ(eraseBar.Value(), 14);

    loader.erasePollsSeen = 0;
    // Now 15 polls go unanswered and the box comes; the first poll after Retry is the 16th and
    // gets its answer. The loader's own count is set back above, since it runs on from one command
    // to the next.
    loader.erasePolls = 16;
    UserPrompt::SetNextAnswer(Answer::Retry);
    ASSERT_TRUE(InLoader([](FirmwareTransfer& t) { return t.WaitForErase(); }));
    ASSERT_EQ(BoxTexts(), QStringList{basUtils::LoadResStringWrapper(4024)});
    EXPECT_EQ(UserPrompt::History()[0].request.buttons, UserPrompt::Buttons::RetryCancel);
    EXPECT_EQ(eraseBar.values[15], 0); // Retry starts the count again

    UserPrompt::ResetForTesting();
    loader.erasePollsSeen = 0;
    // No answer is queued for this wait, so the box gets the default, Cancel, and is asked just
    // once.
    loader.erasePolls = 1000;
    EXPECT_FALSE(InLoader([](FirmwareTransfer& t) { return t.WaitForErase(); })); // Cancel
    EXPECT_EQ(UserPrompt::History().size(), 1u);
}

TEST_F(Transfer, StartRecordNotTakenThenRetrySendsTheSameBytesUnderANewLabel) {
    const B file = B::Firmware(100, 60, kHw, kHwVersion);
    const KpfHeader header = Kpf::ParseHeader(file.Bytes());
    loader.refuseStartRecords = 1;
    UserPrompt::SetNextAnswer(Answer::Retry);
    // The command runs outside PerformDownload here, so the test gives the bar its range.
    bar.SetMax(10);
    ASSERT_TRUE(InLoader([&](FirmwareTransfer& t) { return t.SendStartDownloadCNE(header); }));
    EXPECT_EQ(BoxTexts(), QStringList{basUtils::LoadResStringWrapper(4024)});
    std::vector<const SimRequest*> records;
    // The device keeps the requests it received in order, other frame types included, so the
    // writes are picked out. The pointers hold only until the next command adds to that list.
    for (const SimRequest& r : zub.device.received) {
        if ((r.header.frameType & FRAME_TYPE_MASK) == FRAME_WRITE) {
            records.push_back(&r);
        }
    }
    // The link layer may resend a request by itself, so there can be more than two. The first
    // belongs to the refused attempt and the last to the Retry.
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records.front()->payload, records.back()->payload);
    // A Retry is a request of its own: it repeats the payload but takes the next label.
    EXPECT_NE(records.front()->header.label, records.back()->header.label);
    EXPECT_EQ(records.back()->payload, FirmwareTransfer::StartRecord(header, true));
    EXPECT_EQ(bar.Value(), 2); // one step for the Retry, one for the record taken

    UserPrompt::ResetForTesting();
    loader.refuseStartRecords = 1;
    EXPECT_FALSE(InLoader([&](FirmwareTransfer& t) { return t.SendStartDownload(header); })); // Cancel
}

TEST_F(Transfer, StartRecordsCarryTheHardwareFieldsHighByteFirst) {
    B file = B::Firmware(100, 60, 0x0102, 0x0003);
    const KpfHeader header = Kpf::ParseHeader(file.Bytes());
    const std::vector<uint8_t> image = FirmwareTransfer::StartRecord(header, false);
    const std::vector<uint8_t> cne = FirmwareTransfer::StartRecord(header, true);
    // 44 is 4 leading bytes, 24 header bytes from 8 on, 4 hardware bytes and 12 bytes from 52 on.
    // The configuration record starts copying at byte 4 instead of 8, which makes it 48.
    ASSERT_EQ(image.size(), 44u);
    ASSERT_EQ(cne.size(), 48u);
    const std::vector<uint8_t> bytes = file.Bytes();
    EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 4),
              (std::vector<uint8_t>{0x15, 0, 0x21, 0}));
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 4, image.begin() + 28),
              std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 32));
    // The file holds 0x0102 as 2, 1, low byte first; the record turns it round to 1, 2, and
    // version 3 to 0, 3. The other header bytes go over in the order of the file.
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 28, image.begin() + 32),
              (std::vector<uint8_t>{1, 2, 0, 3}));
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 32, image.end()),
              std::vector<uint8_t>(bytes.begin() + 52, bytes.begin() + 64));
    EXPECT_EQ(std::vector<uint8_t>(cne.begin(), cne.begin() + 4), (std::vector<uint8_t>{0x17, 0, 0x29, 0}));
    EXPECT_EQ(std::vector<uint8_t>(cne.begin() + 4, cne.begin() + 32),
              std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 32));
    EXPECT_EQ(std::vector<uint8_t>(cne.begin() + 32, cne.begin() + 36), (std::vector<uint8_t>{1, 2, 0, 3}));
    // The last 12 bytes are the file's 84 to 95, where the image record takes 52 to 63.
    EXPECT_EQ(std::vector<uint8_t>(cne.begin() + 36, cne.end()),
              std::vector<uint8_t>(bytes.begin() + 84, bytes.begin() + 96));
}

TEST_F(Transfer, LostDataFrameAnswersAreRecoveredByResending) {
    // 4000 bytes make 3 frames. With three answers lost for each, a frame goes out four times,
    // which gives the 12 counted below, and the fourth answer comes before any box is asked.
    loader.dropFrameAnswers = 3;
    const B file = B::Firmware(4000, 0, kHw, kHwVersion);
    ASSERT_TRUE(Run(file));
    EXPECT_EQ(loader.LastBlock(RID_START_DOWNLOAD)->data, file.BlockOf(B::Image1));
    EXPECT_EQ(DataFramesSent(), 3 * 4);
    EXPECT_TRUE(UserPrompt::History().empty());
}

TEST_F(Transfer, LateAnswersStillCount) {
    // Just inside the shortest answer time-out of the transfer (the erase poll's second).
    zub.device.responseDelayMs = 900;
    const B file = B::Firmware(3000, 100, kHw, kHwVersion);
    ASSERT_TRUE(Run(file));
    EXPECT_EQ(loader.LastBlock(RID_START_DOWNLOAD)->data, file.BlockOf(B::Image1));
}

TEST_F(Transfer, ADeviceThatVanishesFailsTheBlockWithRetryCancel) {
    // 6000 bytes need 5 frames, so the device is gone in the middle of the block. The block's box
    // gets Retry, the new start record then goes unanswered and its box gets Cancel, and the
    // block's second box gets Cancel too: 4025, 4024, 4025.
    loader.vanishAfterFrames = 2;
    UserPrompt::SetNextAnswer(Answer::Retry); // then Cancel by default
    EXPECT_FALSE(Run(B::Firmware(6000, 0, kHw, kHwVersion)));
    EXPECT_FALSE(uploadOK);
    // A failure the sequence handled itself still ends with true; an unexpected one, such as a
    // file that cannot be read, ends with false.
    EXPECT_EQ(endedWithNext, true);
    const QString retry = basUtils::LoadResStringWrapper(4025);
    QStringList expected = {retry, basUtils::LoadResStringWrapper(4024), retry};
    EXPECT_EQ(BoxTexts(), expected); // the retry's start record goes unanswered too
    EXPECT_EQ(log.Count(basDebug::USER, QStringLiteral("user initiated a retry of firmware image download")),
              1);
}

TEST_F(Transfer, AFailedDownloadResultFailsTheBlock) {
    // The loader takes the data and then reports result 1 in its end-download answer, which is
    // enough to fail the block. The box gets the default Cancel, so it appears once and the block
    // is not sent again.
    loader.downloadResult = 1;
    EXPECT_FALSE(Run(B::Firmware(2000, 0, kHw, kHwVersion)));
    EXPECT_EQ(BoxTexts(), QStringList{basUtils::LoadResStringWrapper(4025)});
    EXPECT_EQ(
        log.Count(basDebug::WATCH, QStringLiteral("SendEndDownload: response from EndDownload received.")),
        1);
    EXPECT_EQ(log.Count(basDebug::WARNING,
                        QStringLiteral("SendEndDownload: target indicates failed download, result=0x1.")),
              1);
}

TEST_F(Transfer, AnUnansweredOrShortEndDownloadOnlyWarns) {
    // Silence here does not say whether the image arrived, so it is logged and the upload goes on;
    // the device's return with the new firmware decides.
    loader.answerEndDownload = false;
    ASSERT_TRUE(Run(B::Firmware(2000, 0, kHw, kHwVersion)));
    EXPECT_EQ(log.Count(basDebug::WARNING, QStringLiteral("failed to respond to the EndDownload request")),
              1);

    // This runs here and once more when the test ends, so it has to bear being called twice.
    Transfer::TearDown();
    loader.answerEndDownload = true;
    loader.endDownloadValueBytes = 4;
    // Starts as true so that the check below proves it was written. An answer too short to read is
    // logged and does not count as a failed download.
    bool failed = true;
    ASSERT_TRUE(InLoader([&](FirmwareTransfer& t) { return t.SendEndDownload(failed); }));
    EXPECT_FALSE(failed);
    EXPECT_EQ(
        log.Count(basDebug::WARNING, QStringLiteral("SendEndDownload: failed to read the EndDownload data!")),
        1);
    EXPECT_TRUE(UserPrompt::History().empty());
}

// The frames taken are not the upgrade: only the device seen running again, with the image just
// sent, is. What was not seen is said once, at ERROR, and in a box.
TEST_F(Transfer, SucceedsOnlyWhenTheDeviceIsSeenRunningWhatWasSent) {
    // There is no main image in this file, so the device has no new firmware to start and stays in
    // its loader.
    B cneOnly;
    cneOnly.Hardware(kHw, kHwVersion).Block(B::CNE, B::Pattern(3000, 1));
    const QString notBack = QStringLiteral("the device was not seen back in normal mode after the upload.");
    struct Case {
        const char* name;
        B file;
        bool answerEndDownload;
        SimLoader::AfterImage after;
        bool result;
        QString error;                   // the one ERROR line's end
        int32_t firmwareIdBefore = 0x77; // the device runs version 298 of it before the upload
    };
    // The texts give ids in decimal: 0x77 is 119 and 0x78 is 120. In the case with 0x78 on the
    // device beforehand the id alone would look like success, and only the version, 298 against
    // 301, shows that the old firmware is still running.
    const Case cases[] = {
        {"end-download unanswered, the device never back", B::Firmware(2000, 0, kHw, kHwVersion, 0x78, 301),
         false, SimLoader::AfterImage::Loader, false, notBack},
        {"end-download unanswered, the device back with the new firmware",
         B::Firmware(2000, 0, kHw, kHwVersion, 0x78, 301),
         false,
         SimLoader::AfterImage::NewFirmware,
         true,
         {}},
        {"the device back with its old firmware", B::Firmware(2000, 0, kHw, kHwVersion, 0x78, 301), true,
         SimLoader::AfterImage::OldFirmware, false,
         QStringLiteral("the device came back with firmware 119.298; the uploaded firmware 120.301 was not "
                        "seen.")},
        // The usual upgrade: a newer version of the firmware line the device runs.
        {"the device back with the old version of the same firmware",
         B::Firmware(2000, 0, kHw, kHwVersion, 0x78, 301), true, SimLoader::AfterImage::OldFirmware, false,
         QStringLiteral("the device came back with firmware 120.298; the uploaded firmware 120.301 was not "
                        "seen."),
         0x78},
        {"a configuration block alone leaves the device in its loader", cneOnly, true,
         SimLoader::AfterImage::NewFirmware, false, notBack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        UserPrompt::ResetForTesting();
        // A case can leave the device in its loader or with the new firmware, so the mode, id and
        // version are set back before each upload.
        zub.device.loaderMode = false;
        zub.SetLong(RID_FIRMWARE_ID, c.firmwareIdBefore);
        zub.SetLong(RID_FIRMWARE_VERSION, 298);
        loader.answerEndDownload = c.answerEndDownload;
        loader.afterImage = c.after;
        // Starts as the opposite of the expected result, so the check after Run fails if
        // PerformDownload leaves it alone.
        uploadOK = !c.result;
        EXPECT_EQ(Run(c.file), c.result);
        EXPECT_EQ(uploadOK, c.result);
        EXPECT_EQ(
            log.Count(basDebug::WARNING, QStringLiteral("failed to respond to the EndDownload request")),
            c.answerEndDownload ? 0 : 1);
        const int errors = log.Count(basDebug::ERROR, QString());
        // A failure is logged at ERROR once, not once for each step that noticed it; the box
        // further down repeats the same words.
        EXPECT_EQ(errors, c.result ? 0 : 1) << log.Dump().toStdString();
        if (!c.result) {
            EXPECT_EQ(log.Count(basDebug::ERROR, c.error), 1) << log.Dump().toStdString();
        }
        // The user at the desk is told as well, once the sequence is over.
        EXPECT_EQ(BoxTexts().join(QLatin1Char('\n')).toStdString(),
                  c.result ? "" : ("The firmware upload failed: " + c.error).toStdString());
    }
}

TEST_F(Transfer, LoaderOrderSendsDataThenRecordThenStartImageBoundedWhenUnanswered) {
    // An id above 255 selects the loader order whatever the version is; the fixture's version is
    // just 7.
    target->BootloaderID = 256;
    loader.answerStartImage = false;
    UserPrompt::SetNextAnswer(Answer::Ok);
    const B file = B::Firmware(100, 3000, kHw, kHwVersion);
    EXPECT_FALSE(Run(file));
    const QString startFailed = basUtils::LoadResStringWrapper(4043);
    // A loader that never answers cannot hold the transfer in a loop: after kStartImageTries
    // attempts, with one box for each, the upload fails.
    EXPECT_EQ(BoxTexts().count(startFailed), FirmwareTransfer::kStartImageTries);
    EXPECT_EQ(log.Count(basDebug::WARNING, QStringLiteral("SendStartImage: failed to send Start Image")),
              FirmwareTransfer::kStartImageTries);
    const SimLoader::Block* cne = loader.LastBlock(RID_START_DOWNLOAD_CNE);
    ASSERT_NE(cne, nullptr);
    EXPECT_EQ(cne->data, file.BlockOf(B::CNE));
    // The configuration block has arrived in full, but the main image is not begun until the
    // start-image command has been answered.
    EXPECT_EQ(loader.LastBlock(RID_START_DOWNLOAD), nullptr);

    // The order begins at id 255 with version 255. One version lower is outside it, and so are
    // values of -1.
    EXPECT_TRUE(FirmwareTransfer::LoaderOrder(255, 255));
    EXPECT_FALSE(FirmwareTransfer::LoaderOrder(255, 254));
    EXPECT_FALSE(FirmwareTransfer::LoaderOrder(-1, -1));
}

TEST_F(Transfer, LoaderOrderUploadCompletesWhenTheLoaderAnswers) {
    target->BootloaderID = 256;
    const B file = B::Firmware(3000, 1500, kHw, kHwVersion);
    ASSERT_TRUE(Run(file));
    // One start-image command is enough for an upload of two blocks, and after its answer the main
    // image follows.
    EXPECT_EQ(loader.startImages, 1);
    EXPECT_EQ(loader.LastBlock(RID_START_DOWNLOAD_CNE)->data, file.BlockOf(B::CNE));
    EXPECT_EQ(loader.LastBlock(RID_START_DOWNLOAD)->data, file.BlockOf(B::Image1));
}

TEST_F(Transfer, StartImageFollowsTheStateTheTransferReached) {
    // Discovery found the device in its loader, but this transfer never brought it there.
    target->IsInDownloadMode = true;
    EXPECT_FALSE(InLoader([](FirmwareTransfer& t) { return t.SendStartImage(); }));
    EXPECT_EQ(Sent(0, FRAME_WRITE), 0);
}

TEST_F(Transfer, FilesWithNothingToSendAreRefusedBeforeAnyCommand) {
    B cneOnly;
    cneOnly.Hardware(kHw, kHwVersion).Block(B::CNE, B::Pattern(100, 1));
    struct Case {
        B file;
        bool imageOnly;
    };
    // A file without blocks has nothing to send in either mode. One with just a CNE block has
    // nothing left once only the image is asked for, and gets the same box.
    for (const Case& c : {Case{B().Hardware(kHw, kHwVersion), false}, Case{cneOnly, true}}) {
        UserPrompt::ResetForTesting();
        EXPECT_FALSE(Run(c.file, c.imageOnly));
        EXPECT_EQ(BoxTexts(), QStringList{basUtils::LoadResStringWrapper(4021)});
        // Nothing at all left the adapter, so the device was not taken out of normal mode for a
        // file that is of no use to it.
        EXPECT_TRUE(segment.adapters->Adapter(0).sent.empty());
        EXPECT_EQ(endedWithNext, true);
    }
}

TEST_F(Transfer, AFileThatNoLongerPassesItsCheckIsRefusedBeforeAnyCommand) {
    // The wizard checked the file when it was chosen; by the upload it may have been replaced or
    // cut short, and its new header and blocks must not reach the device unchecked.
    B changedBlock = B::Firmware(3000, 1500, kHw, kHwVersion);
    // The block's bytes stay good and one bit of its stored CRC changes, so this file fails on the
    // CRC.
    changedBlock.Entry(B::CNE).CRC ^= 1;
    B cutShort = B::Firmware(3000, 0, kHw, kHwVersion);
    // 5000 is more than the 3096 bytes of the file, so this one fails on the length.
    cutShort.Entry(B::Image1).Length = 5000;
    for (const B& file : {changedBlock, cutShort}) {
        UserPrompt::ResetForTesting();
        uploadOK = true;
        // Only the image is to be sent, and the changed CNE block still gets the file refused: the
        // check covers blocks that would not go out.
        EXPECT_FALSE(Run(file, true));
        EXPECT_FALSE(uploadOK);
        EXPECT_EQ(endedWithNext, true);
        EXPECT_TRUE(segment.adapters->Adapter(0).sent.empty());
        const QString path = dir.filePath(QStringLiteral("fw.kpf"));
        EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("'") + path + QStringLiteral("': ") +
                                          basUtils::LoadResStringWrapper(4042)});
        EXPECT_GE(log.Count(basDebug::ERROR, QStringLiteral("VerifyKpfIntegrity: ")), 1);
    }
}

// What passed the check is what is sent: the next release written over the file once the device is in
// its loader (here while its start record waits for an answer) changes nothing that reaches the
// device, not even on the block's retry.
TEST_F(Transfer, AFileRewrittenDuringTheUploadChangesNothingSentNotEvenOnARetry) {
    const B checked = B::Firmware(4000, 0, kHw, kHwVersion, 0x78, 301);
    // The hardware and the image size match the checked file, while the SWID and the pattern
    // differ. Bytes taken from this file would therefore show in the start record or in the data.
    B next;
    next.Hardware(kHw, kHwVersion).Block(B::Image1, B::Pattern(4000, 0x99));
    next.Header().SWID = 0x79;
    const QString path = dir.filePath(QStringLiteral("fw.kpf"));
    // The refused record brings up the box in which the handler rewrites the file. Its Cancel
    // fails the block, the block's own box gets Retry, and the second attempt is taken, so one
    // rewrite is expected.
    loader.refuseStartRecords = 1;
    int rewrites = 0;
    // The start record's own question is cancelled, the block's answered with Retry.
    const UserPrompt::Handler previous = UserPrompt::SetHandler([&](const UserPrompt::Request& request) {
        if (request.text != basUtils::LoadResStringWrapper(4024)) {
            return Answer::Retry;
        }
        ++rewrites;
        EXPECT_TRUE(next.WriteFile(path.toStdString()));
        return Answer::Cancel;
    });
    const bool result = Run(checked);
    // The handler refers to locals of this test, so it is taken out before ASSERT_TRUE, which
    // leaves the test at once when it fails.
    UserPrompt::SetHandler(previous);
    ASSERT_TRUE(result);
    EXPECT_EQ(rewrites, 1);
    const SimLoader::Block* image = loader.LastBlock(RID_START_DOWNLOAD);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->startRecord, FirmwareTransfer::StartRecord(Kpf::ParseHeader(checked.Bytes()), false));
    EXPECT_EQ(image->data, checked.BlockOf(B::Image1));
}

// A file too large to hold once in memory is refused before any command, with its size and the limit.
TEST_F(Transfer, AFileLargerThanTheLimitIsRefusedBeforeAnyCommand) {
    // Run is not used here, because it would write the file again and undo the resize.
    const QString path = Write(B::Firmware(100, 0, kHw, kHwVersion));
    QFile file(path);
    ASSERT_TRUE(file.resize(Kpf::kMaxFileSize + 1)); // sparse: no disk space for the hole
    Start();
    modNdis::AdapterLease lease = Open("eth-a");
    int32_t h = lease.Handle();
    FirmwareTransfer transfer(target, h, bar, eraseBar, display);
    transfer.onEnd = [this](bool next) { endedWithNext = next; };
    EXPECT_FALSE(transfer.PerformDownload(path, uploadOK));
    EXPECT_TRUE(segment.adapters->Adapter(0).sent.empty());
    EXPECT_EQ(log.Count(basDebug::ERROR,
                        QStringLiteral("Error #7: '%1' holds %2 bytes: a firmware file may hold at "
                                       "most %3 bytes in PerformDownload")
                            .arg(path)
                            .arg(Kpf::kMaxFileSize + 1)
                            .arg(Kpf::kMaxFileSize)),
              1)
        << log.Dump().toStdString();
}

TEST_F(Transfer, AFileForOtherHardwareIsRefusedUnlessOverridden) {
    // The file is made for version 1 and the device has 2, so it does not fit. The box gets its
    // default answer, which leaves the refusal standing.
    EXPECT_FALSE(Run(B::Firmware(100, 0, kHw, kHwVersion - 1)));
    EXPECT_EQ(BoxTexts(), QStringList{basUtils::LoadResStringWrapper(4032)});
    EXPECT_TRUE(segment.adapters->Adapter(0).sent.empty());
}

TEST_F(Transfer, NoAnswerInDownloadModeAsksRetryCancelThenAborts) {
    // With neither answers nor acknowledgements, the change into download mode fails. Retry brings
    // the same box again, its default Cancel gives up, and the abort box closes the sequence.
    zub.device.respond = false;
    zub.device.acknowledge = false;
    UserPrompt::SetNextAnswer(Answer::Retry);
    EXPECT_FALSE(Run(B::Firmware(100, 0, kHw, kHwVersion)));
    const QString ask = basUtils::LoadResStringWrapper(4023);
    EXPECT_EQ(BoxTexts(), (QStringList{ask, ask, basUtils::LoadResStringWrapper(4041)}));
    EXPECT_EQ(UserPrompt::History().back().request.title, QStringLiteral("Download Error"));
    EXPECT_EQ(log.Count(basDebug::ERROR, QStringLiteral("  Aborting operation!")), 1);
}

TEST_F(Transfer, AnUnreadableFileIsAnUnexpectedFailureThatKeepsNextDisabled) {
    Start();
    // No adapter is opened, so there is no valid handle. None is needed, as the file is read
    // before anything is sent.
    int32_t h = -1;
    FirmwareTransfer transfer(target, h, bar, eraseBar, display);
    transfer.onEnd = [this](bool next) { endedWithNext = next; };
    // Set to true beforehand, so that a result written by PerformDownload would be noticed.
    uploadOK = true;
    EXPECT_FALSE(transfer.PerformDownload(dir.filePath(QStringLiteral("missing.kpf")), uploadOK));
    EXPECT_TRUE(uploadOK); // left as it was
    EXPECT_EQ(endedWithNext, false);
    EXPECT_EQ(log.Count(basDebug::ERROR, QStringLiteral("in PerformDownload")), 1);
    EXPECT_EQ(UserPrompt::History().size(), 1u);
}

} // namespace

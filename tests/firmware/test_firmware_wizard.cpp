/*
 * Runs the firmware wizard from choosing a file to the restarted device, against a simulated
 * device and loader, and checks its pages, buttons, boxes, log lines and the bytes the loader
 * received. Answers for boxes and names for file dialogs are queued in UserPrompt before the call
 * that asks for them, and its history tells afterwards what was asked. A test either queues a file
 * name and calls Advance, or sets m_strFileName and calls GotoStep(2), which skips the file
 * dialog. Advance on the confirmation page returns when the transfer has ended, so results are
 * checked right after it. History, log, received blocks and the engineering flag outlive one
 * wizard, so loops reset what they are about to check.
 */
#include "AppInfo.h"
#include "FirmwareTransfer.h"
#include "KpfBuilder.h"
#include "ProgramFolder.h"
#include "ProtocolFixture.h"
#include "RidList.h"
#include "SimLoader.h"
#include "basUtils.h"
#include "clsDbManager.h"
#include "clsZub.h"
#include "frmFirmwareWizard.h"
#include "modZubi.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>

namespace {

using B = KpfBuilder;
using UserPrompt::Answer;

// Texts show this in decimal: 0x1234 is 4660, so the device's hardware reads "4660.2" and a file
// built for kHwVersion - 1 reads "4660.1".
constexpr int16_t kHw = 0x1234;
constexpr int16_t kHwVersion = 2;

// Expected texts are loaded by the same resource number the wizard uses, so rewording a resource
// does not break a test, while showing the wrong resource does.
QString T(int id) {
    return basUtils::LoadResStringWrapper(id);
}

// The wizard against the simulator's device and loader, on virtual time, with a database for the
// remembered file.
class Wizard : public ProtocolTest {
protected:
    // The loader is built on the simulated device, so zub must be declared before loader: members
    // are initialised in the order of their declaration, not of this list.
    Wizard() : zub(AddZub(1, {0}, "Kitchen")), loader(zub) {
        // The target is filled in by hand to agree with the simulated device: firmware 0x77 is
        // 119, so it runs 119.298 on hardware 4660.2. Tests that compare versions or hardware
        // count on these numbers.
        target->Name = QStringLiteral("Kitchen");
        target->MAC = DeviceMacText(1);
        target->NICName = QStringLiteral("eth-a");
        target->ProtocolVersion = PROTOCOL_V8;
        target->HardwareID = kHw;
        target->HardwareVersion = kHwVersion;
        target->IsFirmwareIdValid = true;
        target->FirmwareID = 0x77;
        target->FirmwareVersion = 298;
        target->FirmwareDate = QStringLiteral("20040601");
        target->FirmwareTime = QStringLiteral("123000");
        target->IsBootloaderIdValid = true;
        target->BootloaderID = 3;
        target->BootloaderVersion = 0x0102;
        // The flag is a global, so it is put back here and in the destructor; otherwise a test
        // that turns it on would change the controls and texts seen by the next one.
        modZubi::gEngineeringMode = false;
        Start();
        // Each test works on its own copy of the empty database, which must be in place before the
        // manager is created on that folder. A file remembered by one test therefore cannot be
        // proposed in another.
        QFile::copy(ProgramFolder::File(QStringLiteral("db1_clean.mdb")),
                    QDir(dir.path()).filePath(QStringLiteral("db1_clean.mdb")));
        modZubi::gDbManager = std::make_unique<clsDbManager>(dir.path(), dir.path());
    }
    ~Wizard() override {
        // The manager goes first, while its folder still exists: the members, and with them the
        // temporary folder and the database in it, are destroyed only after this body has run.
        modZubi::gDbManager.reset();
        modZubi::gEngineeringMode = false;
    }

    // Returns the full path, as the file dialog would. Calls that keep the default name write to
    // the same path, which the tests use to put new contents under a file already chosen.
    QString Write(const B& file, const QString& name = QStringLiteral("fw.kpf")) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(file.WriteFile(path.toStdString()));
        return path;
    }

    // A wizard that opened the device's adapter itself and shows step 1.
    std::unique_ptr<frmFirmwareWizard> Opened() {
        // The checks here are EXPECT and not ASSERT, because a fatal assertion needs a function
        // returning void. After a failed Init the caller still gets a wizard and goes on.
        auto wizard = std::make_unique<frmFirmwareWizard>();
        EXPECT_TRUE(wizard->Init(target));
        EXPECT_EQ(wizard->PageInFront(), QStringLiteral("fraStep1")); // the first use loads it
        return wizard;
    }

    // Adds up the holders of the cached adapters, which shows whether a wizard has given its
    // adapter back: 1 while one wizard has it open, 0 after that wizard has closed.
    int Holders() {
        int holders = 0;
        for (const auto& entry : Link().Ndis().gNicCache) {
            holders += entry.holders;
        }
        return holders;
    }

    // Gives the texts of the message boxes in the order they were asked, leaving out file dialogs.
    // The history grows until ResetForTesting, so a loop that compares the whole list resets it
    // for each case.
    QStringList BoxTexts() const {
        QStringList texts;
        for (const UserPrompt::Asked& asked : UserPrompt::History()) {
            if (asked.kind == UserPrompt::Kind::Box) {
                texts << asked.request.text;
            }
        }
        return texts;
    }
    // Counts the file dialogs, cancelled ones included, which tells a wizard that asked for
    // another file from one that stayed on step 1 after a refusal.
    int Dialogs() const {
        int n = 0;
        for (const UserPrompt::Asked& asked : UserPrompt::History()) {
            n += asked.kind == UserPrompt::Kind::OpenFile ? 1 : 0;
        }
        return n;
    }

    // The simulated device. Changing it alters what answers on the wire, while changing target
    // alters what the wizard is told about the device at the start; the two are separate objects.
    SimZub& zub;
    SimLoader loader;
    std::shared_ptr<clsZub> target = std::make_shared<clsZub>();
    QTemporaryDir dir;
};

// What the buttons and the page show in each state the wizard passes through.
struct Shown {
    // Names the moment in a failure message; it is not compared with anything.
    const char* state;
    // Step and page are checked apart because they do not run in parallel: step 2 shows fraStep2
    // before the upload and fraUpload after a failed one, and step 4 shows fraStep3.
    int16_t step;
    const char* page;
    // The tests fill these by position, so the order matters: {true, true, false, true, false}
    // means Help, Cancel and Next are enabled, Previous and Finish are not.
    bool help, cancel, previous, next, finish;
};

// Compares all five buttons even where one matters, so a state that wrongly enables another button
// fails too. The trace adds the state's name, since the failing line is the same for each caller.
void ExpectShown(frmFirmwareWizard& w, const Shown& s) {
    SCOPED_TRACE(s.state);
    EXPECT_EQ(w.Step(), s.step);
    EXPECT_EQ(w.PageInFront(), QLatin1String(s.page));
    EXPECT_EQ(w.cmdHelp()->isEnabled(), s.help);
    EXPECT_EQ(w.cmdCancel()->isEnabled(), s.cancel);
    EXPECT_EQ(w.cmdPrevious()->isEnabled(), s.previous);
    EXPECT_EQ(w.cmdNext()->isEnabled(), s.next);
    EXPECT_EQ(w.cmdFinish()->isEnabled(), s.finish);
}

// Walks one wizard through its states in the order a user meets them, so each check depends on the
// steps before it. The failed upload and the retry share the same window and the same chosen file.
TEST_F(Wizard, StepsAndButtonsThroughAFailedAndThenASuccessfulUpload) {
    const B file = B::Firmware(3000, 0, kHw, kHwVersion, 0x77, 299);
    const QString path = Write(file);
    auto w = Opened();
    ExpectShown(*w, {"loaded", 1, "fraStep1", true, true, false, true, false});

    // An empty optional stands for a cancelled dialog, as opposed to a name that leads to no file.
    UserPrompt::SetNextFileName(std::nullopt); // the dialog cancelled
    w->Advance();
    ExpectShown(*w, {"dialog cancelled", 1, "fraStep1", true, true, false, true, false});

    UserPrompt::SetNextFileName(path);
    w->Advance();
    ExpectShown(*w, {"confirmation", 2, "fraStep2", true, true, true, true, false});
    EXPECT_EQ(w->m_strFileName, path);

    w->cmdPrevious_Click();
    ExpectShown(*w, {"back on step 1", 1, "fraStep1", true, true, false, true, false});
    UserPrompt::SetNextFileName(path);
    w->Advance();

    // The device never reaches its loader: Retry/Cancel, Cancel, then the abort box.
    zub.device.acknowledge = false;
    // With neither acknowledgements nor responses, the attempt fails before the loader is reached.
    // Both must be switched on again before the retry below.
    zub.device.respond = false;
    w->Advance();
    ExpectShown(*w, {"transfer failed", 2, "fraUpload", true, true, false, true, false});
    EXPECT_FALSE(w->m_boUploadOK);

    zub.device.acknowledge = true;
    zub.device.respond = true;
    w->Advance(); // Next on the upload page runs the whole transfer again
    ExpectShown(*w, {"finished", 4, "fraStep3", true, false, false, false, true});
    EXPECT_TRUE(w->m_boUploadOK);
    // The loader's record of the last image block is compared byte for byte with the one in the
    // file, so the retry must have sent the image from its beginning.
    EXPECT_EQ(loader.LastBlock(RID_START_DOWNLOAD)->data, file.BlockOf(B::Image1));

    w->Advance(); // step 5 does not exist: only the picture changes
    EXPECT_EQ(w->Step(), 4);
    w->cmdFinish_Click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->m_SelectedZub, nullptr);
    EXPECT_TRUE(w->m_boUploadOK); // the fields outlive the window
}

// A device that took every frame but did not come back running the new firmware is not upgraded: the
// wizard stays on its upload page, which says why instead of telling the user not to interrupt the
// upload, and a box says it too. Next runs the transfer again, and while that runs the page says so.
TEST_F(Wizard, AnUpgradeTheDeviceDoesNotConfirmIsSaidInABoxAndOnTheFailedPage) {
    // The loader takes the end of the download but its answer is lost: only the restart tells.
    loader.answerEndDownload = false;
    // Each reason is expected word for word in three places: the log, the label on the upload page
    // and the box. The versions are decimal: 0x77.298 reads 119.298 and 0x78.1 reads 120.1.
    const struct {
        const char* name;
        SimLoader::AfterImage after;
        QString reason;
    } cases[] = {
        {"not seen back", SimLoader::AfterImage::Loader,
         QStringLiteral("the device was not seen back in normal mode after the upload.")},
        {"back with its old firmware", SimLoader::AfterImage::OldFirmware,
         QStringLiteral(
             "the device came back with firmware 119.298; the uploaded firmware 120.1 was not seen.")},
        {"back without its version", SimLoader::AfterImage::Unversioned,
         QStringLiteral("the device came back without reporting its firmware version; the uploaded firmware "
                        "120.1 was not seen.")},
    };
    // The device runs version 298 of firmware 119 (0x77) before each upload.
    const auto runsItsOwnFirmware = [this] {
        // An upload changes what the simulated device reports, and one case leaves it in its
        // loader, so this brings it back to normal mode with its first firmware and a complete set
        // of fields.
        zub.device.loaderMode = false;
        zub.SetLong(RID_FIRMWARE_ID, 0x77);
        zub.SetLong(RID_FIRMWARE_VERSION, 298);
        zub.missingFields.clear();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        UserPrompt::ResetForTesting();
        runsItsOwnFirmware();
        loader.afterImage = c.after;
        auto w = Opened();
        // Firmware 0x78 differs from the device's 0x77, so the version reported after the restart
        // can tell the new firmware from the old.
        w->m_strFileName = Write(B::Firmware(3000, 0, kHw, kHwVersion, 0x78, 1));
        w->GotoStep(2);
        w->show();
        w->Advance();
        ExpectShown(*w, {"transfer failed", 2, "fraUpload", true, true, false, true, false});
        EXPECT_FALSE(w->m_boUploadOK);
        // The full 3000 bytes and the ended block show that the transfer itself went through, so
        // the failure can only come from what was seen after it.
        EXPECT_EQ(loader.LastBlock(RID_START_DOWNLOAD)->data.size(), 3000u) << "every byte went through";
        EXPECT_TRUE(loader.LastBlock(RID_START_DOWNLOAD)->ended);
        EXPECT_EQ(log.Count(basDebug::ERROR, c.reason), 1) << log.Dump().toStdString();
        EXPECT_EQ(log.Count(basDebug::ERROR, QStringLiteral("GotoStep: PerformDownload failed.")), 1);
        const QString told = QStringLiteral("The firmware upload failed: ") + c.reason;
        EXPECT_EQ(w->Label("Label15")->text().toStdString(), told.toStdString());
        // Looks at every label on the page and not just Label15, since the text shown during an
        // upload must not be left standing anywhere once the upload has failed.
        for (const QLabel* label :
             w->findChild<QWidget*>(QStringLiteral("fraUpload"))->findChildren<QLabel*>()) {
            EXPECT_NE(label->text().toStdString(), T(4017).toStdString())
                << label->objectName().toStdString();
        }
        // Joining the texts makes a failure show each box that came up. The exact match also
        // proves that no Retry/Cancel question preceded the final box.
        EXPECT_EQ(BoxTexts().join(QLatin1Char('\n')).toStdString(), told.toStdString());
        // Stops the test here if the history is empty, because back() on the next line needs an
        // element.
        ASSERT_EQ(UserPrompt::History().size(), 1u);
        EXPECT_EQ(UserPrompt::History().back().request.icon, UserPrompt::Icon::Critical);
    }

    // The device fails the first upload and takes the next.
    runsItsOwnFirmware();
    loader.afterImage = SimLoader::AfterImage::OldFirmware;
    auto w = Opened();
    w->m_strFileName = Write(B::Firmware(3000, 0, kHw, kHwVersion, 0x78, 1));
    w->GotoStep(2);
    w->show();
    w->Advance();
    ASSERT_FALSE(w->m_boUploadOK);
    UserPrompt::ResetForTesting();
    loader.afterImage = SimLoader::AfterImage::NewFirmware;
    QString whileRunning;
    // Samples the label while Advance is still running. Afterwards it is too late, because a
    // successful upload has already moved on to the last page.
    loader.onBlockEnded = [&w, &whileRunning](const SimLoader::Block&) {
        whileRunning = w->Label("Label15")->text();
    };
    w->Advance();
    EXPECT_EQ(whileRunning.toStdString(), T(4017).toStdString());
    ExpectShown(*w, {"finished", 4, "fraStep3", true, false, false, false, true});
    EXPECT_TRUE(UserPrompt::History().empty());
}

// Step 2 can't be entered without a readable file, so the test enters it with one and clears the
// name afterwards. The wizard then says so once and falls to step 0, where neither Next nor Cancel
// brings up another box.
TEST_F(Wizard, NextOnStep2WithoutAFileAsksAndThenDoesNothing) {
    auto w = Opened();
    w->m_strFileName = Write(B::Firmware(100, 0, kHw, kHwVersion));
    w->GotoStep(2);
    w->m_strFileName.clear();
    w->Advance();
    EXPECT_EQ(BoxTexts(), QStringList{T(4020)});
    EXPECT_EQ(w->Step(), 0);
    w->Advance();
    // On steps 1 and 2 Cancel would ask its question; the box count that stays at 1 shows that on
    // step 0 it does not.
    w->cmdCancel_Click();
    EXPECT_EQ(BoxTexts().size(), 1);
}

// Step 1 asks with text 3140 and step 2 with 4018. No leaves the window open, Yes closes it.
TEST_F(Wizard, CancelAsksByStepAndYesCloses) {
    struct Case {
        int16_t step;
        int text;
        Answer answer;
        bool closed;
    };
    for (const Case c : {Case{1, 3140, Answer::No, false}, Case{1, 3140, Answer::Yes, true},
                         Case{2, 4018, Answer::Yes, true}}) {
        UserPrompt::ResetForTesting();
        auto w = Opened();
        w->show();
        if (c.step == 2) {
            w->m_strFileName = Write(B::Firmware(100, 0, kHw, kHwVersion));
            w->GotoStep(2);
        }
        // The answer must be queued before the click, because the box is asked and answered inside
        // the click handler.
        UserPrompt::SetNextAnswer(c.answer);
        w->cmdCancel_Click();
        EXPECT_EQ(BoxTexts(), QStringList{T(c.text)});
        EXPECT_EQ(UserPrompt::History()[0].request.buttons, UserPrompt::Buttons::YesNo);
        EXPECT_EQ(w->isVisible(), !c.closed);
    }
}

// The window has no close box; a close asked from outside (the window manager, Alt+F4) is Cancel:
// it asks first, and unloads (closing the adapter) only on Yes, never under a running transfer.
TEST_F(Wizard, ACloseRequestIsCancelsQuestionAndNeverUnloadsUnderATransfer) {
    const B file = B::Firmware(3000, 0, kHw, kHwVersion, 0x77, 299);
    const QString path = Write(file);
    struct Case {
        const char* name;
        bool duringTransfer;
        Answer answer;
        // The boxes expected in order; an empty list means that the close request was turned down
        // without a question.
        QStringList boxes;
        bool closed;
    };
    const Case cases[] = {
        {"step 1, No", false, Answer::No, {T(3140)}, false},
        {"step 1, Yes", false, Answer::Yes, {T(3140)}, true},
        {"during the transfer", true, Answer::Yes, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserPrompt::ResetForTesting();
        auto w = Opened();
        w->show();
        if (c.duringTransfer) {
            w->m_strFileName = path;
            w->GotoStep(2);
            bool asked = false;
            // This hook runs when the transfer lets events through, which is the one moment a
            // close request can arrive in the middle of an upload.
            pump->onEvents = [&] {
                // One request is enough; the flag keeps later rounds of events from asking again.
                // It is set before close() so that events handled within that call can't enter
                // this branch a second time.
                if (!asked) {
                    asked = true;
                    // Yes is queued although no question is expected: if the wizard did ask, it
                    // would get leave to close, and the checks below would show it.
                    UserPrompt::SetNextAnswer(c.answer);
                    w->close();
                }
            };
            w->Advance();
            // The hook refers to locals of this loop round, so it must be removed before they go
            // out of scope.
            pump->onEvents = nullptr;
            EXPECT_TRUE(w->m_boUploadOK);
            EXPECT_EQ(w->Step(), 4);
            const SimLoader::Block* image = loader.LastBlock(RID_START_DOWNLOAD);
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->data, file.BlockOf(B::Image1));
        } else {
            UserPrompt::SetNextAnswer(c.answer);
            w->close();
        }
        EXPECT_EQ(BoxTexts(), c.boxes);
        EXPECT_EQ(w->isVisible(), !c.closed);
        // A closed wizard has let go of both the device and the adapter; one that stays open must
        // still have both, so a refused close may not leave it half unloaded.
        EXPECT_EQ(w->m_SelectedZub == nullptr, c.closed);
        EXPECT_EQ(Holders(), c.closed ? 0 : 1);
        // Finishes whatever is still open, so that the next case's holder count starts from 0.
        w->cmdFinish_Click();
    }
}

// Enter presses the button that has the focus, as the platform's dialogs do; at load the focus is on
// Next, the default button. So Enter on a focused Cancel never starts the upload, and Enter on step 4,
// where the focus goes to Finish, finishes.
TEST_F(Wizard, EnterPressesTheFocusedButtonAndNextByDefault) {
    const QString path = Write(B::Firmware(3000, 0, kHw, kHwVersion, 0x77, 299));
    // Sends the key straight to the focused widget and waits for it to be handled. The ASSERT
    // leaves just this lambda, not the test, so the checks after each call still run.
    auto enter = [] {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(focused, &press);
    };
    auto w = Opened();
    w->show();
    // Qt reports a focus widget only for an active window, and activation arrives as an event, so
    // the window is shown, activated and its events processed before the first Enter.
    w->activateWindow();
    QApplication::processEvents();
    UserPrompt::SetNextFileName(path);
    enter();
    EXPECT_EQ(Dialogs(), 1);
    ASSERT_EQ(w->Step(), 2);

    w->cmdCancel()->setFocus();
    UserPrompt::SetNextAnswer(Answer::No);
    enter();
    EXPECT_EQ(BoxTexts(), QStringList{T(4018)});
    EXPECT_EQ(w->Step(), 2);
    EXPECT_EQ(w->PageInFront(), QStringLiteral("fraStep2"));
    // The step alone would not show a transfer that began and was broken off, so the frames
    // written to the device are counted as well.
    EXPECT_EQ(Sent(0, FRAME_WRITE), 0) << "no upload began";

    w->cmdNext()->click();
    ASSERT_EQ(w->Step(), 4);
    // The focus is not set here: the test relies on step 4 having moved it to Finish by itself.
    enter();
    EXPECT_FALSE(w->isVisible());
}

TEST_F(Wizard, EngineeringModeControlsShowOnlyInEngineeringMode) {
    const QString path = Write(B::Firmware(100, 0, kHw, kHwVersion));
    for (const bool engineering : {false, true}) {
        modZubi::gEngineeringMode = engineering;
        auto w = Opened();
        // isVisible() is true only when the window and the page around a control are shown too.
        // Hence show() comes before the first check, and GotoStep(2) before the check of a control
        // on the second page.
        w->show();
        EXPECT_EQ(w->chkOverrideHardwareCompatibility()->isVisible(), engineering);
        w->m_strFileName = path;
        w->GotoStep(2);
        EXPECT_EQ(w->cbUploadImageOnly()->isVisible(), engineering);
        EXPECT_EQ(w->cbUploadImageOnly()->isEnabled(), engineering);
        // Engineering mode also shows a longer date, told apart here by its length alone: 21
        // characters instead of 10.
        EXPECT_EQ(w->Label("lblNewFirmwareDate")->text().size(), engineering ? 21 : 10);
    }
}

TEST_F(Wizard, Step1ShowsTheDeviceAndDecoratesTheLoaderVersion) {
    struct Case {
        int32_t version;
        QString shown;
    };
    for (const Case& c :
         {Case{0x0102, QStringLiteral("3.258  \"XB1\"")}, Case{0x00BD, QStringLiteral("3.189  \"X\u00FD0\"")},
          Case{0x00BE, QStringLiteral("3.190")}, Case{0x0100, QStringLiteral("3.256  \"X@1\"")}}) {
        target->BootloaderVersion = c.version;
        auto w = Opened();
        EXPECT_EQ(w->Label("lblBootloaderVersion")->text(), c.shown);
    }
    target->IsFirmwareIdValid = false;
    target->IsBootloaderIdValid = false;
    // Drops the lines logged by the wizards of the loop, so that the counts below speak for the
    // last one alone.
    log.Clear();
    auto w = Opened();
    EXPECT_EQ(w->Label("lbFirmwareVersion")->text(), QStringLiteral("Failed to read ID"));
    EXPECT_EQ(w->Label("lbFirmwareDate")->text(), QStringLiteral("Invalid"));
    EXPECT_EQ(w->Label("lblBootloaderVersion")->text(), QStringLiteral("<") + T(4040) + QStringLiteral(">"));
    EXPECT_EQ(w->Label("ZubLabel")->text(),
              QStringLiteral("Kitchen (") + DeviceMacText(1) + QStringLiteral(")"));
    EXPECT_EQ(log.Count(basDebug::USER, QStringLiteral("  Hardware Version = 4660.2")), 1);
    // Without a valid firmware identifier the line is left out altogether, while the hardware line
    // above is still written.
    EXPECT_EQ(log.Count(basDebug::USER, QStringLiteral("  Firmware Version = ")), 0);
}

TEST_F(Wizard, InitOpensAndUnloadClosesItsOwnAdapterInitExBorrowsAndLeavesItOpen) {
    {
        auto w = Opened();
        EXPECT_TRUE(w->boPakwireOwner);
        EXPECT_EQ(Holders(), 1);
        w->show();
        w->cmdFinish_Click();
        EXPECT_EQ(Holders(), 0);
    }
    // Here the test holds the adapter itself and passes its handle on. The count must still be 1
    // after the wizard was cancelled, or the wizard has closed an adapter that belongs to its
    // caller.
    modNdis::AdapterLease lease = Open("eth-a");
    ASSERT_EQ(Holders(), 1);
    frmFirmwareWizard borrowed;
    // The click is set up before InitEx so that it can come from events handled within that call;
    // a statement placed after it would run only once InitEx had returned.
    QTimer::singleShot(0, &borrowed, [&] {
        EXPECT_EQ(borrowed.Step(), 1);
        UserPrompt::SetNextAnswer(Answer::Yes);
        borrowed.cmdCancel()->click();
    });
    EXPECT_FALSE(borrowed.InitEx(target, lease.Handle()));
    EXPECT_FALSE(borrowed.boPakwireOwner);
    EXPECT_EQ(borrowed.Pakwire(), lease.Handle());
    EXPECT_EQ(Holders(), 1);

    UserPrompt::ResetForTesting();
    target->NICName = QStringLiteral("no-such-adapter");
    frmFirmwareWizard refused;
    EXPECT_FALSE(refused.Init(target));
    // The box names the adapter that could not be opened. Init then returns false with the handle
    // at -1 and the window not loaded, so a caller has nothing to close.
    EXPECT_EQ(BoxTexts(), QStringList{T(4019) + QStringLiteral("no-such-adapter")});
    EXPECT_EQ(refused.Pakwire(), -1);
    EXPECT_FALSE(refused.IsLoaded());
}

TEST_F(Wizard, FileChoiceRefusesWhatDoesNotFitOrIsBrokenAndRemembersTheLastGoodFile) {
    const QString good = Write(B::Firmware(500, 0, kHw, kHwVersion), QStringLiteral("good.kpf"));
    const QString other = Write(B::Firmware(500, 0, kHw, kHwVersion - 1), QStringLiteral("other.kpf"));
    B magic = B::Firmware(500, 0, kHw, kHwVersion);
    magic.Header().Magic = {'k', 'Q', 'x', 'W'};
    const QString badMagic = Write(magic, QStringLiteral("magic.kpf"));
    B crc = B::Firmware(500, 0, kHw, kHwVersion);
    // Flipping one bit of the stored CRC is enough to make it disagree with the block, while the
    // rest of the file stays well formed.
    crc.Entry(B::Image1).CRC ^= 1;
    const QString badCrc = Write(crc, QStringLiteral("crc.kpf"));
    const QString missing = dir.filePath(QStringLiteral("missing.kpf"));

    struct Case {
        const char* name;
        bool engineeringOverride;
        std::vector<QString> choices; // the dialog's answers in order; then it is cancelled
        QStringList boxes;
        int dialogs;
        int16_t step;
    };
    const QString otherHw = T(4030) + QStringLiteral(" (Compatible Hardware Version=4660.1).");
    // The dialog count tells two kinds of refusal apart: after a wrong magic or other hardware the
    // dialog opens again, after a bad CRC the wizard stays on step 1. With the override set, the
    // other hardware gets a longer text and goes on to step 2 after a single dialog.
    const Case cases[] = {
        {"other hardware, then cancelled", false, {other}, {otherHw}, 2, 1},
        {"other hardware overridden",
         true,
         {other},
         {otherHw + QStringLiteral("  \r\n\r\n") + T(4044)},
         1,
         2},
        {"bad magic asks again", false, {badMagic, good}, {T(4027)}, 2, 2},
        {"bad CRC stays on step 1",
         false,
         {badCrc},
         {QStringLiteral("'") + badCrc + QStringLiteral("': ") + T(4042)},
         1,
         1},
        {"a good file", false, {good}, {}, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserPrompt::ResetForTesting();
        modZubi::gEngineeringMode = c.engineeringOverride;
        auto w = Opened();
        w->chkOverrideHardwareCompatibility()->setChecked(c.engineeringOverride);
        for (const QString& choice : c.choices) {
            UserPrompt::SetNextFileName(choice);
        }
        w->Advance();
        EXPECT_EQ(BoxTexts(), c.boxes);
        EXPECT_EQ(Dialogs(), c.dialogs);
        EXPECT_EQ(w->Step(), c.step);
        // A refused or cancelled choice must leave no name behind, since step 2 would take it for
        // the chosen file.
        EXPECT_EQ(w->m_strFileName.isEmpty(), c.step == 1);
    }
    // The last file that passed every test is proposed next time, whatever was refused since.
    UserPrompt::ResetForTesting();
    auto w = Opened();
    UserPrompt::SetNextFileName(badCrc);
    w->Advance();
    w->Advance(); // cancelled
    ASSERT_EQ(Dialogs(), 2);
    for (const UserPrompt::Asked& asked : UserPrompt::History()) {
        if (asked.kind == UserPrompt::Kind::OpenFile) {
            EXPECT_EQ(asked.request.title, T(4046));
            EXPECT_EQ(asked.request.text, T(4047) + QStringLiteral(" (*.kpf)"));
            // Both dialogs must propose the good file: the first opens before the bad one is
            // picked and the second after it was refused, so a refusal has not replaced what is
            // remembered.
            EXPECT_EQ(asked.inputDefault, good);
        }
    }
    EXPECT_TRUE(w->m_strFileName.isEmpty());

    // A name typed for a file that does not exist: the error box, step 1.
    UserPrompt::ResetForTesting();
    UserPrompt::SetNextFileName(missing);
    w->Advance();
    EXPECT_EQ(w->Step(), 1);
    EXPECT_EQ(BoxTexts().size(), 1);
    EXPECT_EQ(UserPrompt::History().back().request.icon, UserPrompt::Icon::Critical);
}

TEST_F(Wizard, ConfirmationPageWarnsAndDecidesImageOnly) {
    struct Case {
        const char* name;
        int32_t swid, version;
        bool erases, downgrades, imageOnly;
    };
    // The device runs 0x77.298. A different identifier erases the configuration and rules out
    // sending the image alone. The identifier is compared before the version: 0x78.1 is no
    // downgrade although 1 is below 298, while 0x76.999 is one. The value -1 counts as lower than
    // the device's and as a different identifier.
    const Case cases[] = {
        {"same firmware, newer", 0x77, 299, false, false, true},
        {"same firmware, older", 0x77, 297, false, true, true},
        {"other firmware", 0x78, 1, true, false, false},
        {"older firmware identifier", 0x76, 999, true, true, false},
        {"no identifier", -1, 1, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        auto w = Opened();
        w->m_strFileName = Write(B::Firmware(100, 50, kHw, kHwVersion, c.swid, c.version));
        w->GotoStep(2);
        const QString warnings = w->Label("lblWarnings")->text();
        EXPECT_EQ(warnings.contains(T(4033)), c.erases);
        EXPECT_EQ(warnings.contains(T(4034)), c.downgrades);
        EXPECT_EQ(w->UploadImageOnly(), c.imageOnly);
        EXPECT_EQ(w->cbUploadImageOnly()->isChecked(), c.imageOnly);
        EXPECT_EQ(w->Label("lblNewFirmwareVersion")->text(),
                  QStringLiteral("%1.%2").arg(c.swid).arg(c.version));
    }
    // The log is cleared at the start of each round, so after the loop it holds just the last
    // case, whose -1 is logged as an unsigned hexadecimal number.
    EXPECT_EQ(log.Count(basDebug::USER, QStringLiteral("Header.SWID = 0xFFFFFFFF.")), 1);

    // The automated run changes the decision afterwards; the warning line follows the box.
    auto w = Opened();
    // Identifier 0x78 makes the wizard decide against the image alone, so setting true really
    // reverses its choice and setting false returns to it.
    w->m_strFileName = Write(B::Firmware(100, 50, kHw, kHwVersion, 0x78, 1));
    w->GotoStep(2);
    w->SetUploadImageOnly(true);
    EXPECT_TRUE(w->UploadImageOnly());
    EXPECT_EQ(w->Label("lblFirmwareSelectionWarning")->text(), T(4004));
    w->SetUploadImageOnly(false);
    EXPECT_EQ(w->Label("lblFirmwareSelectionWarning")->text(), T(4004) + QStringLiteral("  ") + T(4031));
}

// A path longer than its field stays on one line, elided in the middle with the whole path as the
// tool tip, and leaves the version row below it free; a short one is shown as it is.
TEST_F(Wizard, Step2ShowsALongPathElidedAboveTheVersionRow) {
    // The nested folders must exist before Write puts a file there.
    QDir(dir.path())
        .mkpath(QStringLiteral("a folder with a long name/another folder with a long name/and one more"));
    const QString longName =
        QStringLiteral("a folder with a long name/another folder with a long name/and one "
                       "more/firmware for the kitchen adapter.kpf");
    for (const QString& name : {longName, QStringLiteral("fw.kpf")}) {
        SCOPED_TRACE(name.toStdString());
        auto w = Opened();
        w->m_strFileName = Write(B::Firmware(100, 50, kHw, kHwVersion, 0x77, 299), name);
        w->GotoStep(2);
        ASSERT_EQ(w->PageInFront(), QStringLiteral("fraStep2"));
        QLabel* path = w->Label("lbFileName");
        QLabel* below = w->Label("Label14");
        const bool long_ = name == longName;
        EXPECT_EQ(path->text() == w->m_strFileName, !long_);
        // The tool tip is there only when the text was shortened, so a short path gets none.
        EXPECT_EQ(path->toolTip(), long_ ? w->m_strFileName : QString());
        if (long_) {
            // Both ends are checked because the shortening has to keep the start of the path as
            // well as the file name.
            EXPECT_TRUE(path->text().startsWith(w->m_strFileName.left(8)));
            EXPECT_TRUE(path->text().endsWith(QStringLiteral("adapter.kpf")));
        }
        // What the label paints: its text's lines from its top, which must end above the row below.
        const int painted =
            path->fontMetrics()
                .boundingRect(path->contentsRect(), path->alignment() | Qt::TextWordWrap, path->text())
                .height();
        EXPECT_LE(path->y() + painted, below->y());
        EXPECT_LE(path->fontMetrics().horizontalAdvance(path->text()), path->contentsRect().width());
    }
}

// The confirmation step draws its captions and values in the dialog's own face and size, the values
// and the two frames' captions bold, and keeps exactly those fonts however often the user goes back to
// step 1 and on again.
TEST_F(Wizard, TheConfirmationStepKeepsItsFontsBackAndForth) {
    auto w = Opened();
    const QString path = Write(B::Firmware(100, 50, kHw, kHwVersion, 0x77, 299));
    w->show();
    // QFontInfo gives the font really used after matching, not the one requested, so a control
    // whose requested face was replaced is noticed. The expected texts are built from the dialog's
    // own font and so hold on machines with other fonts.
    const QFontInfo dialog = w->fontInfo();
    const QString plain = QStringLiteral("%1 %2px").arg(dialog.family()).arg(dialog.pixelSize());
    const QString bold = plain + QStringLiteral(" bold");
    // name: face, size and weight as drawn, for every label and frame of the page.
    const auto drawn = [&w] {
        // The list follows the order of the page's child widgets, so adding, renaming or moving a
        // label or frame means changing the expected text too.
        std::string fonts;
        for (QWidget* control :
             w->findChild<QWidget*>(QStringLiteral("fraStep2"))->findChildren<QWidget*>()) {
            if (qobject_cast<QLabel*>(control) != nullptr || qobject_cast<QGroupBox*>(control) != nullptr) {
                const QFontInfo info = control->fontInfo();
                fonts += QStringLiteral("%1: %2 %3px%4\n")
                             .arg(control->objectName(), info.family())
                             .arg(info.pixelSize())
                             .arg(info.bold() ? QStringLiteral(" bold") : QString())
                             .toStdString();
            }
        }
        return fonts;
    };
    const std::string expected = QStringLiteral("fraNewFirmware: %2\n"
                                                "lbFileName: %1\n"
                                                "Label14: %1\n"
                                                "lblNewFirmwareVersion: %2\n"
                                                "Label25: %1\n"
                                                "lblNewFirmwareDate: %2\n"
                                                "fraCurrentFirmware: %2\n"
                                                "Label23: %1\n"
                                                "lblCurrentFirmwareVersion: %2\n"
                                                "Label22: %1\n"
                                                "lblCurrentFirmwareDate: %2\n"
                                                "LblWarning2: %2\n"
                                                "lblWarnings: %2\n"
                                                "Label8: %1\n")
                                     .arg(plain, bold)
                                     .toStdString();
    UserPrompt::SetNextFileName(path);
    w->Advance();
    ASSERT_EQ(w->PageInFront(), QStringLiteral("fraStep2"));
    EXPECT_EQ(drawn(), expected) << "the first showing";
    // Several rounds are needed to catch a font that changes a little at each showing; a single
    // return to the page could hide that.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        w->cmdPrevious()->click();
        ASSERT_EQ(w->PageInFront(), QStringLiteral("fraStep1"));
        UserPrompt::SetNextFileName(path);
        w->cmdNext()->click();
        ASSERT_EQ(w->PageInFront(), QStringLiteral("fraStep2"));
        EXPECT_EQ(drawn(), expected);
    }
}

// Going straight to GotoStep(2) passes over the check made when a file is picked, so this covers
// the second check, which has its own text, 4032 instead of 4030, and logs both hardware numbers.
TEST_F(Wizard, Step2RefusesAFileForOtherHardwareAndStaysOnStep1) {
    auto w = Opened();
    w->m_strFileName = Write(B::Firmware(100, 0, kHw, kHwVersion - 1));
    w->GotoStep(2);
    EXPECT_EQ(BoxTexts(), QStringList{T(4032)});
    EXPECT_EQ(w->Step(), 1);
    EXPECT_EQ(w->PageInFront(), QStringLiteral("fraStep1"));
    EXPECT_EQ(log.Count(basDebug::ERROR,
                        QStringLiteral("GotoStep: Incompatible Hardware IDs (KPF=4660.1, ZUB=4660.2)")),
              1);
}

// The wizard reads the chosen file once, when the user picks it: whatever becomes of the file while the
// user is on the confirmation step changes nothing that is sent and opens no box. That holds for a file
// of the device's own firmware line, whose image goes alone, and for one of another line, whose
// configuration block goes first, in either order the loader takes a block in.
TEST_F(Wizard, FileReplacedWhileTheUserConfirmsChangesNothingSent) {
    // Each chosen file is combined with each replacement below, which makes 3 times 5 uploads, and
    // the expected blocks are taken from the chosen file throughout.
    const struct {
        const char* what;
        B file;
        bool blockSent;
        int32_t bootloaderId; // above 255: the loader takes a block's data before its start record
    } chosenFiles[] = {
        {"the device's firmware line", B::Firmware(3000, 1600, kHw, kHwVersion, 0x77, 299), false, 3},
        {"another line, start record first", B::Firmware(3000, 1600, kHw, kHwVersion, 0x78, 1), true, 3},
        {"another line, data first", B::Firmware(3000, 1600, kHw, kHwVersion, 0x78, 1), true, 256},
    };
    // A third line, whose blocks differ from the chosen file's in every byte.
    B otherLine;
    otherLine.Hardware(kHw, kHwVersion)
        .Block(B::CNE, B::Pattern(1700, 0x99))
        .Block(B::Image1, B::Pattern(4000, 0x66));
    otherLine.Header().SWID = 0x79;
    otherLine.Header().SoftwareVersion = 1;
    B noImage = B::Firmware(3000, 1600, kHw, kHwVersion, 0x77, 300);
    // An empty entry takes the main image out of the file's table, which a second reading at
    // upload time would run into.
    noImage.Entry(B::Image1) = KpfEntry{};
    B corrupt = B::Firmware(3000, 1600, kHw, kHwVersion, 0x77, 300);
    corrupt.Entry(B::Image1).CRC ^= 1;
    const struct {
        const char* name;
        std::optional<B> replacement; // none: the file is removed
    } cases[] = {
        {"another firmware line, with its configuration block", otherLine},
        {"no main image", noImage},
        {"other hardware", B::Firmware(3000, 1600, kHw, kHwVersion - 1, 0x77, 300)},
        {"not valid", corrupt},
        {"removed", std::nullopt},
    };
    for (const auto& chosen : chosenFiles) {
        SCOPED_TRACE(chosen.what);
        // Set before the wizard opens, because it decides the order used for the transfer: 3 puts
        // the start record first, 256 the data.
        target->BootloaderID = chosen.bootloaderId;
        const KpfHeader header = Kpf::ParseHeader(chosen.file.Bytes());
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            UserPrompt::ResetForTesting();
            // Without this, a configuration block from an earlier round would still be found, and
            // the check that none was sent would fail.
            loader.blocks.clear();
            const QString path = Write(chosen.file);
            auto w = Opened();
            w->show();
            UserPrompt::SetNextFileName(path);
            w->Advance();
            ASSERT_EQ(w->Step(), 2);
            if (c.replacement) {
                // Written under another name and then moved into place, so the path leads to a new
                // file and not to the old one with new contents. The chosen file is removed first
                // because QFile::rename does not overwrite.
                const QString next = Write(*c.replacement, QStringLiteral("next.kpf"));
                ASSERT_TRUE(QFile::remove(path));
                ASSERT_TRUE(QFile::rename(next, path));
            } else {
                ASSERT_TRUE(QFile::remove(path));
            }
            w->Advance();
            EXPECT_EQ(BoxTexts(), QStringList());
            EXPECT_TRUE(w->m_boUploadOK);
            EXPECT_EQ(w->Step(), 4);
            const SimLoader::Block* image = loader.LastBlock(RID_START_DOWNLOAD);
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->data, chosen.file.BlockOf(B::Image1));
            // The start record is worked out from the chosen file's header, so details announced
            // from the replacement would be noticed even if the image bytes were right.
            EXPECT_EQ(image->startRecord, FirmwareTransfer::StartRecord(header, false));
            const SimLoader::Block* block = loader.LastBlock(RID_START_DOWNLOAD_CNE);
            if (chosen.blockSent) {
                ASSERT_NE(block, nullptr);
                EXPECT_EQ(block->data, chosen.file.BlockOf(B::CNE));
                EXPECT_EQ(block->startRecord, FirmwareTransfer::StartRecord(header, true));
            } else {
                EXPECT_EQ(block, nullptr);
            }
            w->cmdFinish_Click();
        }
    }
}

// Each choice of a file is a reading of its own: a user who goes back and picks the file again, after
// it was rewritten, is shown and sent what it holds now.
TEST_F(Wizard, ChoosingTheFileAgainReadsItAgain) {
    const QString path = Write(B::Firmware(3000, 0, kHw, kHwVersion, 0x77, 299));
    auto w = Opened();
    w->show();
    UserPrompt::SetNextFileName(path);
    w->Advance();
    ASSERT_EQ(w->Step(), 2);
    // Both the size and the version differ from the first file, so the label shows which reading
    // is displayed and the image shows which one is sent.
    const B rewritten = B::Firmware(4000, 0, kHw, kHwVersion, 0x77, 300);
    // Goes to the same default path, so the name picked a second time is unchanged; only a new
    // reading can bring up 119.300.
    Write(rewritten);
    w->cmdPrevious_Click();
    UserPrompt::SetNextFileName(path);
    w->Advance();
    ASSERT_EQ(w->Step(), 2);
    EXPECT_EQ(w->Label("lblNewFirmwareVersion")->text(), QStringLiteral("119.300"));
    w->Advance();
    EXPECT_TRUE(w->m_boUploadOK);
    const SimLoader::Block* image = loader.LastBlock(RID_START_DOWNLOAD);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->data, rewritten.BlockOf(B::Image1));
}

// Drives the wizard as a program would: the name is set directly, step 2 is entered before the
// window is shown, and no dialog is answered. The file's identifier 0x78 differs from the device's
// 0x77, so the configuration block must be sent along with the image.
TEST_F(Wizard, AnAutomatedStyleUploadWithConfigurationBlock) {
    const B file = B::Firmware(4000, 1600, kHw, kHwVersion, 0x78, 1);
    auto w = std::make_unique<frmFirmwareWizard>();
    ASSERT_TRUE(w->Init(target));
    w->m_strFileName = Write(file);
    w->GotoStep(2);
    EXPECT_FALSE(w->UploadImageOnly());
    w->show();
    w->Advance();
    EXPECT_TRUE(w->m_boUploadOK);
    EXPECT_EQ(w->Step(), 4);
    EXPECT_EQ(loader.LastBlock(RID_START_DOWNLOAD_CNE)->data, file.BlockOf(B::CNE));
    EXPECT_EQ(loader.LastBlock(RID_START_DOWNLOAD)->data, file.BlockOf(B::Image1));
    // The bar has to end exactly at its maximum, so its range must cover the configuration block
    // as well as the image.
    EXPECT_EQ(w->bar()->value(), w->bar()->maximum());
}

} // namespace

#include "AppInfo.h"
#include "CoreTestSupport.h"
#include "ErrorReportCopy.h"
#include "FifoWatchdog.h"
#include "MailClient.h"
#include "MessageBoxPrompts.h"
#include "Pictures.h"
#include "ServeEvents.h"
#include "SqliteDb.h"
#include "Twips.h"
#include "WindowsTestSupport.h"
#include "basUtils.h"
#include "frmHelp.h"
#include "frmMsg.h"
#include "frmSplash.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QInputDialog>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <optional>

#include <sys/stat.h>

namespace {

class MessageDialogTest : public ProgramFolderFixture {
protected:
    void TearDown() override {
        if (frmMsg* dialog = frmMsg::Instance()) {
            delete dialog;
        }
        if (frmHelp* help = frmHelp::Instance()) {
            delete help;
        }
        // A test that installed the real boxes leaves the silent default behind it.
        UserPrompt::SetHandler({});
        UserPrompt::SetInputHandler({});
        UserPrompt::SetFileHandler({});
        UserPrompt::SetInteractive(false);
        ProgramFolderFixture::TearDown();
    }
    static QLabel* Label(const char* name) { return frmMsg::Instance()->findChild<QLabel*>(name); }
    // The real message box on screen now, or nullptr.
    static QMessageBox* ShownBox() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(window); box != nullptr && box->isVisible()) {
                return box;
            }
        }
        return nullptr;
    }
};

TEST_F(MessageDialogTest, ModalMessageIsLoggedAtUserBeforeItShowsAndReturnsWhenAnswered) {
    LogCapture log;
    frmMsg::ShowMessage(1017);
    ASSERT_EQ(UserPrompt::History().size(), 1u);
    EXPECT_EQ(UserPrompt::History()[0].kind, UserPrompt::Kind::MessageDialog);
    EXPECT_EQ(UserPrompt::History()[0].textId, 1017);
    const QString text = basUtils::LoadResStringWrapper(1017);
    EXPECT_TRUE(text.startsWith("No Wireless Audio Adapters found."));
    EXPECT_EQ(UserPrompt::History()[0].request.text, text);
    ASSERT_EQ(log.store.lines.size(), 1u);
    EXPECT_EQ(log.store.lines[0].message, text);
    EXPECT_EQ(log.store.lines[0].level, basDebug::USER);
    EXPECT_EQ(log.store.lines[0].module, "frmMsg");
}

TEST_F(MessageDialogTest, TextIdZeroShowsText1900AndItsHelpPage) {
    frmMsg::ShowMessage(0, 0);
    frmMsg* dialog = frmMsg::Instance();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->ShownTextId(), 1900);
    EXPECT_EQ(Label("lblMessage")->text(), QString());
    dialog->findChild<QPushButton*>("cmdHelp")->click();
    ASSERT_NE(frmHelp::Instance(), nullptr);
    // No page 1900 exists: the general page.
    EXPECT_EQ(frmHelp::Instance()->CurrentPage(), File("help/1000.html"));
}

TEST_F(MessageDialogTest, HelpOpensThePageOfTheShownTextAndTheMessageStaysOpen) {
    frmMsg::ShowMessage(1017, 0);
    frmMsg* dialog = frmMsg::Instance();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(Label("lblTimeoutMsg")->isVisible());
    dialog->findChild<QPushButton*>("cmdHelp")->click();
    ASSERT_NE(frmHelp::Instance(), nullptr);
    EXPECT_EQ(frmHelp::Instance()->CurrentPage(), File("help/1017.html"));
    EXPECT_TRUE(
        frmHelp::Instance()->findChild<QTextBrowser*>("browserHelp")->toPlainText().contains("page 1017"));
    EXPECT_TRUE(dialog->isVisible());
}

// Laid out as the Qt boxes beside it: the style's margins around the controls and its spacing
// between them, never smaller than the designed size; the program's icon; Alt+H presses Help.
TEST_F(MessageDialogTest, QtDialogMarginsSpacingIconAndMnemonic) {
    const QIcon previousIcon = QApplication::windowIcon();
    const QIcon programIcon(basUtils::LoadResPictureWrapper(100, basUtils::vbResIcon));
    QApplication::setWindowIcon(programIcon);
    frmMsg::ShowMessage(1017, 0);
    frmMsg* dialog = frmMsg::Instance();
    ASSERT_NE(dialog, nullptr);
    const auto* layout = qobject_cast<QGridLayout*>(dialog->layout());
    ASSERT_NE(layout, nullptr);
    const QMargins margins = layout->contentsMargins();
    const auto metric = [&](QStyle::PixelMetric which) {
        return dialog->style()->pixelMetric(which, nullptr, dialog);
    };
    const QMargins style(metric(QStyle::PM_LayoutLeftMargin), metric(QStyle::PM_LayoutTopMargin),
                         metric(QStyle::PM_LayoutRightMargin), metric(QStyle::PM_LayoutBottomMargin));
    EXPECT_EQ(margins, style);
    EXPECT_GT(margins.left(), 0);
    const QRect inner = dialog->rect().marginsRemoved(margins);
    QLabel* icon = Label("Image1");
    QLabel* message = Label("lblMessage");
    auto* ok = dialog->findChild<QPushButton*>("cmdOK");
    auto* help = dialog->findChild<QPushButton*>("cmdHelp");
    for (QWidget* control : {static_cast<QWidget*>(icon), static_cast<QWidget*>(message),
                             static_cast<QWidget*>(Label("lblButtontext")), static_cast<QWidget*>(ok),
                             static_cast<QWidget*>(help)}) {
        EXPECT_TRUE(inner.contains(control->geometry())) << control->objectName().toStdString();
    }
    EXPECT_EQ(message->x() - icon->geometry().right() - 1, layout->horizontalSpacing());
    EXPECT_GE(help->x() - ok->geometry().right() - 1, layout->horizontalSpacing());
    EXPECT_GE(ok->y() - Label("lblButtontext")->geometry().bottom() - 1, layout->verticalSpacing());
    EXPECT_GE(dialog->width(), Twips::ToPixelsX(6030));
    EXPECT_GE(dialog->height(), Twips::ToPixelsY(1860));
    EXPECT_EQ(dialog->windowIcon().cacheKey(), programIcon.cacheKey());

    EXPECT_EQ(QKeySequence::mnemonic(help->text()), QKeySequence(Qt::ALT | Qt::Key_H));
    QApplication::setWindowIcon(previousIcon);
}

TEST_F(MessageDialogTest, BoxWithAHelpPageShowsItAndWaitsForItsAnswer) {
    WritePage(QStringLiteral("1120"));
    InstallMessageBoxPrompts();
    // Real boxes, but the help window does not wait, so that the test can go on.
    UserPrompt::SetInteractive(false);
    QString pageShown;
    int helpClicks = 0;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QMessageBox* box = ShownBox();
        if (box == nullptr) {
            return;
        }
        if (helpClicks == 0) {
            ++helpClicks;
            box->button(QMessageBox::Help)->click();
        } else if (frmHelp::Instance() != nullptr) {
            pageShown = frmHelp::Instance()->CurrentPage();
            box->button(QMessageBox::Ok)->click();
        }
    });
    driver.start(10);
    const UserPrompt::Answer answer =
        UserPrompt::Show(QStringLiteral("Refused."), QStringLiteral("Zubi"), UserPrompt::Buttons::Ok,
                         UserPrompt::Icon::Critical, QStringLiteral("1120"));
    driver.stop();
    EXPECT_EQ(answer, UserPrompt::Answer::Ok);
    EXPECT_EQ(helpClicks, 1);
    EXPECT_EQ(pageShown, File("help/1120.html")) << "Help shows the page and the box stays for its answer";
}

// The real boxes of every kind with a Help button: after Help the keyboard still answers the box,
// Esc with its cancel (or close) answer and Enter with its default button; Help is shown once.
TEST_F(MessageDialogTest, AfterHelpEscCancelsAndEnterTakesTheDefaultButton) {
    WritePage(QStringLiteral("1120"));
    InstallMessageBoxPrompts();
    // Real boxes, but the help window does not wait, so that the test can go on.
    UserPrompt::SetInteractive(false);
    struct Case {
        UserPrompt::Buttons buttons;
        Qt::Key key;
        UserPrompt::Answer answer;
    };
    using B = UserPrompt::Buttons;
    using A = UserPrompt::Answer;
    const Case cases[] = {
        {B::Ok, Qt::Key_Escape, A::Ok},
        {B::Ok, Qt::Key_Return, A::Ok},
        {B::OkCancel, Qt::Key_Escape, A::Cancel},
        {B::OkCancel, Qt::Key_Return, A::Ok},
        {B::YesNo, Qt::Key_Escape, A::No},
        {B::YesNo, Qt::Key_Return, A::Yes},
        {B::YesNoCancel, Qt::Key_Escape, A::Cancel},
        {B::YesNoCancel, Qt::Key_Return, A::Yes},
        {B::RetryCancel, Qt::Key_Escape, A::Cancel},
        {B::RetryCancel, Qt::Key_Return, A::Retry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "buttons " << static_cast<int>(c.buttons) << ", key " << c.key);
        int step = 0;
        int waited = 0;
        bool stuck = false;
        Qt::WindowFlags flags;
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            QMessageBox* box = ShownBox();
            if (box == nullptr) {
                return;
            }
            if (step == 0) {
                step = 1;
                flags = box->windowFlags();
                // Clicked as a user does: the Help button takes the focus.
                QTest::mouseClick(box->button(QMessageBox::Help), Qt::LeftButton);
            } else if (step == 1) {
                // The box is back after Help: the key goes where the keyboard's focus is.
                step = 2;
                delete frmHelp::Instance();
                QTest::keyClick(box->focusWidget() != nullptr ? box->focusWidget() : box, c.key);
            } else if (++waited > 50) {
                // The box is still there: end it with one of its own buttons so that the test can say so.
                stuck = true;
                for (QAbstractButton* button : box->buttons()) {
                    if (box->buttonRole(button) != QMessageBox::HelpRole) {
                        button->click();
                        break;
                    }
                }
            }
        });
        driver.start(5);
        const UserPrompt::Answer answer =
            UserPrompt::Show(QStringLiteral("Refused."), QStringLiteral("Zubi"), c.buttons,
                             UserPrompt::Icon::Critical, QStringLiteral("1120"));
        driver.stop();
        EXPECT_FALSE(stuck) << "the key left the box open";
        EXPECT_EQ(frmHelp::Instance(), nullptr) << "the key showed Help again";
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint), Qt::WindowFlags());
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        delete frmHelp::Instance();
    }
}

// A modal window that the window manager minimised would leave its owner on screen taking no
// input: the help window (which keeps its sizable frame) and the address input box come back at
// once, the box with its owner.
TEST_F(MessageDialogTest, TheHelpWindowAndTheInputBoxAreNeverLeftMinimised) {
    frmHelp::ShowHelp(QStringLiteral("1000"));
    frmHelp* help = frmHelp::Instance();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->windowFlags() & Qt::WindowType_Mask, Qt::Window);
    EXPECT_TRUE(help->windowFlags() & Qt::WindowMaximizeButtonHint);
    help->setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(help->windowState() & Qt::WindowMinimized);
    delete help;

    InstallMessageBoxPrompts();
    QWidget owner;
    owner.show();
    owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
    QWidget* boxOwner = nullptr;
    std::optional<Qt::WindowStates> boxState;
    std::optional<Qt::WindowStates> ownerState;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QInputDialog*>(window);
            if (box == nullptr || !box->isVisible()) {
                continue;
            }
            boxOwner = box->parentWidget();
            owner.setWindowState(Qt::WindowMinimized);
            box->setWindowState(Qt::WindowMinimized);
            boxState = box->windowState();
            ownerState = owner.windowState();
            box->reject();
        }
    });
    driver.start(5);
    EXPECT_EQ(UserPrompt::InputBox(QStringLiteral("Address:"), QStringLiteral("Support E-mail")),
              std::nullopt);
    driver.stop();
    EXPECT_EQ(boxOwner, &owner);
    ASSERT_TRUE(boxState.has_value());
    EXPECT_FALSE(*boxState & Qt::WindowMinimized);
    EXPECT_FALSE(*ownerState & Qt::WindowMinimized);
}

// A command the user is told to run stands on one line of its own that can be selected and copied,
// however long its path; a short box is still as wide as its title.
TEST_F(MessageDialogTest, ACommandIsOneCopyableLineAndTheTitleFits) {
    InstallMessageBoxPrompts();
    const QString command =
        QStringLiteral("sudo setcap cap_net_raw+ep '/home/someone/src/zubi-2.6/build/bin/zubi-rawsock'");
    const QString title = QStringLiteral("ZUBI Firmware Upload and a title longer than the text");
    QString fieldText;
    bool readOnly = false;
    bool wholeLineShown = false;
    bool belowText = false;
    bool textHoldsCommand = true;
    int boxWidth = 0;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QMessageBox* box = ShownBox();
        if (box == nullptr) {
            return;
        }
        auto* field = box->findChild<QLineEdit*>(QStringLiteral("txtCommand"));
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (field != nullptr && label != nullptr) {
            fieldText = field->text();
            readOnly = field->isReadOnly();
            wholeLineShown = field->isVisible() &&
                             field->width() > field->fontMetrics().horizontalAdvance(command) &&
                             box->rect().contains(field->geometry());
            belowText = field->geometry().top() > label->geometry().bottom();
            textHoldsCommand = label->text().contains(QStringLiteral("setcap"));
        }
        boxWidth = box->width();
        box->button(QMessageBox::Ok)->click();
    });
    driver.start(5);
    UserPrompt::Show(QStringLiteral("Refused."), QStringLiteral("Zubi"), UserPrompt::Buttons::Ok,
                     UserPrompt::Icon::Critical, QString(), command);
    UserPrompt::Show(QStringLiteral("Done."), title, UserPrompt::Buttons::Ok);
    driver.stop();
    EXPECT_EQ(fieldText, command);
    EXPECT_TRUE(readOnly);
    EXPECT_TRUE(wholeLineShown);
    EXPECT_TRUE(belowText);
    EXPECT_FALSE(textHoldsCommand);
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    // Room for the title beside the frame's icon and close button.
    const int frameButton = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    EXPECT_GE(boxWidth, QFontMetrics(titleFont).horizontalAdvance(title) + 3 * frameButton);
}

// The dialog has nothing to cancel: Esc and the close button count as OK, also after Help.
TEST_F(MessageDialogTest, EscAndTheCloseButtonCountAsOk) {
    for (const bool afterHelp : {false, true}) {
        SCOPED_TRACE(afterHelp);
        frmMsg::ShowMessage(1017, 0);
        QPointer<frmMsg> dialog = frmMsg::Instance();
        ASSERT_NE(dialog, nullptr);
        if (afterHelp) {
            QTest::mouseClick(dialog->findChild<QPushButton*>("cmdHelp"), Qt::LeftButton);
            delete frmHelp::Instance();
        }
        QTest::keyClick(dialog->focusWidget() != nullptr ? dialog->focusWidget() : dialog.data(),
                        Qt::Key_Escape);
        ASSERT_NE(dialog, nullptr); // deleted later
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    frmMsg::ShowMessage(1017, 0);
    QPointer<frmMsg> dialog = frmMsg::Instance();
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(MessageDialogTest, OkAndEnterClose) {
    frmMsg::ShowMessage(1017, 0);
    QPointer<frmMsg> dialog = frmMsg::Instance();
    QTest::keyClick(dialog, Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dialog, nullptr);
    frmMsg::ShowMessage(1017, 0);
    dialog = frmMsg::Instance();
    dialog->findChild<QPushButton*>("cmdOK")->click();
    EXPECT_FALSE(dialog->isVisible());
}

// The countdown, one tick at a time: the label shows the starting value twice and the dialog
// closes at the first tick with less than one interval left.
TEST_F(MessageDialogTest, Countdown) {
    struct Case {
        int timeoutMs;
        int interval;
        QStringList labels; // at opening, then after each tick
    };
    const Case cases[] = {
        {3000, 1000, {"3", "3", "2", "1", "0"}},
        {2500, 1000, {"2.5", "2.5", "1.5", "0.5"}},
        {500, 500, {"0.5", "0.5", "0"}},
    };
    const QString prefix = basUtils::LoadResStringWrapper(1606);
    EXPECT_EQ(prefix, "Dialog closing in: ");
    frmMsg::ShowMessage(1017, 0);
    const int plainHeight = frmMsg::Instance()->height();
    delete frmMsg::Instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeoutMs);
        frmMsg::ShowMessage(1017, 0, c.timeoutMs);
        QPointer<frmMsg> dialog = frmMsg::Instance();
        ASSERT_NE(dialog, nullptr);
        QLabel* label = Label("lblTimeoutMsg");
        EXPECT_TRUE(label->isVisible());
        // Taller by the label and its gap below the buttons, and at least the designed 324 twips.
        const int gap = qobject_cast<QGridLayout*>(dialog->layout())->verticalSpacing();
        EXPECT_EQ(dialog->height(), plainHeight + gap + label->height());
        EXPECT_GE(dialog->height(), Twips::ToPixelsY(1860 + 324));
        EXPECT_EQ(dialog->findChild<QTimer*>("tmrExitTimer")->interval(), c.interval);
        EXPECT_EQ(label->text(), prefix + c.labels[0]);
        for (int tick = 1; tick < c.labels.size(); ++tick) {
            ASSERT_TRUE(dialog->isVisible()) << tick;
            dialog->tmrExitTimer_Timer();
            EXPECT_EQ(label->text(), prefix + c.labels[tick]);
        }
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->RemainingMs(), 0);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(frmMsg::Instance(), nullptr);
    }
}

// The countdown number is written in the user's locale, as a plain number without grouping.
TEST_F(MessageDialogTest, CountdownNumberInTheUsersLocale) {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString prefix = basUtils::LoadResStringWrapper(1606);
    for (const auto& [timeoutMs, number] : {std::pair{2500, "2,5"}, std::pair{1500000, "1500"}}) {
        frmMsg::ShowMessage(1017, 0, timeoutMs);
        EXPECT_EQ(Label("lblTimeoutMsg")->text(), prefix + number);
        delete frmMsg::Instance();
    }
    QLocale::setDefault(previous);
}

// A message shown right after another one closed gets a fresh dialog at design size, which the
// deferred deletion of the closed one does not take with it.
TEST_F(MessageDialogTest, NextMessageAfterACloseLoadsAFreshDialog) {
    frmMsg::ShowMessage(1101, 0, 3000);
    QPointer<frmMsg> first = frmMsg::Instance();
    const int countdownHeight = first->height();
    first->findChild<QPushButton*>("cmdOK")->click();
    frmMsg::ShowMessage(1101, 0);
    QPointer<frmMsg> second = frmMsg::Instance();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_LT(second->height(), countdownHeight);
    EXPECT_FALSE(Label("lblTimeoutMsg")->isVisible());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(first, nullptr);
    ASSERT_EQ(frmMsg::Instance(), second);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->ShownTextId(), 1101);
}

// Every text the program shows in the dialog is shown whole in the desktop's font: a long one
// grows the message label and moves what lies below it down, inside the dialog.
TEST_F(MessageDialogTest, EveryMessageTextFitsWithTheControlsBelowIt) {
    for (const int id : {1017, 1100, 1101, 1111}) {
        for (const int timeoutMs : {0, 3000}) {
            SCOPED_TRACE(QStringLiteral("%1, countdown %2").arg(id).arg(timeoutMs).toStdString());
            frmMsg::ShowMessage(static_cast<int16_t>(id), 0, timeoutMs);
            frmMsg* dialog = frmMsg::Instance();
            QLabel* message = Label("lblMessage");
            EXPECT_GE(message->height(), message->heightForWidth(message->width()));
            EXPECT_GE(Label("lblButtontext")->y(), message->geometry().bottom());
            QPushButton* ok = dialog->findChild<QPushButton*>("cmdOK");
            EXPECT_GT(ok->y(), Label("lblButtontext")->y());
            EXPECT_LE(ok->geometry().bottom(), dialog->height());
            if (timeoutMs > 0) {
                EXPECT_GT(Label("lblTimeoutMsg")->y(), ok->geometry().bottom());
                EXPECT_LE(Label("lblTimeoutMsg")->geometry().bottom(), dialog->height());
            }
            delete dialog;
        }
    }
}

TEST_F(MessageDialogTest, ZeroOrNegativeTimeoutIsNoCountdown) {
    for (int timeout : {0, -5}) {
        frmMsg::ShowMessage(1017, 0, timeout);
        EXPECT_FALSE(Label("lblTimeoutMsg")->isVisible());
        EXPECT_FALSE(frmMsg::Instance()->findChild<QTimer*>("tmrExitTimer")->isActive());
        delete frmMsg::Instance();
    }
}

class HelpWindowTest : public ProgramFolderFixture {
protected:
    void TearDown() override {
        delete frmHelp::Instance();
        ProgramFolderFixture::TearDown();
    }
};

TEST_F(HelpWindowTest, PageForAnId) {
    struct Case {
        QString id;
        QString page;
    };
    const Case cases[] = {
        {"1017", "help/1017.html"},    {"3300", "help/1000.html"}, // no such page
        {"", "help/1000.html"},        // the profile editor and the firmware wizard
        {"../1017", "help/1000.html"}, // only digits name a page
        {"1017 ", "help/1000.html"},   {"10*17", "help/1000.html"}, {"/etc/passwd", "help/1000.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        frmHelp::ShowHelp(c.id);
        ASSERT_NE(frmHelp::Instance(), nullptr);
        EXPECT_EQ(frmHelp::Instance()->CurrentPage(), File(c.page));
        EXPECT_EQ(frmHelp::Instance()->windowTitle(), "ZUBI - Help");
    }
}

// A page that is no regular file - a FIFO, whose open would wait for a writer, or a folder - is
// passed over like a missing page, and a FIFO in the place of a picture a page shows is left out:
// the help window never waits on what lies in the program folder.
TEST_F(HelpWindowTest, WhatIsNoRegularFileIsPassedOverWithoutWaiting) {
    const QString fifo = File("help/3100.html");
    const QString picture = File("help/logo.png");
    for (const QString& path : {fifo, picture}) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    ASSERT_TRUE(QDir().mkdir(File("help/5000.html")));
    QFile page(File("help/1017.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><body><p>page 1017</p><img src=\"logo.png\"></body></html>");
    page.close();
    const struct {
        const char* id;
        const char* page;
    } cases[] = {{"3100", "help/1000.html"}, {"5000", "help/1000.html"}, {"1017", "help/1017.html"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        {
            const FifoWatchdog pageWatchdog(fifo, std::chrono::seconds(3));
            const FifoWatchdog pictureWatchdog(picture, std::chrono::seconds(3));
            frmHelp::ShowHelp(QString::fromLatin1(c.id));
            EXPECT_FALSE(pageWatchdog.Fired() || pictureWatchdog.Fired()) << "waited on a FIFO";
        }
        ASSERT_NE(frmHelp::Instance(), nullptr);
        EXPECT_EQ(frmHelp::Instance()->CurrentPage(), File(QString::fromLatin1(c.page)));
        const auto* browser = frmHelp::Instance()->findChild<QTextBrowser*>("browserHelp");
        ASSERT_NE(browser, nullptr);
        EXPECT_TRUE(browser->toPlainText().startsWith("page ")) << browser->toPlainText().toStdString();
    }
}

TEST_F(HelpWindowTest, ExitClosesTheWindow) {
    frmHelp::ShowHelp("1000");
    QPointer<frmHelp> help = frmHelp::Instance();
    help->findChild<QAction*>("mnuExit")->trigger();
    EXPECT_FALSE(help->isVisible());
}

// The mail client as the error report sees it, recording what it was asked.
struct MailRecord {
    bool sessionAvailable = true;
    MailClient::Result result = MailClient::Result::Sent;
    int signOns = 0;
    std::vector<MailClient::Message> sent;
    bool attachmentExistedAtSend = false;
    // What the mail client calls when each hand-over ends (set by the help window), in send order.
    std::vector<std::function<void(const MailClient::Outcome&)>> handOffEnded;
};

class FakeMail : public MailClient {
public:
    explicit FakeMail(MailRecord& record) : record_(record) {}
    bool SignOn() override {
        ++record_.signOns;
        return record_.sessionAvailable;
    }
    Outcome Send(const Message& message) override {
        record_.sent.push_back(message);
        record_.attachmentExistedAtSend = QFile::exists(message.attachmentPath);
        record_.handOffEnded.push_back(handOffEnded);
        Outcome outcome;
        outcome.result = record_.result;
        if (record_.result == Result::Failed) {
            outcome.errorNumber = 32002;
            outcome.description = "Unspecified failure";
        }
        return outcome;
    }

private:
    MailRecord& record_;
};

class ErrorReportTest : public ProgramFolderFixture {
protected:
    void SetUp() override {
        ProgramFolderFixture::SetUp();
        OpenDatabase();
        frmHelp::SetMailClientFactory([this] { return std::make_unique<FakeMail>(mail); });
        frmHelp::ShowHelp("1000");
        help = frmHelp::Instance();
        ASSERT_NE(help, nullptr);
    }
    void TearDown() override {
        delete help.data();
        frmHelp::SetMailClientFactory([] { return std::make_unique<XdgEmailClient>(); });
        ProgramFolderFixture::TearDown();
    }
    QString Address() const {
        return modZubi::gDbManager->GetSetting(AppInfo::Title(), "Settings", "SupportEmailAddress", "");
    }
    QString FailureText(int first) const {
        return basUtils::LoadResStringWrapper(first) + "  " +
               basUtils::LoadResStringWrapper(4304).replace("%Filename%", File("db1.mdb"));
    }

    MailRecord mail;
    QPointer<frmHelp> help;
};

TEST_F(ErrorReportTest, BlankAddressAskedTrimmedStoredAndUsed) {
    UserPrompt::SetNextAnswer(UserPrompt::Answer::Yes);
    UserPrompt::SetNextInput(QString("  support@example.com  "));
    EXPECT_EQ(help->SendErrorReport(), 0);
    EXPECT_EQ(Address(), "support@example.com");
    ASSERT_EQ(mail.sent.size(), 1u);
    EXPECT_EQ(mail.sent[0].recipient, "support@example.com");
    EXPECT_EQ(mail.sent[0].subject, "Veltrona Zorvo audio Manager - Debug Log");
    EXPECT_EQ(mail.sent[0].body, " ");
    EXPECT_EQ(mail.sent[0].attachmentPath, File("debug_log.mdb"));
    EXPECT_TRUE(mail.attachmentExistedAtSend);
    // The mail client reads the attachment later: it stays until the hand-over has ended.
    EXPECT_TRUE(QFile::exists(File("debug_log.mdb")));
    ASSERT_EQ(UserPrompt::History().size(), 2u);
    EXPECT_EQ(UserPrompt::History()[0].request.text, basUtils::LoadResStringWrapper(4300));
    EXPECT_EQ(UserPrompt::History()[0].request.buttons, UserPrompt::Buttons::YesNo);
    EXPECT_EQ(UserPrompt::History()[0].request.title, AppInfo::Title());
    EXPECT_EQ(UserPrompt::History()[1].kind, UserPrompt::Kind::Input);
    EXPECT_EQ(UserPrompt::History()[1].request.text, "Enter the default support e-mail address:");
    EXPECT_EQ(UserPrompt::History()[1].request.title, "Support E-mail");

    // A second report: no question about the address and no second sign-on.
    UserPrompt::ResetForTesting();
    EXPECT_EQ(help->SendErrorReport(), 0);
    EXPECT_EQ(mail.signOns, 1);
    EXPECT_EQ(mail.sent.size(), 2u);
}

MailClient::Outcome HandedOver() {
    MailClient::Outcome outcome;
    outcome.result = MailClient::Result::Sent;
    return outcome;
}

// A mail client may read the attachment whenever it likes: the copy stays after the hand-over has
// ended, and the next report replaces the program's own copy without a question, also one that
// another help window's report left.
TEST_F(ErrorReportTest, TheCopyOutlivesTheHandOverAndTheNextReportReplacesItWithoutAsking) {
    const QString copy = File("debug_log.mdb");
    for (int report = 1; report <= 3; ++report) {
        SCOPED_TRACE(report);
        if (report == 3) {
            delete help.data();
            frmHelp::ShowHelp("1000");
            help = frmHelp::Instance();
        }
        modZubi::gDbManager->AppendToLog(QStringLiteral("report %1").arg(report), basDebug::USER, "test", 1);
        UserPrompt::ResetForTesting();
        ASSERT_EQ(help->SendErrorReport(), 0);
        EXPECT_TRUE(mail.attachmentExistedAtSend);
        ASSERT_EQ(UserPrompt::History().size(), 1u); // the address question only
        EXPECT_EQ(UserPrompt::History()[0].request.text, basUtils::LoadResStringWrapper(4300));
        ASSERT_EQ(mail.handOffEnded.size(), static_cast<size_t>(report));
        mail.handOffEnded.back()(HandedOver());
        ASSERT_TRUE(QFile::exists(copy));
        // The copy on disk is this report's.
        auto db = SqliteDatabase::OpenExisting(copy);
        SqliteStatement rows(
            db->Handle(),
            QStringLiteral("SELECT count(*) FROM tblStatus WHERE Message = 'report %1'").arg(report));
        ASSERT_TRUE(rows.Step());
        EXPECT_EQ(rows.Int(0), 1);
    }
}

// A start removes the copy that an earlier run left only once no mail client can still be busy
// with it: when it is more than a day old.
TEST_F(ErrorReportTest, AStartRemovesTheCopyOnlyWhenItIsMoreThanADayOld) {
    const QString copy = File("debug_log.mdb");
    struct Case {
        const char* age;
        qint64 seconds;
        bool removed;
    };
    const Case cases[] = {
        {"just made", 0, false},
        {"an hour", 3600, false},
        {"a day less a minute", 24 * 3600 - 60, false},
        {"a day and a minute", 24 * 3600 + 60, true},
        {"a month", 30 * 24 * 3600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        ASSERT_EQ(help->SendErrorReport(), 0);
        delete help.data();
        {
            QFile made(copy);
            ASSERT_TRUE(made.open(QIODevice::ReadWrite));
            ASSERT_TRUE(made.setFileTime(QDateTime::currentDateTime().addSecs(-c.seconds),
                                         QFileDevice::FileModificationTime));
        }
        // As the report noted it when it was made that long ago.
        ASSERT_FALSE(ErrorReportCopy::Remember(*modZubi::gDbManager, copy).isEmpty());
        // The program ends and starts again.
        modZubi::gDbManager.reset();
        modZubi::gDbManager = std::make_unique<clsDbManager>(folder.path(), folder.path());
        ErrorReportCopy::RemoveLeftover(*modZubi::gDbManager, ErrorReportCopy::Path());
        EXPECT_EQ(QFile::exists(copy), !c.removed);
        frmHelp::ShowHelp("1000");
        help = frmHelp::Instance();
    }
}

// A debug_log.mdb that the program did not make is never deleted: the report asks before it
// overwrites it, and neither a hand-over's end nor the next start removes it.
TEST_F(ErrorReportTest, AFileThatTheProgramDidNotMakeStays) {
    const QString copy = File("debug_log.mdb");
    ASSERT_EQ(help->SendErrorReport(), 0);
    // The user puts a file of their own under the name before the mail client is done.
    ASSERT_TRUE(QFile::remove(copy));
    {
        QFile own(copy);
        ASSERT_TRUE(own.open(QIODevice::WriteOnly));
        own.write("the user's own");
    }
    mail.handOffEnded[0](HandedOver());
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_TRUE(ErrorReportCopy::RemoveLeftover(*modZubi::gDbManager, copy));
    EXPECT_TRUE(QFile::exists(copy));

    UserPrompt::ResetForTesting();
    UserPrompt::SetNextAnswer(UserPrompt::Answer::No); // no address
    UserPrompt::SetNextAnswer(UserPrompt::Answer::No); // keep the file
    EXPECT_EQ(help->SendErrorReport(), -1);
    ASSERT_EQ(UserPrompt::History().size(), 3u);
    EXPECT_TRUE(UserPrompt::History()[1].request.text.contains("already exists"));
    QFile own(copy);
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    EXPECT_EQ(own.readAll(), "the user's own");
}

TEST_F(ErrorReportTest, NoOrCancelGoesOnWithoutARecipient) {
    EXPECT_EQ(help->SendErrorReport(), 0); // the Yes/No box answers No by default
    ASSERT_EQ(mail.sent.size(), 1u);
    EXPECT_EQ(mail.sent[0].recipient, QString());
    QFile::remove(File("debug_log.mdb"));

    UserPrompt::SetNextAnswer(UserPrompt::Answer::Yes);
    UserPrompt::SetNextInput(std::nullopt);
    EXPECT_EQ(help->SendErrorReport(), 0);
    EXPECT_EQ(mail.sent.back().recipient, QString());
    EXPECT_EQ(Address(), QString());
}

TEST_F(ErrorReportTest, Failures) {
    LogCapture log;
    modZubi::gDbManager->SaveSetting(AppInfo::Title(), "Settings", "SupportEmailAddress",
                                     "-oProxyCommand=x@y");

    // No mail session: nothing copied.
    mail.sessionAvailable = false;
    EXPECT_EQ(help->SendErrorReport(), -1);
    ASSERT_EQ(UserPrompt::History().size(), 1u);
    EXPECT_EQ(UserPrompt::History()[0].request.text, FailureText(4305));
    EXPECT_EQ(UserPrompt::History()[0].request.buttons, UserPrompt::Buttons::Ok);
    EXPECT_FALSE(QFile::exists(File("debug_log.mdb")));

    // The user declines to overwrite an old copy.
    mail.sessionAvailable = true;
    UserPrompt::ResetForTesting();
    {
        QFile old(File("debug_log.mdb"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    UserPrompt::SetNextAnswer(UserPrompt::Answer::No);
    EXPECT_EQ(help->SendErrorReport(), -1);
    ASSERT_EQ(UserPrompt::History().size(), 2u);
    EXPECT_EQ(UserPrompt::History()[1].request.text, FailureText(4303));
    EXPECT_TRUE(mail.sent.empty());
    EXPECT_TRUE(modZubi::gDbManager->HasDatabase());

    // The mail client fails: the new copy stays, the failure is logged and shown.
    UserPrompt::ResetForTesting();
    mail.result = MailClient::Result::Failed;
    UserPrompt::SetNextAnswer(UserPrompt::Answer::Yes);
    help->mnuSendErrorReport_Click();
    ASSERT_EQ(UserPrompt::History().size(), 2u);
    EXPECT_EQ(UserPrompt::History()[1].request.text, FailureText(4305));
    EXPECT_TRUE(log.store.Contains("Error #32002: Unspecified failure in SendErrorReport"));
    EXPECT_TRUE(log.store.Contains("Failed to send error report, code 0xFFFFFFFF"));
    // The stored address went to the mail layer as it was.
    EXPECT_EQ(mail.sent.back().recipient, "-oProxyCommand=x@y");

    // A cancel in the mail client still counts as done, and the copy goes at once; the failed
    // report's copy was the program's own, so it is replaced unasked.
    UserPrompt::ResetForTesting();
    mail.result = MailClient::Result::Cancelled;
    EXPECT_EQ(help->SendErrorReport(), 0);
    EXPECT_TRUE(UserPrompt::History().empty());
    EXPECT_FALSE(QFile::exists(File("debug_log.mdb")));
}

// The mail client gives up after the report was handed over (no mail program configured): the user
// learns it as from any other failure of the report, also after closing the help window.
TEST_F(ErrorReportTest, MailClientFailingAfterTheHandOverIsShown) {
    LogCapture log;
    EXPECT_EQ(help->SendErrorReport(), 0);
    ASSERT_EQ(mail.handOffEnded.size(), 1u);
    UserPrompt::ResetForTesting();
    delete help.data();
    MailClient::Outcome outcome;
    outcome.errorNumber = 32002;
    outcome.description = "xdg-email failed with exit code 3";
    mail.handOffEnded[0](outcome);
    ASSERT_EQ(UserPrompt::History().size(), 1u);
    EXPECT_EQ(UserPrompt::History()[0].request.text, FailureText(4305));
    EXPECT_TRUE(log.store.Contains("Error #32002: xdg-email failed with exit code 3 in SendErrorReport"));
}

// The real xdg-email, with a mail client that is already running (xdg-email takes it from MAILER):
// it takes the request at once, so xdg-email returns, and reads the attachment a second later.
class RunningMailClientTest : public ProgramFolderFixture {
protected:
    void SetUp() override {
        ProgramFolderFixture::SetUp();
        if (QStandardPaths::findExecutable(QStringLiteral("xdg-email")).isEmpty()) {
            GTEST_SKIP() << "xdg-email is not installed (scripts/setup.sh installs it)";
        }
        ASSERT_TRUE(client.isValid());
        // The stand-in takes the attachment's path from the mailto URL, returns at once and copies
        // the attachment a second later; "done" says it has tried.
        QFile script(Client("mailer"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(
            QStringLiteral(
                "#!/bin/bash\n"
                "file=$(printf '%s\\n' \"$1\" | sed -n 's/.*[?&]attach=\\([^&]*\\).*/\\1/p')\n"
                "file=$(printf '%b' \"${file//%/\\\\x}\")\n"
                "( sleep 1; cp \"$file\" '%1' && mv '%1' '%2'; touch '%3' ) </dev/null >/dev/null 2>&1 &\n"
                "exit 0\n")
                .arg(Client("read.partial"), Client("read.mdb"), Client("done"))
                .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        oldMailer = qgetenv("MAILER");
        qputenv("MAILER", QFile::encodeName(Client("mailer")));
        OpenDatabase();
    }
    void TearDown() override {
        // The mail client's late read ends before its folder goes.
        if (!IsSkipped()) {
            ServeEventsUntil([&] { return QFile::exists(Client("done")); });
        }
        delete frmHelp::Instance();
        // The ended hand-over deletes its process later; serve that here, else it counts as leaked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (oldMailer.isNull()) {
            qunsetenv("MAILER");
        } else {
            qputenv("MAILER", oldMailer);
        }
        ProgramFolderFixture::TearDown();
    }
    QString Client(const char* name) const { return QDir(client.path()).filePath(QString::fromLatin1(name)); }

    QTemporaryDir client;
    QByteArray oldMailer;
};

TEST_F(RunningMailClientTest, ReadsTheAttachmentAfterXdgEmailHasReturned) {
    modZubi::gDbManager->AppendToLog("this run", basDebug::USER, "test", 1);
    frmHelp::ShowHelp("1000");
    ASSERT_NE(frmHelp::Instance(), nullptr);
    ASSERT_EQ(frmHelp::Instance()->SendErrorReport(), 0);
    ASSERT_TRUE(ServeEventsUntil([&] { return QFile::exists(Client("done")); }));
    ASSERT_TRUE(QFile::exists(Client("read.mdb"))) << "the attachment was gone when the mail client read it";
    auto db = SqliteDatabase::OpenExisting(Client("read.mdb"));
    SqliteStatement rows(db->Handle(), "SELECT count(*) FROM tblStatus WHERE Message = 'this run'");
    ASSERT_TRUE(rows.Step());
    EXPECT_EQ(rows.Int(0), 1);
    EXPECT_EQ(UserPrompt::History().size(), 1u) << "the address question only, no failure";
}

// The failure boxes tell the user to send db1.mdb by other means: the file alone must hold this run.
TEST_F(ErrorReportTest, TheDatabaseAFailureBoxNamesHoldsThisRun) {
    modZubi::gDbManager->AppendToLog("this run", basDebug::USER, "test", 1);
    mail.sessionAvailable = false;
    EXPECT_EQ(help->SendErrorReport(), -1);
    ASSERT_FALSE(UserPrompt::History().empty());
    EXPECT_EQ(UserPrompt::History().back().request.text, FailureText(4305));
    // What the user sends: the file as it lies on disk, without the database's log beside it.
    QTemporaryDir sent;
    const QString copy = QDir(sent.path()).filePath("db1.mdb");
    ASSERT_TRUE(QFile::copy(File("db1.mdb"), copy));
    auto db = SqliteDatabase::OpenExisting(copy);
    SqliteStatement rows(db->Handle(), "SELECT count(*) FROM tblStatus WHERE Message = 'this run'");
    ASSERT_TRUE(rows.Step());
    EXPECT_EQ(rows.Int(0), 1);
}

TEST(XdgEmail, RecipientTravelsOnlyInsideAPercentEncodedMailtoUrl) {
    MailClient::Message message{"-oProxyCommand=x@y?cc=z&b c", "Subject", " ", "/tmp/debug_log.mdb"};
    const QStringList arguments = XdgEmailClient::Arguments(message);
    EXPECT_EQ(arguments, (QStringList{"--utf8", "--subject", "Subject", "--body", " ", "--attach",
                                      "/tmp/debug_log.mdb", "mailto:-oProxyCommand%3Dx@y%3Fcc%3Dz%26b%20c"}));
    message.recipient.clear();
    EXPECT_FALSE(XdgEmailClient::Arguments(message).join(' ').contains("mailto:"));
}

TEST(Splash, ShowsWithoutStayingOnTopAndUnloads) {
    frmSplash::ShowSplash();
    QPointer<frmSplash> splash = frmSplash::Instance();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_FALSE(splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The window is exactly its picture, the built-in bitmap 102.
    EXPECT_EQ(splash->size(), QSize(502, 302));
    frmSplash::Unload();
    EXPECT_EQ(frmSplash::Instance(), nullptr);
    EXPECT_FALSE(splash && splash->isVisible());
    frmSplash::Unload(); // nothing to unload
}

// Start-up blocks right after it showed the splash (system checks, the adapter scan), so the
// splash must be on the screen and painted when ShowSplash returns, not at the next event loop.
TEST(Splash, IsPaintedBeforeStartupGoesOn) {
    struct PaintRecorder : QObject {
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint && watched->objectName() == "frmSplash") {
                ++paints;
            }
            return false;
        }
        int paints = 0;
    } recorder;
    qApp->installEventFilter(&recorder);
    frmSplash::ShowSplash();
    qApp->removeEventFilter(&recorder);
    ASSERT_NE(frmSplash::Instance(), nullptr);
    EXPECT_TRUE(frmSplash::Instance()->windowHandle()->isExposed());
    EXPECT_GT(recorder.paints, 0);
    frmSplash::Unload();
}

} // namespace

namespace {
// The pages the program opens are installed beside it and render.
TEST(HelpPages, EveryPageTheProgramOpensIsInstalled) {
    for (const char* id : {"1000", "1017", "1100", "1101", "1111", "1120", "3100", "3300"}) {
        SCOPED_TRACE(id);
        const QString path = QDir(ProgramFolder::Path()).filePath(QStringLiteral("help/%1.html").arg(id));
        ASSERT_TRUE(QFile::exists(path));
        QTextBrowser browser;
        browser.setSource(QUrl::fromLocalFile(path));
        EXPECT_GT(browser.toPlainText().size(), 100);
    }
}
} // namespace

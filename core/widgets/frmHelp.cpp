#include "frmHelp.h"

#include "AppInfo.h"
#include "DialogFrame.h"
#include "ErrorReportCopy.h"
#include "Pictures.h"
#include "ProgramFolder.h"
#include "RegularFile.h"
#include "Twips.h"
#include "UserPrompt.h"
#include "ZubiError.h"
#include "basUtils.h"
#include "clsDbManager.h"
#include "modZubi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

QPointer<frmHelp> frmHelp::instance_;

namespace {
// The mail system's number for a user who cancelled (log-on or send dialog).
constexpr int kMailUserCancelled = 32001;

std::function<std::unique_ptr<MailClient>()>& MailFactory() {
    static std::function<std::unique_ptr<MailClient>()> factory = [] {
        return std::unique_ptr<MailClient>(std::make_unique<XdgEmailClient>());
    };
    return factory;
}

// Reads the help pages and the pictures they show itself, and only from regular files: a FIFO in the
// help folder would keep the window waiting for a writer, where no signal reaches the program.
class HelpBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;

    QVariant loadResource(int, const QUrl& name) override {
        const QUrl url = name.isRelative() ? source().resolved(name) : name;
        if (!url.isLocalFile()) {
            return QVariant();
        }
        QFile file(url.toLocalFile());
        RegularFile opened = RegularFile::Open(file.fileName());
        // No bytes rather than no answer: for no answer the document would open the file itself.
        if (!opened.HandTo(file, QIODevice::ReadOnly)) {
            return QByteArray();
        }
        return file.readAll();
    }
};

const QString kSettings = QStringLiteral("Settings");
const QString kSupportEmailKey = QStringLiteral("SupportEmailAddress");

QString GetSetting(const QString& section, const QString& key, const QString& defaultValue) {
    if (!modZubi::gDbManager) {
        return defaultValue;
    }
    return modZubi::gDbManager->GetSetting(AppInfo::Title(), section, key, defaultValue);
}

void SaveSetting(const QString& section, const QString& key, const QString& value) {
    if (modZubi::gDbManager) {
        modZubi::gDbManager->SaveSetting(AppInfo::Title(), section, key, value);
    }
}

// The failure box of the error report: its first sentence, and which file to send by other means.
void ReportFailure(int firstTextId) {
    // The box tells the user to send db1.mdb: the file alone must hold this run.
    if (modZubi::gDbManager) {
        modZubi::gDbManager->Checkpoint();
    }
    const QString database = modZubi::WorkingFile(QStringLiteral("db1.mdb"));
    const QString second =
        basUtils::LoadResStringWrapper(4304).replace(QStringLiteral("%Filename%"), database);
    UserPrompt::Show(basUtils::LoadResStringWrapper(firstTextId) + QStringLiteral("  ") + second,
                     AppInfo::Title(), UserPrompt::Buttons::Ok);
}

void RemoveCopy(const QString& copy, const QString& identity) {
    if (modZubi::gDbManager) {
        ErrorReportCopy::RemoveIfUnchanged(*modZubi::gDbManager, copy, identity);
    }
}

// What happens when the hand-over of a report ends, also when the help window has been closed
// meanwhile: a mail client that gave up is told the same way as a failure during the report. The
// copy stays: a mail client that was already running has only taken the request, and reads the
// attachment when it likes (the next report, or a start a day later, removes it).
std::function<void(const MailClient::Outcome&)> OnHandOffEnded() {
    return [](const MailClient::Outcome& outcome) {
        if (outcome.result == MailClient::Result::Failed) {
            StatusDisplayer{QStringLiteral("frmHelp")}(basDebug::ErrorText(outcome.errorNumber,
                                                                           outcome.description,
                                                                           QStringLiteral("SendErrorReport")),
                                                       basDebug::ERROR);
            ReportFailure(4305);
        }
    };
}
} // namespace

frmHelp::frmHelp() : mail_(MailFactory()()) {
    setObjectName(QStringLiteral("frmHelp"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("ZUBI - Help"));
    setWindowIcon(QIcon(basUtils::LoadResPictureWrapper(100, basUtils::vbResIcon)));
    setProperty("Tag", QStringLiteral("5000"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    // A sizable window of its own, but modal: minimised, it would leave the program taking no input.
    DialogFrame::KeepRestored(this);

    auto* menuBar = new QMenuBar(this);
    QMenu* mnuFile = menuBar->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    QAction* mnuExit = mnuFile->addAction(QStringLiteral("E&xit"));
    mnuExit->setObjectName(QStringLiteral("mnuExit"));
    QMenu* mnuAction = menuBar->addMenu(QStringLiteral("&Action"));
    mnuAction->setObjectName(QStringLiteral("mnuAction"));
    QAction* mnuSetSupportEmail = mnuAction->addAction(QStringLiteral("Set Support &E-mail Address"));
    mnuSetSupportEmail->setObjectName(QStringLiteral("mnuSetSupportEmail"));
    QAction* mnuSendErrorReport = mnuAction->addAction(QStringLiteral("&Send Error Report"));
    mnuSendErrorReport->setObjectName(QStringLiteral("mnuSendErrorReport"));

    browserHelp_ = new HelpBrowser(this);
    browserHelp_->setObjectName(QStringLiteral("browserHelp"));
    // Links between help pages stay inside the window; nothing is fetched from outside.
    browserHelp_->setOpenExternalLinks(false);
    browserHelp_->setOpenLinks(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menuBar);
    layout->addWidget(browserHelp_);
    resize(Twips::ToPixelsX(9120), Twips::ToPixelsY(7485));

    connect(mnuExit, &QAction::triggered, this, &frmHelp::mnuExit_Click);
    connect(mnuSetSupportEmail, &QAction::triggered, this, &frmHelp::mnuSetSupportEmail_Click);
    connect(mnuSendErrorReport, &QAction::triggered, this, &frmHelp::mnuSendErrorReport_Click);
}

frmHelp* frmHelp::Instance() {
    return instance_.data();
}

void frmHelp::SetMailClientFactory(std::function<std::unique_ptr<MailClient>()> factory) {
    MailFactory() = std::move(factory);
}

QString frmHelp::PagePath(const QString& sHelpTag) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    const QDir help(ProgramFolder::File(QStringLiteral("help")));
    const QString fallback = help.filePath(QStringLiteral("1000.html"));
    // Only digits may become part of the path: no id can reach a file outside the help folder.
    if (!digits.match(sHelpTag).hasMatch()) {
        return fallback;
    }
    const QString page = help.filePath(sHelpTag + QStringLiteral(".html"));
    // Only a regular file is a page; anything else at its name is passed over like a missing page.
    return QFileInfo(page).isFile() ? page : fallback;
}

void frmHelp::ShowHelp(const QString& sHelpTag) {
    QPointer<frmHelp> window;
    try {
        if (instance_ == nullptr) {
            instance_ = new frmHelp();
        }
        window = instance_;
        window->Navigate(PagePath(sHelpTag));
    } catch (const std::exception& e) {
        StatusDisplayer{QStringLiteral("frmHelp")}(
            basDebug::ErrorText(51, QString::fromLocal8Bit(e.what()), QStringLiteral("ShowHelp")),
            basDebug::ERROR);
    }
    if (window == nullptr) {
        return;
    }
    if (!UserPrompt::IsInteractive()) {
        // Nobody can close a modal window here (a test, or no screen): leave it open for the caller
        // to look at; the next ShowHelp reuses it.
        window->show();
        return;
    }
    window->setModal(true);
    window->exec();
}

void frmHelp::Navigate(const QString& path) {
    currentPage_ = path;
    browserHelp_->setSearchPaths({QFileInfo(path).absolutePath()});
    browserHelp_->setSource(QUrl::fromLocalFile(path));
}

void frmHelp::mnuExit_Click() {
    close();
}

void frmHelp::mnuSetSupportEmail_Click() {
    SetSupportEmailAddress();
}

void frmHelp::mnuSendErrorReport_Click() {
    int32_t result = -1;
    try {
        result = SendErrorReport();
    } catch (...) {
    }
    if (result != 0) {
        StatusDisplay(QStringLiteral("Failed to send error report, code 0x%1")
                          .arg(QString::number(static_cast<uint32_t>(result), 16).toUpper()),
                      basDebug::ERROR);
    }
}

QString frmHelp::SetSupportEmailAddress() {
    try {
        const std::optional<QString> answer =
            UserPrompt::InputBox(basUtils::LoadResStringWrapper(4301), basUtils::LoadResStringWrapper(4302),
                                 GetSetting(kSettings, kSupportEmailKey, QString()));
        const QString address = answer.value_or(QString()).trimmed();
        if (address.isEmpty()) {
            return QString();
        }
        SaveSetting(kSettings, kSupportEmailKey, address);
        return address;
    } catch (const std::exception& e) {
        StatusDisplay(basDebug::ErrorText(51, QString::fromLocal8Bit(e.what()),
                                          QStringLiteral("SetSupportEmailAddress")),
                      basDebug::ERROR);
        return QString();
    }
}

int32_t frmHelp::SendErrorReport() {
    int32_t result = -1;
    const auto failed = [&](int number, const QString& description) {
        StatusDisplay(basDebug::ErrorText(number, description, QStringLiteral("SendErrorReport")),
                      basDebug::ERROR);
        ReportFailure(4305);
        return result;
    };
    try {
        QString address = GetSetting(kSettings, kSupportEmailKey, QString());
        if (address.trimmed().isEmpty()) {
            if (UserPrompt::Show(basUtils::LoadResStringWrapper(4300), AppInfo::Title(),
                                 UserPrompt::Buttons::YesNo) == UserPrompt::Answer::Yes) {
                const QString entered = SetSupportEmailAddress();
                if (!entered.isEmpty()) {
                    SaveSetting(kSettings, kSupportEmailKey, entered);
                    address = entered;
                }
            }
        }
        // The session stays with the window, so a second report does not sign on again.
        if (!signedOn_) {
            signedOn_ = mail_ && mail_->SignOn();
        }
        if (!signedOn_) {
            ReportFailure(4305);
            return -1;
        }
        MailClient::Message message;
        if (!address.trimmed().isEmpty()) {
            message.recipient = address;
        }
        message.subject = AppInfo::Title() + QStringLiteral(" - Debug Log");
        QString copy = ErrorReportCopy::Path();
        if (!modZubi::gDbManager) {
            ReportFailure(4303);
            return -1;
        }
        // A copy that an earlier report left is replaced without asking; only a file the program did
        // not make brings the question before it is overwritten.
        ErrorReportCopy::RemoveOwn(*modZubi::gDbManager, copy);
        if (modZubi::gDbManager->MakeCopy(copy) != 0) {
            ReportFailure(4303);
            return -1;
        }
        const QString identity = ErrorReportCopy::Remember(*modZubi::gDbManager, copy);
        message.attachmentPath = copy;
        message.body = QStringLiteral(" ");
        // The mail client reads the attachment after Send returns, and after the hand-over has ended.
        mail_->handOffEnded = OnHandOffEnded();
        const MailClient::Outcome outcome = mail_->Send(message);
        if (outcome.result == MailClient::Result::Failed) {
            return failed(outcome.errorNumber, outcome.description);
        }
        if (outcome.result == MailClient::Result::Cancelled) {
            StatusDisplay(basDebug::ErrorText(kMailUserCancelled, outcome.description,
                                              QStringLiteral("SendErrorReport")),
                          basDebug::ERROR);
            RemoveCopy(copy, identity);
        }
        result = 0;
        return result;
    } catch (const ZubiError& e) {
        return failed(e.Number(), e.Description());
    } catch (const std::exception& e) {
        return failed(51, QString::fromLocal8Bit(e.what()));
    }
}

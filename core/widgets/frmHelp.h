#pragma once

#include "MailClient.h"
#include "basDebug.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class QTextBrowser;
class QAction;

// The help window: the program's help pages (HTML files in the program folder's help folder) and,
// in its menu, the support e-mail address and the error report, which mails a copy of the
// database through the desktop's mail client.
class frmHelp : public QDialog {
    Q_OBJECT
public:
    // Shows the page of a help id modally. Only an id of digits names a page file; any other id,
    // and an id without a page, shows the general page 1000. Never fails towards the caller.
    static void ShowHelp(const QString& sHelpTag);
    // The open help window, or nullptr.
    static frmHelp* Instance();
    // The mail client each new help window gets (tests install a fake).
    static void SetMailClientFactory(std::function<std::unique_ptr<MailClient>()> factory);
    // The page file ShowHelp opens for an id.
    static QString PagePath(const QString& sHelpTag);

    QString SetSupportEmailAddress();
    int32_t SendErrorReport();
    // The page shown now (its file path).
    QString CurrentPage() const { return currentPage_; }

    void mnuExit_Click();
    void mnuSetSupportEmail_Click();
    void mnuSendErrorReport_Click();

private:
    frmHelp();
    void Navigate(const QString& path);

    QTextBrowser* browserHelp_ = nullptr;
    std::unique_ptr<MailClient> mail_;
    bool signedOn_ = false;
    QString currentPage_;
    StatusDisplayer StatusDisplay{QStringLiteral("frmHelp")};

    static QPointer<frmHelp> instance_;
};

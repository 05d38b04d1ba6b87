#pragma once

#include "basDebug.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <optional>

class QGridLayout;
class QLabel;
class QPushButton;
class QTimer;

// The program's own message dialog: one text of the string table beside the program icon, with OK
// and a Help button for the help page of that text. It can close itself after a countdown. Esc
// does not close it (there is no Cancel); closing it through the window manager counts as OK.
class frmMsg : public QDialog {
    Q_OBJECT
public:
    // iTag: the text id (0 shows text 1900). modalParam: 1 modal (the default; returns when the
    // dialog has closed), 0 modeless. timeoutMs: countdown; missing, 0 or negative means none.
    static void ShowMessage(int16_t iTag, std::optional<int16_t> modalParam = std::nullopt,
                            std::optional<int32_t> timeoutMs = std::nullopt);
    // The loaded dialog, or nullptr.
    static frmMsg* Instance();

    int16_t ShownTextId() const { return shownTextId_; }
    int32_t RemainingMs() const { return remainingMs_; }
    // One countdown step (the timer's tick).
    void tmrExitTimer_Timer();

protected:
    void reject() override;

private:
    frmMsg();
    void Form_Load();
    void cmdOK_Click();
    void cmdHelp_Click();
    void ShowRemaining();
    // The dialog's size for what it shows now.
    void FitToContents();
    void Unload();

    QLabel* Image1_ = nullptr;
    QLabel* lblMessage_ = nullptr;
    QLabel* lblButtontext_ = nullptr;
    QPushButton* cmdOK_ = nullptr;
    QPushButton* cmdHelp_ = nullptr;
    QLabel* lblTimeoutMsg_ = nullptr;
    QTimer* tmrExitTimer_ = nullptr;
    QGridLayout* layout_ = nullptr;
    int16_t shownTextId_ = 0;
    int32_t remainingMs_ = 0;
    StatusDisplayer StatusDisplay{QStringLiteral("frmMsg")};

    static QPointer<frmMsg> instance_;
};

#pragma once

#include "basDebug.h"
#include "clsZubPool.h"

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class clsDiscover;

// The small modal dialog in which every discovery of the main window runs: it discovers over all
// usable adapters when it becomes active, shows the adapter in use and the progress, lets the user
// cancel, and closes itself. The caller then reads ZubsFound.
class frmDiscover : public QDialog {
    Q_OBJECT
public:
    explicit frmDiscover(QWidget* parent = nullptr);
    ~frmDiscover() override;

    // The devices found by the last activation; empty at its start, null after a cancel.
    std::shared_ptr<clsZubPool> ZubsFound;
    // Switched on at the end of every discovery in automated mode (the main window's scheduler).
    std::function<void()> enableAutomationScheduler;

    // Each showing loads the dialog again, so that its activation runs a new discovery.
    void Form_Load();
    void Form_Activate();
    void CancelButton_Click();

    QLabel* lbActivity() const { return lbActivity_; }
    QProgressBar* ProgressBar() const { return ProgressBar_; }
    QPushButton* CancelButton() const { return CancelButton_; }

protected:
    // Esc (the only way to reject a dialog without a close box) cancels the discovery.
    void reject() override;

private:
    QLabel* lbActivity_ = nullptr;
    QProgressBar* ProgressBar_ = nullptr;
    QPushButton* CancelButton_ = nullptr;
    std::unique_ptr<clsDiscover> cDiscover_;
    bool activatedOnce_ = false;
    StatusDisplayer StatusDisplay{QStringLiteral("frmDiscover")};
};

#pragma once

#include "basDebug.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class ListColumnFit;
class clsZub;
class clsZubPool;
class frmDiscover;

// The program's main window: the list of devices found by the last discovery, with the buttons
// that act on the selected one. Loading it shows it and runs the first discovery; closing it
// closes the program (other windows first, then the adapter pool, the driver service and the
// database, which is compacted).
class frmZubi : public QWidget {
    Q_OBJECT
public:
    // Shows the discovery dialog once and hands back its device set (null after a cancel).
    using DiscoveryRunner = std::function<std::shared_ptr<clsZubPool>(frmZubi& window)>;

    // The windows and the automated run that the window starts for a device.
    struct DeviceWindows {
        std::function<void(clsZub&)> ShowProfileEditor = [](clsZub&) {};
        std::function<void(clsZub&)> ShowFirmwareWizard = [](clsZub&) {};
        std::function<void(clsZub&)> ShowIPWizard = [](clsZub&) {};
        std::function<int32_t()> PerformAutomatedOperations = [] { return 0; };
    };

    // Without a runner the window shows its own discovery dialog.
    explicit frmZubi(DiscoveryRunner discovery = {});
    ~frmZubi() override;

    DeviceWindows deviceWindows;

    // Window set-up: localise, icon, caption, show the window, run Discover, hide IPW again.
    void Form_Load();
    // Empties the list, discovers over the adapter pool and refills the list and the device pool.
    void Discover();
    // Shutdown: the program's other windows, the adapter pool, the driver service, the database.
    void Form_Unload();

    // The caption: the localised caption, " v" and the version, then the mode suffixes.
    static QString CaptionText(const QString& localisedCaption, bool automationMode, bool engineeringMode);

    void cmdHelp_Click();
    void cmdDiscover_Click();
    void cmdProfiles_Click();
    void cmdFirmware_Click();
    void cmdClose_Click();
    void cmdAddZub_Click();
    void IPW_Click();
    void chkModifiedSNAP_Click();
    void lvZub_ItemClick(QTreeWidgetItem* item);
    void lvZub_DblClick();
    void tmrAutomationScheduler_Timer();

    QTreeWidget* lvZub() const { return lvZub_; }
    QLabel* lblStatus() const { return lblStatus_; }
    QPushButton* cmdDiscover() const { return cmdDiscover_; }
    QPushButton* cmdProfiles() const { return cmdProfiles_; }
    QPushButton* cmdFirmware() const { return cmdFirmware_; }
    QTimer* tmrAutomationScheduler() const { return tmrAutomationScheduler_; }
    // The discovery dialog while it exists (created at the first discovery).
    frmDiscover* DiscoveryDialog() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    std::shared_ptr<clsZubPool> ShowDiscoveryDialog();
    QTreeWidgetItem* SelectedRow() const;
    // Empties the list; Configure and Firmware go off with the rows they act on.
    void EmptyList();
    std::shared_ptr<clsZub> DeviceOfRow(const QTreeWidgetItem* row) const;
    // While a firmware transfer or an automated operation runs, the window starts nothing else: a
    // discovery would take the adapter from under it and a window would open on a device in its
    // loader, with its modal loop stalling the transfer that pumps events.
    bool OperationRunning() const;

    DiscoveryRunner discovery_;
    QLabel* Picture1_ = nullptr;
    QLabel* Label3_ = nullptr;
    QTreeWidget* lvZub_ = nullptr;
    ListColumnFit* lvZubColumns_ = nullptr;
    QLabel* lblStatus_ = nullptr;
    QPushButton* cmdHelp_ = nullptr;
    QPushButton* cmdProfiles_ = nullptr;
    QPushButton* cmdFirmware_ = nullptr;
    QPushButton* cmdDiscover_ = nullptr;
    QPushButton* cmdClose_ = nullptr;
    QPushButton* cmdAddZub_ = nullptr;
    QPushButton* IPW_ = nullptr;
    QCheckBox* chkModifiedSNAP_ = nullptr;
    QTimer* tmrAutomationScheduler_ = nullptr;
    QPointer<frmDiscover> frmDiscover_;
    bool unloaded_ = false;
    // A tick that falls due while the previous tick's operation (and its modal wizard) still runs.
    bool schedulerRunning_ = false;
    // A tick that falls due while a discovery runs again (after one that found nothing) waits for
    // it: the run must see the pool the discovery fills.
    bool discovering_ = false;
    // Windows the user opened from this one (an editor, a wizard, help, a discovery) that are still
    // open: a tick that falls due meanwhile waits for them to close, so that no automated upload
    // starts underneath a window that acts on the device. The run's own wizard is opened by the run.
    int windowsOpen_ = 0;
    StatusDisplayer StatusDisplay{QStringLiteral("frmZubi")};
};

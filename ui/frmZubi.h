#pragma once

#include "basDebug.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;

// The program's main window: the list of devices found by the last discovery, with the buttons
// that act on the selected one. Loading it shows it and runs the first discovery; closing it
// closes the program (other windows first, then the adapter pool, the driver service and the
// database, which is compacted).
class frmZubi : public QWidget {
    Q_OBJECT
public:
    // What runs a discovery for the window (the discovery dialog and the device pool).
    using DiscoveryRunner = std::function<void(frmZubi& window)>;

    explicit frmZubi(DiscoveryRunner discovery = {});
    ~frmZubi() override;

    // Window set-up: localise, icon, caption, show the window, run Discover, hide IPW again.
    void Form_Load();
    // Empties the list and runs a discovery over the adapter pool.
    void Discover();
    // Shutdown: the program's other windows, the adapter pool, the driver service, the database.
    void Form_Unload();

    // The caption: the localised caption, " v" and the version, then the mode suffixes.
    static QString CaptionText(const QString& localisedCaption, bool automationMode, bool engineeringMode);

    void cmdHelp_Click();
    void cmdClose_Click();

    QTreeWidget* lvZub() const { return lvZub_; }
    QLabel* lblStatus() const { return lblStatus_; }
    QPushButton* cmdDiscover() const { return cmdDiscover_; }
    QPushButton* cmdProfiles() const { return cmdProfiles_; }
    QPushButton* cmdFirmware() const { return cmdFirmware_; }
    QTimer* tmrAutomationScheduler() const { return tmrAutomationScheduler_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();

    DiscoveryRunner discovery_;
    QLabel* Picture1_ = nullptr;
    QLabel* Label3_ = nullptr;
    QTreeWidget* lvZub_ = nullptr;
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
    bool unloaded_ = false;
    StatusDisplayer StatusDisplay{QStringLiteral("frmZubi")};
};

#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

// The borderless picture shown while the program starts. It never stays above the boxes and
// dialogs that appear while it stands.
class frmSplash : public QWidget {
    Q_OBJECT
public:
    // Loads and shows the one splash window and paints it at once.
    static void ShowSplash();
    // Unloads it; nothing happens when none is shown.
    static void Unload();
    static frmSplash* Instance();

protected:
    // Any other window that appears while the splash stands goes above it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    frmSplash();
    void Form_Load();
    void PaintNow();

    QLabel* pic_ = nullptr;
    static QPointer<frmSplash> instance_;
};

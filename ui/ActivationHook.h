#pragma once

#include <QObject>

#include <functional>

class QDialog;

// Runs a dialog's work when the dialog becomes active: at each activation by the window system, and
// once its modal loop has started on a platform that activates no window (offscreen). The dialog's
// own activated-once flag turns the later calls into no-ops.
class ActivationHook : public QObject {
public:
    // Lives as a child of the dialog.
    ActivationHook(QDialog& dialog, std::function<void()> onActivate);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QDialog& dialog_;
    std::function<void()> onActivate_;
};

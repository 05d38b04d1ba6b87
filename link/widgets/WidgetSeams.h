#pragma once

#include "LinkSeams.h"

#include <QPointer>

class QLabel;
class QProgressBar;

// A dialog's QProgressBar as the link layer sets and reads it; a destroyed bar is ignored.
class QtProgressBar : public IProgressBar {
public:
    explicit QtProgressBar(QProgressBar* bar);
    int Min() const override;
    void SetMin(int value) override;
    int Max() const override;
    void SetMax(int value) override;
    int Value() const override;
    void SetValue(int value) override;

private:
    QPointer<QProgressBar> bar_;
};

// A dialog's QLabel whose caption the link layer writes (as plain text).
class QtLabelCaption : public ILabelCaption {
public:
    explicit QtLabelCaption(QLabel* label);
    QString Caption() const override;
    void SetCaption(const QString& text) override;

private:
    QPointer<QLabel> label_;
};

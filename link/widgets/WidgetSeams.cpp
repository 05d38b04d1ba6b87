/*
 * Passes the link layer's progress and caption calls on to Qt widgets; the QPointer members turn
 * null when a dialog destroys its widget, so each call tests them first, and reads then give 0 or
 * an empty text.
 */
#include "WidgetSeams.h"

#include <QLabel>
#include <QProgressBar>

QtProgressBar::QtProgressBar(QProgressBar* bar) : bar_(bar) {}
int QtProgressBar::Min() const {
    return bar_ ? bar_->minimum() : 0;
}
void QtProgressBar::SetMin(int value) {
    if (bar_) {
        bar_->setMinimum(value);
    }
}
int QtProgressBar::Max() const {
    return bar_ ? bar_->maximum() : 0;
}
void QtProgressBar::SetMax(int value) {
    if (bar_) {
        bar_->setMaximum(value);
    }
}
int QtProgressBar::Value() const {
    return bar_ ? bar_->value() : 0;
}
void QtProgressBar::SetValue(int value) {
    if (bar_) {
        bar_->setValue(value);
    }
}

QtLabelCaption::QtLabelCaption(QLabel* label) : label_(label) {
    if (label_) {
        // By default Qt guesses the format and would render a caption that looks like HTML.
        label_->setTextFormat(Qt::PlainText);
    }
}
QString QtLabelCaption::Caption() const {
    return label_ ? label_->text() : QString();
}
void QtLabelCaption::SetCaption(const QString& text) {
    if (label_) {
        label_->setText(text);
    }
}

/*
 * Fits a text to the label's present width; a later resize does not elide it again.
 */
#include "ElidedText.h"

#include <QLabel>

void ShowElided(QLabel* label, const QString& text) {
    label->setWordWrap(false);
    const QString shown =
        label->fontMetrics().elidedText(text, Qt::ElideMiddle, label->contentsRect().width());
    label->setText(shown);
    label->setToolTip(shown == text ? QString() : text);
}

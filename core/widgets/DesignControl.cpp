/*
 * Names and places a control and stores its text ids as decimal strings for LocalizeForm to read
 * back.
 */
#include "DesignControl.h"

#include "Twips.h"

#include <QString>
#include <QVariant>
#include <QWidget>

namespace ControlDesign {

void Apply(QWidget* control, const char* name, const QRect& twips, int captionId, int tipId) {
    control->setObjectName(QString::fromLatin1(name));
    // No widget is given, so the primary screen's DPI sets the scale.
    control->setGeometry(Twips::ToPixels(twips.x(), twips.y(), twips.width(), twips.height(), nullptr));
    if (captionId > 0) {
        control->setProperty("Tag", QString::number(captionId));
    }
    if (tipId > 0) {
        control->setToolTip(QString::number(tipId));
    }
}

} // namespace ControlDesign

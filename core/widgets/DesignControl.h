#pragma once

#include <QRect>

class QWidget;

namespace ControlDesign {
void Apply(QWidget* control, const char* name, const QRect& twips, int captionId, int tipId);
} // namespace ControlDesign

// A control as the window's layout draws it: its object name, its geometry in twips, and the text ids
// that LocalizeForm replaces its caption (the Tag property) and its tool tip by; an id of 0 leaves that
// text as it is. Hands the control back so that a new one can be made, placed and kept in one line.
template <class W>
W* DesignControl(W* control, const char* name, const QRect& twips, int captionId = 0, int tipId = 0) {
    ControlDesign::Apply(control, name, twips, captionId, tipId);
    return control;
}

#pragma once

#include <Qt>

class QWidget;

// The frame every dialog of the program asks the window manager for: a title and a close button
// (which rejects the dialog, as its Cancel or Close does), nothing to minimise or maximise.
namespace DialogFrame {

Qt::WindowFlags Flags();

// Gives a dialog that frame. Some window managers offer minimising whatever a window asks for, and
// a minimised modal dialog takes its owner with it and leaves an empty screen: the dialog (and
// its owner) come back at once.
void Apply(QWidget* dialog);

} // namespace DialogFrame

#pragma once

#include <Qt>

class QWidget;

// The frame every dialog of the program asks the window manager for: a title and a close button
// (which rejects the dialog, as its Cancel or Close does), nothing to minimise or maximise.
namespace DialogFrame {

Qt::WindowFlags Flags();

// Gives a dialog that frame and the guard below.
void Apply(QWidget* dialog);

// Some window managers offer minimising whatever a window asks for, and a minimised modal window
// takes its owner with it or leaves it on screen taking no input: the window (and its owner) come
// back at once. For a modal window whose frame stays its own.
void KeepRestored(QWidget* window);

} // namespace DialogFrame

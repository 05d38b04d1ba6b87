#pragma once

#include <QString>

class QLabel;

// A text that may be longer than its fixed-width field (a file path): shown on one line, elided in
// the middle, with the whole text as the field's tool tip, so that it never runs into the row below.
void ShowElided(QLabel* label, const QString& text);

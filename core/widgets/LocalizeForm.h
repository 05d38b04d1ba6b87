#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace modZubi {

// Localises a window from the text ids its designer stored in it:
// - the window's dynamic property "Tag" names its caption (window title);
// - a control's property "Tag" names its caption (for an image: its bitmap), its tool tip names the
//   text of its tool tip;
// - a tab of a QTabBar keeps its Tag in tabData(), a column of a QTreeWidget in the header item's
//   Qt::UserRole data, a toolbar button (QAction) its id in its tool tip.
// Control kinds come from the Qt class (QLabel = Label, QPushButton = CommandButton, QRadioButton =
// OptionButton, QCheckBox, QLineEdit/QTextEdit/QPlainTextEdit/spin boxes = TextBox, QComboBox,
// QGroupBox = Frame, QTabBar = TabStrip, QToolBar = Toolbar, QTreeWidget = ListView, QMenu and menu
// actions = Menu); a QLabel whose property "ControlType" is "Image" is an image.
// The window's font becomes text 20 at the size of text 21. Nothing here ever fails: a step that
// cannot be done is skipped.
void LocalizeForm(QWidget& window);

// The two readings of an id text: the leading number (blanks ignored, 0 when the text does not start
// with a number: "12abc" gives 12), and the whole text as a 16-bit integer (nullopt when it is not
// entirely a number in -32768..32767).
double LeadingNumber(const QString& text);
std::optional<int16_t> WholeInt16(const QString& text);

} // namespace modZubi

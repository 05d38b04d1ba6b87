#pragma once

#include <QRect>

class QAbstractButton;
class QDialog;
class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// What the two configuration wizards share: their page geometry, the button strip along the bottom,
// the step picture, the colours of checked boxes.
namespace WizardControls {

// Localisation leaves option buttons as designed: their caption and tool tip are the texts of these
// ids from the start.
void DesignOptionButton(QAbstractButton* button, const char* name, const QRect& twips, int captionId,
                        int toolTipId);

struct ButtonStrip {
    QFrame* frame = nullptr;
    QPushButton* cmdHelp = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdPrevious = nullptr;
    QPushButton* cmdNext = nullptr;
    QPushButton* cmdFinish = nullptr;
};
// Help, Cancel, Previous, Next (the default button) and Finish, left to right, with their tool tip
// text ids.
ButtonStrip BuildButtons(QDialog& window, int helpTip, int cancelTip, int previousTip, int nextTip,
                         int finishTip);
// The window 9660 x 6690 twips: the picture on the left, the pages stacked on its right, the strip
// along the bottom without a border.
void ArrangeFrames(QDialog& window, QLabel* picture, std::initializer_list<QFrame*> pages, QFrame* buttons);
// A page frame without border, child of the window.
QFrame* Page(QDialog& window, const char* name);
// The picture of a step (stretched); none when the id has no picture.
void SetPicture(QLabel* picture, int id);

// Makes the window the event filter of all its controls (its key preview).
void InstallKeyPreview(QDialog& window);

// Red (255, 0, 0) when the check failed, the window background colour when it passed.
void MarkBox(QWidget* box, bool valid);
// A locked box in the given background (the colour of an inactive border in the add-device wizard).
void MarkLocked(QWidget* box);
bool IsMarkedInvalid(const QWidget* box);

} // namespace WizardControls

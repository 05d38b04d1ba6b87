/*
 * Builds and styles the parts that wizard windows share: option buttons, the button strip at the
 * bottom, page frames and the colours of checked boxes. The frames and buttons created here get
 * the window or the strip's frame as Qt parent, which deletes them. Nothing is remembered between
 * calls: whether a box was refused is kept as the Base colour of its palette, which MarkBox writes
 * and IsMarkedInvalid reads back.
 */
#include "WizardControls.h"

#include "DesignControl.h"
#include "Pictures.h"
#include "Twips.h"
#include "basUtils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace WizardControls {

namespace {
const QColor kInvalid(255, 0, 0);
} // namespace

void DesignOptionButton(QAbstractButton* button, const char* name, const QRect& twips, int captionId,
                        int toolTipId) {
    DesignControl(button, name, twips);
    button->setText(basUtils::LoadResStringWrapper(captionId));
    button->setToolTip(basUtils::LoadResStringWrapper(toolTipId));
}

ButtonStrip BuildButtons(QDialog& window, int helpTip, int cancelTip, int previousTip, int nextTip,
                         int finishTip) {
    ButtonStrip strip;
    strip.frame = new QFrame(&window);
    strip.frame->setObjectName(QStringLiteral("fraButtons"));
    struct ButtonDesign {
        QPushButton** button;
        const char* name;
        const char* caption;
        int tag;
        int tip;
        int left;
    };
    // Each row points at the member of strip that receives its button, so the loop can fill the
    // strip through it. Only left differs in the geometry; top, width and height are the same for
    // the whole row.
    const ButtonDesign buttons[] = {
        {&strip.cmdHelp, "cmdHelp", "&Help", 1502, helpTip, 120},
        {&strip.cmdCancel, "cmdCancel", "Canc&el", 1500, cancelTip, 3240},
        {&strip.cmdPrevious, "cmdPrevious", "< &Previous", 1505, previousTip, 4680},
        {&strip.cmdNext, "cmdNext", "&Next >", 1504, nextTip, 6120},
        {&strip.cmdFinish, "cmdFinish", "&Finish!", 1507, finishTip, 7920},
    };
    for (const ButtonDesign& design : buttons) {
        auto* button = new QPushButton(QString::fromLatin1(design.caption), strip.frame);
        DesignControl(button, design.name, {design.left, 60, 1335, 375}, design.tag, design.tip);
        // Qt makes push buttons in a dialog auto-default, so a focused one would take Enter for
        // itself; without that, Enter stays with cmdNext.
        button->setAutoDefault(false);
        *design.button = button;
    }
    strip.cmdNext->setDefault(true);
    return strip;
}

void ArrangeFrames(QDialog& window, QLabel* picture, std::initializer_list<QFrame*> pages, QFrame* buttons) {
    window.setFixedSize(Twips::ToPixelsX(9660), Twips::ToPixelsY(6690));
    picture->setGeometry(Twips::ToPixels(40, 100, 2775, 5535));
    picture->setScaledContents(true);
    picture->setFrameShape(QFrame::Box);
    // The pages lie on the same rectangle, so the caller has to show one at a time.
    for (QFrame* page : pages) {
        page->setGeometry(Twips::ToPixels(2880, 0, 6615, 5655));
    }
    buttons->setGeometry(Twips::ToPixels(0, 5640, 9495, 495));
    buttons->setFrameShape(QFrame::NoFrame);
}

QFrame* Page(QDialog& window, const char* name) {
    auto* page = new QFrame(&window);
    page->setObjectName(QString::fromLatin1(name));
    page->setFrameShape(QFrame::NoFrame);
    page->setAutoFillBackground(true);
    return page;
}

void SetPicture(QLabel* picture, int id) {
    picture->setPixmap(basUtils::LoadResPictureWrapper(id, basUtils::vbResBitmap));
}

// findChildren goes through the whole tree but finds only controls that exist now: call this after
// the last one is built.
void InstallKeyPreview(QDialog& window) {
    for (QWidget* child : window.findChildren<QWidget*>()) {
        child->installEventFilter(&window);
    }
}

// Changes Base in a copy of the box's own palette, so its other colours stay. Passing true also
// removes the colour set by MarkLocked.
void MarkBox(QWidget* box, bool valid) {
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, valid ? QApplication::palette().color(QPalette::Base) : kInvalid);
    box->setPalette(palette);
}

void MarkLocked(QWidget* box) {
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, QApplication::palette().color(QPalette::Window));
    box->setPalette(palette);
}

bool IsMarkedInvalid(const QWidget* box) {
    return box->palette().color(QPalette::Base) == kInvalid;
}

} // namespace WizardControls

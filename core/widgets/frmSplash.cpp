#include "frmSplash.h"

#include "LocalizeForm.h"
#include "Pictures.h"
#include "TerminationSignal.h"
#include "Twips.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <QWindow>

QPointer<frmSplash> frmSplash::instance_;

namespace {
// How long start-up waits at most for the window system to put the splash on the screen.
constexpr qint64 kExposeWaitMs = 1000;
} // namespace

frmSplash::frmSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmSplash"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    pic_ = new QLabel(this);
    pic_->setObjectName(QStringLiteral("pic"));
    pic_->setGeometry(Twips::ToPixels(0, 0, 6682, 4043));
    resize(Twips::ToPixelsX(7215), Twips::ToPixelsY(4335));
    Form_Load();
    // Window managers tend to keep splash windows above normal ones: step back for every window
    // (message box, dialog, main window) that is shown while the splash stands.
    qApp->installEventFilter(this);
}

bool frmSplash::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched != this && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
        lower();
    }
    return QWidget::eventFilter(watched, event);
}

void frmSplash::Form_Load() {
    modZubi::LocalizeForm(*this);
    const QPixmap picture = basUtils::LoadResPictureWrapper(102, basUtils::vbResBitmap);
    if (!picture.isNull()) {
        // The picture box sizes itself to its picture, and the window to the picture box.
        pic_->setPixmap(picture);
        pic_->setGeometry(0, 0, picture.width(), picture.height());
        setFixedSize(picture.size());
    }
}

void frmSplash::ShowSplash() {
    if (instance_ == nullptr) {
        instance_ = new frmSplash();
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = instance_->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        instance_->move(frame.topLeft());
    }
    instance_->show();
    instance_->PaintNow();
}

void frmSplash::PaintNow() {
    // The window system maps a new window and asks for its first paint through the event queue,
    // which start-up does not serve while it blocks: wait for that request here (it paints the
    // window) and hand the picture to the screen before start-up goes on. A termination signal ends
    // the wait: the program is ending, and a picture no one will see is not worth it.
    QElapsedTimer waited;
    waited.start();
    while (windowHandle() != nullptr && !windowHandle()->isExposed() && waited.elapsed() < kExposeWaitMs &&
           !TerminationSignal::Arrived()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(5);
    }
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void frmSplash::Unload() {
    if (instance_ != nullptr) {
        instance_->close();
        instance_ = nullptr;
    }
}

frmSplash* frmSplash::Instance() {
    return instance_.data();
}

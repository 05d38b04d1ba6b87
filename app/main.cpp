#include "basDebug.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zubi"));
    basDebug::DebugMessage(QStringLiteral("Zubi started"), basDebug::TRACE, QStringLiteral("modZubi"));
    return 0;
}

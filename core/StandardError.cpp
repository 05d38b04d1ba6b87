/*
 * Joins text of however many lines into one prefixed line and writes it to standard error.
 */
#include "StandardError.h"

#include <QRegularExpression>

#include <cstdio>

namespace StandardError {

QString Line(const QString& text) {
    // Blanks around the break go with it: "a \r\n\n b" becomes "a b".
    static const QRegularExpression lineBreaks(QStringLiteral("[ \\t]*[\\r\\n]+[ \\t]*"));
    return QStringLiteral("zubi: ") + QString(text).replace(lineBreaks, QStringLiteral(" ")).trimmed();
}

void Write(const QString& text) {
    std::fprintf(stderr, "%s\n", Line(text).toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace StandardError

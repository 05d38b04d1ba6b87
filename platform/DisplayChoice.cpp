/*
 * Settles where the windows go by rewriting QT_QPA_PLATFORM around the creation of the application
 * object. TakeFromArguments picks out the platform and display options, Prepare puts them into the
 * environment with offscreen as the last resort, and Reached restores the variable and judges the
 * platform that started. Prepare must run before the application object reads the variable and
 * Reached after it, with the same Choice.
 */
#include "DisplayChoice.h"

#include <QStringList>
#include <QtGlobal>

#include <algorithm>

namespace DisplayChoice {

namespace {
const QString kOffscreen = QStringLiteral("offscreen");

// A platform list names each platform before its optional ":arguments".
bool NamesOffscreen(const QString& platforms) {
    // In "xcb;offscreen:a=b" the second entry is cut at the colon and matches.
    const QStringList entries = platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    return std::any_of(entries.begin(), entries.end(), [](const QString& entry) {
        return entry.section(QLatin1Char(':'), 0, 0).trimmed() == kOffscreen;
    });
}

// The platforms for the display variables that are set, in the order Qt tries them: X11's first,
// unless the session says it is a Wayland one.
QStringList PlatformsForDisplays() {
    QStringList platforms;
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        platforms << QStringLiteral("xcb");
    }
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        // With both variables set, a Wayland session gives wayland, xcb and any other session xcb,
        // wayland.
        if (qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")) {
            platforms.prepend(QStringLiteral("wayland"));
        } else {
            platforms << QStringLiteral("wayland");
        }
    }
    return platforms;
}

// The spellings the application object takes an option in: one dash or two, in lower case.
bool Spells(const QString& argument, const QString& name) {
    return argument == QLatin1Char('-') + name || argument == QLatin1String("--") + name;
}

// What the caller named, the line before the environment.
QString Named(const LineChoice& line) {
    QStringList named;
    const auto add = [&named](const char* variable, const std::optional<NamedOnLine>& onLine) {
        // An option on the line hides its variable even when its value is empty; nothing is named
        // then.
        if (onLine) {
            if (!onLine->value.isEmpty()) {
                named << onLine->option + QLatin1Char(' ') + onLine->value;
            }
        } else if (!qEnvironmentVariableIsEmpty(variable)) {
            named << QStringLiteral("%1=%2").arg(QLatin1String(variable), qEnvironmentVariable(variable));
        }
    };
    add("DISPLAY", line.display);
    add("WAYLAND_DISPLAY", std::nullopt);
    add("QT_QPA_PLATFORM", line.platform);
    return named.join(QLatin1Char(' '));
}
} // namespace

LineChoice TakeFromArguments(const QStringList& arguments) {
    LineChoice line;
    // For the arguments prog, -platform, xcb, /U the kept positions are 0 and 3.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        const bool platform = Spells(argument, QStringLiteral("platform"));
        if (!platform && !Spells(argument, QStringLiteral("display"))) {
            line.kept.push_back(i);
            continue;
        }
        if (i + 1 == arguments.size()) {
            line.refused =
                QStringLiteral("Command Line Error: argument %1 '%2': no %3 name follows it")
                    .arg(i + 1)
                    .arg(argument, platform ? QLatin1String("platform") : QLatin1String("display"));
            break;
        }
        // The value is the next argument, whatever it looks like, as the application object takes it.
        (platform ? line.platform : line.display) = NamedOnLine{argument, arguments.at(i + 1)};
        // Steps over the value, so that it is neither kept nor read as an option itself.
        ++i;
    }
    return line;
}

Choice Prepare(const LineChoice& line) {
    if (line.display) {
        qputenv("DISPLAY", line.display->value.toLocal8Bit());
    }
    if (line.platform) {
        qputenv("QT_QPA_PLATFORM", line.platform->value.toLocal8Bit());
    }
    Choice choice;
    // Taken before the list is written below, or a refusal would name platforms that the caller
    // never gave.
    choice.named = Named(line);
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        choice.callersPlatform = qgetenv("QT_QPA_PLATFORM");
    }
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (NamesOffscreen(platform)) {
        choice.fallsBack = false;
        return choice;
    }
    // A blank variable asks for nothing, so the display variables decide: DISPLAY alone gives
    // "xcb;offscreen", no display variable gives "offscreen". A platform or list from the caller
    // stays whole and in front.
    QStringList platforms = platform.trimmed().isEmpty() ? PlatformsForDisplays() : QStringList{platform};
    platforms << kOffscreen;
    qputenv("QT_QPA_PLATFORM", platforms.join(QLatin1Char(';')).toLocal8Bit());
    return choice;
}

Outcome Reached(const Choice& choice, const QString& platformName, bool needsNoOne) {
    // Done before any outcome is returned. Null means that the variable was unset; one that was
    // set but empty is put back as empty.
    if (choice.callersPlatform.isNull()) {
        qunsetenv("QT_QPA_PLATFORM");
    } else {
        qputenv("QT_QPA_PLATFORM", choice.callersPlatform);
    }
    // Offscreen counts as a fallback only where Prepare added it.
    if (!choice.fallsBack || platformName != kOffscreen) {
        return Outcome::Display;
    }
    return needsNoOne ? Outcome::Offscreen : Outcome::Refused;
}

QString RefusalText(const Choice& choice) {
    const QString reason = choice.named.isEmpty()
                               ? QStringLiteral("DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are not set")
                               : QStringLiteral("%1 could not be used").arg(choice.named);
    return QStringLiteral("no display could be reached (%1), and this start needs a user - without a display "
                          "only an unattended upload (/D file /U) or /I runs.")
        .arg(reason);
}

} // namespace DisplayChoice

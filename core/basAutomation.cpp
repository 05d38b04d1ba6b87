#include "basAutomation.h"

#include "modZubi.h"

#include <QFile>

#include <memory>

namespace basAutomation {

bool gAutomationMode = false;
bool gEngineeringMode = false;

namespace {
std::unique_ptr<QFile>& StatusFile() {
    static std::unique_ptr<QFile> file;
    return file;
}
} // namespace

int WriteStatusFile(const QString& text) {
    if (StatusFile() && StatusFile()->isOpen()) {
        StatusFile()->write(text.toUtf8() + "\r\n");
        StatusFile()->flush();
    }
    return 0;
}

bool OpenStatusFile(const QString& path) {
    CloseStatusFile();
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    StatusFile() = std::move(file);
    return true;
}

void CloseStatusFile() {
    StatusFile().reset();
}

bool StatusFileIsOpen() {
    return StatusFile() && StatusFile()->isOpen();
}

void StatusDisplay(const QString& text, const basDebug::LevelArg& level) {
    try {
        if (modZubi::gFirmwareDownloadActive) {
            const std::optional<int32_t> parsed = basDebug::LevelFromVariant(level);
            if (!parsed || *parsed <= basDebug::WARNING) {
                return;
            }
        }
        basDebug::DebugMessage(text, level, QStringLiteral("basAutomation"));
    } catch (...) {
    }
}

} // namespace basAutomation

/*
 * Searches and fills a list of shared device objects. Lookups walk the list from the front, so the
 * first match wins, and they skip null members, which Add lets in. AddUniqueZub relies on
 * ContainsZub to keep a MAC from entering twice.
 */
#include "clsZubPool.h"

#include "CaughtError.h"
#include "basDebug.h"

namespace {
const StatusDisplayer StatusDisplay{QStringLiteral("clsZubPool")};

QString WithoutColons(QString text) {
    return text.remove(QLatin1Char(':'));
}
} // namespace

std::shared_ptr<clsZub> clsZubPool::FindZub(QString& mac) const {
    // Changes the caller's text even when no device matches.
    mac.remove(QLatin1Char(':'));
    for (const auto& zub : colZub) {
        if (zub && zub->MAC == mac) {
            return zub;
        }
    }
    return nullptr;
}

bool clsZubPool::AddUniqueZub(const std::shared_ptr<clsZub>& zub) {
    try {
        if (!zub) {
            return false;
        }
        // False therefore means a null device, a MAC already present or a caught error.
        if (ContainsZub(*zub)) {
            return false;
        }
        colZub.push_back(zub);
        return true;
    } catch (...) {
        LogCaughtError(StatusDisplay, QStringLiteral("AddUniqueZub"));
        return false;
    }
}

bool clsZubPool::ContainsZub(const clsZub& zub) const {
    for (const auto& member : colZub) {
        if (member && WithoutColons(member->MAC) == zub.MAC) {
            return true;
        }
    }
    return false;
}

bool clsZubPool::ZubsInDownloadMode() const {
    return GetFirstZubInDownloadMode() != nullptr;
}

std::shared_ptr<clsZub> clsZubPool::GetFirstZubInDownloadMode() const {
    // List order decides which device is returned when several are in download mode.
    for (const auto& member : colZub) {
        if (member && member->IsInDownloadMode) {
            return member;
        }
    }
    return nullptr;
}

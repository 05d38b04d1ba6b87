#include "clsZub.h"

#include "LinkText.h"

QString clsZub::GetIPStatus() const {
    if (IsInDownloadMode) {
        return LinkText::Load(9003);
    }
    if (AutoIPBusy) {
        return LinkText::Load(9001);
    }
    if (IpAddr != QStringLiteral("0.0.0.0")) {
        return IpAddr;
    }
    return LinkText::Load(9000);
}

QString clsZub::GetDownloadMode() const {
    return LinkText::Load(IsInDownloadMode ? 9003 : 9002);
}

QString clsZub::GetRSSI() const {
    if (Rssi >= 26) {
        return LinkText::Load(9004);
    }
    if (Rssi >= 16) {
        return LinkText::Load(9005);
    }
    if (Rssi >= 3) {
        return LinkText::Load(9006);
    }
    if (Rssi >= 0) {
        return LinkText::Load(9007);
    }
    return LinkText::Load(9008);
}

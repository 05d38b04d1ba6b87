/*
 * Holds one set of wireless settings and turns two of its codes into display texts. Both adapter
 * calls ignore their handle and report false.
 */
#include "clsWLAN.h"

#include "Latin1.h"
#include "LinkText.h"
#include "modNdis.h"
#include "modWLAN.h"

#include <algorithm>
#include <vector>

bool clsWLAN::GetWNICSettings(int32_t /*hNIC*/) {
    SSID.clear();
    WEP.clear();
    Encryption = -1;
    Infrastructure = -1;
    wepIndex = 0;
    return false;
}

bool clsWLAN::SetWLANSettings(int32_t /*hNIC*/) {
    return false;
}

void clsWLAN::Clone(clsWLAN& target) const {
    target.SSID = SSID;
    target.WEP = WEP;
    target.wepIndex = wepIndex;
    target.Infrastructure = Infrastructure;
    target.Encryption = Encryption;
}

void clsWLAN::InitFactoryDefaults() {
    SSID = QStringLiteral("Mestrell");
    WEP.clear();
    wepIndex = 0;
    // Ad hoc without WEP, in the codes that the text getters compare with 0.
    Infrastructure = 0;
    Encryption = 1;
}

QString clsWLAN::GetWEPModeTxt() const {
    // Only 0 selects 9010; 1 and the undelivered -1 both give 9011.
    return LinkText::Load(Encryption == 0 ? 9010 : 9011);
}

QString clsWLAN::GetConnectionModeTxt() const {
    return LinkText::Load(Infrastructure == 0 ? 9012 : 9013);
}

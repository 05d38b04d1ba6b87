#pragma once

#include <QString>

#include <cstdint>

// One set of wireless LAN settings of a device (the add-device wizard's access point, factory and
// device settings). Encryption 0 = WEP on; Infrastructure 0 = ad hoc; -1 = not delivered.
class clsWLAN {
public:
    int16_t wepIndex = 0;
    QString SSID;
    QString WEP;
    int32_t Encryption = 1;
    int32_t Infrastructure = 1;

    // Reads the PC's own wireless adapter. The adapter access offers no such reads, so the object
    // ends with empty texts and -1 settings and the result is false.
    bool GetWNICSettings(int32_t hNIC);
    // Writes to the PC's own wireless adapter; the adapter access offers no such writes: false.
    bool SetWLANSettings(int32_t hNIC);
    // Copies this object's values into target.
    void Clone(clsWLAN& target) const;
    void InitFactoryDefaults();
    QString GetWEPModeTxt() const;
    QString GetConnectionModeTxt() const;
};

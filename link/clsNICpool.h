#pragma once

#include "clsNIC.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// The adapters that the raw link can open, and a summary of the wireless adapter for start-up.
class clsNICpool {
public:
    // Summary of the last wireless adapter the latest build met, whether or not it could be opened.
    bool bWNicPresent = false;
    QString sWNicName;
    QString sSSID;
    bool bIpOnWNic = false;
    // The error code with which raw network access refused the latest build's opens (0: none was).
    int32_t lAccessRefusedCode = 0;
    // The pooled adapters in ascending adapter index.
    std::vector<std::shared_ptr<clsNIC>> colNIC;

    // Empties the pool and fills it anew; returns the number of adapters pooled.
    int32_t BuildNicPool();
    int32_t GetNicCount() const { return static_cast<int32_t>(colNIC.size()); }
    int32_t GetWiredNicCountWithIP() const;
    // The last pooled wireless adapter, or nullptr (also when every wireless adapter failed to open).
    std::shared_ptr<clsNIC> GetWNic() const;
    // The first pooled wired adapter that is connected, or nullptr.
    std::shared_ptr<clsNIC> GetNIC() const;

private:
    bool VerifyRawNdisSupport(const clsNIC& nic);
};

#pragma once

#include "clsZub.h"

#include <QString>

#include <memory>
#include <vector>

// An ordered set of devices; each MAC once when filled through AddUniqueZub. Pools share the device
// objects: removing one releases only the pool's reference.
class clsZubPool {
public:
    std::vector<std::shared_ptr<clsZub>> colZub;

    void Clear() { colZub.clear(); }
    void Add(std::shared_ptr<clsZub> zub) { colZub.push_back(std::move(zub)); }
    // The first device whose MAC equals mac once its colons are removed (written back to the caller's
    // text); exact and case-sensitive.
    std::shared_ptr<clsZub> FindZub(QString& mac) const;
    // False (pool unchanged) when the pool already holds the MAC.
    bool AddUniqueZub(const std::shared_ptr<clsZub>& zub);
    // A member's MAC, colons removed, equals zub's MAC unchanged.
    bool ContainsZub(const clsZub& zub) const;
    bool ZubsInDownloadMode() const;
    std::shared_ptr<clsZub> GetFirstZubInDownloadMode() const;
};

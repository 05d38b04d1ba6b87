#pragma once

#include "SimZub.h"

#include <cstdint>
#include <optional>
#include <string>

// The address side of a SimZub: its DHCP, static address and proxy settings (device fields, no
// profile), and the address assignment after a write of them. Such a write makes the device report
// RID_AUTOIP_BUSY 1 and address 0.0.0.0 until it has restarted and answered pollsUntilAssigned more
// reads of RID_AUTOIP_BUSY; the read after those reports busy 0 and the assigned address: the static
// one written, or dhcpAddress under DHCP.
class SimAddress {
public:
    explicit SimAddress(SimZub& zub);

    void SetDhcp(bool on);
    void SetAddresses(const std::string& ip, const std::string& netmask, const std::string& gateway,
                      const std::string& dns1, const std::string& dns2);
    // A server of 33 characters or more goes in RID_PROXY_SERVER_LONG, as the device keeps it.
    void SetProxy(bool use, const std::string& server, int port);

    // The address value of a dotted text (first number in the lowest byte).
    static int32_t Address(const std::string& dotted);

    // Reads of RID_AUTOIP_BUSY that still report busy after a write; -1: busy for ever.
    int pollsUntilAssigned = 2;
    std::string dhcpAddress = "10.0.0.99";
    // Reads of RID_AUTOIP_BUSY answered since the device was created.
    int busyPolls = 0;

private:
    std::optional<SimReply> Intercept(const SimRequest& request, bool write);

    SimZub& zub_;
    bool writePending_ = false;
    bool assigning_ = false;
    int readsLeft_ = 0;
    int32_t assigned_ = 0;
    int64_t restartedAtMs_ = 0;
};

#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// The program's raw link to the devices: adapter handles, the adapter cache and one frame written or
// read. The only code that talks to the adapter-access library. State lives in the link context.
namespace modNdis {

// The one-time set-up of the raw link; returns 1. A missing library is the caller's error.
int32_t OpenPakwire();
// The number of the PC's Ethernet adapters (up to three scans, 2 s after each), 0 when none.
int32_t GetNumAdapters();
// Opens the adapter with this description. On success hNIC holds its index, else -1. Opens are
// counted per adapter: every successful open needs its own close.
bool OpenNdisDeviceByDesc(int32_t& hNIC, const QString& description);
// Releases one holder's open and sets hNIC to -1, so a second close of the same variable changes
// nothing; the adapter closes when its last holder has closed it.
bool ClosePakwire(int32_t& hNIC);
// The error code with which raw network access refused the last open, or 0 (it was not refused).
int32_t LastOpenRefusal();

// Writes one frame; payloadSize bytes of payload are sent (bytes beyond the array are zeros). A payload
// array longer than the frame's room is cut in place.
bool WriteNDIS(int32_t hNIC, const QString& dstMac, int16_t ProtocolVersion, uint8_t typ, int16_t label,
               uint8_t responseCode, int16_t payloadSize, uint8_t modifiedSnap,
               std::vector<uint8_t>& payload);
// The longest a read waits for a frame.
inline constexpr int32_t kReadPollMs = 100;
// Reads one frame with our LLC/SNAP headers, polling up to maxWaitMs (at most kReadPollMs; 0: no
// wait). mac gets the sender as 12 upper-case hexadecimal digits and a blank; payload grows to hold
// payloadLen bytes from index 0.
bool ReadNDIS(int32_t hNIC, std::array<char, 13>& mac, int16_t& ProtocolVersion, uint8_t& typ, int16_t& label,
              uint8_t& responseCode, int16_t& payloadLen, std::vector<uint8_t>& payload,
              int32_t maxWaitMs = kReadPollMs);

// Settings of the PC's own wireless adapter: not available; each does nothing and returns false.
bool GetInfrastructureMode(int32_t hNIC, int32_t& mode);
bool SetInfrastructureMode(int32_t hNIC, int32_t mode);
bool GetEncryptionStatus(int32_t hNIC, int32_t& status);
bool SetEncryptionStatus(int32_t hNIC, int32_t status);
bool SetWEP(int32_t hNIC, int32_t keyIndex, int32_t keyLength, const std::vector<uint8_t>& key);
bool SetSSID(int32_t hNIC, int32_t length, const std::vector<uint8_t>& name);
bool GetSSID(int32_t hNIC, int32_t& length, std::vector<uint8_t>& name);

// One holder's open adapter, closed when the lease ends.
class AdapterLease {
public:
    AdapterLease() = default;
    // Opens by description; check IsOpen(). Failures are logged.
    static AdapterLease Open(const QString& description);
    ~AdapterLease() { Close(); }
    AdapterLease(AdapterLease&& other) noexcept : hNIC_(other.hNIC_) { other.hNIC_ = -1; }
    AdapterLease& operator=(AdapterLease&& other) noexcept;
    AdapterLease(const AdapterLease&) = delete;
    AdapterLease& operator=(const AdapterLease&) = delete;

    bool IsOpen() const { return hNIC_ != -1; }
    int32_t Handle() const { return hNIC_; }
    // Releases this holder's open; later calls do nothing.
    bool Close();

private:
    int32_t hNIC_ = -1;
};

} // namespace modNdis

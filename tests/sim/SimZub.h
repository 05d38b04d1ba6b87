#pragma once

#include "SimDevice.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A Zub device as the program sees it, on top of the frame-level SimDevice: device and profile
// fields by RID, answers to discovery, reads and writes, a reboot after every applied write (silent,
// then back in normal mode), set-download-mode (back as the loader) and start-image (back in normal
// mode). Values are stored as the raw value bytes of their records.
class SimZub {
public:
    using Value = std::vector<uint8_t>;

    explicit SimZub(SimDevice& device);

    // Fills the fields a discovered device reports, with n profiles named "Profile <i>".
    void SetFactoryFields(const std::string& name, int numProfiles = 2);
    // Makes the device report n profiles; those it does not have yet are named "Profile <i>", with
    // network "net<i>", DHCP on, no WEP, no proxy and static addresses in 192.168.<i>.0/24.
    void SetProfileCount(int numProfiles);

    void SetWord(int16_t rid, int16_t value) { fields[rid] = Word(value); }
    void SetLong(int16_t rid, int32_t value) { fields[rid] = Long(value); }
    void SetString(int16_t rid, const std::string& text, int dataLen = 34) {
        fields[rid] = Counted(text, dataLen);
    }
    void SetProfileString(int profile, int16_t rid, const std::string& text) {
        profiles[profile][rid] = Counted(text, 34);
    }

    static Value Word(int16_t value);
    static Value Long(int32_t value);
    static Value Counted(const std::string& text, int dataLen);

    SimDevice& device;
    std::map<int16_t, Value> fields;
    std::map<int, std::map<int16_t, Value>> profiles;

    // Fault knobs.
    std::set<int16_t> missingFields;       // left out of every answer
    std::set<int16_t> wrongSizeFields;     // answered two bytes longer than their encoding
    bool refuseWrites = false;             // answers writes with the write-ignored response code
    bool omitOperationMode = false;        // discovery answers without RID_OPERATION_MODE
    bool operationModeContradicts = false; // RID_OPERATION_MODE says the opposite of the frame flag
    int64_t rebootDelayMs = 500;           // an applied write restarts the device this long after it
    int64_t rebootMs = 3000;               // and keeps it silent this long

    // Every write applied: (profile or -1, RID, value).
    struct Write {
        int profile;
        int16_t rid;
        Value value;
    };
    std::vector<Write> writes;
    int reboots = 0;

    // Runs before every read (write false) and write; a reply it returns goes out instead of the usual
    // one (behaviours beside this class, e.g. SimAddress, hook in here).
    std::function<std::optional<SimReply>(const SimRequest& request, bool write)> intercept;

    // The normal firmware's answers (a loader on top of this device passes requests on to them).
    SimReply OnRead(const SimRequest& request);
    SimReply OnWrite(const SimRequest& request);

private:
    void AppendField(std::vector<uint8_t>& out, int profile, int16_t rid) const;
};

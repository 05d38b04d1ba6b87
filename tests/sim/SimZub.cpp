/*
 * Answers the read and write requests of a simulated device from two maps of raw value bytes, one
 * for device fields and one per profile. A request first goes to the intercept hook, which may
 * replace the answer; otherwise its payload is split into records and handled in order. A
 * profile-select record sets the profile for the records after it in the same request and is
 * forgotten afterwards. Reads append the fields they find to the reply, while writes store values,
 * log them and schedule one restart per request.
 */
#include "SimZub.h"

#include "RidList.h"

#include <algorithm>

namespace {
constexpr uint8_t kWriteIgnored = 0x20;

// Low byte first; bits above the lower 16 are dropped.
void PutWord(std::vector<uint8_t>& out, int32_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// The caller must make sure that pos + 1 is inside the vector; there is no check here.
uint16_t WordAt(const std::vector<uint8_t>& bytes, size_t pos) {
    return static_cast<uint16_t>(bytes[pos] | (bytes[pos + 1] << 8));
}

bool IsProfileRid(int16_t rid) {
    static const std::set<int16_t> profileRids = {RID_DHCP,
                                                  RID_USE_PROXY,
                                                  RID_PROXY_SERVER,
                                                  RID_PROXY_PORT,
                                                  RID_PROXY_SERVER_LONG,
                                                  RID_PROFILE_NAME,
                                                  RID_STATIC_IP_ADDRESS,
                                                  RID_STATIC_NETMASK,
                                                  RID_STATIC_GATEWAY,
                                                  RID_STATIC_DNS1,
                                                  RID_STATIC_DNS2,
                                                  RID_SSID,
                                                  RID_WEP_ENABLED,
                                                  RID_ADHOC_ALLOWED,
                                                  RID_WEP_KEYS,
                                                  RID_WEP_KEY_INDEX};
    return profileRids.count(rid) > 0;
}

// One parsed request record: a bare read request has no value.
struct Record {
    int16_t rid;
    bool hasValue;
    std::vector<uint8_t> value;
};

std::vector<Record> ParseRecords(const std::vector<uint8_t>& payload, int16_t version, bool read) {
    std::vector<Record> records;
    size_t pos = 0;
    // Version 0 reads are a bare list of two-byte RIDs without lengths, so they cannot select a
    // profile. An odd byte at the end is ignored. Version 0 writes use the length-prefixed form
    // below.
    if (read && version == PROTOCOL_V0) {
        for (; pos + 2 <= payload.size(); pos += 2) {
            records.push_back({static_cast<int16_t>(WordAt(payload, pos)), false, {}});
        }
        return records;
    }
    while (pos + 4 <= payload.size()) {
        // The length counts 16-bit words and includes the RID but not itself. A length of 1 is a
        // bare RID in 4 bytes; a length of 2 carries a two-byte value and takes 6 bytes.
        const size_t recordLen = WordAt(payload, pos);
        const int16_t rid = static_cast<int16_t>(WordAt(payload, pos + 2));
        const size_t end = pos + 2 + 2 * recordLen;
        // A zero length would put the end before the start of the value, and a length past the
        // payload would read beyond it. Parsing stops there, but the records before it are still
        // returned.
        if (recordLen == 0 || end > payload.size()) {
            break;
        }
        records.push_back({rid, recordLen >= 2,
                           std::vector<uint8_t>(payload.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                                                payload.begin() + static_cast<std::ptrdiff_t>(end))});
        pos = end;
    }
    return records;
}
} // namespace

SimZub::SimZub(SimDevice& d) : device(d) {
    // Both handlers capture this, so the SimZub must stay alive and in place for as long as the
    // device receives requests.
    device.SetHandler(FRAME_READ, [this](SimDevice&, const SimRequest& request) { return OnRead(request); });
    device.SetHandler(FRAME_WRITE,
                      [this](SimDevice&, const SimRequest& request) { return OnWrite(request); });
}

SimZub::Value SimZub::Word(int16_t value) {
    Value v;
    PutWord(v, value);
    return v;
}

SimZub::Value SimZub::Long(int32_t value) {
    Value v;
    const uint32_t u = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        v.push_back(static_cast<uint8_t>((u >> shift) & 0xFF));
    }
    return v;
}

SimZub::Value SimZub::Counted(const std::string& text, int dataLen) {
    Value v;
    // Two bytes of dataLen go to the count, so 34 leaves room for 32 characters and longer text is
    // cut. A dataLen below 2 would turn into a huge size here.
    const size_t stored = std::min(text.size(), static_cast<size_t>(dataLen - 2));
    PutWord(v, static_cast<int32_t>(stored));
    v.insert(v.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(stored));
    // Zeros fill the value to its fixed size: "net1" with 34 gives 4, 0, the four letters and 28
    // zeros. An odd dataLen is rounded up, as AppendField counts in whole words.
    v.resize(static_cast<size_t>(dataLen + dataLen % 2), 0);
    return v;
}

void SimZub::SetFactoryFields(const std::string& name, int numProfiles) {
    SetString(RID_DEVICE_NAME, name);
    SetWord(RID_ACTIVE_PROFILE, 0);
    SetLong(RID_IP_ADDRESS, 10 | 0 << 8 | 0 << 16 | 42 << 24);
    SetWord(RID_RSSI, 20);
    SetWord(RID_AUTOIP_BUSY, 0);
    SetLong(RID_HARDWARE_ID, 0x1234);
    SetLong(RID_HARDWARE_VERSION, 2);
    SetLong(RID_FIRMWARE_ID, 0x77);
    SetLong(RID_FIRMWARE_VERSION, 298);
    fields[RID_FIRMWARE_DATE] = {'2', '0', '0', '4', '0', '6', '0', '1'};
    fields[RID_FIRMWARE_TIME] = {'1', '2', '3', '0', '0', '0'};
    SetLong(RID_BOOTLOADER_ID, 3);
    SetLong(RID_BOOTLOADER_VERSION, 7);
    SetProfileCount(numProfiles);
}

void SimZub::SetProfileCount(int numProfiles) {
    // Stored as the highest index, so two profiles are reported as 1.
    SetWord(RID_NUM_PROFILES, static_cast<int16_t>(numProfiles - 1));
    for (int i = 0; i < numProfiles; ++i) {
        // Existing profiles keep their values. Lowering the number erases none either, so the
        // hidden ones come back unchanged when it is raised again.
        if (profiles.count(i)) {
            continue;
        }
        // Every field a device reports, as a device that was given only a name and a network.
        std::map<int16_t, Value>& profile = profiles[i];
        SetProfileString(i, RID_PROFILE_NAME, "Profile " + std::to_string(i));
        SetProfileString(i, RID_SSID, "net" + std::to_string(i));
        profile[RID_ADHOC_ALLOWED] = Word(0);
        profile[RID_WEP_ENABLED] = Word(0);
        profile[RID_WEP_KEYS] = Value(64, 0);
        profile[RID_WEP_KEY_INDEX] = Word(0);
        profile[RID_USE_PROXY] = Word(0);
        profile[RID_PROXY_SERVER] = Counted("0.0.0.0", 34);
        profile[RID_PROXY_PORT] = Word(80);
        profile[RID_DHCP] = Word(1);
        // Static addresses of a network of the profile's own (192.168.<i>.0/24), for when DHCP goes off.
        const int32_t net = 192 | 168 << 8 | i << 16;
        profile[RID_STATIC_IP_ADDRESS] = Long(net | 20 << 24);
        profile[RID_STATIC_NETMASK] = Long(static_cast<int32_t>(0x00FFFFFFu));
        profile[RID_STATIC_GATEWAY] = Long(net | 1 << 24);
        profile[RID_STATIC_DNS1] = Long(net | 1 << 24);
        profile[RID_STATIC_DNS2] = Long(0);
    }
}

void SimZub::AppendField(std::vector<uint8_t>& out, int profile, int16_t rid) const {
    // An absent field adds nothing to the answer, not even an empty record; this check comes
    // first, so it covers the operation mode too.
    if (missingFields.count(rid)) {
        return;
    }
    Value value;
    if (rid == RID_OPERATION_MODE) {
        if (omitOperationMode) {
            return;
        }
        // The two flags work as an exclusive or: a loader reports 1 and normal firmware 0, and
        // operationModeContradicts swaps the two.
        value = Word(device.loaderMode != operationModeContradicts ? 1 : 0);
    } else if (profile >= 0 && IsProfileRid(rid)) {
        const auto p = profiles.find(profile);
        if (p == profiles.end() || !p->second.count(rid)) {
            return;
        }
        value = p->second.at(rid);
    } else {
        // A profile RID read without a profile selected ends up here too and is looked up among
        // the device fields.
        const auto f = fields.find(rid);
        if (f == fields.end()) {
            return;
        }
        value = f->second;
    }
    // The padding comes before the length word is computed, so the record stays well formed: a
    // two-byte value grows to four and its length goes from 2 to 3.
    if (wrongSizeFields.count(rid)) {
        value.resize(value.size() + 2, 0);
    }
    PutWord(out, static_cast<int32_t>(value.size() / 2 + 1));
    PutWord(out, rid);
    out.insert(out.end(), value.begin(), value.end());
}

SimReply SimZub::OnRead(const SimRequest& request) {
    if (intercept) {
        if (std::optional<SimReply> instead = intercept(request, false)) {
            return *instead;
        }
    }
    SimReply reply;
    int profile = -1;
    for (const Record& record : ParseRecords(request.payload, request.header.version, true)) {
        // In a read, a record with a value can only select a profile; others of that kind are
        // skipped without an answer.
        if (record.hasValue) {
            if (record.rid == RID_PROFILE_SELECT && record.value.size() >= 2) {
                profile = static_cast<int16_t>(WordAt(record.value, 0));
            }
            continue;
        }
        AppendField(reply.payload, profile, record.rid);
    }
    return reply;
}

SimReply SimZub::OnWrite(const SimRequest& request) {
    if (intercept) {
        if (std::optional<SimReply> instead = intercept(request, true)) {
            return *instead;
        }
    }
    SimReply reply;
    // A refused write is neither logged nor stored, and the device does not restart.
    if (refuseWrites) {
        reply.responseCode = kWriteIgnored;
        return reply;
    }
    int profile = -1;
    bool toLoader = false;
    bool toNormal = false;
    for (const Record& record : ParseRecords(request.payload, request.header.version, false)) {
        if (!record.hasValue) {
            continue;
        }
        if (record.rid == RID_PROFILE_SELECT && record.value.size() >= 2) {
            profile = static_cast<int16_t>(WordAt(record.value, 0));
            continue;
        }
        // Logged before the cases below, so the mode commands show up in writes as well. Device
        // fields are logged with -1 even while a profile is selected.
        writes.push_back({IsProfileRid(record.rid) ? profile : -1, record.rid, record.value});
        if (record.rid == RID_SET_DOWNLOAD_MODE) {
            toLoader = true;
        } else if (record.rid == RID_START_IMAGE) {
            toNormal = true;
        } else if (profile >= 0 && IsProfileRid(record.rid)) {
            // Creates the profile if the selected number is new, without the other defaults
            // SetProfileCount would give it.
            profiles[profile][record.rid] = record.value;
            // A profile has one proxy server: writing either form of the name replaces the other.
            if (record.rid == RID_PROXY_SERVER || record.rid == RID_PROXY_SERVER_LONG) {
                profiles[profile].erase(record.rid == RID_PROXY_SERVER ? RID_PROXY_SERVER_LONG : RID_PROXY_SERVER);
            }
        } else {
            fields[record.rid] = record.value;
        }
    }
    // Runs once per request, however many records it had, and even when none was usable. With the
    // default delays, a write at 1000 ms starts the restart at 1500 and ends it at 4500. If both
    // mode commands came in one request, start-image wins.
    ++reboots;
    // Back in normal mode after the restart, or as the loader when asked for download mode.
    device.RebootAfterAnswer(request.nowMs + rebootDelayMs, request.nowMs + rebootDelayMs + rebootMs,
                             toLoader && !toNormal);
    return reply;
}

#pragma once

#include <cstdint>

// The one list of record identifiers. RIDs from 0x8000 up are kept in their signed 16-bit form,
// which is how every caller passes them and how answers are compared.
//
// Encodings (value bytes after RecordLen and RID, little-endian unless noted):
//   bool word   2 bytes, 01 00 / 00 00          long / IPv4 address  4 bytes
//   word        2 bytes                         counted string       count word + characters
//   fixed string: every value byte is one character (no count word)
//   WEP key block: four 16-byte slots (length word, key bytes, zeros)
//   block record: raw bytes after AddLenRIDBlock (start records; hardware id/version big-endian)
constexpr int16_t RID_DHCP = 0x0000;               // bool word
constexpr int16_t RID_IP_ADDRESS = 0x0001;         // IPv4 address
constexpr int16_t RID_NETMASK = 0x0002;            // IPv4 address
constexpr int16_t RID_GATEWAY = 0x0003;            // IPv4 address
constexpr int16_t RID_USE_PROXY = 0x0004;          // bool word
constexpr int16_t RID_PROXY_SERVER = 0x0005;       // counted string, fixed size 34
constexpr int16_t RID_PROXY_PORT = 0x0006;         // word
constexpr int16_t RID_DNS1 = 0x0007;               // IPv4 address
constexpr int16_t RID_DNS2 = 0x0008;               // IPv4 address
constexpr int16_t RID_PROXY_SERVER_LONG = 0x0009;  // counted string, variable size or fixed 257
constexpr int16_t RID_AUTOIP_BUSY = 0x000A;        // bool word (read as a word by the IP poll)
constexpr int16_t RID_DOWNLOAD_RESULT = 0x000A;    // loader answers only: CRC long + result long
constexpr int16_t RID_ACTIVE_PROFILE = 0x0010;     // word
constexpr int16_t RID_NUM_PROFILES = 0x0011;       // word: highest profile number
constexpr int16_t RID_PROFILE_NAME = 0x0012;       // counted string, fixed size 34 (profile RID)
constexpr int16_t RID_OPERATION_MODE = 0x0020;     // bool word: nonzero = loader runs
constexpr int16_t RID_START_DOWNLOAD = 0x0021;     // block record, RecordLen 21
constexpr int16_t RID_FIRMWARE_VERSION = 0x0022;   // long
constexpr int16_t RID_HARDWARE_ID = 0x0023;        // long
constexpr int16_t RID_SET_DOWNLOAD_MODE = 0x0024;  // word, value 1
constexpr int16_t RID_FIRMWARE_DATE = 0x0025;      // fixed string
constexpr int16_t RID_FIRMWARE_TIME = 0x0026;      // fixed string
constexpr int16_t RID_FIRMWARE_ID = 0x0027;        // long
constexpr int16_t RID_HARDWARE_VERSION = 0x0028;   // long
constexpr int16_t RID_START_DOWNLOAD_CNE = 0x0029; // block record, RecordLen 23
constexpr int16_t RID_STATIC_IP_ADDRESS = 0x0031;  // IPv4 address (profile RID)
constexpr int16_t RID_STATIC_NETMASK = 0x0032;     // IPv4 address (profile RID)
constexpr int16_t RID_STATIC_GATEWAY = 0x0033;     // IPv4 address (profile RID)
constexpr int16_t RID_STATIC_DNS1 = 0x0037;        // IPv4 address (profile RID)
constexpr int16_t RID_STATIC_DNS2 = 0x0038;        // IPv4 address (profile RID)
constexpr int16_t RID_BOOTLOADER_VERSION = 0x0042; // long
constexpr int16_t RID_BOOTLOADER_ID = 0x0047;      // long
constexpr int16_t RID_START_IMAGE = 0x0048;        // long, value 0
constexpr int16_t RID_END_DOWNLOAD = 0x0049;       // read request only
constexpr int16_t RID_PROFILE_SELECT = 0x05DC;     // word 0..8: addresses the profile RIDs after it
constexpr int16_t RID_SSID = -1022;                // 0xFC02 counted string, fixed size 34 (profile RID)
constexpr int16_t RID_DEVICE_NAME = -1010;         // 0xFC0E counted string, fixed size 34
constexpr int16_t RID_WEP_ENABLED = -992;          // 0xFC20 bool word (profile RID)
constexpr int16_t RID_ADHOC_ALLOWED = -895;        // 0xFC81 bool word (profile RID)
constexpr int16_t RID_WEP_KEYS = -848;             // 0xFCB0 WEP key block, RecordLen 33, never read
constexpr int16_t RID_WEP_KEY_INDEX = -847;        // 0xFCB1 word 0..3, never read
constexpr int16_t RID_RSSI = -701;                 // 0xFD43 signed word

// The fields a discovery request asks for, in the order the request names them.
constexpr int16_t kDiscoveryRids[] = {
    RID_ACTIVE_PROFILE, RID_IP_ADDRESS,         RID_RSSI,          RID_DEVICE_NAME,
    RID_AUTOIP_BUSY,    RID_OPERATION_MODE,     RID_HARDWARE_ID,   RID_HARDWARE_VERSION,
    RID_FIRMWARE_ID,    RID_FIRMWARE_VERSION,   RID_FIRMWARE_DATE, RID_FIRMWARE_TIME,
    RID_BOOTLOADER_ID,  RID_BOOTLOADER_VERSION, RID_NUM_PROFILES,
};

#pragma once

#include "clsSnapResponse.h"
#include "modNdis.h"

#include <QString>

#include <cstdint>
#include <vector>

class IProgressBar;
class clsPayload;
class clsZub;

// The sending side of the device protocol: sends one command to one device and waits, with retries,
// for its acknowledge and then its response, which it leaves in cResponse (reset to a new answer at
// the start of the send). Every wait runs on the link clock; the loops end early when bCancel is set
// while the send yields to the event queue. Acknowledges and answers count only from the device
// addressed; frames from others are still acknowledged by the receiver.
class clsSnapCommand {
public:
    bool bCancel = false;
    int16_t ProtocolVersion = 0;

    // Up to 3 sends under the current label; true at the first acknowledge.
    bool Send(int32_t& hNIC, const QString& MacZub, uint8_t typ, int16_t payloadSize,
              const std::vector<uint8_t>& Payload, IProgressBar* bar);
    // Up to 6 sends of one new label, each awaiting the acknowledge for the acknowledge time-out, then
    // up to 4 s for the response.
    bool SendEx(int32_t& hNIC, const QString& MacZub, uint8_t typ, int16_t payloadSize,
                const std::vector<uint8_t>& Payload, clsSnapResponse& cResponse, IProgressBar* bar);
    // Firmware frames: up to 6 sends of one new label; a response from the device stands for its
    // acknowledge; with IsDownloadFrame only frames with the loader flag count.
    bool SendDownloadFrame(int32_t& hNIC, const QString& MacZub, uint8_t typ, int16_t payloadSize,
                           const std::vector<uint8_t>& Payload, clsSnapResponse& cResponse, IProgressBar* bar,
                           int16_t RespTimeOut, bool IsDownloadFrame, bool IsMulticast);
    // Opens the device's adapter by its NICName, sends as SendEx, closes the adapter.
    bool SendEx2(clsZub& aZub, const clsPayload& Payload, uint8_t typ, clsSnapResponse& cResponse,
                 IProgressBar* bar);
    // As SendEx2 over an adapter the caller holds across its sends: opened by the device's NICName
    // when it is not open yet, and left open.
    bool SendEx2(clsZub& aZub, const clsPayload& Payload, uint8_t typ, clsSnapResponse& cResponse,
                 IProgressBar* bar, modNdis::AdapterLease& adapter);
    // As SendEx with a given number of sends and acknowledge wait (seconds).
    bool SendExCustom(int32_t& hNIC, const QString& MacZub, uint8_t typ, int16_t payloadSize,
                      const std::vector<uint8_t>& Payload, clsSnapResponse& cResponse, IProgressBar* bar,
                      int32_t cmdRetries, float cmdAckTimeout);
};

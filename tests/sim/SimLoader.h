#pragma once

#include "SimZub.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// The loader side of a Zub device, on top of its normal firmware (SimZub): while the device runs its
// loader it answers the erase poll after a set number of polls, takes the two start records and the
// data frames of each block, answers the end-download request with the block's CRC and a result,
// and restarts into its normal firmware (reporting the new firmware identifier and version) when a
// main image has been completed or the start-image command arrives after one. While the device runs
// its normal firmware every request goes to SimZub as before.
class SimLoader {
public:
    explicit SimLoader(SimZub& zub);

    // One block as the device received it: the start record (empty while only data came, as in the
    // loader order), the data in order of arrival (repeats of a frame stored once) and whether the
    // end-download request closed it.
    struct Block {
        int16_t rid = 0; // RID_START_DOWNLOAD, RID_START_DOWNLOAD_CNE, or 0 before the record came
        std::vector<uint8_t> startRecord;
        std::vector<uint8_t> data;
        int frames = 0;
        bool ended = false;
    };
    std::vector<Block> blocks;
    // The last block begun with this start record (nullptr when none).
    const Block* LastBlock(int16_t rid) const;

    // Knobs.
    int erasePolls = 1;            // the erase poll that is answered (1: the first)
    int dropFrameAnswers = 0;      // the first k sends of each data frame go unanswered
    int refuseStartRecords = 0;    // the next n start records go unanswered
    uint32_t downloadResult = 0;   // nonzero: the end-download answer reports a failed download
    int endDownloadValueBytes = 8; // the length of the RID_DOWNLOAD_RESULT value (8 is right)
    bool answerEndDownload = true; // false: the end-download request is taken but its answer is lost
    int vanishAfterFrames = -1;    // after this many data frames the device is gone for good
    bool answerStartImage = true;  // false: the start-image command is never answered
    int64_t restartDelayMs = 200;  // the restart into normal mode begins this long after the answer
    int64_t restartMs = 2000;      // and keeps the device silent this long
    // What the device runs after the restart that follows a new main image.
    enum class AfterImage {
        NewFirmware, // the new firmware, reporting the image's identifier and version
        OldFirmware, // its old firmware again, reporting the identifier and version it had
        Loader,      // its loader again: it never comes back in normal mode
        Unversioned, // the new firmware, answering without its firmware version
    };
    AfterImage afterImage = AfterImage::NewFirmware;

    // Called when the end-download request closes a block (zubisim writes the block out).
    std::function<void(const Block&)> onBlockEnded;

    // Counters.
    int erasePollsSeen = 0;
    int dataFrames = 0; // data frames stored (repeats not counted)
    int startImages = 0;

private:
    SimReply OnRead(const SimRequest& request);
    SimReply OnWrite(const SimRequest& request);
    SimReply OnData(const SimRequest& request);
    SimReply Silent();
    void NoteSession();
    void RestartIntoFirmware(const SimRequest& request);
    Block& Current();

    SimZub& zub_;
    bool inLoader_ = false;
    std::optional<uint16_t> lastDataLabel_;
    std::optional<uint16_t> lastPollLabel_;
    std::optional<uint16_t> lastEndLabel_;
    std::optional<uint16_t> refusedLabel_;
    std::map<uint16_t, int> sendsOfLabel_;
    bool gone_ = false;
};

/*
 * Adds a download loader to a simulated device by taking over its read, write and data handlers.
 * Outside loader mode reads and writes pass to the SimZub and data gets silence. In loader mode,
 * data frames fill the current block, a read of RID_END_DOWNLOAD closes it and returns its
 * checksum, and start records name it, either before or after its data. A completed main image
 * makes the device restart. Because the device's answer cache is off in this mode, the handlers
 * tell resends from new requests by label.
 */
#include "SimLoader.h"

#include "KpfBuilder.h"
#include "RidList.h"

namespace {

uint16_t WordAt(const std::vector<uint8_t>& bytes, size_t pos) {
    return static_cast<uint16_t>(bytes[pos] | (bytes[pos + 1] << 8));
}

void PutWord(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

void PutLong(std::vector<uint8_t>& out, uint32_t value) {
    PutWord(out, value & 0xFFFF);
    PutWord(out, value >> 16);
}

// The RIDs a request names: read requests (version 8) and write records alike start RecordLen, RID.
std::vector<int16_t> Rids(const std::vector<uint8_t>& payload, int16_t version, bool read) {
    std::vector<int16_t> rids;
    size_t pos = 0;
    // Version 0 read requests are bare RIDs, two bytes each, with no lengths to step over.
    if (read && version == PROTOCOL_V0) {
        for (; pos + 2 <= payload.size(); pos += 2) {
            rids.push_back(static_cast<int16_t>(WordAt(payload, pos)));
        }
        return rids;
    }
    while (pos + 4 <= payload.size()) {
        const size_t recordLen = WordAt(payload, pos);
        rids.push_back(static_cast<int16_t>(WordAt(payload, pos + 2)));
        // A zero length gives no way to find the next record, so the walk stops after this RID.
        if (recordLen == 0) {
            break;
        }
        pos += 2 + 2 * recordLen;
    }
    return rids;
}

} // namespace

SimLoader::SimLoader(SimZub& zub) : zub_(zub) {
    // These replace the handlers registered for the same types; zub_.OnRead and zub_.OnWrite are
    // called directly where the loader does not step in. The lambdas hold this, so the loader must
    // outlive the device's use of them.
    zub_.device.SetHandler(FRAME_READ, [this](SimDevice&, const SimRequest& r) { return OnRead(r); });
    zub_.device.SetHandler(FRAME_WRITE, [this](SimDevice&, const SimRequest& r) { return OnWrite(r); });
    zub_.device.SetHandler(FRAME_DOWNLOAD_DATA,
                           [this](SimDevice&, const SimRequest& r) { return OnData(r); });
}

const SimLoader::Block* SimLoader::LastBlock(int16_t rid) const {
    // Searched from the newest, so a repeated download finds its latest block; null if there is
    // none with this RID.
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        if (it->rid == rid) {
            return &*it;
        }
    }
    return nullptr;
}

void SimLoader::NoteSession() {
    // The loader answers repeats itself (it must see each send to lose some of them on purpose).
    zub_.device.cacheAnswers = !zub_.device.loaderMode;
    // Only the step into loader mode clears the label memory. A new session may reuse labels, and
    // one left over would make a new frame look like a resend.
    if (zub_.device.loaderMode && !inLoader_) {
        erasePollsSeen = 0;
        lastPollLabel_.reset();
        lastDataLabel_.reset();
        lastEndLabel_.reset();
        sendsOfLabel_.clear();
    }
    inLoader_ = zub_.device.loaderMode;
}

SimReply SimLoader::Silent() {
    // Neither acknowledge nor answer reaches the PC.
    if (zub_.device.acknowledge) {
        zub_.device.dropAcks = 1;
    }
    SimReply reply;
    reply.respond = false;
    return reply;
}

SimLoader::Block& SimLoader::Current() {
    // Data arriving after a block has ended opens a new block with RID 0, which a later start
    // record can name.
    if (blocks.empty() || blocks.back().ended) {
        blocks.emplace_back();
    }
    return blocks.back();
}

void SimLoader::RestartIntoFirmware(const SimRequest& request) {
    const Block* image = LastBlock(RID_START_DOWNLOAD);
    const bool newFirmware = afterImage == AfterImage::NewFirmware || afterImage == AfterImage::Unversioned;
    // The kept record starts with its length word: bytes 20 to 23 become the firmware ID and 24 to
    // 27 the version. A shorter record leaves both fields as they were.
    if (newFirmware && image && image->startRecord.size() >= 28) {
        const std::vector<uint8_t>& r = image->startRecord;
        zub_.fields[RID_FIRMWARE_ID] = {r[20], r[21], r[22], r[23]};
        zub_.fields[RID_FIRMWARE_VERSION] = {r[24], r[25], r[26], r[27]};
    }
    if (afterImage == AfterImage::Unversioned) {
        zub_.missingFields.insert(RID_FIRMWARE_VERSION);
    }
    // At time 1000 with a delay of 50 and a restart of 200, the device is silent from 1050 until
    // 1250. Resends before 1050 are still handled.
    zub_.device.RebootAfterAnswer(request.nowMs + restartDelayMs, request.nowMs + restartDelayMs + restartMs,
                                  afterImage == AfterImage::Loader);
}

SimReply SimLoader::OnRead(const SimRequest& request) {
    NoteSession();
    if (!zub_.device.loaderMode || request.toGroup) {
        return zub_.OnRead(request);
    }
    const std::vector<int16_t> rids = Rids(request.payload, request.header.version, true);
    if (rids.size() == 1 && rids[0] == RID_OPERATION_MODE) {
        // One poll is one label: the PC's resends of a poll are not new polls.
        if (!lastPollLabel_ || *lastPollLabel_ != request.header.label) {
            ++erasePollsSeen;
            lastPollLabel_ = request.header.label;
        }
        // With erasePolls at 3, two different labels get silence and the third is answered; 0 and
        // 1 both answer the first poll.
        if (erasePollsSeen < erasePolls) {
            return Silent();
        }
        return zub_.OnRead(request);
    }
    if (rids.size() == 1 && rids[0] == RID_END_DOWNLOAD) {
        // A resend of the request (its answer was lost) closes the same block again, not a new one.
        const bool resent = lastEndLabel_ && *lastEndLabel_ == request.header.label && !blocks.empty();
        lastEndLabel_ = request.header.label;
        Block& block = resent ? blocks.back() : Current();
        // Remembered so that a resend gets the same answer without calling onBlockEnded or
        // starting the restart again.
        const bool wasEnded = block.ended;
        block.ended = true;
        std::vector<uint8_t> value;
        PutLong(value, KpfBuilder::Crc32(block.data));
        PutLong(value, downloadResult);
        // The value is padded with zeros or cut to the size asked for. The length word below
        // counts the RID too: 8 bytes give 8 / 2 + 1 = 5.
        value.resize(static_cast<size_t>(endDownloadValueBytes), 0);
        SimReply reply;
        PutWord(reply.payload, static_cast<uint32_t>(value.size() / 2 + 1));
        PutWord(reply.payload, static_cast<uint16_t>(RID_DOWNLOAD_RESULT));
        reply.payload.insert(reply.payload.end(), value.begin(), value.end());
        if (!wasEnded && onBlockEnded) {
            onBlockEnded(block);
        }
        // A completed main image starts at once.
        if (!wasEnded && block.rid == RID_START_DOWNLOAD && downloadResult == 0) {
            RestartIntoFirmware(request);
        }
        // Checked last, so a lost answer still leaves the block closed and the restart under way.
        if (!answerEndDownload) {
            return Silent();
        }
        return reply;
    }
    return zub_.OnRead(request);
}

SimReply SimLoader::OnWrite(const SimRequest& request) {
    NoteSession();
    if (!zub_.device.loaderMode) {
        return zub_.OnWrite(request);
    }
    const std::vector<int16_t> rids = Rids(request.payload, request.header.version, false);
    const int16_t rid = rids.empty() ? 0 : rids[0];
    if (rid == RID_START_DOWNLOAD || rid == RID_START_DOWNLOAD_CNE) {
        // A record not taken stays unanswered through all resends of its label.
        if (refusedLabel_ && *refusedLabel_ == request.header.label) {
            return Silent();
        }
        if (refuseStartRecords > 0) {
            --refuseStartRecords;
            refusedLabel_ = request.header.label;
            return Silent();
        }
        // A repeat of the record just taken (its answer was lost) begins nothing new.
        if (!blocks.empty() && blocks.back().startRecord == request.payload && blocks.back().data.empty()) {
            return {};
        }
        // In the loader order the record follows its block's data.
        if (!blocks.empty() && blocks.back().rid == 0 && blocks.back().ended) {
            blocks.back().rid = rid;
            blocks.back().startRecord = request.payload;
        } else {
            Block block;
            block.rid = rid;
            block.startRecord = request.payload;
            blocks.push_back(std::move(block));
        }
        // The next data frame then counts as new even if it carries the label of the last one.
        lastDataLabel_.reset();
        return {};
    }
    if (rid == RID_START_IMAGE) {
        if (!answerStartImage) {
            return Silent();
        }
        ++startImages;
        // Without a new main image the loader keeps running and waits for it.
        if (const Block* image = LastBlock(RID_START_DOWNLOAD); image && image->ended) {
            RestartIntoFirmware(request);
        }
        return {};
    }
    // Set-download-mode while the loader runs: taken, nothing changes.
    zub_.writes.push_back({-1, rid, {}});
    return {};
}

SimReply SimLoader::OnData(const SimRequest& request) {
    NoteSession();
    if (!zub_.device.loaderMode || gone_) {
        return Silent();
    }
    const uint16_t label = request.header.label;
    // Each send is counted, but the payload is stored only on the first. With dropFrameAnswers at
    // 2, sends one and two get silence and the third is answered, with the data held once.
    const int sends = ++sendsOfLabel_[label];
    if (!lastDataLabel_ || *lastDataLabel_ != label) {
        Block& block = Current();
        block.data.insert(block.data.end(), request.payload.begin(), request.payload.end());
        ++block.frames;
        ++dataFrames;
        lastDataLabel_ = label;
        // The frame that reaches the limit is still stored, and its acknowledge was built before
        // these flags change, so silence begins with the next frame. A negative limit turns this
        // off.
        if (vanishAfterFrames >= 0 && dataFrames >= vanishAfterFrames) {
            gone_ = true;
            zub_.device.acknowledge = false;
            zub_.device.respond = false;
        }
    }
    if (sends <= dropFrameAnswers) {
        return Silent();
    }
    return {};
}

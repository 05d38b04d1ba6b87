/*
 * Turns bytes into scripted answers and plays them back through an in-memory adapter. Decode cuts
 * the bytes into records and Encode writes records in the same layout. ScriptedLink holds the
 * decoded queue: a frame the program sends reaches OnSend through the adapter's hook, which takes
 * the front record and lets Build make each answer from that request's header. Describe goes the
 * other way, turning a frame a device sent into a Frame from which Build can answer a later
 * request.
 */
#include "AnswerScript.h"

#include <algorithm>

namespace AnswerScript {

namespace {
// Swaps the two versions; a value that is neither becomes PROTOCOL_V8.
int16_t OtherVersion(int16_t version) {
    return version == PROTOCOL_V8 ? PROTOCOL_V0 : PROTOCOL_V8;
}
} // namespace

std::deque<Record> Decode(std::span<const uint8_t> bytes) {
    std::deque<Record> records;
    size_t at = 0;
    while (at < bytes.size()) {
        // The remainder maps any byte to 0 to 4 frames, so 7 means 2. A count of 0 still adds a
        // record, which uses up one request and leaves it unanswered.
        const int count = bytes[at++] % (kMaxFramesPerRecord + 1);
        Record& record = records.emplace_back();
        for (int i = 0; i < count && at + 4 <= bytes.size(); ++i) {
            Frame frame;
            frame.kind = bytes[at];
            frame.responseCode = bytes[at + 1];
            const size_t length = static_cast<size_t>(bytes[at + 2] | (bytes[at + 3] << 8));
            at += 4;
            // A length beyond the input is cut to what is left: 10 declared with 3 bytes remaining
            // gives a 3-byte payload.
            const size_t take = std::min(length, bytes.size() - at);
            frame.payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(at + take));
            at += take;
            record.push_back(std::move(frame));
        }
    }
    return records;
}

std::vector<uint8_t> Encode(const std::vector<Record>& records) {
    std::vector<uint8_t> out;
    for (const Record& record : records) {
        // With the cap at 4 the count passes through Decode's remainder unchanged. The loop below
        // stops at the same cap, so further frames are dropped.
        out.push_back(static_cast<uint8_t>(std::min<size_t>(record.size(), kMaxFramesPerRecord)));
        for (size_t i = 0; i < record.size() && i < kMaxFramesPerRecord; ++i) {
            const Frame& frame = record[i];
            out.push_back(frame.kind);
            out.push_back(frame.responseCode);
            out.push_back(static_cast<uint8_t>(frame.payload.size() & 0xFF));
            out.push_back(static_cast<uint8_t>((frame.payload.size() >> 8) & 0xFF));
            out.insert(out.end(), frame.payload.begin(), frame.payload.end());
        }
    }
    return out;
}

std::vector<uint8_t> Build(const Frame& frame, const SnapFrameLayout::SnapHeader& request) {
    // The raw flag overrides the other kind bits: the response code and the request play no part.
    if (frame.kind & kRaw) {
        std::vector<uint8_t> bytes = frame.payload;
        if (bytes.size() > static_cast<size_t>(SnapFrameLayout::kReceiveBufferSize)) {
            bytes.resize(SnapFrameLayout::kReceiveBufferSize);
        }
        return bytes;
    }
    SnapFrameLayout::SnapHeader h;
    h.destMac = request.srcMac;
    h.srcMac = (frame.kind & kSecondDevice) ? kSecondDeviceMac : kDeviceMac;
    h.senderMac = h.srcMac;
    h.version = (frame.kind & kOtherVersion) ? OtherVersion(request.version) : request.version;
    // The type bits and the loader flag sit in the kind byte where the frame's type byte has them,
    // so no shift is needed.
    h.frameType = static_cast<uint8_t>(frame.kind & (kTypeMask | kLoaderFlag));
    h.label = static_cast<uint16_t>(request.label + ((frame.kind & kStaleLabel) ? 1 : 0));
    h.responseCode = frame.responseCode;
    // The room depends on the answer's version, which kOtherVersion may have changed, so the
    // version has to be set first.
    const size_t room = static_cast<size_t>(SnapFrameLayout::PayloadRoom(h.version));
    const std::span<const uint8_t> payload(frame.payload.data(), std::min(frame.payload.size(), room));
    return SnapFrameLayout::BuildFrame(h, payload);
}

Frame Describe(std::span<const uint8_t> sent, const SnapFrameLayout::SnapHeader& request) {
    Frame frame;
    const SnapFrameLayout::ParsedFrame parsed = SnapFrameLayout::ParseFrame(sent);
    if (parsed.status == SnapFrameLayout::ParseStatus::Ok) {
        const SnapFrameLayout::SnapHeader& h = parsed.header;
        const bool known = h.srcMac == kDeviceMac || h.srcMac == kSecondDeviceMac;
        const bool sameOrNextLabel =
            h.label == request.label || h.label == static_cast<uint16_t>(request.label + 1);
        // A type byte with other bits set would be mistaken for kind flags such as kSecondDevice,
        // so it goes raw. So does a label other than the request's or the next: for request 5, 6
        // is stale but 4 is raw.
        if (known && sameOrNextLabel && (h.frameType & ~(kTypeMask | kLoaderFlag)) == 0) {
            frame.kind =
                static_cast<uint8_t>(h.frameType | (h.srcMac == kSecondDeviceMac ? kSecondDevice : 0) |
                                     (h.version != request.version ? kOtherVersion : 0) |
                                     (h.label != request.label ? kStaleLabel : 0));
            frame.responseCode = h.responseCode;
            frame.payload.assign(parsed.payload.begin(), parsed.payload.end());
            return frame;
        }
    }
    // Anything the kinds cannot say travels as it stands.
    frame.kind = kRaw;
    frame.payload.assign(sent.begin(), sent.end());
    return frame;
}

ScriptedLink::ScriptedLink(std::deque<Record> script)
    : script_(std::move(script)), clock_(std::make_shared<VirtualClock>()),
      adapters_(std::make_shared<FakeAdapterAccess>(clock_)) {
    FakeAdapter adapter;
    adapter.desc = kAdapterDesc;
    adapter.name = kAdapterDesc;
    adapter.mac = kAdapterMac;
    adapters_->AddAdapter(std::move(adapter));
    adapters_->onSend = [this](int index, const std::vector<uint8_t>& frame) { OnSend(index, frame); };
    context_ =
        std::make_unique<LinkContext>(adapters_, clock_, clock_, std::make_shared<CountingEventPump>());
    scope_ = std::make_unique<ScopedLinkContext>(*context_);
}

ScriptedLink::~ScriptedLink() {
    // The scope refers to the context, so it goes first. The hook holds this object's address and
    // must not outlast it in the shared adapter.
    scope_.reset();
    context_.reset();
    adapters_->onSend = nullptr;
}

void ScriptedLink::OnSend(int index, const std::vector<uint8_t>& frame) {
    const SnapFrameLayout::ParsedFrame parsed = SnapFrameLayout::ParseFrame(frame);
    if (parsed.status != SnapFrameLayout::ParseStatus::Ok ||
        (parsed.header.frameType & FRAME_TYPE_MASK) == FRAME_ACK || script_.empty()) {
        return;
    }
    const Record record = std::move(script_.front());
    script_.pop_front();
    // Each answer falls due 1 ms after the one before, which keeps the script's order: at time
    // 1000 they arrive at 1001, 1002 and so on.
    int64_t due = clock_->NowMs();
    for (const Frame& answer : record) {
        adapters_->Deliver(index, Build(answer, parsed.header), ++due);
    }
}

} // namespace AnswerScript

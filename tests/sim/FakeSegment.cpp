/*
 * Joins fake adapters and simulated devices into one network on a shared clock. A frame sent by an
 * adapter reaches OnSend through the onSend hook, goes to the devices attached to that adapter,
 * and their answers return to the same adapter's inbox with future due times. Nothing runs in the
 * background: the whole exchange is worked out during the send.
 */
#include "FakeSegment.h"

FakeSegment::FakeSegment()
    : clock(std::make_shared<VirtualClock>()), adapters(std::make_shared<FakeAdapterAccess>(clock)),
      pump(std::make_shared<CountingEventPump>()) {
    // The hook holds this object's address, so the segment must stay in place for as long as its
    // adapters can send.
    adapters->onSend = [this](int index, const std::vector<uint8_t>& frame) { OnSend(index, frame); };
}

int FakeSegment::AddAdapter(const std::string& desc, const MacBytes& mac) {
    FakeAdapter adapter;
    adapter.desc = desc;
    adapter.name = desc + " (fake)";
    adapter.mac = mac;
    return adapters->AddAdapter(std::move(adapter));
}

SimDevice& FakeSegment::AddDevice(const MacBytes& mac, std::set<int> onAdapters) {
    // A deque keeps references to its elements valid when it grows at the end, so earlier results
    // of AddDevice stay usable.
    devices_.push_back(Attached{SimDevice(mac), std::move(onAdapters)});
    return devices_.back().device;
}

void FakeSegment::SetDeviceAdapters(const SimDevice& device, std::set<int> onAdapters) {
    for (Attached& attached : devices_) {
        // Devices are matched by address, not by MAC, so pass the reference AddDevice returned; a
        // copy matches nothing.
        if (&attached.device == &device) {
            attached.adapters = std::move(onAdapters);
        }
    }
}

std::unique_ptr<LinkContext> FakeSegment::MakeContext() {
    return std::make_unique<LinkContext>(adapters, clock, clock, pump);
}

void FakeSegment::OnSend(int index, const std::vector<uint8_t>& frame) {
    const MacBytes& adapterMac = adapters->Adapter(index).mac;
    for (Attached& attached : devices_) {
        if (attached.adapters.count(index) == 0) {
            continue;
        }
        for (SimOutFrame& out : attached.device.OnFrame(frame, clock->NowMs())) {
            // Like a real adapter, this one takes only frames for its own address or a group.
            const bool forAdapter = std::equal(adapterMac.begin(), adapterMac.end(), out.bytes.begin());
            // The lowest bit of the first address byte marks a group address.
            if (forAdapter || (out.bytes[0] & 1) != 0) {
                // This must come before Deliver, which takes the bytes away.
                if (onDeviceFrame) {
                    onDeviceFrame(index, out.bytes);
                }
                adapters->Deliver(index, std::move(out.bytes), out.atMs);
            }
        }
    }
}

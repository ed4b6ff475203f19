// Small helpers that keep tests reading as "host sends frame, host saw...".
#pragma once

#include <memory>

#include "TestHost/Common.h"
#include "ZEL8/ZEL8.h"

namespace TestHost {

// `object`'s view as `Iface`, asked by contract name as the host does; null
// when the object does not answer it (or is null).
template <class Iface>
Iface* ViewAs(ZEL8::IContract* object) {
    return object ? static_cast<Iface*>(object->QueryContract(Iface::ContractName)) : nullptr;
}

struct Delivery {
    ZEL8::result_t result = 0;
    DestroyCounter destroyed;  // of the buffer handed over
};

// Hands `buffer` to the receiver (which owns it from then on) and returns
// Receive's answer with the buffer's destroy counter.
template <class Buffer>
Delivery Send(ZEL8::Analytics::IMediaReceiver* receiver, std::unique_ptr<Buffer> buffer) {
    Delivery d;
    d.destroyed = buffer->Counter();
    d.result = receiver->Receive(buffer.release());
    return d;
}

// For buffers a maker keeps (target lists, blobs): the receiver's Destroy only counts.
template <class Buffer>
Delivery Send(ZEL8::Analytics::IMediaReceiver* receiver, Buffer& buffer) {
    Delivery d;
    d.destroyed = buffer.Counter();
    d.result = receiver->Receive(&buffer);
    return d;
}

}  // namespace TestHost

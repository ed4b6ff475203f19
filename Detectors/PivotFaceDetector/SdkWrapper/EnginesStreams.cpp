// The stream side of Engines: streams on the shared track engine and their
// registration with its result receiver.
#include "Engines.h"

namespace VAZiridor {

fsdk::Ref<tsdk::IStream> Engines::GetStream(Observer* observer) {
    // The engine hands the new stream over with one reference: adopt it.
    fsdk::Ref<tsdk::IStream> stream = fsdk::acquire(m_tracker->trackingEngine->createStream(nullptr));
    if (!stream) {
        return stream;
    }
    m_tracker->batchObserver.AddObserver(stream->getId(), observer);
    return stream;
}

void Engines::FreeStream(fsdk::Ref<tsdk::IStream>&& stream) {
    m_tracker->batchObserver.RemoveObserver(stream->getId());
}

}  // namespace VAZiridor

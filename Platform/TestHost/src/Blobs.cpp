/*
 * Implements the host's blob buffers and the factory that hands them to the plug-in. A Blob holds
 * its bytes, name, time and type, and every getter reports use after Destroy to the shared problem
 * log. Destroy deletes a blob only when it was made with Receiver ownership; factory blobs are
 * Maker-owned and live in the factory's list until it goes. EncodedImage builds Receiver-owned
 * compressed blobs from bytes, a file or an OpenCV image. The factory decides under its mutex
 * whether to refuse each request and may shorten the bytes for configured names. It records every
 * request, refused ones included.
 */
#include "TestHost/Blobs.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>

namespace TestHost {

namespace {
using namespace ZEL8;

const ContractEntry<Blob> kBlobContracts[] = {
    Contract<Blob, IContract>(),
    Contract<Blob, MFF::IMultimediaBuffer>(),
    Contract<Blob, MFF::IBlobBuffer>(),
};
const ContractEntry<BlobFrameFactory> kFactoryContracts[] = {
    Contract<BlobFrameFactory, IContract>(),
    Contract<BlobFrameFactory, MFF::IBlobFrameFactory>(),
};
}  // namespace

const ContractTable<Blob> Blob::Contracts{kBlobContracts};
const ContractTable<BlobFrameFactory> BlobFrameFactory::Contracts{kFactoryContracts};

// ---- Blob

Blob::Blob(timestamp_t timestamp, std::string name, std::vector<uint8_t> bytes, Ownership ownership,
           MFF::BufferTypes type, ProblemLogPtr problems)
    : m_timestamp(timestamp),
      m_name(std::move(name)),
      m_bytes(std::move(bytes)),
      m_ownership(ownership),
      m_type(type),
      m_problems(problems ? std::move(problems) : std::make_shared<ProblemLog>()) {}

// Only records the breach: the caller still gets its value, so a test sees both the answer and the
// problem.
void Blob::CheckAlive(const char* operation) const {
    if (m_destroyed.Destroyed()) m_problems->Add("Blob '" + m_name + "'::" + operation + " after Destroy");
}

timestamp_t Blob::GetTimeStamp() const {
    CheckAlive("GetTimeStamp");
    return m_timestamp;
}

const char* Blob::GetName() const {
    CheckAlive("GetName");
    return m_name.c_str();
}

MFF::BufferTypes Blob::GetBufferType() const {
    CheckAlive("GetBufferType");
    return m_type;
}

// A second or later Destroy is logged and returns early, so a Receiver blob is deleted at most
// once here.
void Blob::Destroy() {
    if (m_destroyed.Add() > 1) {
        m_problems->Add("Blob '" + m_name + "' destroyed twice");
        return;
    }
    // Nothing may touch members after this point. A Maker blob is only counted and stays readable
    // through its factory.
    if (m_ownership == Ownership::Receiver) delete this;
}

// NoBuffer is set by the factory when a name is shortened to zero bytes: GetBuffer then answers
// null while GetBufferSize answers 0.
uint8_t* Blob::GetBuffer() {
    CheckAlive("GetBuffer");
    return m_noBuffer ? nullptr : m_bytes.data();
}

uint32_t Blob::GetBufferSize() const {
    CheckAlive("GetBufferSize");
    return static_cast<uint32_t>(m_bytes.size());
}

// ---- EncodedImage

std::unique_ptr<Blob> EncodedImage::FromBytes(std::vector<uint8_t> bytes, timestamp_t timestamp) {
    // Receiver ownership makes Destroy delete the blob.
    return std::make_unique<Blob>(timestamp, "Image", std::move(bytes), Ownership::Receiver, MFF::Compressed);
}

std::unique_ptr<Blob> EncodedImage::FromFile(const std::string& path, timestamp_t timestamp) {
    std::ifstream in(path, std::ios::binary);
    // An unreadable path throws. An empty file gives a zero-byte blob.
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return FromBytes(std::move(bytes), timestamp);
}

std::unique_ptr<Blob> EncodedImage::FromMat(const cv::Mat& image, const std::string& extension,
                                            timestamp_t timestamp) {
    std::vector<uint8_t> bytes;
    // An empty image or an extension OpenCV cannot encode throws rather than giving an empty blob.
    if (image.empty() || !cv::imencode(extension, image, bytes)) {
        throw std::runtime_error("cannot encode image as " + extension);
    }
    return FromBytes(std::move(bytes), timestamp);
}

// ---- BlobFrameFactory

BlobFrameFactory::BlobFrameFactory(ProblemLogPtr problems)
    : m_problems(problems ? std::move(problems) : std::make_shared<ProblemLog>()) {}

BlobFrameFactory::~BlobFrameFactory() = default;

// Example: ShortBlobsFor("x", 16) and a request for "x" of 1000 bytes gives a blob of 16 zero
// bytes. A limit of 0 gives no bytes and a null buffer. A null name is refused and recorded with
// an empty name. Every call, refused or not, is appended to the requests with blob null when
// refused.
Blob* BlobFrameFactory::CreateBlobFrame(timestamp_t timestamp, const char* name, uint32_t size) {
    std::lock_guard<std::mutex> lock(m_mutex);
    BlobRequest request{timestamp, name ? name : "", size, nullptr};
    const bool refuse = m_nullNext > 0 || name == nullptr || m_nullNames.count(request.name) != 0;
    // The countdown is spent on every call while positive, even when the name alone would have
    // refused it.
    if (m_nullNext > 0) --m_nullNext;
    if (!refuse) {
        const auto shortened = m_shortNames.find(request.name);
        const uint32_t held = shortened == m_shortNames.end() ? size : std::min(size, shortened->second);
        // The bytes are zero-filled.
        m_blobs.push_back(std::make_unique<Blob>(timestamp, request.name, std::vector<uint8_t>(held),
                                                 Ownership::Maker, MFF::ByContract, m_problems));
        request.blob = m_blobs.back().get();
        if (shortened != m_shortNames.end() && shortened->second == 0) request.blob->NoBuffer();
    }
    m_requests.push_back(request);
    return request.blob;
}

// Replaces any remaining count rather than adding to it.
void BlobFrameFactory::ReturnNullNext(int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nullNext = count;
}

void BlobFrameFactory::ReturnNullFor(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nullNames.insert(name);
}

void BlobFrameFactory::Allow(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nullNames.erase(name);
}

// A later call for the same name replaces its limit.
void BlobFrameFactory::ShortBlobsFor(const std::string& name, uint32_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shortNames[name] = bytes;
}

// Not recorded as a request, so Created and ByName never list it. It is still freed with the
// factory.
Blob& BlobFrameFactory::Create(timestamp_t timestamp, const std::string& name, std::vector<uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_blobs.push_back(
        std::make_unique<Blob>(timestamp, name, std::move(bytes), Ownership::Maker, MFF::ByContract, m_problems));
    return *m_blobs.back();
}

std::vector<BlobRequest> BlobFrameFactory::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::vector<Blob*> BlobFrameFactory::Created() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Blob*> all;
    for (const auto& r : m_requests) {
        if (r.blob) all.push_back(r.blob);
    }
    return all;
}

// Takes the lock only inside Created; the name filter runs on the copied pointers.
std::vector<Blob*> BlobFrameFactory::ByName(const std::string& name) const {
    std::vector<Blob*> found;
    for (Blob* b : Created()) {
        if (b->Name() == name) found.push_back(b);
    }
    return found;
}

}  // namespace TestHost

// Host blobs, the blob-frame factory and encoded still images.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "TestHost/Common.h"
#include "ZEL8/ZEL8.h"

namespace cv {
class Mat;
}

namespace TestHost {

class Blob : public ZEL8::MFF::IBlobBuffer {
public:
    Blob(ZEL8::timestamp_t timestamp, std::string name, std::vector<ZEL8::uint8_t> bytes,
         Ownership ownership = Ownership::Maker, ZEL8::MFF::BufferTypes type = ZEL8::MFF::ByContract,
         ProblemLogPtr problems = nullptr);
    ZEL8_CONTRACT_TABLE(Blob)

    // IMultimediaBuffer
    ZEL8::timestamp_t GetTimeStamp() const override;
    const char* GetName() const override;
    ZEL8::MFF::BufferTypes GetBufferType() const override;
    void Destroy() override;
    // IBlobBuffer
    ZEL8::uint8_t* GetBuffer() override;
    ZEL8::uint32_t GetBufferSize() const override;

    ZEL8::timestamp_t TimeStamp() const { return m_timestamp; }
    const std::string& Name() const { return m_name; }
    const std::vector<ZEL8::uint8_t>& Bytes() const { return m_bytes; }
    std::vector<ZEL8::uint8_t>& Bytes() { return m_bytes; }
    std::size_t Size() const { return m_bytes.size(); }

    int DestroyCount() const { return m_destroyed.Count(); }
    DestroyCounter Counter() const { return m_destroyed; }
    // GetBuffer answers null from now on.
    void NoBuffer() { m_noBuffer = true; }

private:
    void CheckAlive(const char* operation) const;

    const ZEL8::timestamp_t m_timestamp;
    const std::string m_name;
    std::vector<ZEL8::uint8_t> m_bytes;
    const Ownership m_ownership;
    const ZEL8::MFF::BufferTypes m_type;
    ProblemLogPtr m_problems;
    bool m_noBuffer = false;
    DestroyCounter m_destroyed;
    LiveBuffer m_live{static_cast<const ZEL8::MFF::IMultimediaBuffer*>(this)};
};

// Encoded still images (JPEG, PNG...) as the host hands them to a face
// search: a compressed blob named "Image" that the receiver destroys.
struct EncodedImage {
    static std::unique_ptr<Blob> FromBytes(std::vector<ZEL8::uint8_t> bytes, ZEL8::timestamp_t timestamp = 0);
    // Throws std::runtime_error when the file cannot be read.
    static std::unique_ptr<Blob> FromFile(const std::string& path, ZEL8::timestamp_t timestamp = 0);
    // `extension` picks the format (".jpg", ".png"); throws when encoding fails.
    static std::unique_ptr<Blob> FromMat(const cv::Mat& image, const std::string& extension = ".jpg",
                                         ZEL8::timestamp_t timestamp = 0);
};

struct BlobRequest {
    ZEL8::timestamp_t timestamp = 0;
    std::string name;
    ZEL8::uint32_t size = 0;
    Blob* blob = nullptr;  // null when the factory answered null
};

// Makes blobs and keeps them until it goes (Destroy only counts). Thread-safe.
class BlobFrameFactory : public ZEL8::MFF::IBlobFrameFactory {
public:
    explicit BlobFrameFactory(ProblemLogPtr problems = nullptr);
    ~BlobFrameFactory() override;
    ZEL8_CONTRACT_TABLE(BlobFrameFactory)

    // Covariant: a test calling it directly gets the Blob.
    Blob* CreateBlobFrame(ZEL8::timestamp_t timestamp, const char* name, ZEL8::uint32_t size) override;

    // The next `count` requests answer null.
    void ReturnNullNext(int count);
    // Requests for `name` answer null until Allow(name).
    void ReturnNullFor(const std::string& name);
    void Allow(const std::string& name);
    // Blobs named `name` hold at most `bytes` bytes, whatever was asked; with
    // 0 they have no buffer at all (GetBuffer answers null).
    void ShortBlobsFor(const std::string& name, ZEL8::uint32_t bytes);

    // A blob made by the test, kept like the others.
    Blob& Create(ZEL8::timestamp_t timestamp, const std::string& name, std::vector<ZEL8::uint8_t> bytes);

    std::vector<BlobRequest> Requests() const;
    // Blobs handed out through CreateBlobFrame, in order.
    std::vector<Blob*> Created() const;
    std::vector<Blob*> ByName(const std::string& name) const;

private:
    mutable std::mutex m_mutex;
    ProblemLogPtr m_problems;
    std::deque<std::unique_ptr<Blob>> m_blobs;  // guarded by m_mutex
    std::vector<BlobRequest> m_requests;        // guarded by m_mutex
    int m_nullNext = 0;                         // guarded by m_mutex
    std::set<std::string> m_nullNames;          // guarded by m_mutex
    std::map<std::string, ZEL8::uint32_t> m_shortNames;  // guarded by m_mutex
};

}  // namespace TestHost

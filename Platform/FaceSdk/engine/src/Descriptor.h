#pragma once

#include <cstdint>
#include <vector>

#include "fsdk/IDescriptor.h"
#include "fsdk/RefCountedImpl.h"

namespace fsdk::detail {

// A descriptor of one model. Values are written by one thread at a time
// (extraction or load into a fresh descriptor); reading from several threads
// afterwards is safe.
class Descriptor final : public RefCountedImpl<IDescriptor> {
public:
    Descriptor(uint32_t modelVersion, uint32_t length) : m_version(modelVersion), m_length(length) {}

    void getSize(Sizer& sizer, uint32_t flags) const noexcept override;
    Result<Error> load(IArchive* archive, uint32_t flags) noexcept override;
    Result<Error> save(IArchive* archive, uint32_t flags) const noexcept override;

    uint32_t getModelVersion() const noexcept override { return m_version; }
    uint32_t getDescriptorLength() const noexcept override { return static_cast<uint32_t>(m_values.size()); }
    bool getDescriptor(float* values, uint32_t count) const noexcept override;
    bool setDescriptor(const float* values, uint32_t count) noexcept override;

    const std::vector<float>& values() const noexcept { return m_values; }

private:
    const uint32_t m_version;
    const uint32_t m_length;  // values of the model
    std::vector<float> m_values;  // empty until extracted or loaded
};

}  // namespace fsdk::detail

// Host analytics interfaces: module, detectors, settings, events, target lists,
// advisor and face search.
#pragma once

#include "ZEL8/Contract.h"
#include "ZEL8/Geometry.h"
#include "ZEL8/MFF.h"

namespace ZEL8 {

// As in every interface here, ContractName must equal the class's Itanium-mangled type name.
// ContractNamesTest checks this against typeid. The four SetValue overloads choose the stored type
// from the argument type.
class ISyncAdjuster : public IContract {
public:
    static constexpr const char* ContractName = "N4ZEL813ISyncAdjusterE";
    virtual result_t SetValue(const char* name, bool_t value) = 0;
    virtual result_t SetValue(const char* name, int32_t value) = 0;
    virtual result_t SetValue(const char* name, double_t value) = 0;
    virtual result_t SetValue(const char* name, const char* value) = 0;
};

namespace PLUGIN {
class IPluginModule : public IContract {
public:
    static constexpr const char* ContractName = "N4ZEL86PLUGIN13IPluginModuleE";
};
}  // namespace PLUGIN

namespace Analytics {

class IDetector;
class IDetectorEventFactory;
class ITargetAdjuster;

class IModule : public PLUGIN::IPluginModule {
public:
    static constexpr const char* ContractName = "N4ZEL89Analytics7IModuleE";
    // Null on failure; the detector is released with Destroy().
    virtual IDetector* CreateDetector(const char* detectorType, IDetectorEventFactory* eventFactory) = 0;
};

// Adds no methods of its own. Callers reach other contracts of a detector through QueryContract
// and end its life through Destroy().
class IDetector : public IDestroyable {
public:
    static constexpr const char* ContractName = "N4ZEL89Analytics9IDetectorE";
};

class IMediaReceiver : public IContract {
public:
    static constexpr const char* ContractName = "N4ZEL89Analytics14IMediaReceiverE";
    // The receiver owns `buffer` from the call on.
    virtual result_t Receive(MFF::IMultimediaBuffer* buffer) = 0;
};

// Adds geometry-valued settings to the scalar SetValue overloads it inherits. Each setter
// addresses its value by name.
class IVisualSyncAdjuster : public ISyncAdjuster {
public:
    static constexpr const char* ContractName = "N4ZEL89Analytics19IVisualSyncAdjusterE";
    virtual result_t SetRectangleArray(const char* name, IRectangleEnumerator* rectangles) = 0;
    virtual result_t SetMask(const char* name, IMask* mask) = 0;
    virtual result_t SetPolylineArray(const char* name, IPolyline* polylines) = 0;
};

// 32 bytes, host layout.
struct DetectorAdvice {
    int32_t computeTarget = 0;  // 4: GPU, 1: otherwise
    // Pads the struct to the 32 bytes the host reads. It is value-initialized to zeros so unused
    // bytes are never indeterminate.
    uint8_t reserved[28] = {};
};
// Breaks the build if a field change alters the size the host reads through SetAdvice.
static_assert(sizeof(DetectorAdvice) == 32, "host layout");

class IDetectorAdvisor : public IContract {
public:
    static constexpr const char* ContractName = "N4ZEL89Analytics16IDetectorAdvisorE";
    virtual uint32_t GetCapabilities() const = 0;
    // This placeholder virtual holds a vtable slot, so SetAdvice stays at the slot the host calls.
    // Removing or reordering virtuals here shifts every later slot.
    virtual void ReservedAdvisorOp0() {}
    virtual void SetAdvice(const DetectorAdvice* advice) = 0;
};

// A detector that also answers this contract can be handed an advisor, and then receives
// DetectorAdvice through it.
class IAdvisingDetector : public IContract {
public:
    static constexpr const char* ContractName = "N4ZEL89Analytics17IAdvisingDetectorE";
    virtual void SetAdvisor(IDetectorAdvisor* advisor) = 0;
};

class IFaceSearch : public IDestroyable {
public:
    static constexpr const char* ContractName = "N4ZEL89Analytics11IFaceSearchE";
    // On success the new descriptor is written through the double pointer. The image comes in as
    // an ordinary multimedia buffer.
    virtual result_t BuildDescriptor(MFF::IBlobBuffer** descriptor, MFF::IMultimediaBuffer* image) = 0;
    // The score goes out through the float pointer, because the return value carries only the
    // result code.
    virtual result_t CompareDescriptors(float* similarity, MFF::IBlobBuffer* lhs, MFF::IBlobBuffer* rhs) = 0;
};

// Values of one event; a nonzero result means refused. The host copies values
// during the call and owns a passed buffer whatever it answers.
class IEventArgsAdjuster : public IContract {
public:
    static constexpr const char* ContractName = "N4ZEL89Analytics18IEventArgsAdjusterE";
    virtual result_t SetValue(const char* name, bool_t value) = 0;
    virtual result_t SetValue(const char* name, int32_t value) = 0;
    virtual result_t SetValue(const char* name, double_t value) = 0;
    virtual result_t SetValue(const char* name, const char* value) = 0;
    virtual result_t SetRectangleArray(const char* name, IRectangleEnumerator* rectangles) = 0;
    virtual result_t SetMask(const char* name, IMask* mask) = 0;
    virtual result_t SetPolylineArray(const char* name, IPolyline* polylines) = 0;
    virtual result_t SetMultimediaBuffer(const char* name, MFF::IMultimediaBuffer* buffer) = 0;
    // The only setter without a name parameter. It differs from the others by its parameter list
    // alone.
    virtual result_t SetValue(uint64_t value) = 0;
};

// After Commit or Cancel the event is the host's.
class IDetectorEvent : public IContract {
public:
    static constexpr const char* ContractName = "N4ZEL89Analytics14IDetectorEventE";
    // Like the other Reserved methods, it keeps the following virtuals at their host-side vtable
    // slots.
    virtual void ReservedEventOp0() {}
    virtual result_t Commit() = 0;
    virtual result_t Cancel() = 0;
    virtual IEventArgsAdjuster* GetArgsAdjuster() = 0;
};

// Also answers the contract of Statistics::ISink, or null.
class IDetectorEventFactory : public IContract {
public:
    static constexpr const char* ContractName = "N4ZEL89Analytics21IDetectorEventFactoryE";
    virtual IDetectorEvent* CreateEvent(IDetector* source, const char* name, timestamp_t timestamp,
                                        EDetectorEventType type) = 0;
    virtual IDetectorEvent* CreateTargetListEvent(IDetector* source, const char* name, timestamp_t timestamp) = 0;
};

// Status: 1 new, 0 ongoing, 2 lost.
class ITarget : public IPropertiesGetter {
public:
    // ITarget reaches IContract through IPropertiesGetter, so a target's named properties are read
    // with the GetValue overloads.
    static constexpr const char* ContractName = "N4ZEL89Analytics7ITargetE";
    virtual uint32_t GetId() const = 0;
    virtual result_t GetStatus(int32_t* status) const = 0;
    virtual result_t GetGeometry(RectangleF* geometry) const = 0;
};

// Named values go through the ISyncAdjuster base.
class ITargetAdjuster : public ITarget, public ISyncAdjuster {
public:
    static constexpr const char* ContractName = "N4ZEL89Analytics15ITargetAdjusterE";
    virtual result_t SetStatus(int32_t status) = 0;
    virtual result_t SetGeometry(const RectangleF* geometry) = 0;
};

// A target list is itself a multimedia buffer.
class ITargetEnumerator : public MFF::IMultimediaBuffer {
public:
    static constexpr const char* ContractName = "N4ZEL89Analytics17ITargetEnumeratorE";
    // Walked with MoveNext and Current and restarted with Reset. AddTarget returns an adjuster for
    // setting the new target's status, geometry and named values.
    virtual bool_t MoveNext() = 0;
    virtual ITarget* Current() = 0;
    virtual void Reset() = 0;
    virtual ITargetAdjuster* AddTarget(uint32_t id) = 0;
};

class ITargetEnumeratorFactory : public IContract {
public:
    static constexpr const char* ContractName = "N4ZEL89Analytics24ITargetEnumeratorFactoryE";
    // These six placeholder virtuals keep CreateTargetEnumerator at the vtable slot the host
    // calls.
    virtual void ReservedFactoryOp0() {}
    virtual void ReservedFactoryOp1() {}
    virtual void ReservedFactoryOp2() {}
    virtual void ReservedFactoryOp3() {}
    virtual void ReservedFactoryOp4() {}
    virtual void ReservedFactoryOp5() {}
    // A new empty list.
    virtual ITargetEnumerator* CreateTargetEnumerator(timestamp_t timestamp) = 0;
};

}  // namespace Analytics
}  // namespace ZEL8

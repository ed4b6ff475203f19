// Contract names must equal the Itanium-mangled type names the host compares.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "ZEL8/ZEL8.h"

namespace {

// Holds the name a class declares alongside the name the compiler reports, so a mismatch prints
// both.
struct Named {
    const char* declared;
    const char* mangled;
};

// typeid(T).name() returns the mangled type name under the Itanium ABI that GCC and Clang use, and
// that is the form ContractName must spell.
template <class T>
Named Of() {
    return {T::ContractName, typeid(T).name()};
}

TEST(ContractNames, EqualMangledTypeNames) {
    using namespace ZEL8;
    const Named all[] = {
        Of<IContract>(), Of<IDestroyable>(), Of<IServiceProvider>(), Of<ILogger>(),
        Of<MFF::IMultimediaBuffer>(), Of<MFF::IBlobBuffer>(), Of<MFF::IBlobFrameFactory>(),
        Of<MFF::ICompositeBuffer>(), Of<MFF::ICompositeBuffer2>(), Of<MFF::IPlanarBuffer>(),
        Of<IPropertiesGetter>(), Of<IRectangle>(), Of<IRectangleEnumerator>(), Of<IPolyline>(),
        Of<IMask>(), Of<ISyncAdjuster>(), Of<PLUGIN::IPluginModule>(), Of<Analytics::IModule>(),
        Of<Analytics::IDetector>(), Of<Analytics::IMediaReceiver>(), Of<Analytics::IVisualSyncAdjuster>(),
        Of<Analytics::IDetectorAdvisor>(), Of<Analytics::IAdvisingDetector>(), Of<Analytics::IFaceSearch>(),
        Of<Analytics::IEventArgsAdjuster>(), Of<Analytics::IDetectorEvent>(),
        Of<Analytics::IDetectorEventFactory>(), Of<Analytics::ITarget>(), Of<Analytics::ITargetAdjuster>(),
        Of<Analytics::ITargetEnumerator>(), Of<Analytics::ITargetEnumeratorFactory>(),
        Of<Statistics::ISink>(), Of<Statistics::IPoint>(),
    };
    // Each listed interface is checked, so renaming a class or moving it to another namespace
    // without updating ContractName fails here.
    for (const auto& n : all) {
        EXPECT_EQ(std::string(n.declared), std::string(n.mangled));
    }
}

// A class with two bases that share IContract, answering through its table.
class Twin : public ZEL8::Analytics::IDetector, public ZEL8::Analytics::IMediaReceiver {
public:
    // Supplies the Contracts declaration and both query overrides, and both queries go through
    // Contracts.Find.
    ZEL8_CONTRACT_TABLE(Twin)
    void Destroy() override { delete this; }
    ZEL8::result_t Receive(ZEL8::MFF::IMultimediaBuffer*) override { return 0; }
};

// IContract is reached through IDetector because Twin inherits it twice, through IDetector and
// through IMediaReceiver, and a direct cast would be ambiguous.
const ZEL8::ContractEntry<Twin> kTwinContracts[] = {
    ZEL8::Contract<Twin, ZEL8::IContract, ZEL8::Analytics::IDetector>(),
    ZEL8::Contract<Twin, ZEL8::Analytics::IDetector>(),
    ZEL8::Contract<Twin, ZEL8::Analytics::IMediaReceiver>(),
};
// The size is deduced from the array, which has 3 entries.
const ZEL8::ContractTable<Twin> Twin::Contracts{kTwinContracts};

TEST(ContractTable, AnswersViewsAndRefusesNearMisses) {
    Twin twin;
    // The IContract view must be the pointer of the IDetector subobject, matching the Via chosen
    // in the table.
    EXPECT_EQ(twin.QueryContract("N4ZEL89IContractE"), static_cast<ZEL8::IContract*>(
                                                           static_cast<ZEL8::Analytics::IDetector*>(&twin)));
    EXPECT_EQ(twin.QueryContract("N4ZEL89Analytics14IMediaReceiverE"),
              static_cast<ZEL8::Analytics::IMediaReceiver*>(&twin));
    // IMediaReceiver is Twin's second polymorphic base, so it sits at a nonzero offset. This check
    // shows the table returns the adjusted pointer rather than the object's address.
    EXPECT_NE(twin.QueryContract("N4ZEL89Analytics14IMediaReceiverE"), static_cast<void*>(&twin));
    // Near misses are null, wrong case, a missing trailing character, an extra character and the
    // empty string. Find compares whole names with strcmp and rejects each of them.
    for (const char* miss : {static_cast<const char*>(nullptr), "n4zel89icontracte", "N4ZEL89IContract",
                             "N4ZEL89IContractEx", ""}) {
        EXPECT_EQ(twin.QueryContract(miss), nullptr) << (miss ? miss : "(null)");
        EXPECT_EQ(twin.QueryConstContract(miss), nullptr) << (miss ? miss : "(null)");
    }
}

}  // namespace

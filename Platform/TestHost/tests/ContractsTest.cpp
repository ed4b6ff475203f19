// Every test-host class answers the contracts of its table, and nothing else.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "TestHost/TestHost.h"

namespace {

// Ties each test-host class to the exact set of contract names it must answer; name also becomes
// the generated test name, and keep-alive plus view come from make.
struct ContractCase {
    const char* name;
    // The object's IContract view and the names it must answer.
    std::function<std::pair<std::shared_ptr<void>, ZEL8::IContract*>()> make;
    std::vector<const char*> answers;
};

// View chooses the base through which the IContract pointer is taken: Target is built with ITarget
// as View, so its IContract pointer is the one reached through ITarget, and the checks below
// compare against that exact address.
template <class T, class View = T, class... Args>
std::function<std::pair<std::shared_ptr<void>, ZEL8::IContract*>()> Maker(Args... args) {
    // The lambda captures args by value, so every call of make builds a fresh object from the same
    // arguments.
    return [=] {
        auto object = std::make_shared<T>(args...);
        // The shared_ptr<void> keeps the object alive with T's deleter, while the test only works
        // through the raw IContract pointer.
        return std::make_pair(std::shared_ptr<void>(object),
                              static_cast<ZEL8::IContract*>(static_cast<View*>(object.get())));
    };
}

using namespace ZEL8;
using namespace ZEL8::Analytics;

// Every listed name must give a non-null answer; names not listed are only checked through the
// fixed set of misses in the test.
const ContractCase kCases[] = {
    {"Logger", Maker<TestHost::Logger>(), {IContract::ContractName, ILogger::ContractName}},
    {"ServiceProvider", Maker<TestHost::ServiceProvider>(), {IContract::ContractName, IServiceProvider::ContractName}},
    {"Target", Maker<TestHost::Target, ITarget>(7u),
     {IContract::ContractName, IPropertiesGetter::ContractName, ITarget::ContractName, ITargetAdjuster::ContractName,
      ISyncAdjuster::ContractName}},
    {"TargetList", Maker<TestHost::TargetList>(timestamp_t{1}),
     {IContract::ContractName, MFF::IMultimediaBuffer::ContractName, ITargetEnumerator::ContractName}},
    {"TargetEnumeratorFactory", Maker<TestHost::TargetEnumeratorFactory>(),
     {IContract::ContractName, ITargetEnumeratorFactory::ContractName}},
    {"Blob", Maker<TestHost::Blob>(timestamp_t{1}, std::string("b"), std::vector<uint8_t>{1}),
     {IContract::ContractName, MFF::IMultimediaBuffer::ContractName, MFF::IBlobBuffer::ContractName}},
    {"BlobFrameFactory", Maker<TestHost::BlobFrameFactory>(), {IContract::ContractName, MFF::IBlobFrameFactory::ContractName}},
    {"EventFactory", Maker<TestHost::EventFactory>(), {IContract::ContractName, IDetectorEventFactory::ContractName}},
    {"StatisticsSink", Maker<TestHost::StatisticsSink>(), {IContract::ContractName, Statistics::ISink::ContractName}},
    {"DetectorAdvisor", Maker<TestHost::DetectorAdvisor>(), {IContract::ContractName, IDetectorAdvisor::ContractName}},
    {"PlanarFrame", Maker<TestHost::PlanarFrame>(2u, 2u, timestamp_t{0}),
     {IContract::ContractName, MFF::IMultimediaBuffer::ContractName, MFF::IPlanarBuffer::ContractName}},
    {"CompositeFrame", Maker<TestHost::CompositeFrame>(2u, 2u, timestamp_t{0}),
     {IContract::ContractName, MFF::IMultimediaBuffer::ContractName, MFF::ICompositeBuffer::ContractName,
      MFF::ICompositeBuffer2::ContractName}},
    {"RectangleList", Maker<TestHost::RectangleList>(), {IContract::ContractName, IRectangleEnumerator::ContractName}},
};

class Contracts : public testing::TestWithParam<ContractCase> {};

TEST_P(Contracts, AnswersItsTableOnly) {
    const auto& c = GetParam();
    // keep must outlive every use of object, which is only a raw view into the object keep owns.
    auto [keep, object] = c.make();
    // A const view of the same object, so QueryConstContract is exercised on the const path and
    // compared with QueryContract.
    const ZEL8::IContract* constObject = object;
    for (const char* name : c.answers) {
        EXPECT_NE(object->QueryContract(name), nullptr) << c.name << " " << name;
        // For each name the const and non-const queries must yield the same address.
        EXPECT_EQ(object->QueryContract(name), constObject->QueryConstContract(name)) << c.name << " " << name;
    }
    // Asking for IContract itself must return exactly the pointer Maker produced, not just some
    // non-null one.
    EXPECT_EQ(object->QueryContract(IContract::ContractName), static_cast<void*>(object)) << c.name;
    // Null, empty and each of these strings must get null from every class; null is printed as
    // "(null)" so the message stream is never handed a null char pointer.
    for (const char* miss : {static_cast<const char*>(nullptr), "", "N4ZEL89IContract", "n4zel89icontracte",
                             "N4ZEL89Analytics9IDetectorE"}) {
        EXPECT_EQ(object->QueryContract(miss), nullptr) << c.name << " " << (miss ? miss : "(null)");
    }
}

// Test names are built from the case names, so these must stay unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(Classes, Contracts, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ContractCase>& i) { return std::string(i.param.name); });

}  // namespace

/*
 * Defines the contract tables that the ZEL8_CONTRACT_TABLE declarations in Fixtures.h refer to:
 * Detector lists IContract, IDestroyable and IDetector, and StderrLogger lists IContract and
 * ILogger.
 */
#include "Fixtures.h"

namespace FrameworkTests {

namespace {
const ZEL8::ContractEntry<Detector> kDetectorContracts[] = {
    ZEL8::Contract<Detector, ZEL8::IContract>(),
    ZEL8::Contract<Detector, ZEL8::IDestroyable>(),
    ZEL8::Contract<Detector, ZEL8::Analytics::IDetector>(),
};
const ZEL8::ContractEntry<StderrLogger> kLoggerContracts[] = {
    ZEL8::Contract<StderrLogger, ZEL8::IContract>(),
    ZEL8::Contract<StderrLogger, ZEL8::ILogger>(),
};
}  // namespace

const ZEL8::ContractTable<Detector> Detector::Contracts{kDetectorContracts};
const ZEL8::ContractTable<StderrLogger> StderrLogger::Contracts{kLoggerContracts};

}  // namespace FrameworkTests

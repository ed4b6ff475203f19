/*
 * Maps contract names to raw service pointers, under a mutex. QueryService records every name it
 * is asked for before the lookup, with a null name recorded as "(null)", so tests can see what was
 * requested even when nothing was registered. Set replaces any entry already stored under the same
 * name.
 */
#include "TestHost/ServiceProvider.h"

namespace TestHost {

namespace {
const ZEL8::ContractEntry<ServiceProvider> kContracts[] = {
    ZEL8::Contract<ServiceProvider, ZEL8::IContract>(),
    ZEL8::Contract<ServiceProvider, ZEL8::IServiceProvider>(),
};
}  // namespace
const ZEL8::ContractTable<ServiceProvider> ServiceProvider::Contracts{kContracts};

void* ServiceProvider::QueryService(const char* contractName) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queries.push_back(contractName ? contractName : "(null)");
    // A null name is logged but never looked up, so it always yields null.
    if (contractName == nullptr) return nullptr;
    auto it = m_services.find(contractName);
    return it == m_services.end() ? nullptr : it->second;
}

void ServiceProvider::Set(const std::string& contractName, void* service) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_services[contractName] = service;
}

void ServiceProvider::Remove(const std::string& contractName) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_services.erase(contractName);
}

std::vector<std::string> ServiceProvider::Queries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queries;
}

void ServiceProvider::ClearQueries() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queries.clear();
}

}  // namespace TestHost

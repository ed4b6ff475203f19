// Host service provider: answers services by contract name.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ZEL8/ZEL8.h"

namespace TestHost {

// Thread-safe. Services are not owned.
class ServiceProvider : public ZEL8::IServiceProvider {
public:
    ZEL8_CONTRACT_TABLE(ServiceProvider)

    void* QueryService(const char* contractName) override;

    // Answers `service` (already viewed as the interface named) for `contractName`.
    void Set(const std::string& contractName, void* service);
    template <class Iface>
    void Set(Iface* service) {
        Set(Iface::ContractName, static_cast<void*>(service));
    }
    // The next queries for `contractName` answer null.
    void Remove(const std::string& contractName);
    template <class Iface>
    void Remove() {
        Remove(Iface::ContractName);
    }

    // Every name asked for, in order ("(null)" for a null name).
    std::vector<std::string> Queries() const;
    void ClearQueries();

private:
    mutable std::mutex m_mutex;
    std::map<std::string, void*> m_services;  // guarded by m_mutex
    std::vector<std::string> m_queries;       // guarded by m_mutex
};

}  // namespace TestHost

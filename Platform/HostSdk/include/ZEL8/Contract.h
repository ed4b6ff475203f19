// Root of every host interface and the contract-name lookup shared by all
// implementers.
#pragma once

#include <cstddef>
#include <cstring>

#include "ZEL8/Types.h"

namespace ZEL8 {

// Each interface carries its contract name (its Itanium-mangled type name) as
// `ContractName`; a static member adds nothing to the object layout.
class IContract {
public:
    static constexpr const char* ContractName = "N4ZEL89IContractE";
    virtual void* QueryContract(const char* name) = 0;
    virtual const void* QueryConstContract(const char* name) const = 0;
    virtual ~IContract() = default;
};

class IDestroyable : public IContract {
public:
    static constexpr const char* ContractName = "N4ZEL812IDestroyableE";
    virtual void Destroy() = 0;
};

// One row of a class's contract table: the name and how to view the object as
// that interface.
template <class Self>
struct ContractEntry {
    const char* name;
    const void* (*view)(const Self&);
};

// Entry for interface `Iface`, reached from `Self` through `Via` (give `Via`
// when `Iface` is a base shared by several of Self's bases).
template <class Self, class Iface, class Via = Iface>
constexpr ContractEntry<Self> Contract() {
    return {Iface::ContractName, [](const Self& s) -> const void* {
                return static_cast<const Iface*>(static_cast<const Via*>(&s));
            }};
}

// A class's contract table: defined once in the class's source file from an
// array of entries, walked by both query operations and by tests.
template <class Self>
struct ContractTable {
    const ContractEntry<Self>* entries;
    std::size_t size;

    template <std::size_t N>
    constexpr ContractTable(const ContractEntry<Self> (&table)[N]) : entries(table), size(N) {}

    const ContractEntry<Self>* begin() const { return entries; }
    const ContractEntry<Self>* end() const { return entries + size; }

    // Null or unknown name answers null; names are compared as whole,
    // case-sensitive strings.
    const void* Find(const Self& self, const char* name) const {
        if (name == nullptr) return nullptr;
        for (const auto& entry : *this) {
            if (std::strcmp(entry.name, name) == 0) return entry.view(self);
        }
        return nullptr;
    }
};

}  // namespace ZEL8

// Declares `Class::Contracts` and defines both query operations from it.
#define ZEL8_CONTRACT_TABLE(Class)                                                  \
    static const ::ZEL8::ContractTable<Class> Contracts;                            \
    const void* QueryConstContract(const char* name) const override {               \
        return Contracts.Find(*this, name);                                         \
    }                                                                               \
    void* QueryContract(const char* name) override {                                \
        return const_cast<void*>(QueryConstContract(name));                         \
    }

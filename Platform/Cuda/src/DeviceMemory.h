// Bookkeeping shared by the runtime and NPP stand-ins: live "device" blocks,
// the failure hook and the call counters.
#pragma once

#include <cstddef>

#include "CudaStandIn/TestControl.h"

namespace CudaStandIn::Detail {

// The code the hook answers for `call`, 0 when there is no hook.
int InjectedFailure(Call call);

// Allocation and release of a block; Release answers false for an address
// that is not the start of a live block.
void* Allocate(std::size_t size);
bool Release(void* block);

// Whether [address, address + size) lies inside one live block.
bool InsideBlock(const void* address, std::size_t size);

// Whether `address` lies inside any live block.
bool IsDevicePointer(const void* address);

void CountMemcpy();
void CountConversion();

}  // namespace CudaStandIn::Detail

/*
 * Implements the runtime calls over host memory, with DeviceMemory's block table standing in for
 * device allocations. cudaMalloc and cudaFree add and remove table entries, and cudaMemcpy checks
 * every device-side range against a live block before it copies. Each call that does real work
 * asks the failure hook only after the argument checks that need no state, so an injected code
 * replaces the work itself and leaves the counters untouched. The name and string functions map
 * codes to text, and anything unlisted falls to the unknown entry.
 */
#include <cstring>

#include "DeviceMemory.h"
#include "cuda_runtime.h"

namespace Detail = CudaStandIn::Detail;
using CudaStandIn::Call;

extern "C" {

// A null devPtr is refused before the hook is asked, so that result can never be injected; when
// the hook does fail the call, *devPtr is left as it was.
cudaError_t cudaMalloc(void** devPtr, size_t size) {
    if (devPtr == nullptr) return cudaErrorInvalidValue;
    if (int code = Detail::InjectedFailure(Call::Malloc)) return static_cast<cudaError_t>(code);
    // A zero-byte request succeeds with a null pointer and no table entry, and cudaFree(nullptr)
    // later succeeds, so the pair balances.
    if (size == 0) {
        *devPtr = nullptr;
        return cudaSuccess;
    }
    void* block = Detail::Allocate(size);
    if (block == nullptr) return cudaErrorMemoryAllocation;
    *devPtr = block;
    return cudaSuccess;
}

cudaError_t cudaFree(void* devPtr) {
    // Null returns before the hook, so freeing a zero-size allocation or a DeviceBlock whose
    // malloc failed never counts as an injected failure.
    if (devPtr == nullptr) return cudaSuccess;
    if (int code = Detail::InjectedFailure(Call::Free)) return static_cast<cudaError_t>(code);
    // Release matches only exact start addresses, so an interior pointer or a second free of the
    // same block returns cudaErrorInvalidValue.
    return Detail::Release(devPtr) ? cudaSuccess : cudaErrorInvalidValue;
}

cudaError_t cudaMemcpy(void* dst, const void* src, size_t count, enum cudaMemcpyKind kind) {
    // A zero-byte copy succeeds even with null pointers, before the hook is asked.
    if (count == 0) return cudaSuccess;
    if (dst == nullptr || src == nullptr) return cudaErrorInvalidValue;
    bool dstOnDevice = false;
    bool srcOnDevice = false;
    switch (kind) {
        case cudaMemcpyHostToHost: break;
        case cudaMemcpyHostToDevice: dstOnDevice = true; break;
        case cudaMemcpyDeviceToHost: srcOnDevice = true; break;
        case cudaMemcpyDeviceToDevice: dstOnDevice = srcOnDevice = true; break;
        // Each pointer counts as device memory only if it lies inside a live block, so a host
        // buffer passed here is copied as host memory without a range check.
        case cudaMemcpyDefault:
            dstOnDevice = Detail::IsDevicePointer(dst);
            srcOnDevice = Detail::IsDevicePointer(src);
            break;
        // Kinds outside the enum, such as 9, are refused before the hook is asked.
        default: return cudaErrorInvalidMemcpyDirection;
    }
    if (int code = Detail::InjectedFailure(Call::Memcpy)) return static_cast<cudaError_t>(code);
    // Example: with a 64-byte block, 65 bytes from its start fails, and so do 64 bytes from start
    // + 1, because only 63 bytes remain there.
    if ((dstOnDevice && !Detail::InsideBlock(dst, count)) || (srcOnDevice && !Detail::InsideBlock(src, count))) {
        return cudaErrorInvalidValue;
    }
    // memmove rather than memcpy, because device-to-device or host-to-host ranges may overlap.
    std::memmove(dst, src, count);
    Detail::CountMemcpy();
    return cudaSuccess;
}

const char* cudaGetErrorName(cudaError_t error) {
    switch (error) {
        case cudaSuccess: return "cudaSuccess";
        case cudaErrorInvalidValue: return "cudaErrorInvalidValue";
        case cudaErrorMemoryAllocation: return "cudaErrorMemoryAllocation";
        case cudaErrorInitializationError: return "cudaErrorInitializationError";
        case cudaErrorInvalidDevicePointer: return "cudaErrorInvalidDevicePointer";
        case cudaErrorInvalidMemcpyDirection: return "cudaErrorInvalidMemcpyDirection";
        case cudaErrorNoDevice: return "cudaErrorNoDevice";
        case cudaErrorIllegalAddress: return "cudaErrorIllegalAddress";
        // Codes with no case of their own, including cudaErrorUnknown and any other value a hook
        // injects, fall here.
        default: return "cudaErrorUnknown";
    }
}

const char* cudaGetErrorString(cudaError_t error) {
    switch (error) {
        case cudaSuccess: return "no error";
        case cudaErrorInvalidValue: return "invalid argument";
        case cudaErrorMemoryAllocation: return "out of memory";
        case cudaErrorInitializationError: return "initialization error";
        case cudaErrorInvalidDevicePointer: return "invalid device pointer";
        case cudaErrorInvalidMemcpyDirection: return "invalid copy direction for memcpy";
        case cudaErrorNoDevice: return "no CUDA-capable device is detected";
        case cudaErrorIllegalAddress: return "an illegal memory access was encountered";
        default: return "unknown error";
    }
}

}  // extern "C"

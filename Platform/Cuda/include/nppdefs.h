// NPP stand-in: basic types and status codes, with NPP's values.
#pragma once

extern "C" {

// Npp8u is the sample type of both NV12 planes and of the packed RGB output in
// nppiNV12ToRGB_8u_P2C3R; the other aliases give NPP's names to the fixed-size C types.
typedef unsigned char Npp8u;
typedef signed char Npp8s;
typedef unsigned short Npp16u;
typedef short Npp16s;
typedef unsigned int Npp32u;
typedef int Npp32s;
typedef float Npp32f;
typedef double Npp64f;

// A region of interest in pixels; the NV12 conversion answers NPP_SIZE_ERROR when either field is
// zero or negative.
typedef struct {
    int width;
    int height;
} NppiSize;

// Negative values are errors, positive values warnings.
typedef enum {
    NPP_NOT_SUPPORTED_MODE_ERROR = -9999,
    NPP_INVALID_HOST_POINTER_ERROR = -1032,
    NPP_INVALID_DEVICE_POINTER_ERROR = -1031,
    NPP_MEMCPY_ERROR = -1003,
    NPP_ALIGNMENT_ERROR = -1002,
    NPP_CUDA_KERNEL_EXECUTION_ERROR = -1000,
    NPP_STEP_ERROR = -14,
    NPP_DATA_TYPE_ERROR = -12,
    NPP_OUT_OFF_RANGE_ERROR = -11,
    NPP_MEMORY_ALLOCATION_ERR = -9,
    NPP_NULL_POINTER_ERROR = -8,
    NPP_RANGE_ERROR = -7,
    NPP_SIZE_ERROR = -6,
    NPP_BAD_ARGUMENT_ERROR = -5,
    NPP_NO_MEMORY_ERROR = -4,
    NPP_NOT_IMPLEMENTED_ERROR = -3,
    NPP_ERROR = -2,
    NPP_ERROR_RESERVED = -1,

    // Zero is also what a failure hook answers to let a call run, so a hook can never inject
    // NPP_NO_ERROR as a failure.
    NPP_NO_ERROR = 0,
    NPP_SUCCESS = NPP_NO_ERROR,

    NPP_NO_OPERATION_WARNING = 1,
    NPP_DIVIDE_BY_ZERO_WARNING = 6,
    NPP_WRONG_INTERSECTION_ROI_WARNING = 29,
    NPP_DOUBLE_SIZE_WARNING = 35,
    NPP_MISALIGNED_DST_ROI_WARNING = 10000,
} NppStatus;

}  // extern "C"

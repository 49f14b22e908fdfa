/*
 * Kernel layer: types and result codes shared by every kernel call.
 *
 * Every call returns an APIRET, 0 for success, else one of the codes below;
 * callers test these numbers, so they never change. Handles are 32-bit ids,
 * never addresses: a semaphore or queue handle may be written into a record
 * that another process reads.
 */
#ifndef KQZ_DOS_BASE_H
#define KQZ_DOS_BASE_H

#include <stdint.h>

#ifdef __cplusplus
#define KQZ_EXTERN_C extern "C"
#define KQZ_BEGIN_C  extern "C" {
#define KQZ_END_C    }
#else
#define KQZ_EXTERN_C
#define KQZ_BEGIN_C
#define KQZ_END_C
#endif

#define KQZAPI __attribute__((visibility("default")))

typedef uint32_t APIRET;
typedef uint32_t ULONG;
typedef uint32_t BOOL32;
typedef uint32_t PID;
typedef uint32_t TID;
typedef uint32_t HQUEUE;
typedef uint32_t HMTX;
typedef uint32_t HEV;
typedef uint32_t HMUX;
typedef uint32_t HMODULE;

/* Result codes. */
#define NO_ERROR                      0
#define ERROR_INVALID_FUNCTION        1
#define ERROR_FILE_NOT_FOUND          2
#define ERROR_PATH_NOT_FOUND          3
#define ERROR_ACCESS_DENIED           5
#define ERROR_INVALID_HANDLE          6
#define ERROR_NOT_ENOUGH_MEMORY       8
#define ERROR_INVALID_BLOCK           9
#define ERROR_INVALID_DATA            13
#define ERROR_NO_MORE_FILES           18
#define ERROR_WRITE_FAULT             29
#define ERROR_INVALID_PARAMETER       87
#define ERROR_INTERRUPT               95
#define ERROR_TOO_MANY_SEMAPHORES     100
#define ERROR_TOO_MANY_SEM_REQUESTS   103
#define ERROR_SEM_OWNER_DIED          105
#define ERROR_BUFFER_OVERFLOW         111
#define ERROR_SEM_TIMEOUT             121
#define ERROR_INSUFFICIENT_BUFFER     122
#define ERROR_INVALID_NAME            123
#define ERROR_MOD_NOT_FOUND           126
#define ERROR_PROC_NOT_FOUND          127
#define ERROR_WAIT_NO_CHILDREN        128
#define ERROR_CHILD_NOT_COMPLETE      129
#define ERROR_ALREADY_EXISTS          183
#define ERROR_SEM_NOT_FOUND           187
#define ERROR_BAD_EXE_FORMAT          193
#define ERROR_FILENAME_EXCED_RANGE    206
#define ERROR_DUPLICATE_NAME          285
#define ERROR_EMPTY_MUXWAIT           286
#define ERROR_NOT_OWNER               288
#define ERROR_THREAD_NOT_TERMINATED   294
#define ERROR_ALREADY_POSTED          299
#define ERROR_ALREADY_RESET           300
#define ERROR_SEM_BUSY                301
#define ERROR_INVALID_PROCID          303
#define ERROR_INVALID_THREADID        309
#define ERROR_MR_MID_NOT_FOUND        317
#define ERROR_MR_UN_ACC_MSGF          318
#define ERROR_MR_INV_MSGF_FORMAT      319
#define ERROR_MR_INV_IVCOUNT          320
#define ERROR_MR_UN_PERFORM           321
#define ERROR_QUE_DUPLICATE           332
#define ERROR_QUE_NO_MEMORY           334
#define ERROR_QUE_INVALID_NAME        335
#define ERROR_QUE_INVALID_PRIORITY    336
#define ERROR_QUE_INVALID_HANDLE      337
#define ERROR_QUE_EMPTY               342
#define ERROR_QUE_NAME_NOT_EXIST      343
#define ERROR_SMG_SESSION_NOT_FOUND   369
#define ERROR_INVALID_ADDRESS         487
#define ERROR_SMG_START_IN_BACKGROUND 457
#define ERROR_TIMEOUT                 640

/* Wait values. */
#define SEM_INDEFINITE_WAIT  0xFFFFFFFFu
#define SEM_IMMEDIATE_RETURN 0u

#endif

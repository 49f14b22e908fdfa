/*
 * The device-manager interface: what the mount manager and the device
 * managers (fixed disk, diskette, optical library, optical jukebox) exchange.
 *
 * A device manager is a module of the root's DLL directory that exports the
 * entries below by name (C linkage, 16-bit codes: 0 success, 4000-7999 a
 * warning, 8000 or more an error). The mount manager resolves them with the
 * kernel's module calls and calls them from several of its threads at once;
 * each device manager guards its own tables.
 *
 * Records. The init block, the init result, the volume key, the volume
 * information and the online-volume record keep the system's packed byte
 * layouts (host order: they never leave the machine), so that a key and an
 * information block can sit inside a worker's 193-byte mount area and be
 * copied whole. Their fields are read and written only through the one
 * encoder and the one decoder of each record below; the structures name the
 * offsets, and a static_assert fixes each size.
 *
 * Sizes. Capacity and free bytes travel as 64-bit floating-point byte counts,
 * exact for whole numbers up to 2^53 bytes, so no volume is cut at 4 GB.
 *
 * Completion element. One element on the mount manager's completion queue
 * per accepted mount: the request word is the status (1 mounted, 2 failed,
 * 3 cancelled or not available, 4 deferred, 5 the operator must bring the
 * volume), priority 0, and the data is the 8-byte DEVMGR_COMPLETION record:
 * the "length word" (the mount id) and the "address word" (code 1 in its
 * low 16 bits, code 2 in its high 16 bits). The kernel's queues copy what a
 * write points at, so the two words travel as data rather than in the
 * element's length and address. Mount id 0 is never written by a device
 * manager: the mount manager writes it to stop its own completion thread.
 */
#ifndef KQZ_DEVMGR_H
#define KQZ_DEVMGR_H

#include "kqz/dos_base.h"

#include <stddef.h>
#include <stdint.h>

/* ---- entry names ---------------------------------------------------------- */

#define DEVMGR_ENTRY_INIT               "DevMgrInit"
#define DEVMGR_ENTRY_MOUNTVOLUME        "DevMgrMountVolume"
#define DEVMGR_ENTRY_DISMOUNTVOLUME     "DevMgrDismountVolume"
#define DEVMGR_ENTRY_QUERYVOLUME        "DevMgrQueryVolume"
#define DEVMGR_ENTRY_FASTQUERYVOLUME    "DevMgrFastQueryVolume"
#define DEVMGR_ENTRY_QUERYONLINEVOLUMES "DevMgrQueryOnlineVolumes"
#define DEVMGR_ENTRY_FREE               "DevMgrFree"

/* The object server a device manager serves: the mount manager puts the
 * server's short name into this environment variable of the mounter's
 * process before it loads a device manager, which names its own queue with
 * it, so that the device managers of two object servers never share one. */
#define DEVMGR_SERVER_ENV "KQZMOUNTSERVER"

/* ---- codes ------------------------------------------------------------------ */

#define DEVMGR_WARNING_FIRST 4000u /* codes from here to 7999 are warnings */
#define DEVMGR_ERROR_FIRST   8000u /* codes from here on are errors */

#define DEVMGR_WARN_NO_SPACE         4000u   /* a drive's allocation data could not be read */
#define DEVMGR_WARN_DRIVE_UNREADABLE 4002u   /* a configured drive could not be read at start-up */
#define DEVMGR_WARN_WRONG_VOLUME     4003u   /* label or serial in the drive does not match the key */
#define DEVMGR_WARN_BAD_PARAMETER    4005u   /* the parameter text is not a number from 1 to 65535 */
#define DEVMGR_RC_SYSTEM             9750u   /* a system, queue or list call failed */
#define DEVMGR_RC_THREAD             9753u   /* a thread could not be started */
#define DEVMGR_RC_RELEASE            9754u   /* a lock, list or event could not be released or closed */
#define DEVMGR_RC_NO_DRIVE           9760u   /* no usable drive or no library at start-up */
#define DEVMGR_RC_NOT_IN_DRIVE       9763u   /* in none of the drives, or the jukebox could not mount it */
#define DEVMGR_RC_INVALID_DRIVE      9765u   /* the drive is not valid, or unreadable after a mount */
#define DEVMGR_RC_NOT_HELD           9766u   /* no such volume or mount here (mount: ask the operator) */
#define DEVMGR_RC_TOO_MANY_WAITERS   9769u   /* too many requests wait on a lock */
#define DEVMGR_RC_NOT_MOUNTED        9771u   /* the volume could not be mounted */
#define DEVMGR_RC_COMPLETION         9784u   /* the completion element could not be written */
#define DEVMGR_RC_LIBRARY            9785u   /* the library or jukebox could not be reached */
#define DEVMGR_RC_BAD_PARAMETER      9787u   /* bad parameter text (init result only) */
#define DEVMGR_RC_NO_MEMORY          9886u   /* out of memory */
#define DEVMGR_RC_NOT_SUPPORTED      0x8000u /* DevMgrQueryOnlineVolumes of the fixed disk */

/* ---- volume states ---------------------------------------------------------- */

#define MNT_VOLSTATE_NONE    0u /* not available through this device manager */
#define MNT_VOLSTATE_KNOWN   2u /* known to the library, not in a drive */
#define MNT_VOLSTATE_INDRIVE 4u /* in a drive, not mounted by the object server */
#define MNT_VOLSTATE_MOUNTED 6u /* mounted */
#define MNT_VOLSTATE_ONLINE  8u /* permanently online (fixed disk) */

/* ---- completion statuses ------------------------------------------------------ */

#define DEVMGR_DONE_MOUNTED   1u
#define DEVMGR_DONE_FAILED    2u
#define DEVMGR_DONE_CANCELLED 3u /* cancelled or not available; code 1 of 0 means 2053 */
#define DEVMGR_DONE_DEFERRED  4u /* understood by the mount manager, written by no device manager */
#define DEVMGR_DONE_OPERATOR  5u /* the operator must bring the volume */

#define DEVMGR_COMPLETION_PRIORITY 0u
#define DEVMGR_STOP_MOUNT_ID       0u /* the mount manager's own stop element */

/* ---- query flags (DevMgrFastQueryVolume) ------------------------------------ */

#define DEVMGR_QUERY_SIZE     0x0003u /* either bit asks for capacity and free bytes */
#define DEVMGR_QUERY_PRESENCE 0x0004u /* the mount path: presence only */

/* ---- mount priorities ------------------------------------------------------- */

#define DEVMGR_PRIORITY_HIGHEST 0u
#define DEVMGR_PRIORITY_LOWEST  3u
#define DEVMGR_PRIORITIES       4u

/* ---- record sizes ----------------------------------------------------------- */

#define DEVMGR_INIT_SIZE        224u
#define DEVMGR_TEXT_SIZE        81u  /* the row's 80-character text and its NUL */
#define DEVMGR_PARAMETERS_SIZE  129u /* the row's 128-character parameter and its NUL */
#define DEVMGR_INIT_RESULT_SIZE 4u
#define DEVMGR_DRIVE_BITS       0x03FFFFFFu /* bit 0 = A: ... bit 25 = Z:; the rest are ignored */
#define DEVMGR_DRIVES           26u

#define MNT_LABEL_SIZE    33u /* 32 characters and a NUL */
#define MNT_LOCATION_SIZE 37u
#define MNT_NAME_SIZE     33u
#define MNT_VOLKEY_SIZE   41u
#define MNT_VOLKEY_LENGTH 39u /* the key's size word: the bytes behind it */
#define MNT_VOLKEY_COPY   39u /* what a device manager keeps of a key: size, label, serial */
#define MNT_VOLINFO_SIZE  96u

#define DEVMGR_COMPLETION_SIZE  8u
#define DEVMGR_ONLINEVOL_SIZE   43u
#define DEVMGR_ONLINEVOL_LENGTH 39u

#pragma pack(push, 1)

/* The block DevMgrInit receives; valid only during the call. */
typedef struct DEVMGR_INIT {
    uint16_t usSize;                           /*   0 224 */
    uint32_t ulDrives;                         /*   2 drive bitmap */
    char szText[DEVMGR_TEXT_SIZE];             /*   6 the row's text */
    char szParameters[DEVMGR_PARAMETERS_SIZE]; /* 87 the row's parameter (aging interval) */
    uint32_t hqCompletion;                     /* 216 the mount manager's completion queue */
    uint32_t hwndMounter;                      /* 220 the mounter's operator window */
} DEVMGR_INIT;

/* DevMgrInit's answer: a detail word, then the code word. */
typedef struct DEVMGR_INIT_RESULT {
    uint16_t usDetail; /* 0 */
    uint16_t usCode;   /* 2 */
} DEVMGR_INIT_RESULT;

/* The volume key. */
typedef struct MNT_VOLKEY {
    uint16_t usSize;              /*  0 39 */
    char szLabel[MNT_LABEL_SIZE]; /*  2 */
    uint32_t ulSerial;            /* 35 0: any serial */
    uint16_t usClassId;           /* 39 storage class; not read by device managers */
} MNT_VOLKEY;

/* The volume information. */
typedef struct MNT_VOLINFO {
    uint16_t usSize;                    /*  0 96 */
    uint16_t usState;                   /*  2 MNT_VOLSTATE_* */
    char szLocation[MNT_LOCATION_SIZE]; /*  4 "E:" or the library's "E:\LABEL" */
    uint8_t abCapacity[8];              /* 41 bytes, double */
    uint8_t abFree[8];                  /* 49 bytes, double */
    char szName[MNT_NAME_SIZE];         /* 57 the library's name of the volume */
    uint32_t ulLibraryWord;             /* 90 the optical library's word */
    uint8_t abReserved[2];              /* 94 */
} MNT_VOLINFO;

/* The completion element's data. */
typedef struct DEVMGR_COMPLETION {
    uint32_t ulMountId; /* 0 the "length word" */
    uint32_t ulCodes;   /* 4 the "address word": code 1 low, code 2 high */
} DEVMGR_COMPLETION;

/* One record of DevMgrQueryOnlineVolumes. */
typedef struct DEVMGR_ONLINEVOL {
    uint16_t usSize;              /*  0 43 */
    uint16_t usLength;            /*  2 39 */
    char szLabel[MNT_LABEL_SIZE]; /*  4 */
    uint32_t ulSerial;            /* 37 */
    uint16_t usState;             /* 41 */
} DEVMGR_ONLINEVOL;

#pragma pack(pop)

static_assert(sizeof(DEVMGR_INIT) == DEVMGR_INIT_SIZE && offsetof(DEVMGR_INIT, ulDrives) == 2 &&
                  offsetof(DEVMGR_INIT, szText) == 6 && offsetof(DEVMGR_INIT, szParameters) == 87 &&
                  offsetof(DEVMGR_INIT, hqCompletion) == 216 && offsetof(DEVMGR_INIT, hwndMounter) == 220,
              "the init block is 224 bytes");
static_assert(sizeof(DEVMGR_INIT_RESULT) == DEVMGR_INIT_RESULT_SIZE, "the init result is 4 bytes");
static_assert(sizeof(MNT_VOLKEY) == MNT_VOLKEY_SIZE && offsetof(MNT_VOLKEY, szLabel) == 2 &&
                  offsetof(MNT_VOLKEY, ulSerial) == 35 && offsetof(MNT_VOLKEY, usClassId) == MNT_VOLKEY_COPY,
              "the volume key is 41 bytes");
static_assert(sizeof(MNT_VOLINFO) == MNT_VOLINFO_SIZE && offsetof(MNT_VOLINFO, usState) == 2 &&
                  offsetof(MNT_VOLINFO, szLocation) == 4 && offsetof(MNT_VOLINFO, abCapacity) == 41 &&
                  offsetof(MNT_VOLINFO, abFree) == 49 && offsetof(MNT_VOLINFO, szName) == 57 &&
                  offsetof(MNT_VOLINFO, ulLibraryWord) == 90,
              "the volume information is 96 bytes");
static_assert(sizeof(DEVMGR_COMPLETION) == DEVMGR_COMPLETION_SIZE, "the completion data is 8 bytes");
static_assert(sizeof(DEVMGR_ONLINEVOL) == DEVMGR_ONLINEVOL_SIZE && offsetof(DEVMGR_ONLINEVOL, ulSerial) == 37 &&
                  offsetof(DEVMGR_ONLINEVOL, usState) == 41,
              "the online-volume record is 43 bytes");

/* ---- entries ---------------------------------------------------------------- */

typedef uint16_t (*PFN_DEVMGRINIT)(DEVMGR_INIT *pInit, DEVMGR_INIT_RESULT *pResult);
typedef uint16_t (*PFN_DEVMGRMOUNTVOLUME)(MNT_VOLKEY *pKey, uint32_t ulWait, uint8_t bPriority, uint16_t usMountId,
                                          MNT_VOLINFO *pInfo);
typedef uint16_t (*PFN_DEVMGRDISMOUNTVOLUME)(uint16_t usMountId, MNT_VOLKEY *pKey, MNT_VOLINFO *pInfo);
typedef uint16_t (*PFN_DEVMGRQUERYVOLUME)(MNT_VOLKEY *pKey, MNT_VOLINFO *pInfo, uint32_t *pulFound);
typedef uint16_t (*PFN_DEVMGRFASTQUERYVOLUME)(MNT_VOLKEY *pKey, uint32_t ulFlags, MNT_VOLINFO *pInfo,
                                              uint32_t *pulFound);
/* The buffer, when the count is not 0, is the caller's: freed with DosFreeMem. */
typedef uint16_t (*PFN_DEVMGRQUERYONLINEVOLUMES)(uint16_t *pusCount, DEVMGR_ONLINEVOL **ppBuffer);
typedef uint16_t (*PFN_DEVMGRFREE)(void);

/* What each device-manager module defines (DevMgrFastQueryVolume and
 * DevMgrQueryOnlineVolumes only where its kind has them). */
KQZ_BEGIN_C
KQZAPI uint16_t DevMgrInit(DEVMGR_INIT *pInit, DEVMGR_INIT_RESULT *pResult);
KQZAPI uint16_t DevMgrMountVolume(MNT_VOLKEY *pKey, uint32_t ulWait, uint8_t bPriority, uint16_t usMountId,
                                  MNT_VOLINFO *pInfo);
KQZAPI uint16_t DevMgrDismountVolume(uint16_t usMountId, MNT_VOLKEY *pKey, MNT_VOLINFO *pInfo);
KQZAPI uint16_t DevMgrQueryVolume(MNT_VOLKEY *pKey, MNT_VOLINFO *pInfo, uint32_t *pulFound);
KQZAPI uint16_t DevMgrFastQueryVolume(MNT_VOLKEY *pKey, uint32_t ulFlags, MNT_VOLINFO *pInfo, uint32_t *pulFound);
KQZAPI uint16_t DevMgrQueryOnlineVolumes(uint16_t *pusCount, DEVMGR_ONLINEVOL **ppBuffer);
KQZAPI uint16_t DevMgrFree(void);
KQZ_END_C

#ifdef __cplusplus
#include "kqz/dos_queue.h"

#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

static_assert(std::is_same_v<decltype(&DevMgrInit), PFN_DEVMGRINIT> &&
                  std::is_same_v<decltype(&DevMgrMountVolume), PFN_DEVMGRMOUNTVOLUME> &&
                  std::is_same_v<decltype(&DevMgrDismountVolume), PFN_DEVMGRDISMOUNTVOLUME> &&
                  std::is_same_v<decltype(&DevMgrQueryVolume), PFN_DEVMGRQUERYVOLUME> &&
                  std::is_same_v<decltype(&DevMgrFastQueryVolume), PFN_DEVMGRFASTQUERYVOLUME> &&
                  std::is_same_v<decltype(&DevMgrQueryOnlineVolumes), PFN_DEVMGRQUERYONLINEVOLUMES> &&
                  std::is_same_v<decltype(&DevMgrFree), PFN_DEVMGRFREE>,
              "the entries match their pointer types");

namespace kqz::devmgr {

/* A NUL-terminated text in a fixed field: never read past the field. */
inline std::string FieldText(const char *field, size_t size)
{
    return std::string(field, strnlen(field, size));
}
/* Writes a text into a fixed field, cut to fit, NUL-terminated, rest cleared. */
inline void PutFieldText(char *field, size_t size, std::string_view text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), text.size() < size ? text.size() : size - 1);
}

/* ---- init block ---- */

struct Init {
    uint32_t drives = 0;
    std::string text;
    std::string parameters;
    HQUEUE completionQueue = 0;
    uint32_t mounterWindow = 0;
};

inline void EncodeInit(const Init &in, DEVMGR_INIT *out)
{
    std::memset(out, 0, sizeof *out);
    out->usSize = DEVMGR_INIT_SIZE;
    out->ulDrives = in.drives;
    PutFieldText(out->szText, sizeof out->szText, in.text);
    PutFieldText(out->szParameters, sizeof out->szParameters, in.parameters);
    out->hqCompletion = in.completionQueue;
    out->hwndMounter = in.mounterWindow;
}

inline Init DecodeInit(const DEVMGR_INIT &in)
{
    Init out;
    out.drives = in.ulDrives;
    out.text = FieldText(in.szText, sizeof in.szText);
    out.parameters = FieldText(in.szParameters, sizeof in.szParameters);
    out.completionQueue = in.hqCompletion;
    out.mounterWindow = in.hwndMounter;
    return out;
}

/* ---- volume key ---- */

struct VolKey {
    std::string label;
    uint32_t serial = 0;
    uint16_t classId = 0;
};

inline void EncodeVolKey(const VolKey &in, MNT_VOLKEY *out)
{
    out->usSize = MNT_VOLKEY_LENGTH;
    PutFieldText(out->szLabel, sizeof out->szLabel, in.label);
    out->ulSerial = in.serial;
    out->usClassId = in.classId;
}

inline VolKey DecodeVolKey(const MNT_VOLKEY &in)
{
    return VolKey{FieldText(in.szLabel, sizeof in.szLabel), in.ulSerial, in.usClassId};
}

/* ---- volume information ---- */

struct VolInfo {
    uint16_t state = MNT_VOLSTATE_NONE;
    std::string location;
    double capacity = 0; /* bytes */
    double free = 0;     /* bytes */
    std::string name;
    uint32_t libraryWord = 0;
};

/* Writes every field but the size word, which belongs to whoever made the block. */
inline void EncodeVolInfo(const VolInfo &in, MNT_VOLINFO *out)
{
    out->usState = in.state;
    PutFieldText(out->szLocation, sizeof out->szLocation, in.location);
    std::memcpy(out->abCapacity, &in.capacity, sizeof in.capacity);
    std::memcpy(out->abFree, &in.free, sizeof in.free);
    PutFieldText(out->szName, sizeof out->szName, in.name);
    out->ulLibraryWord = in.libraryWord;
    std::memset(out->abReserved, 0, sizeof out->abReserved);
}

inline VolInfo DecodeVolInfo(const MNT_VOLINFO &in)
{
    VolInfo out;
    out.state = in.usState;
    out.location = FieldText(in.szLocation, sizeof in.szLocation);
    std::memcpy(&out.capacity, in.abCapacity, sizeof out.capacity);
    std::memcpy(&out.free, in.abFree, sizeof out.free);
    out.name = FieldText(in.szName, sizeof in.szName);
    out.libraryWord = in.ulLibraryWord;
    return out;
}

/* What "clearing the volume data" means: state 0, no location, no sizes. */
inline void ClearVolInfo(MNT_VOLINFO *info)
{
    EncodeVolInfo(VolInfo{}, info);
}

/* ---- completion element ---- */

struct Completion {
    uint16_t status = 0;
    uint16_t mountId = 0;
    uint16_t code1 = 0;
    uint16_t code2 = 0;
};

/* The one writer of completion elements. */
inline APIRET WriteCompletion(HQUEUE hq, const Completion &c)
{
    DEVMGR_COMPLETION data;
    data.ulMountId = c.mountId;
    data.ulCodes = uint32_t{c.code1} | uint32_t{c.code2} << 16;
    return DosWriteQueue(hq, c.status, sizeof data, &data, DEVMGR_COMPLETION_PRIORITY);
}

/* The one reader: false when the element is not a completion (wrong size). */
inline bool DecodeCompletion(ULONG request, ULONG cbData, const void *pbData, Completion *out)
{
    if (cbData != DEVMGR_COMPLETION_SIZE || !pbData)
        return false;
    DEVMGR_COMPLETION data;
    std::memcpy(&data, pbData, sizeof data);
    out->status = static_cast<uint16_t>(request);
    out->mountId = static_cast<uint16_t>(data.ulMountId);
    out->code1 = static_cast<uint16_t>(data.ulCodes & 0xFFFFu);
    out->code2 = static_cast<uint16_t>(data.ulCodes >> 16);
    return true;
}

/* ---- online-volume record ---- */

inline void EncodeOnlineVol(std::string_view label, uint32_t serial, uint16_t state, DEVMGR_ONLINEVOL *out)
{
    out->usSize = DEVMGR_ONLINEVOL_SIZE;
    out->usLength = DEVMGR_ONLINEVOL_LENGTH;
    PutFieldText(out->szLabel, sizeof out->szLabel, label);
    out->ulSerial = serial;
    out->usState = state;
}

struct OnlineVol {
    std::string label;
    uint32_t serial = 0;
    uint16_t state = 0;
};

inline OnlineVol DecodeOnlineVol(const DEVMGR_ONLINEVOL &in)
{
    return OnlineVol{FieldText(in.szLabel, sizeof in.szLabel), in.ulSerial, in.usState};
}

} // namespace kqz::devmgr
#endif

#endif

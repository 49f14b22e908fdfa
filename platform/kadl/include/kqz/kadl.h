/*
 * KADL: the optical-jukebox library, simulated under the installation root.
 *
 * A jukebox ("library") has slots, a number of drives, each shown under a
 * drive letter of its own, and a robot that moves two-sided platters between
 * slots and drives. Platters outside every library lie on the shelf and are
 * listed by none. Mounting a side puts its platter into a drive of the
 * library (after the configured latency) unless a drive holds that side
 * already; the side's files are then reached under the drive's letter (the
 * drive's directory is a link to the side's directory). A mount ends with
 * KADLDISMOUNTVOLUME; the platter stays in its drive until the drive is
 * needed for another. A mount that may wait while every drive of the
 * library holds another platter in use is queued, higher KADL priority
 * first, then in order of arrival.
 *
 * The state lives in JUKEBOX/STATE under the root, read and written under
 * an exclusive lock of JUKEBOX/STATE.LCK, so that every process of the root
 * sees one jukebox (the state file's form is below); the platters' sides
 * are the directories JUKEBOX/PLATTERS/<id>/A and B, each with its label
 * record, which gives the side the capacity of
 * one side of a 2.6 GB 5.25-inch optical platter (KADL_SIDE_CAPACITY) rather
 * than the host file system's. The media command (kqzmedia) and the
 * administration calls of kqz/kadl_admin.h change it.
 *
 * Results:
 *   0   done
 *   69  the label is on no platter of this library
 *   70  no mount of that id
 *   72  every drive holds another platter in use and the call may not wait
 *   73  the waiting mount was cancelled (a dismount of its mount id)
 *   74  the library cannot be reached
 *   87  a bad argument
 * A test or an operator may choose the result of the next call of a kind
 * (KadlSetNextResult): that call answers it at once and changes nothing.
 *
 * Lists are allocated with DosAllocMem; the caller frees them with DosFreeMem.
 */
#ifndef KQZ_KADL_H
#define KQZ_KADL_H

#include "kqz/dos_base.h"

#include <stddef.h>
#include <stdint.h>

#define KADL_RC_NOT_IN_LIBRARY 69u
#define KADL_RC_NO_SUCH_MOUNT  70u
#define KADL_RC_NO_DRIVE       72u
#define KADL_RC_CANCELLED      73u
#define KADL_RC_UNREACHABLE    74u
#define KADL_RC_BAD_ARGUMENT   87u

/* Side states in a platter list. */
#define KADL_SIDE_IN_SLOT     1
#define KADL_SIDE_IN_DRIVE    2 /* in a drive, no mount */
#define KADL_SIDE_MOUNTED     3
#define KADL_SIDE_UNAVAILABLE 5 /* held by the library (being moved or checked) */
#define KADL_SIDE_BLANK       8 /* not formatted: no volume */

/* Bytes of one side of a platter. */
#define KADL_SIDE_CAPACITY 1300000000ull

#define KADL_LIBRARY_SIZE 33u
#define KADL_SIDE_SIZE    18u
#define KADL_PLATTER_SIZE 36u
#define KADL_LABEL_SIZE   12u
#define KADL_DRIVE_SIZE   33u /* the drive-name buffer of KADLMOUNTVOLUME */

/*
 * The state file. A file header (KADL_STATE_HEADER: the magic
 * KADL_STATE_MAGIC and the size of a slot) fills the first
 * KADL_STATE_SLOTS_AT bytes; two slots of that size follow it, slot 0 at
 * KADL_STATE_SLOTS_AT and slot 1 right after. A slot opens with a
 * KADL_STATE_SLOT record (KADL_STATE_SLOT_MAGIC, the length of the text, a
 * generation, and the 64-bit FNV-1a checksum of the generation's and the
 * length's bytes and of the text) followed by the state as text, one line per
 * item: "latency", "seq", "next", "library", "platter", "drive", "wait".
 *
 * The state is the slot of the higher generation whose checksum holds. A save
 * writes the other slot in place with the next generation, so a writer killed
 * at any point leaves the slot it did not touch, the one read before; a save
 * that changes nothing writes nothing. Writes are not synced (a crash of the
 * host may lose the last changes but never tears the state). A state that
 * outgrows its slot is written as a new file of larger slots under a
 * temporary name renamed over the old one. A file of the older form, the text
 * alone, is read as it stands and replaced by this form at its first change.
 * A slotted file with no slot that holds answers 74 and is never overwritten.
 */
#define KADL_STATE_MAGIC      "KADLST2\n"
#define KADL_STATE_SLOTS_AT   4096u
#define KADL_STATE_SLOT_MAGIC 0x4B534C54u
#define KADL_STATE_SLOT_SIZE  24u

#pragma pack(push, 1)
typedef struct KADL_STATE_HEADER {
    char achMagic[8];    /* 0 KADL_STATE_MAGIC, without a terminating zero */
    uint32_t ulSlotSize; /* 8 bytes of a slot, its record included */
    uint32_t ulReserved; /* 12 zero */
} KADL_STATE_HEADER;

typedef struct KADL_STATE_SLOT {
    uint32_t ulMagic;       /* 0 KADL_STATE_SLOT_MAGIC */
    uint32_t ulLength;      /* 4 bytes of text after the record */
    uint64_t ullGeneration; /* 8 */
    uint64_t ullChecksum;   /* 16 */
} KADL_STATE_SLOT;

typedef struct KADL_LIBRARY {
    char szName[KADL_LIBRARY_SIZE];
} KADL_LIBRARY;

typedef struct KADL_SIDE {
    char achLabel[KADL_LABEL_SIZE]; /* 0 compared on its first 11 characters */
    uint32_t ulSerial;              /* 12 */
    int16_t sState;                 /* 16 */
} KADL_SIDE;

typedef struct KADL_PLATTER {
    KADL_SIDE side[2]; /* side A first */
} KADL_PLATTER;
#pragma pack(pop)

static_assert(sizeof(KADL_LIBRARY) == KADL_LIBRARY_SIZE, "a library entry is 33 bytes");
static_assert(sizeof(KADL_SIDE) == KADL_SIDE_SIZE && offsetof(KADL_SIDE, ulSerial) == 12 &&
                  offsetof(KADL_SIDE, sState) == 16,
              "a side record is 18 bytes");
static_assert(sizeof(KADL_PLATTER) == KADL_PLATTER_SIZE, "a platter entry is 36 bytes");
static_assert(sizeof(KADL_STATE_HEADER) == 16 && offsetof(KADL_STATE_HEADER, ulSlotSize) == 8,
              "the state file's header record is 16 bytes");
static_assert(sizeof(KADL_STATE_SLOT) == KADL_STATE_SLOT_SIZE && offsetof(KADL_STATE_SLOT, ulLength) == 4 &&
                  offsetof(KADL_STATE_SLOT, ullGeneration) == 8 && offsetof(KADL_STATE_SLOT, ullChecksum) == 16,
              "a state slot's record is 24 bytes");

KQZ_BEGIN_C

KQZAPI uint16_t KADLLISTLIBRARIES(uint16_t *pusCount, KADL_LIBRARY **ppLibraries);
KQZAPI uint16_t KADLLISTVOLUMES(const KADL_LIBRARY *pLibrary, uint16_t *pusCount, KADL_PLATTER **ppPlatters);
/* Mounts the side of that label (serial 0: any) in a drive of the library and
 * writes the drive's name ("J:") into pszDrive (KADL_DRIVE_SIZE bytes).
 * usWait 0: 72 instead of waiting for a drive. usOne is 1. */
KQZAPI uint16_t KADLMOUNTVOLUME(const KADL_LIBRARY *pLibrary, const char *pszLabel, uint32_t ulSerial,
                                uint16_t usPriority, uint16_t usOne, uint16_t usWait, char *pszDrive,
                                uint16_t usMountId);
/* Ends a mount, or cancels a waiting one (which then answers 73). */
KQZAPI uint16_t KADLDISMOUNTVOLUME(uint16_t usMountId);

KQZ_END_C

#endif

/*
 * The fax spool's calls as its callers see them: the send dialog of module
 * FXSSEND, the router interface of module FXSAPI over the faxes that a route
 * exit kept, and the route exit's entry as the spool calls it. Modules are
 * loaded by name; the entries have C linkage.
 *
 * The listing blocks are passed by address within one process: their field
 * order is the system's, with the address fields widened, and their sizes
 * (the cb fields) are those of the structures here.
 */
#ifndef KQZ_FXSAPI_H
#define KQZ_FXSAPI_H

#include <cstdint>

extern "C" {

// ---- FXSSEND ------------------------------------------------------------------

// Shows the send dialog over owner (a window handle of the window layer, 0 for
// none) for count send records lying one after another at records; returns when
// the person has sent or cancelled. The result tells what happened but callers
// need not look at it: 0 sent, kFr2Cancelled, or a failure code below.
typedef uint16_t (*PFR2SENDDIALOG)(uint32_t owner, uint16_t count, void *records);
#define FR2_SEND_DIALOG_ENTRY "Fr2SendDialog"

// The send dialog and its controls. Send is DID_OK, Cancel DID_CANCEL; a send
// that failed is told in message box FR2_BOX_FAILED.
#define FR2_SEND_MODULE "FXSSEND"
#define FR2_DLG_SEND    0x5D00u
#define FR2_ID_NUMBER   0x5D10u
#define FR2_ID_RECORDS  0x5D11u
#define FR2_ID_PAGES    0x5D12u
#define FR2_ID_STATUS   0x5D13u
#define FR2_BOX_FAILED  0x5D20u

// The entry of an exit that renders item records into a fax file.
typedef uint16_t (*PFR2SENDEXIT)(uint16_t count, const void *records, const char *file);

// ---- route exit ---------------------------------------------------------------

// Called with the received file's full name (at most 255 bytes), a second value
// (at most 10 bytes: the name of the line it came in on) and the work basket (at
// most 40 bytes); 1 when the fax was taken over, 0 when the spool keeps it.
typedef uint16_t (*PFR2ROUTE)(const char *file, const char *second, const char *basket);
#define FR2_ROUTE_MODULE    "KQZNFXRT"
#define FR2_ROUTE_ENTRY     "Fr2Route"
#define FR2_ROUTE_EXIT_FILE "KQZNFXRT.DLL" // the exit's name in a listing of kept faxes

// ---- FXSAPI -------------------------------------------------------------------

#define FR2_ID_LEN 15 // a kept fax's identification, zero-terminated

struct FR2LISTENTRY {
    uint32_t cb;      // sizeof(FR2LISTENTRY)
    uint32_t ulFirst; // set by Fr2ListFirst
    uint32_t ulCount; // kept faxes not yet handed out by Fr2ListNext
    uint32_t ulReserved1;
    char *pszFile;     // receives the fax file's full name
    uint32_t cbFile;   // size of that buffer
    char *pszBasket;   // receives the work basket's name
    uint32_t cbBasket; // size of that buffer
    uint32_t ulReserved2;
    char achId[FR2_ID_LEN]; // the current fax; its address goes to Fr2Delete
};

struct FR2LISTCTL {
    uint16_t cb; // sizeof(FR2LISTCTL)
    uint16_t usReserved1;
    uint32_t ulReserved2;
    uint16_t usOne; // 1
    uint16_t usReserved3;
    FR2LISTENTRY *pEntry;
    uint32_t ulList; // set by Fr2ListFirst, 0 again after Fr2ListClose
    uint32_t ulReserved4;
};

typedef uint16_t (*PFR2LISTFIRST)(uint16_t zero, const char *exitFile, uint16_t one, FR2LISTCTL *ctl);
typedef uint16_t (*PFR2LISTNEXT)(FR2LISTCTL *ctl);
typedef uint16_t (*PFR2DELETE)(const char *id, uint16_t one, FR2LISTCTL *ctl);
typedef uint16_t (*PFR2LISTCLOSE)(FR2LISTCTL *ctl);
#define FR2_LIST_FIRST_ENTRY "Fr2ListFirst"
#define FR2_LIST_NEXT_ENTRY  "Fr2ListNext"
#define FR2_DELETE_ENTRY     "Fr2Delete"
#define FR2_LIST_CLOSE_ENTRY "Fr2ListClose"

} // extern "C"

namespace kqz::fax {

inline constexpr uint16_t kFr2Ok = 0;
inline constexpr uint16_t kFr2EndOfList = 11025;
inline constexpr uint16_t kFr2BadBlock = 11020;    // a null or wrongly sized block, or a wrong constant
inline constexpr uint16_t kFr2NoList = 11021;      // the control block names no open listing
inline constexpr uint16_t kFr2NotKept = 11022;     // no kept fax has that identification
inline constexpr uint16_t kFr2SpoolFailed = 11023; // the spool's folder could not be read or changed
inline constexpr uint16_t kFr2BufferSmall = 11024; // a name does not fit the caller's buffer
inline constexpr uint16_t kFr2Cancelled = 11026;   // the person closed the send dialog without sending
inline constexpr uint16_t kFr2BadRecords = 11027;  // the send records are out of form (nothing was sent)
inline constexpr uint16_t kFr2NoExit = 11028;      // the exit the records name could not be loaded
inline constexpr uint16_t kFr2BadFax = 11029;      // a fax file is not a readable TIFF

} // namespace kqz::fax

#endif

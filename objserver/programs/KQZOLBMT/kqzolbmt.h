/*
 * The mounter KQZOLBMT: its anchor, the storage classes' device managers as
 * the operator's Load needs them, and the operator window.
 *
 * The mounter hosts the mount manager in its process: the main thread joins
 * the parent (monitor or recovery program) through the start handshake and
 * then serves "<server>MOUNTER" until the shutdown; the operator thread owns
 * the operator object window, which the mount manager's threads post their
 * offline notices to and which opens the Load Offline Volumes window. All
 * operator state lives on that thread.
 */
#ifndef KQZ_OLBMT_H
#define KQZ_OLBMT_H

#include "kqz/dos_sem.h"
#include "kqz/win.h"
#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzli.h"
#include "kqzlbproc.h"
#include "kqzomt.h"

#include <string>
#include <vector>

/* The program's codes. */
#define LBS_RC_BAD_COMMAND 9874u /* a bad command line, or no resource module */
#define LBS_MSG_MNT_RESULT 9845u /* the mount manager's start-up result */

/* The confirmation of a start whose mount manager failed (its code at 64). */
#define LBSOPCODE_INIT_FAILED 10008u

/* Operator-window messages besides the mount manager's notices. */
#define LBS_WM_ENABLE  10012u
#define LBS_WM_DISABLE 10013u

/* The monitor's load-volume menu command. */
#define LBS_CMD_LOAD_VOLUME 2018u

/* Resources of KQZOLBRS. */
#define LBS_DLG_ENTER_DRIVES    160u
#define LBS_DLG_ENTER_ONE_DRIVE 165u
#define LBS_DLG_SELECT_DEVMGR   1875u
#define LBS_DLG_LOAD_OFFLINE    1900u
#define LBS_BOX_INSERT_VOLUME   163u
#define LBS_HELP_TABLE          10u
#define LBS_STR_HELP_TITLE      319u
#define LBS_STR_HEADING         150u
#define LBS_STR_HEADING_SERIAL  151u
#define LBS_STR_DRIVE_TEMPLATE  152u
#define LBS_STR_ONE_DRIVE       153u
#define LBS_STR_INSERT_TITLE    154u
#define LBS_STR_INSERT          155u
#define LBS_STR_INSERT_SERIAL   156u

/* Controls of the dialogs. */
#define LBS_ID_VOLUME_HEADER 1901u
#define LBS_ID_DATE_HEADER   1902u
#define LBS_ID_TIME_HEADER   1903u
#define LBS_ID_OFFLINE_LIST  1906u
#define LBS_ID_LOAD          1907u
#define LBS_ID_REFRESH       1908u
#define LBS_ID_DELETE        1909u
#define LBS_ID_DRIVE_LIST    164u
#define LBS_ID_DRIVE_TEXT    166u
#define LBS_ID_ONE_DRIVE     167u
#define LBS_ID_HEADING       170u
#define LBS_ID_DM_LABEL      1883u
#define LBS_ID_DM_SERIAL     1885u
#define LBS_ID_DM_LOCATION   1887u
#define LBS_ID_DM_LIST       1889u
#define LBS_ID_DM_LOAD       1890u

/* A device manager of a storage class, as the operator chooses among them. */
struct LBS_DEVMGRINFO {
    uint16_t usNumber; /* the row's position, as the mount manager numbers it */
    char szModule[LBS_MODULE_LEN + 1];
    char szText[LBS_DEVTEXT_LEN + 1];
    uint32_t ulDrives; /* bit 0 drive A: ... bit 25 Z: */
};

struct LBS_STGCLASS_DEVMGRS {
    uint16_t usStgClassId = 0;
    std::vector<LBS_DEVMGRINFO> devmgrs;
};

/* The mounter's anchor, one per process. */
struct LBS_MOUNTER_ANCHOR {
    char szProgram[36] = "MOUNTER";
    char szServer[36] = {};
    ISOCONNECTION *pConn = nullptr;
    ISOSESSION *pConsumer = nullptr;
    ISOSERVER *pEndpoint = nullptr;
    HWND hwndEUI = 0;
    HEV hevOperator = 0;
    LBS_CONTROL *pControl = nullptr;
    ULONG ulParentValue = 0;
    std::vector<LBS_STGCLASS_DEVMGRS> stgClasses;
    ULONG *pulLogState = nullptr;
    HMODULE hmodResources = 0;
    bool fDatabase = false;
    bool fProblems = false;
    bool fMountManager = false;
};

/* The command line: at least four arguments after the program; the server
 * name cut to 35 characters, the number by the standard conversion. */
bool LbsParseMounterArgs(int argc, char **argv, std::string &server, std::string &user, uint16_t &number);

/* The device-manager row with that module name, or null. */
const LBS_DEVMGR *LbsFindDeviceMgr(const char *pszModule, const LBS_DEVMGR *pRows, uint16_t usCount);
/* One storage class's entry from its device-manager list: each module's
 * number from the rows. 0, or 9861 for a module without a row. */
APIRET LbsFillStgClassDevMgrs(uint16_t usStgClassId, const LBS_DEVMGR *pList, uint16_t usListCount,
                              const LBS_DEVMGR *pRows, uint16_t usRowCount, LBS_STGCLASS_DEVMGRS &entry);
const LBS_STGCLASS_DEVMGRS *LbsFindStgClassDevMgrs(const LBS_MOUNTER_ANCHOR &anchor, uint16_t usStgClassId);
const LBS_DEVMGRINFO *LbsFindDeviceMgrInfo(const LBS_STGCLASS_DEVMGRS &cls, uint16_t usNumber);

/* XXXX:XXXX, upper-case hexadecimal. */
std::string LbsFormatSerialNumber(uint32_t ulSerial);
/* A text with %1 ... %9 replaced by the inserts; false when it names an
 * insert that is not given or the result exceeds cbMost - 1 characters. */
bool LbsInsertText(const std::string &text, const std::vector<std::string> &inserts, size_t cbMost, std::string &out);

/* The operator window's procedure (registered as "<server>EUI"). Its
 * notices are blocks of this process that it frees. */
MRESULT LbsOfflineRequestWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* Keyboard handling of the operator dialogs, which hand every message they do
 * not take themselves to LbsDialogKeyProc: Tab and Back-tab move the focus
 * from tab stop to tab stop, the arrow keys within the focus's group, and a
 * push button that gets the focus gets the default emphasis; a disabled
 * dialog is not activated. Their list boxes are subclassed with
 * LbsListBoxProc: the arrow keys move the selection round the list, a click
 * gives the list the focus. Both run on the operator thread. */
MRESULT LbsDialogKeyProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT LbsListBoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* The resource module the operator dialogs load from, and the help instance
 * they are associated with (0: none). */
void LbsSetOperatorResources(HMODULE hmod, HWND hwndHelp);

#endif

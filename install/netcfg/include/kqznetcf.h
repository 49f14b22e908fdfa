/*
 * KQZNETCF, the network configuration editor: a frame whose container holds
 * seven objects, each opening a modal dialog over the one configuration of
 * the network configuration interface (kqzutnc.h), and the file commands.
 *
 * The whole editor lives in this library so that its program is only a
 * main, and so that "open a file and fill the container" can be timed
 * offscreen without anybody at the file dialog (NcfOpenAndFill).
 *
 * Texts come by number from the message file "KQZOINMS.MSG" (first insert
 * "NC", or "IN" for the help's own troubles) and the resource module
 * "KQZOINRS"; help panels from "KQZOINMS.HLP". The file dialogs start in the
 * root's folder (KQZROOT, else the kernel layer's root) with "*.CFG".
 *
 * Exit codes of the program: 8962 (after a beep) when KQZOINRS cannot be
 * loaded, -1 when the main window cannot be made, 1 when a list of a dialog
 * refuses an item (the window layer is then beyond use), else 0.
 */
#ifndef KQZNETCF_H
#define KQZNETCF_H

#include <cstdint>
#include <string>

#include "kqz/win.h"
#include "kqzutnc.h"

namespace kqz::netcf {

// Messages the editor shows by itself (the interface's codes are shown as
// the message of the same number).
inline constexpr uint32_t kMsgVerifyClean = 2118;
inline constexpr uint32_t kMsgUnsaved = 4535;
inline constexpr uint32_t kMsgDeleteNode = 4536;
inline constexpr uint32_t kMsgBadServerName = 7253;
inline constexpr uint32_t kMsgBadTimeout = 8523;
inline constexpr uint32_t kMsgHelpError = 8901;
inline constexpr uint32_t kMsgBadNodeField = 9200;
inline constexpr uint32_t kMsgBadNickname = 9201;
inline constexpr uint32_t kMsgNoLmName = 9204;
inline constexpr uint32_t kMsgNoLsName = 9230;
inline constexpr uint32_t kMsgNoOsName = 9231;
inline constexpr uint32_t kMsgBadTpName = 9234;
inline constexpr uint32_t kExitNoResources = 8962;

// The codes of the node record's own checks (turned into messages by the dialogs).
inline constexpr uint32_t kRcLsNameEmpty = 3;
inline constexpr uint32_t kRcOsNameEmpty = 4;
inline constexpr uint32_t kRcLmNameEmpty = 5;
inline constexpr uint32_t kRcLsNameInvalid = 6;
inline constexpr uint32_t kRcOsNameInvalid = 7;
inline constexpr uint32_t kRcLmNameInvalid = 8;
inline constexpr uint32_t kRcOsTpInvalid = 9;
inline constexpr uint32_t kRcLsTpInvalid = 10;

// The seven objects' ids (their record's iconobjid), all seven together.
inline constexpr uint16_t kObjOpenNode = 1, kObjLsToCs = 2, kObjClToCs = 4, kObjOsToLs = 8, kObjNewNode = 16,
                          kObjLmToCs = 32, kObjTimeouts = 64, kAllObjects = 127;

// The editor's program-wide state.
struct Editor {
    HAB hab = 0;
    HMQ hmq = 0;
    HMODULE resources = 0;
    HWND frame = 0, client = 0, container = 0, help = 0;
    HWND popup = 0;
    bool fileChanged = false, fileSaved = false, fileIsOpen = false, okSelected = false;
    FILEDLG fileDlg{};        // szFullFile: the current file, "" for none
    char fileName2[31] = {0}; // its display name: at most its first 30 bytes
    ULONG panelId = 36060;
    bool rootTaken = false;
    std::string defaultPath; // the root's folder, taken once
    uint16_t cnrIconObjs = 0;
    std::string alphas, alphaNums; // the name checks' character sets (strings 527, 528)
    bool Unsaved() const { return fileChanged && !fileSaved; }
};
Editor &App();

// The program: start-up, message loop, termination; the process's exit code.
int CnfKQZNETCF();

// Reads the configuration file as the Open command does after its dialog
// (the configuration emptied first, the title and flags set), with the
// container holding its objects: the read's code. Needs only the window
// layer offscreen; the main window is made when there is none.
APIRET NcfOpenAndFill(const char *path);

// The name check: upper-cases in place; the first character of string 527,
// then, when that is also of string 528, only characters of 528. And the
// number check: 1 to 100 decimal digits.
bool EditField(char *name);
bool EditField2(const char *number);

// Shows message number (first insert "NC", second insert2 when given) in a
// box owned by owner with the caption of resource string captionString and
// the number as the box's window id: the box's answer.
ULONG ShowNcMessage(HWND owner, uint32_t number, ULONG captionString, ULONG style, const char *insert2 = nullptr,
                    const char *insert1 = "NC");
std::string ResString(ULONG id, LONG cchMax = 256);
void NcBeep(uint32_t hz, uint32_t ms);
// The dialogs' help conventions: true when msg was one of them (answer in *result).
bool DialogHelpMessage(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2, ULONG extendedPanel, MRESULT *result);
// Moves the default push button (and the focus it has) from one button to another.
void UTSwitchTabs(HWND dlg, ULONG from, ULONG to, bool disableFrom);
// A dialog changed the configuration.
void MarkChanged();

} // namespace kqz::netcf

KQZ_BEGIN_C
/* The dialog procedures, the main window's client and container procedures, the file dialogs' procedure. */
KQZAPI MRESULT KQZNetCfgClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI MRESULT KQZFileDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI MRESULT UTWPNodeNewDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI MRESULT UTWPNodeOpenDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI MRESULT UTWPWkstToCSerLksDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI MRESULT UTWPLsToCSerLksDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI MRESULT UTWPLmToCsLksDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI MRESULT UTWPOsToLsLksDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI MRESULT UTWPPerformInhanceDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* Start-up, the next object's insertion (0, or -1 when all are in or its icon is missing), termination. */
KQZAPI int CnrInitProg(void);
KQZAPI int CnrInsertCnrObj(void);
KQZAPI void CnrTermProg(void);
/* Text clean-up in place: leading, trailing blanks, tabs and newlines. */
KQZAPI char *CnfRemoveLBlanks(char *psz);
KQZAPI char *SARemoveTBlanks(char *psz);
/* Node notebook: the protocol rule, its checks, the port range end (fNew: the new-node dialog's ids). */
KQZAPI void CnfManageControls(HWND hwndDlg);
KQZAPI void CnfManageControls2(HWND hwndDlg);
KQZAPI BOOL CnfKQZNETCF(HWND hwndDlg, BOOL fNew);
KQZAPI BOOL CnfTCPIP(HWND hwndDlg, BOOL fNew);
KQZAPI BOOL CnfValidateKQZNETCF(HWND hwndDlg, BOOL fNew);
KQZAPI BOOL CnfValidateTCPIP(HWND hwndDlg, BOOL fNew);
KQZAPI void CnfShowPortRange(HWND hwndDlg, BOOL fNew);
KQZAPI APIRET UTApplyNewNodeData(HWND hwndDlg);
KQZAPI APIRET UTChangeNodeData(HWND hwndDlg, SHORT sIndex);
KQZAPI int UTGetNodeDefaultText(char *pszBuffer, ULONG cb);
KQZ_END_C

#endif

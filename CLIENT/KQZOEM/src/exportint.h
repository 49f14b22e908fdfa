// The export request block and what the export dialog, its progress window
// and the export thread share. The dialog and the progress window live on
// the request's thread; the export thread reaches them only through sent
// messages, and reads the stop flags between its steps.
#ifndef KQZOEM_EXPORTINT_H
#define KQZOEM_EXPORTINT_H

#include "emint.h"
#include "exportrules.h"
#include "kqzoem.h"
#include "kqzrqfr.h"

#include <atomic>
#include <string>

namespace kqz::em {

inline constexpr const char *kSource = "kqzoem";

// Resources of the module.
inline constexpr ULONG kDlgExport = 32000, kDlgProgress = 32020;
inline constexpr USHORT kStrCaption = 32200, kStrTaskTitle = 32201, kStrProgressTitle = 32210, kStrNoName = 20601,
                        kStrDefaultStem = 32211, kStrDocBase = 32212, kStrFolderBase = 32213, kStrDocNotes = 32214,
                        kStrDocAnnots = 32215, kStrFolderNotes = 32216, kStrFolderAnnots = 32217, kStrPreparing = 32218,
                        kStrSourceType = 32220, kStrSourceId = 32221, kIconExport = 24016;

// Controls of the export dialog and of its progress window.
inline constexpr ULONG kIdOk = 1, kIdCancel = 2, kIdInterchange = 32002, kIdPartFiles = 32003, kIdNotes = 32006,
                       kIdAnnotations = 32007, kIdPath = 32010, kIdDrives = 32012, kIdDirs = 32014, kIdReset = 32015;
inline constexpr ULONG kIdItemName = 32021, kIdTypeText = 32022, kIdFileName = 32023, kIdSlider = 32024,
                       kIdProgressClose = 32026, kIdProgressStop = 32027;

// Messages of the export dialog besides the frame's: destroy yourself
// (posted by the export thread), an error box and an information box for
// the thread (sent; mp1 the message number in the low and the box style in
// the high 16 bits, mp2 the insert; the answer goes to the request's answer
// field).
inline constexpr ULONG kMsgDestroy = 32309, kMsgErrorBox = 32310, kMsgInfoBox = 32311;

// Logged messages of the module besides the frame's.
inline constexpr ULONG kLogSettings = 6540;

inline constexpr USHORT kWindowNumberExport = 44, kWindowNumberProgress = 45;
inline constexpr ULONG kKeysHelpQuery = 560, kKeysHelpPanel = 10542;
inline constexpr USHORT kAffBase = EM_PART_BASE, kAffNote = EM_PART_NOTE, kAffAnnotation = EM_PART_ANNOTATION,
                        kAffAll = 256;
inline constexpr ULONG kMaxPartNumber = EM_PART_NUMBER_MAX;
inline constexpr const char *kLanguageVariable = "KQZDEFLANG";

// The module's texts, loaded when a dialog starts.
struct Texts {
    std::string caption, noName, docBase, folderBase, docNotes, docAnnots, folderNotes, folderAnnots, preparing,
        sourceType, sourceId;
};

struct ExportRequest : rq::RequestHead {
    ~ExportRequest() override;
    std::atomic<ULONG> running{0};
    USHORT itemCount = 0;
    char *items = nullptr; // itemCount 17-byte ids, the caller's list copied
    USHORT nodeCount = 0;
    EM_ITEMNODE *list = nullptr;
    CONTENTCLASSHANDLER *handlers = nullptr; // the content-class handler records (library block)
    ULONG handlerCount = 0;
    char target[EU_CURDIR_SIZE] = {};
    USHORT exported = 0;
    ULONG interchange = 0, notes = 0, annotations = 0;
    std::atomic<ULONG> stop{0};
    EM_FILENODE *files = nullptr;
    ULONG userFlags[3] = {};
    USHORT cachedClass = 0;
    char *cachedPriv = nullptr; // the library's block
    ULONG classFlags[3] = {};
    USHORT answer = 0;
    bool initialising = false;
    bool refused = false; // the dialog could not be set up: it goes unseen
    char currentPath[EU_CURDIR_SIZE] = {};
    EU_CURDIRARRAY curDir{};
    ULONG curDrive = EU_DRIVE_DEFAULT;
    char lastListed[EU_CURDIR_SIZE] = {};
    bool refreshPending = false;
    PFNWP dirListProc = nullptr;
    std::atomic<HWND> progress{0};
    // The progress window in its last half second, and whether the dialog
    // waits for it to go before it goes itself (both on the request's
    // thread).
    HWND closingProgress = 0;
    bool destroyPending = false;
    Texts texts;
};

ExportRequest *RequestOf(HWND window);
rq::Frame &TheFrame();

void Log(uint32_t line, ULONG msg, ULONG rc, const char *call = nullptr);
std::string LoadText(HMODULE res, USHORT id);
RCSTRUCT Rc();

// A stop asked for by the person, an Abort answer or a close call.
inline bool Stopped(const ExportRequest *r)
{
    return r->stop.load() != 0 || r->closeNow.load() != 0;
}

// The dialog.
ULONG StartExportDlg(HWND object, rq::RequestHead *request, HWND *dialog);
void LoadExportDlgStrings(ExportRequest *r);
void GetSavedWindowPos(SIMSESSION *session, HWND hwnd, USHORT number);
void PutSavedWindowPos(SIMSESSION *session, HWND hwnd, USHORT number);
void DisableExportDlgControls(HWND dialog);
void EnableExportDlgControls(HWND dialog);
void FreeRequestMemory(ExportRequest *r);
// 0 when the folder (a path with or without its trailing backslash, which
// is added) can be searched, else the search's code.
ULONG ValidateDirPath(HWND owner, ULONG fAsk, char *path);

// The export.
void ExportItemsThread(void *arg);
MRESULT ProgressDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

} // namespace kqz::em

#endif

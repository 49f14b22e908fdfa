// The print-thread side of a print request: the thread that turns the
// request's items into one print working set and prints it, the pages of each
// document in that set, and the progress window the thread drives.
//
// What the thread needs of the library, the text library, the printer and the
// person's screen goes through one seam, PrintEnv: the module uses the real
// one, tests put their own in its place (SetPrintEnv) to play a library and a
// printer without servers. The image services are always the real modules,
// found by name.
//
// Every step takes the result so far and does nothing when it is not 0; the
// first failure ends the chain while the clean-up steps still run.
#ifndef KQZ_PM_THREAD_H
#define KQZ_PM_THREAD_H

#include "kqzpmdata.h"
#include "kqzpmtext.h"

#include "kqzautrace.h"
#include "kqzfmtoc.h"

#include "kqz/sim_ops.h"
#include "kqz/sim_prt.h"
#include "kqz/sim_ws.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kqz::pm {

// Codes and texts of the print thread (client resource strings and message numbers).
inline constexpr ULONG kRcNoEntry = 5011; // an image-services entry that could not be found
inline constexpr ULONG kRcNoMemory = 5001, kRcNoString = 6501, kRcWindowSystem = 6500, kRcWindow = 6511;
inline constexpr ULONG kRcNothingToPrint = 4402, kRcDate = 2, kRcTime = 3;
inline constexpr USHORT kMsgStopAsk = 4401, kMsgNothing = 4402, kMsgPrinterError = 6850, kMsgRangeAfter = 6851,
                        kMsgRangeCut = 6853, kMsgDecompose = 6854, kMsgGeneric = 6855, kMsgExternal = 6856;
// A printer the profile names that the print system does not list: shown under the
// image services' own code, with the profile and the printer as inserts.
inline constexpr USHORT kMsgNoPrinter = SIMPRT_RC_NO_PRINTER;
inline constexpr USHORT kCapPrint = 26215, kCapPages = 26277, kCapStop = 26278;
inline constexpr ULONG kStrAll = 26237, kStrDocument = 26238, kStrFolder = 26239, kStrUser = 26240, kStrPrinted = 26242,
                       kStrClass = 26243, kStrIndexData = 26244, kStrNotes = 26246, kStrHistory = 26272,
                       kStrCounting = 26273, kStrPrinting = 26274, kStrOptions = 26275, kStrProgressTitle = 26223,
                       kStrReport = 26279, kStrNoteError = 26280, kStrHistoryError = 26281, kStrPartsError = 26282,
                       kStrExternal = 26283;
// Data format of a text page, and of the annotations loaded onto a whole document.
inline constexpr ULONG kTextFormat = 40, kWholeDocAnnotFormat = 1;
// Privileges behind each kind of page.
inline constexpr USHORT kPrivItem = 2, kPrivIndexData = 154, kPrivNotes = 157, kPrivHistory = 160, kPrivFolderToc = 161,
                        kPrivImages = 164;
// Kinds of an item's error report.
inline constexpr ULONG kKindParts = 1, kKindNotes = 2, kKindHistory = 4, kKindExternal = 8;
// Affiliated part types.
inline constexpr USHORT kPartBase = 128, kPartNote = 64, kPartAnnot = 8, kPartSeveral = 256;
// A history event's share of the history text, and the time stamp it may start with.
inline constexpr size_t kHistoryShare = 250, kTimestampLength = 26, kHistoryTextFrom = 27;

// Traces an operation's entry, and its exit as the scope ends, under the name
// the trace and the error log know it by.
class Traced {
public:
    explicit Traced(const char *name) : name_(name) { DA_TRACE_ENTER(name_); }
    ~Traced() { DA_TRACE_EXIT(name_); }
    Traced(const Traced &) = delete;
    Traced &operator=(const Traced &) = delete;

private:
    const char *name_;
};

// The image services the thread calls, found once by name.
struct Imaging {
    PFNSIMOPSFREEMEM freeMem = nullptr;
    PFNSIMWSCREATEOBJ create = nullptr;
    PFNSIMWSDELETEOBJ del = nullptr;
    PFNSIMWSLOADOBJ load = nullptr;
    PFNSIMWSCOPYOBJ copy = nullptr;
    PFNSIMWSFINDOBJ find = nullptr;
    PFNSIMWSMOVEOBJ move = nullptr;
    PFNSIMWSQUERYOBJ query = nullptr;
    PFNSIMWSSETOBJ set = nullptr;
    PFNSIMPRTPRINTOBJECT print = nullptr;
    PFNSIMPRTQUERYDESTINATION destination = nullptr;
};
const Imaging &Services();

// What the thread asks of the outside world: the library, the text library, the
// client's texts and message boxes, the printer.
class PrintEnv {
public:
    virtual ~PrintEnv() = default;
    // Folder decomposition into the record's output list.
    virtual USHORT Decompose(PMDATA &pm, ULONG fKeepFolders, ULONG fExpandFolders) = 0;
    virtual USHORT Snapshot(PMDATA &pm, const OUTPUTITEM &item, ASCIISNAPSHOT **ppSnap) = 0;
    virtual void FreeSnapshot(PMDATA &pm, ASCIISNAPSHOT **ppSnap) = 0;
    // The item's affiliated parts of the type (128, 64, 8 or 256).
    virtual ULONG PartList(PMDATA &pm, const char *pszItemId, USHORT usType, std::vector<AFFTOCENTRYSTRUCT> &out) = 0;
    // A part's bytes, read whole; *ppszCall names the call that failed.
    virtual ULONG ReadPart(PMDATA &pm, const char *pszItemId, const AFFTOCENTRYSTRUCT &entry, std::string &bytes,
                           const char **ppszCall) = 0;
    // The item's history events' message texts, in list order.
    virtual ULONG History(PMDATA &pm, const char *pszItemId, bool fCurrent, std::vector<std::string> &events) = 0;
    virtual ULONG UserId(PMDATA &pm, std::string &user) = 0;
    // Today's date and the time in the national formats: 0, kRcDate or kRcTime.
    virtual ULONG DateTime(std::string &date, std::string &time) = 0;
    // A valid time stamp as "<national time> <national date>".
    virtual std::string NationalTimestamp(const std::string &stamp) = 0;
    virtual USHORT WrapNote(PMDATA &pm, const std::string &note, std::string &wrapped) = 0;
    // The folder's listing pages laid into the print working set; their handles out.
    virtual USHORT FolderToc(PMDATA &pm, const OUTPUTITEM &item, const ASCIISNAPSHOT *pSnap, ULONG hWs,
                             std::vector<ULONG> &pages) = 0;
    // A resource string with its inserts; false when it cannot be loaded.
    virtual bool Text(PMDATA &pm, ULONG ulId, std::string &out, const std::vector<std::string> &inserts = {}) = 0;
    // A message box owned by the progress window: the button that closed it.
    virtual USHORT Show(PMDATA &pm, USHORT usCaption, USHORT usMsg, const std::vector<std::string> &inserts = {}) = 0;
    virtual ULONG Print(PMDATA &pm, ULONG hWs, ULONG hSeparator, ULONG ulFlags) = 0;
    // The printer a profile names ("" when it cannot be told).
    virtual std::string Printer(PMDATA &pm) = 0;
    virtual void Log(int line, ULONG ulMsg, ULONG ulRc, const char *pszCall) = 0;
    // Whether the privilege string grants the privilege.
    virtual bool Granted(const char *pszPriv, USHORT usPriv) = 0;
    // The decomposition's output list freed, and a window's task-list entry removed.
    virtual void FreeOutputList(PMDATA &pm) = 0;
    virtual void RemoveFromTaskList(HWND hwnd) = 0;
};
// The module's own environment (the library, the text library, the client's texts and boxes).
PrintEnv &ModuleEnv();
PrintEnv &Env();
// Puts a tests' environment in place of the module's (null: the module's again).
void SetPrintEnv(PrintEnv *pEnv);

// An item's error report: its text and the kinds already reported.
struct ErrorReport {
    std::string text;
    ULONG kinds = 0;
};

// What the thread keeps for the item it prepares.
struct ItemWork {
    const OUTPUTITEM *item = nullptr;
    ASCIISNAPSHOT *snap = nullptr;
    std::vector<AFFTOCENTRYSTRUCT> parts;
    ULONG bases = 0, notes = 0, annots = 0;
    std::vector<ULONG> partObjects, annotObjects, tocPages;
    ULONG hIndex = 0, hNotes = 0, hHistory = 0, hReport = 0;
    ErrorReport report;
};

// Appends the kind's string to the report once per kind.
void ReportSoftError(PMDATA &pm, ItemWork &w, ULONG ulKind);
// Loads a text (its terminating zero included) as one text page: appended to hWs, or
// a working set of its own when hWs is 0. Nothing for an empty text.
ULONG PutAsciiBufIntoWs(ULONG rc, PMDATA &pm, ULONG hWs, const std::string &text, ULONG *phPage);

// The separator page's heading: 26239 with the name for one folder and no document,
// 26238 with the name for one document and no folder, else 26237 alone.
ULONG SeparatorHeading(PMDATA &pm, const char *pszFirstName, std::string &out);
// One history event's piece: a leading valid time stamp becomes the national time and
// date; the piece is cut to its share on a character boundary.
std::string HistoryPiece(PMDATA &pm, const std::string &message);
bool ValidTimestamp(const std::string &text);

// The document's own pages (annotated, limited to the page range) moved to the end
// of the print working set; problems with the document are soft errors of the item.
ULONG PutBasePartIntoWs(ULONG rc, PMDATA &pm, ItemWork &w, ULONG hPrintWs);

// The thread's body, given the record.
void PrintThread(PMDATA *pm);

// The saved position of the progress window (43 bytes, words at 6, 10, 14 and 18).
inline constexpr size_t kPositionSize = 43;
struct SavedPosition {
    int32_t cy = 0, cx = 0, y = 0, x = 0;
};
std::vector<uint8_t> EncodePosition(const SavedPosition &p);
bool DecodePosition(const uint8_t *pData, size_t cb, SavedPosition &p);

} // namespace kqz::pm

#endif

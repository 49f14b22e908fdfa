// The print thread: one request from the confirmed dialog to the last page
// handed to the printer. It decomposes the items, counts them in the progress
// window, builds one print working set (item by item: index data, notes,
// history and listing pages, the document's own pages, the error report), one
// separator page for the whole request, prints, and tells the manager.
//
// A confirmed Stop drops what the item added, pages already moved included;
// Cancel (the stop requested flag) ends the loop before the next item and
// prints nothing. Problems with one item are soft errors on its error report
// page; the request goes on.
#include "pmthread.h"

#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"
#include "kqz/win.h"

#include <cstring>

namespace kqz::pm {

namespace {

// Each image-services call gets one of these with its structure field already filled in and its
// code at 0.
struct Rc : SIMRCHEAD {
    Rc() : SIMRCHEAD{SIM_RC_STRUCT, 0} {}
};

// A null snapshot or a null name reads as "", so the result can go straight into an insert or a
// std::string.
const char *Name(const ASCIISNAPSHOT *s)
{
    return s && s->pszItemName ? s->pszItemName : "";
}
const char *TypeText(const ASCIISNAPSHOT *s)
{
    return s && s->pszItemType ? s->pszItemType : "";
}

// This is the request-wide Cancel flag. The one for a confirmed Stop, fCancelInProgress, is
// separate and concerns a single item.
bool Stopped(const PMDATA &pm)
{
    return pm.fStopRequested.load() != 0;
}

// A resource string into the page, or the step fails with 6501.
ULONG AddText(ULONG rc, PMDATA &pm, std::string &page, ULONG id, const std::vector<std::string> &inserts = {})
{
    // An earlier failure comes back unchanged and the page stays as it was, so callers can chain
    // several texts and look at the result once at the end.
    if (rc)
        return rc;
    std::string s;
    if (!Env().Text(pm, id, s, inserts)) {
        Env().Log(__LINE__, 6501, kRcNoString, "GetMessage");
        return kRcNoString;
    }
    page += s;
    return 0;
}

// A zero handle is skipped and the result is dropped, so clean-up can run after any failure
// without changing the request's own result.
void DeleteObject(ULONG h)
{
    const Imaging &im = Services();
    Rc rc;
    if (h && im.del)
        im.del(h, SIMWS_DEL_OBJECT, &rc);
}

// ---- steps of the thread body ----

ULONG InitPm(PMDATA &pm)
{
    Traced trace("InitPm");
    pm.habPrint = WinInitialize(0);
    if (!pm.habPrint)
        return kRcWindowSystem;
    // Without a window system the chain ends, but a missing queue is only logged and the request
    // goes on.
    pm.hmqPrint = WinCreateMsgQueue(pm.habPrint, 50);
    if (!pm.hmqPrint)
        Env().Log(__LINE__, 6506, kRcWindowSystem, "WinCreateMsgQueue");
    return 0;
}

// The queue goes before the window system it was created under. Both handles are tested and then
// zeroed, so this also fits a start that got only part of the way.
void TermPrintThread(PMDATA &pm)
{
    Traced trace("TermPrintThread");
    if (pm.hmqPrint)
        WinDestroyMsgQueue(pm.hmqPrint);
    pm.hmqPrint = 0;
    if (pm.habPrint)
        WinTerminate(pm.habPrint);
    pm.habPrint = 0;
}

ULONG DecomposeInputList(ULONG rc, PMDATA &pm)
{
    Traced trace("DecomposeInputList");
    if (rc)
        return rc;
    // Any kind of text page makes the decomposition keep the folders themselves in the list, while
    // fFolderContents decides separately whether they are expanded.
    const ULONG anyText = pm.fIndexData || pm.fNotes || pm.fHistory || pm.fFolderTOC;
    rc = Env().Decompose(pm, anyText ? 1 : 0, pm.fFolderContents ? 1 : 0);
    if (rc) {
        Env().Show(pm, kCapPrint, kMsgDecompose);
        // The flag marks that the person has already been told, which keeps ShowGenericErrorMsg
        // from adding a second box at the end.
        pm.fPrintErrorShown = 1;
        return rc;
    }
    if (pm.usOutputCount == 0 && !pm.fPrintErrorShown) {
        Env().Show(pm, kCapPages, kMsgNothing);
        pm.fPrintErrorShown = 1;
        return kRcNothingToPrint;
    }
    return 0;
}

ULONG CreateWs(ULONG rc, ULONG *phWs)
{
    Traced trace("CreateWs");
    if (rc)
        return rc;
    const Imaging &im = Services();
    if (!im.create)
        return kRcNoEntry;
    Rc r;
    rc = im.create(0, 0, 0, phWs, &r);
    if (rc)
        Env().Log(__LINE__, 6506, rc, "SimWsCreateObj");
    return rc;
}

ULONG MakeSeparatorPage(ULONG rc, PMDATA &pm, const ASCIISNAPSHOT *first, ULONG *phSeparator)
{
    Traced trace("MakeSeparatorPage");
    if (rc || pm.fSeparatorMade)
        return rc;
    // Set before anything can fail, so the page is tried once per request. Later items pass
    // through here with their result unchanged, and only the first item's name can reach the
    // heading.
    pm.fSeparatorMade = 1;
    std::string page = "\r\n";
    page += pm.szProfileName;
    page += "\r\n\r\n";
    std::string heading;
    rc = SeparatorHeading(pm, Name(first), heading);
    page += heading + "\r\n\r\n";
    std::string user;
    if (!rc) {
        rc = Env().UserId(pm, user);
        if (rc)
            Env().Log(__LINE__, 6506, rc, "Qx3GetLibSessionInfo");
    }
    rc = AddText(rc, pm, page, kStrUser);
    page += user + "\r\n\r\n";
    std::string date, time;
    if (!rc)
        rc = Env().DateTime(date, time);
    rc = AddText(rc, pm, page, kStrPrinted, {date, time});
    page += "\r\n\r\n";
    // After a failure the half-built page is simply not loaded. Passing 0 as the working set gives
    // the separator a set of its own, outside the one that holds the items.
    return PutAsciiBufIntoWs(rc, pm, 0, page, phSeparator);
}

void InitErrorReport(PMDATA &pm, ItemWork &w)
{
    Traced trace("InitErrorReport");
    // Clearing the kinds matters as much as the text: the heading written below is there for every
    // item, but only a recorded kind gets the report printed.
    w.report = {};
    std::string head;
    if (Env().Text(pm, kStrReport, head, {TypeText(w.snap), Name(w.snap)}))
        w.report.text = "\r\n" + head + "\r\n\r\n";
    else
        Env().Log(__LINE__, 6501, kRcNoString, "GetMessage");
}

// Which parts the item needs, fetched in one request.
void GetPartList(PMDATA &pm, ItemWork &w)
{
    Traced trace("GetPartList");
    w.parts.clear();
    w.bases = w.notes = w.annots = 0;
    // An item opened from the working set the request came with is matched by its id, and neither
    // its base parts nor its annotations are asked for here.
    const bool openCopy = pm.sRequestKind == PM_KIND_OPEN_ITEM && pm.hWorkingSet &&
                          std::strncmp(pm.szOpenItem, w.item->szItemID, PM_UID_SIZE) == 0;
    const bool bases = pm.fImages && w.item->usItemType != PMTEXT_TYPE_FOLDER && !openCopy;
    const bool annots = bases && pm.fAnnotations && pm.fAnnotKindB;
    const bool notes = pm.fNotes != 0;
    // One wanted kind is asked for by its own type, several by the combined one. Images with notes
    // make 2 and ask for 256; notes alone make 1 and ask for 64.
    const int kinds = int(bases) + int(annots) + int(notes);
    if (kinds == 0)
        return;
    const USHORT type = kinds > 1 ? kPartSeveral : bases ? kPartBase : notes ? kPartNote : kPartAnnot;
    const ULONG r = Env().PartList(pm, w.item->szItemID, type, w.parts);
    // A failed request and an empty answer end alike: a log entry, no parts and all counts at 0.
    // The item goes on with whatever needs no parts.
    if (r || w.parts.empty()) {
        Env().Log(__LINE__, 6506, r, "ZarUdiGetItemAffiliatedTOC");
        w.parts.clear();
        return;
    }
    // An answer to the combined type mixes the kinds, so they are counted here for the later steps
    // to test.
    for (const AFFTOCENTRYSTRUCT &e : w.parts) {
        w.bases += e.ulObjType == kPartBase;
        w.notes += e.ulObjType == kPartNote;
        w.annots += e.ulObjType == kPartAnnot;
    }
}

// Every kind of page needs two privileges, the general one for the item and its own. An item
// without a snapshot has neither.
bool Allowed(const ItemWork &w, USHORT priv)
{
    return w.snap && Env().Granted(w.snap->szPrivString, kPrivItem) && Env().Granted(w.snap->szPrivString, priv);
}

ULONG PutIndexDataIntoWs(ULONG rc, PMDATA &pm, ItemWork &w, ULONG hWs)
{
    Traced trace("PutIndexDataIntoWs");
    // Returning rc here means that a page not wanted or not permitted is no failure: the chain
    // goes on with 0.
    if (rc || Stopped(pm) || !pm.fIndexData || !Allowed(w, kPrivIndexData))
        return rc;
    std::string page = "\r\n";
    rc = AddText(rc, pm, page, kStrIndexData, {TypeText(w.snap), Name(w.snap)});
    page += "\r\n\r\n";
    rc = AddText(rc, pm, page, kStrClass, {w.snap->pszClassName ? w.snap->pszClassName : ""});
    page += "\r\n\r\n";
    for (USHORT i = 0; i < w.snap->usNumAttrs && w.snap->pAttrs; ++i) {
        const ASCIIATTR &a = w.snap->pAttrs[i];
        // Each attribute takes a name line, a value line and a blank line. A null value leaves its
        // line empty, so the layout stays the same for all attributes.
        page += a.pszName ? a.pszName : "";
        page += "\r\n";
        if (a.pszValue)
            page += a.pszValue;
        page += "\r\n\r\n";
    }
    // The handle is kept in the item's work so that StopSyncPoint can take the page out again.
    return PutAsciiBufIntoWs(rc, pm, hWs, page, &w.hIndex);
}

ULONG PutNoteLogIntoWs(ULONG rc, PMDATA &pm, ItemWork &w, ULONG hWs)
{
    Traced trace("PutNoteLogIntoWs");
    if (rc || Stopped(pm) || !pm.fNotes || !Allowed(w, kPrivNotes) || w.notes == 0)
        return rc;
    const AFFTOCENTRYSTRUCT *note = nullptr;
    // Only the first note part in the list is printed.
    for (const AFFTOCENTRYSTRUCT &e : w.parts)
        if (!note && e.ulObjType == kPartNote)
            note = &e;
    std::string text;
    if (!note) {
        Env().Log(__LINE__, 6506, 0, "Missing note part");
        ReportSoftError(pm, w, kKindNotes);
    } else {
        std::string bytes;
        const char *call = "";
        const ULONG r = Env().ReadPart(pm, w.item->szItemID, *note, bytes, &call);
        // A note that cannot be read is a soft error: rc stays 0, and the item's other pages are
        // still made.
        if (r) {
            Env().Log(__LINE__, 6506, r, call);
            ReportSoftError(pm, w, kKindNotes);
        } else if (bytes.size() >= 2) {
            // Zero bytes are taken out because the page is loaded as zero-terminated text, which
            // must hold no zero before its end. A part of fewer than two bytes counts as empty.
            for (char c : bytes)
                if (c != '\0')
                    text += c;
        }
    }
    // The bit test binds tighter than the "or": no page is made when the notes were already
    // reported as failed, or when nothing is left of the text.
    if (w.report.kinds & kKindNotes || text.empty())
        return rc;
    std::string page = "\r\n";
    rc = AddText(rc, pm, page, kStrNotes, {TypeText(w.snap), Name(w.snap)});
    page += "\r\n\r\n";
    std::string wrapped;
    if (!rc)
        rc = Env().WrapNote(pm, text, wrapped);
    page += wrapped;
    return PutAsciiBufIntoWs(rc, pm, hWs, page, &w.hNotes);
}

ULONG PutHistoryLogIntoWs(ULONG rc, PMDATA &pm, ItemWork &w, ULONG hWs)
{
    Traced trace("PutHistoryLogIntoWs");
    if (rc || Stopped(pm) || !pm.fHistory || !Allowed(w, kPrivHistory))
        return rc;
    std::vector<std::string> events;
    // Choice 1 asks for the current history only. A failure here is soft, like that of the notes,
    // and an empty list still prints the heading.
    const ULONG r = Env().History(pm, w.item->szItemID, pm.sHistoryChoice == 1, events);
    if (r) {
        Env().Log(__LINE__, 6506, r, "Qx3ListHistory");
        ReportSoftError(pm, w, kKindHistory);
        return rc;
    }
    std::string page = "\r\n";
    rc = AddText(rc, pm, page, kStrHistory, {TypeText(w.snap), Name(w.snap)});
    page += "\r\n\r\n";
    for (const std::string &e : events)
        page += HistoryPiece(pm, e);
    return PutAsciiBufIntoWs(rc, pm, hWs, page, &w.hHistory);
}

ULONG PutFolderTOCIntoWs(ULONG rc, PMDATA &pm, ItemWork &w, ULONG hWs)
{
    Traced trace("PutFolderTOCIntoWs");
    if (rc || Stopped(pm) || w.item->usItemType != PMTEXT_TYPE_FOLDER || !pm.fFolderTOC || !Allowed(w, kPrivFolderToc))
        return rc;
    // The listing is laid into hWs by the environment itself, which hands back the page handles
    // for StopSyncPoint. Its failure is a hard one and ends the request.
    return Env().FolderToc(pm, *w.item, w.snap, hWs, w.tocPages);
}

ULONG PutErrorReportInWs(ULONG rc, PMDATA &pm, ItemWork &w, ULONG hWs)
{
    Traced trace("PutErrorReportInWs");
    // This has to run after the item's other steps, since they are what fills the report.
    if (rc || !w.report.kinds)
        return rc;
    return PutAsciiBufIntoWs(rc, pm, hWs, w.report.text, &w.hReport);
}

// After each item: wait for a stop question to be answered; a confirmed Stop drops
// everything the item added.
void StopSyncPoint(PMDATA &pm, ItemWork &w)
{
    Traced trace("StopSyncPoint");
    // The wait has no time limit, so an unanswered stop question holds the thread at this point.
    if (pm.hevStop) {
        const APIRET r = DosWaitEventSem(pm.hevStop, SEM_INDEFINITE_WAIT);
        if (r != NO_ERROR)
            Env().Log(__LINE__, 6506, r, "DosWaitEventSem");
    }
    // Reading and clearing in one atomic step makes a confirmed Stop count for this item only; the
    // next one starts with the flag at 0.
    if (!pm.fCancelInProgress.exchange(0))
        return;
    for (ULONG *h : {&w.hIndex, &w.hNotes, &w.hHistory, &w.hReport}) {
        DeleteObject(*h);
        *h = 0;
    }
    // These handles are deleted one by one because the pages share the print working set with
    // those of earlier items, which must stay.
    for (std::vector<ULONG> *list : {&w.annotObjects, &w.partObjects, &w.tocPages}) {
        for (ULONG h : *list)
            DeleteObject(h);
        list->clear();
    }
}

ULONG PutItemsInWs(ULONG rc, PMDATA &pm, ULONG hWs, ULONG *phSeparator)
{
    Traced trace("PutItemsInWs");
    if (rc)
        return rc;
    for (const OUTPUTITEM *node = pm.pOutputList; node && !Stopped(pm); node = node->pNext) {
        ItemWork w;
        w.item = node;
        if (!Stopped(pm)) {
            // When this fails, the steps below are still called but pass the code along. The item
            // is then cleaned up as usual, and the check after Progress_CountItem leaves the loop.
            rc = Env().Snapshot(pm, *node, &w.snap);
            pm.pCurrentSnap = w.snap;
        }
        if (!rc)
            rc = Progress_ShowName(rc, &pm, Name(w.snap));
        // The Stop button works only between this call and the matching one below, while the item
        // is being prepared.
        Progress_EnableStop(&pm, TRUE);
        rc = MakeSeparatorPage(rc, pm, w.snap, phSeparator);
        if (!rc) {
            InitErrorReport(pm, w);
            GetPartList(pm, w);
        }
        // The order of these calls is the order on paper, because each step appends to the end of
        // the working set.
        rc = PutIndexDataIntoWs(rc, pm, w, hWs);
        rc = PutNoteLogIntoWs(rc, pm, w, hWs);
        rc = PutHistoryLogIntoWs(rc, pm, w, hWs);
        rc = PutFolderTOCIntoWs(rc, pm, w, hWs);
        rc = PutBasePartIntoWs(rc, pm, w, hWs);
        rc = PutErrorReportInWs(rc, pm, w, hWs);
        // The button is disabled before the sync point, so that the wait there deals with a
        // question already asked and no new one follows it.
        Progress_EnableStop(&pm, FALSE);
        StopSyncPoint(pm, w);
        // The record lets go of the snapshot before it is freed, so pCurrentSnap does not point at
        // released memory.
        pm.pCurrentSnap = nullptr;
        Env().FreeSnapshot(pm, &w.snap);
        rc = Progress_CountItem(rc, &pm);
        if (rc)
            break;
    }
    return rc;
}

ULONG PrintWs(ULONG rc, PMDATA &pm, ULONG hWs, ULONG hSeparator)
{
    Traced trace("PrintWs");
    if (rc || Stopped(pm))
        return rc;
    // The two annotation kinds are independent and their flags add up. For kind B, choice 1 picks
    // one graphics flag and any other value the second.
    ULONG flags = 0;
    if (pm.fAnnotations) {
        if (pm.fAnnotKindB)
            flags |= pm.sAnnotChoice == 1 ? SIMPRT_FLAG_ANNOT_GRAPHICS : SIMPRT_FLAG_ANNOT_GRAPHICS2;
        if (pm.fAnnotKindA)
            flags |= SIMPRT_FLAG_ANNOT_NOTES;
    }
    ULONG first = 0;
    const Imaging &im = Services();
    // A separator that cannot be found leaves 0 here, and the request prints without one.
    if (hSeparator && im.find) {
        Rc r;
        if (im.find(0, SIMWS_FIND_PAGE, hSeparator, 0, hSeparator, &first, &r) != 0)
            first = 0;
        // The printer takes the separator as its document, which holds that one page.
        ULONG kind = 0, parent = 0;
        if (first && im.query && im.query(first, 0, SIMWS_Q_KIND, &kind, &r) == 0 && kind == SIMWS_KIND_PAGE &&
            im.query(first, 0, SIMWS_Q_PARENT, &parent, &r) == 0 && parent)
            first = parent;
    }
    rc = Env().Print(pm, hWs, first, flags);
    if (!rc)
        return 0;
    Env().Log(__LINE__, 6506, rc, "SimPrtPrintObject");
    switch (rc) {
    // This code sets the flag without showing a box, so the person gets no message from this
    // thread about it.
    case SIMPRT_RC_PRINT_FAILED: pm.fPrintErrorShown = 1; break;
    case SIMPRT_RC_PRINTER_ERROR:
        Env().Show(pm, kCapPages, kMsgPrinterError);
        pm.fPrintErrorShown = 1;
        break;
    case SIMPRT_RC_NOTHING:
        Env().Show(pm, kCapPages, kMsgNothing);
        pm.fPrintErrorShown = 1;
        // Nothing to print has been explained to the person by now, so the request ends as a
        // success.
        rc = 0;
        break;
    case SIMPRT_RC_NO_PRINTER:
        // Nothing was made anywhere: the person learns which profile names which printer.
        Env().Show(pm, kCapPages, kMsgNoPrinter, {pm.szProfileName, Env().Printer(pm)});
        pm.fPrintErrorShown = 1;
        break;
    // Any other code leaves the flag alone, and ShowGenericErrorMsg then shows the general
    // message.
    default: break;
    }
    return rc;
}

void ShowGenericErrorMsg(ULONG rc, PMDATA &pm)
{
    Traced trace("ShowGenericErrorMsg");
    if (rc && !pm.fPrintErrorShown) {
        Env().Show(pm, kCapPrint, kMsgGeneric);
        pm.fPrintErrorShown = 1;
    }
}

} // namespace

void ReportSoftError(PMDATA &pm, ItemWork &w, ULONG ulKind)
{
    Traced trace("ReportSoftError");
    if (w.report.kinds & ulKind)
        return;
    // A kind that is none of the first three gets the text for external problems.
    const ULONG id = ulKind == kKindParts     ? kStrPartsError
                     : ulKind == kKindNotes   ? kStrNoteError
                     : ulKind == kKindHistory ? kStrHistoryError
                                              : kStrExternal;
    // Recorded before the string is loaded, so a missing string still leads to a report page and
    // is not tried again. Kinds add up: 1 and then 4 leave 5.
    w.report.kinds |= ulKind;
    std::string s;
    if (!Env().Text(pm, id, s)) {
        Env().Log(__LINE__, 6501, kRcNoString, "GetMessage");
        return;
    }
    w.report.text += s + "\r\n\r\n";
}

ULONG PutAsciiBufIntoWs(ULONG rc, PMDATA &, ULONG hWs, const std::string &text, ULONG *phPage)
{
    Traced trace("PutAsciiBufIntoWs");
    // An empty text returns 0 and leaves *phPage untouched, so callers must set their handle to 0
    // beforehand.
    if (rc || text.empty())
        return rc;
    const Imaging &im = Services();
    if (!im.load)
        return kRcNoEntry;
    // The text's terminating zero travels with it.
    SIMWSMEMBLOCK mem{SIMWS_MEMBLOCK_SIZE, 1, static_cast<ULONG>(text.size() + 1), const_cast<char *>(text.c_str())};
    Rc r;
    ULONG h = 0;
    rc = im.load(SIMWS_LOAD_OBJECT, kTextFormat, hWs ? SIMWS_WHERE_APPEND : SIMWS_WHERE_ALONE, hWs, nullptr,
                 SIMWS_SRC_MEMORY, &mem, &h, nullptr, &r);
    if (rc) {
        Env().Log(__LINE__, 6506, rc, "SimWsLoadObj");
        return rc;
    }
    if (phPage)
        *phPage = h;
    return 0;
}

ULONG SeparatorHeading(PMDATA &pm, const char *pszFirstName, std::string &out)
{
    out.clear();
    // One folder together with one document matches neither test below and keeps this general
    // heading, as does any count above one.
    ULONG id = kStrAll;
    if (pm.sDocCount == 0 && pm.sFolderCount == 1)
        id = kStrFolder;
    else if (pm.sFolderCount == 0 && pm.sDocCount == 1)
        id = kStrDocument;
    const ULONG rc = AddText(0, pm, out, id);
    if (!rc && id != kStrAll)
        out += pszFirstName ? pszFirstName : "";
    return rc;
}

bool ValidTimestamp(const std::string &text)
{
    // yyyy-mm-dd-hh.mm.ss.nnnnnn, with the fields in their ranges.
    static constexpr char kShape[] = "dddd-dd-dd-dd.dd.dd.dddddd";
    if (text.size() < kTimestampLength)
        return false;
    // Only the first 26 characters are checked; whatever follows the stamp does not matter here.
    for (size_t i = 0; i < kTimestampLength; ++i) {
        const char c = text[i];
        if (kShape[i] == 'd' ? (c < '0' || c > '9') : c != kShape[i])
            return false;
    }
    const auto num = [&](size_t at, size_t n) { return std::stoi(text.substr(at, n)); };
    // In 2027-01-05-10.30.00.000000 the month starts at 5, the day at 8 and the hour at 11. The
    // shape check has proved these are digits, so stoi cannot throw.
    const int month = num(5, 2), day = num(8, 2), hour = num(11, 2), minute = num(14, 2), second = num(17, 2);
    // The day is not compared with the month, so February 31 passes.
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 && second <= 59;
}

std::string HistoryPiece(PMDATA &, const std::string &message)
{
    std::string piece;
    if (ValidTimestamp(message)) {
        piece = Env().NationalTimestamp(message.substr(0, kTimestampLength)) + " ";
        // The character at 26 separates stamp and text and is dropped. A message of 26 or 27
        // characters leaves just the time and a blank.
        if (message.size() > kHistoryTextFrom)
            piece += message.substr(kHistoryTextFrom);
    } else {
        piece = message;
    }
    // An event longer than its share is cut there, never inside a character.
    if (piece.size() > kHistoryShare) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character. If a two-byte character sits at
        // 249 and 250, the cut moves back to 249 and the whole character goes.
        size_t cut = kHistoryShare;
        while (cut > 0 && (static_cast<unsigned char>(piece[cut]) & 0xC0) == 0x80)
            --cut;
        piece.resize(cut);
    }
    return piece;
}

void PrintThread(PMDATA *p)
{
    Traced trace("PrintThread");
    PMDATA &pm = *p;
    ULONG rc = InitPm(pm);
    // The button stays off while the items are counted; PutItemsInWs turns it on for each item.
    Progress_EnableStop(&pm, FALSE);
    rc = DecomposeInputList(rc, pm);
    rc = Progress_EndCountPhase(rc, &pm);
    rc = Progress_SetCount(rc, &pm);
    ULONG hWs = 0, hSeparator = 0;
    rc = CreateWs(rc, &hWs);
    rc = PutItemsInWs(rc, pm, hWs, &hSeparator);
    // From here on the steps run whatever the result, except PrintWs, which looks at rc itself.
    Progress_RemoveWin(&pm);
    rc = PrintWs(rc, pm, hWs, hSeparator);
    DeleteObject(hWs);
    DeleteObject(hSeparator);
    ShowGenericErrorMsg(rc, pm);
    // The item loop walks these nodes, so they can only be freed once it is over.
    Env().FreeOutputList(pm);
    pm.pOutputList = nullptr;
    pm.usOutputCount = 0;
    TermPrintThread(pm);
    // The manager frees the record when it hears of the end: the flag is cleared first.
    const HWND mgr = pm.hwndMgr;
    pm.fPrinting.store(0);
    WinPostMsg(mgr, WM_PM_PRINTDONE, MPVOID, MPVOID);
}

} // namespace kqz::pm

namespace {

void PrintThreadEntry(void *arg)
{
    kqz::pm::PrintThread(static_cast<PMDATA *>(arg));
}

} // namespace

ULONG StartPrintThread(PMDATA *pPm)
{
    kqz::pm::Traced trace("StartPrintThread");
    // Set before the thread exists: a short request could finish and clear the flag before
    // DosCreateThread returns, and setting it afterwards would leave it at 1 for good.
    pPm->fPrinting.store(1);
    TID tid = 0;
    if (DosCreateThread(&tid, PrintThreadEntry, pPm, 0, PM_THREAD_STACK) != NO_ERROR) {
        // No thread means no WM_PM_PRINTDONE either, so the return code is the caller's only sign
        // that the request did not start.
        pPm->fPrinting.store(0);
        return PM_RC_NO_THREAD;
    }
    return 0;
}

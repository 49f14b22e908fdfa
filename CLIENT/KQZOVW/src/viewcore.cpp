// The view window's rules (see viewcore.h).
//
// What a failure leaves: an open that fails after some parts loaded keeps
// those shown and tells the user (4330, 4331 for an annotation part);
// nothing is written back unless the user changes and saves. A save stops at
// its first failure; the slots, the counts and the added pages then still
// describe what the library holds, so a later save starts from there.
#include "viewcore.h"

#include "kqz/win_dialog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace kqz::vw {

namespace {

// Strongest first: the first privilege held picks the row of kSwitchTable with the same index, so
// both tables must keep one order.
constexpr USHORT kPrivOrder[] = {167, 166, 165, 164};
// S1 .. S7 per privilege of kPrivOrder.
constexpr bool kSwitchTable[4][VW_SWITCHES] = {
    {true, true, true, true, true, true, true},
    {true, true, true, false, false, true, true},
    {true, true, false, false, false, true, true},
    {true, true, false, false, false, false, false},
};

// How one switch appears on the display; bothMenus says that the popup menu has the item too.
// kSwitchUi is indexed by VW_S1 to VW_S7 and must follow their order.
struct SwitchUi {
    ULONG item;
    bool bothMenus;
    ULONG button;
};
constexpr SwitchUi kSwitchUi[VW_SWITCHES] = {
    {VW_MENU_PAGING, true, 42},      {VW_MENU_ROTATE, true, 39},     {VW_MENU_REPLACE, true, 38},
    {VW_MENU_ADDPAGES, true, 40},    {VW_MENU_REMOVEPAGE, true, 32}, {VW_MENU_ADDANNOT, false, 8},
    {VW_MENU_CHANGEANNOT, false, 9},
};

// strnlen stops at the field's end, so a field filled to its last byte needs no terminator. The
// result points into the record and lives no longer than it.
std::string_view Field(const char *p, size_t n)
{
    return {p, strnlen(p, n)};
}

bool Set(const char *p, size_t n)
{
    return !Field(p, n).empty();
}

} // namespace

// The first matching privilege decides; a null string leaves the switches as they were. With 165
// but neither 167 nor 166, S1, S2, S6 and S7 go on and S3 to S5 off. Open only takes switches
// away, so these values are the most a document can get.
void SwitchesFromPrivileges(VIEWDATA &v, const char *pszPrivString, PrivilegeCheck check)
{
    if (!pszPrivString)
        return;
    for (size_t row = 0; row < std::size(kPrivOrder); ++row) {
        if (check(pszPrivString, kPrivOrder[row])) {
            for (ULONG s = 0; s < VW_SWITCHES; ++s)
                v.aulSwitch[s] = kSwitchTable[row][s] ? 1 : 0;
            return;
        }
    }
    for (ULONG s = 0; s < VW_SWITCHES; ++s)
        v.aulSwitch[s] = 0;
}

// Enters a record in two tables, the display's and the working set's. A refusal is logged and the
// loop goes on, so it does not keep later records out; 5011 and 7025 are logged without a message
// box.
void RegisterHandlers(Ports &p, const CONTENTCLASSHANDLER *records, ULONG count)
{
    for (ULONG k = 0; k < count; ++k) {
        const CONTENTCLASSHANDLER &r = records[k];
        const bool program = Set(r.szPathAndPgm, sizeof r.szPathAndPgm);
        const bool display = Set(r.szDisplayDll, sizeof r.szDisplayDll);
        ULONG rc = 0;
        if (program) {
            std::string args;
            // The extension goes first with its dot and a blank ends it: "tif" and "-v %s" give
            // ".tif -v %s". Without an extension the text begins with the blank, so the parameters
            // are not taken for one.
            if (Set(r.szExtension, sizeof r.szExtension))
                args = "." + std::string(Field(r.szExtension, sizeof r.szExtension));
            if (Set(r.szParmString, sizeof r.szParmString))
                args += " " + std::string(Field(r.szParmString, sizeof r.szParmString));
            std::string work(Field(r.szWorkDir, sizeof r.szWorkDir));
            if (work.empty()) {
                // The root's own work folder, as a path of this machine: the class exits
                // check the folder they are given as it is.
                const char *root = std::getenv("KQZROOT");
                work = std::string(root ? root : "") + "/WORK";
            }
            const std::string prog(Field(r.szPathAndPgm, sizeof r.szPathAndPgm));
            const std::string handler(Field(r.szDisplayDll, sizeof r.szDisplayDll));
            rc = p.DspSetClassTable(r.ulContentClassID, prog.c_str(), work.c_str(),
                                    handler.empty() ? nullptr : handler.c_str(), args.c_str());
        } else if (display) {
            const std::string handler(Field(r.szDisplayDll, sizeof r.szDisplayDll));
            rc = p.DspSetClassTable(r.ulContentClassID, nullptr, nullptr, handler.c_str(), nullptr);
        }
        if (rc != 0) {
            p.Log("SimDspSetClassTable", rc);
            if (rc != 5011)
                p.Message(kMsgHandlerReg, MB_OK | MB_ERROR, {});
        }
        rc = 0;
        if (Set(r.szLoadDll, sizeof r.szLoadDll)) {
            const std::string module(Field(r.szLoadDll, sizeof r.szLoadDll));
            const std::string t1(Field(r.szImportParmString, sizeof r.szImportParmString));
            const std::string t2(Field(r.szExportParmString, sizeof r.szExportParmString));
            rc = p.WsSetClassTable(r.ulContentClassID, module.c_str(), t1.empty() ? nullptr : t1.c_str(),
                                   t2.empty() ? nullptr : t2.c_str());
        } else if (program || display) {
            rc = p.WsSetClassTable(r.ulContentClassID, nullptr, nullptr, nullptr);
        }
        if (rc != 0) {
            p.Log("SimWsSetClassTable", rc);
            if (rc != 7025)
                p.Message(kMsgHandlerReg, MB_OK | MB_ERROR, {});
        }
    }
}

void ApplyPageCache(Ports &p, const char *pszValue)
{
    if (!pszValue || !*pszValue)
        return;
    const ULONG n = static_cast<ULONG>(std::strtoul(pszValue, nullptr, 10));
    p.DspSet(kDspCacheKept, n);
    p.DspSet(kDspCacheAhead, n);
}

// Closes handles that arrived but still wait for an earlier part. Loaded ones were closed by
// OnOpenComplete and must not be closed twice.
Core::~Core()
{
    if (ctl_)
        for (ULONG k = 0; k < ctl_->issued; ++k)
            if (ctl_->handles[k] && !ctl_->loaded[k])
                p_.ClosePart(ctl_->handles[k]);
}

// Open calls this with fOpened false, Finished with true. In between, S4 for example has its menu
// items disabled and button 40 greyed; afterwards the items are enabled and the button is shown
// and on.
void Core::ShowSwitches(bool fOpened)
{
    for (ULONG s = 0; s < VW_SWITCHES; ++s) {
        const SwitchUi &ui = kSwitchUi[s];
        const bool on = v_.aulSwitch[s] != 0;
        // Paging and rotation work as soon as a page shows; the others wait
        // for the whole document.
        const bool early = s == VW_S1 || s == VW_S2;
        const ULONG enable = on && (early || fOpened) ? 1 : 0;
        p_.DspSetMenu(kMenuBar, ui.item, kMenuEnable, enable);
        if (ui.bothMenus)
            p_.DspSetMenu(kMenuPopup, ui.item, kMenuEnable, enable);
        if (!on) {
            p_.DspSetSpeedBar(ui.button, kButtonOff);
        } else if (early) {
            p_.DspSetSpeedBar(ui.button, kButtonOn);
        } else if (!fOpened) {
            p_.DspSetSpeedBar(ui.button, kButtonGreyed);
        } else {
            p_.DspSetSpeedBar(ui.button, kButtonShown);
            p_.DspSetSpeedBar(ui.button, kButtonOn);
        }
    }
}

// Starts opening the parts and returns before they are loaded; OnOpenComplete does the rest.
// Content parts take the first slots, so entries content 1, annotation of 1, content 2 land in
// slots 0, 2 and 1. The entries must outlive the call, as the view and the open control keep
// pointers to them.
ULONG Core::Open(AFFTOCENTRYSTRUCT *entries, ULONG count, ULONG openMode, ULONG startPage)
{
    Reset();
    v_.pEntries = entries;
    v_.ulEntries = count;
    v_.ulOpenMode = openMode;
    auto ctl = std::make_unique<OpenControl>();
    ctl->startPage = startPage;
    ctl->contentOf.fill(-1);
    const bool update = openMode == VW_OPEN_UPDATE;
    const bool noAnnotations = p_.FirstCodePage() == kCodePageNoAnnotations;

    ULONG parts = 0;
    for (ULONG k = 0; k < count; ++k)
        parts += entries[k].ulObjType == kAffContent || entries[k].ulObjType == kAffAnnotation;

    // The slot is filled before StartOpen because a retry reads the part's id from it. issued
    // grows only after a successful start, so it equals the number of completions to wait for.
    auto issue = [&](ULONG kind, const AFFTOCENTRYSTRUCT &e) {
        const ULONG k = ctl->issued;
        VWPARTSLOT &slot = v_.aSlot[k];
        std::memset(&slot, 0, sizeof slot);
        slot.ulKind = kind;
        slot.ulContentClass = e.ulObjConCls;
        slot.Obj = e.Obj;
        ctl->entry[k] = &e;
        if (const ULONG rc = p_.StartOpen(k, e.Obj); rc != 0) {
            // Nothing more is opened; what was started completes and is closed.
            p_.Log("ZarUdiOpenObject", rc);
            std::memset(&slot, 0, sizeof slot);
            ctl->failed = true;
            return;
        }
        ++ctl->issued;
    };
    for (ULONG k = 0; k < count && ctl->issued < VW_MAX_PARTS && !ctl->failed; ++k) {
        const AFFTOCENTRYSTRUCT &e = entries[k];
        if (e.ulObjType != kAffContent)
            continue;
        // One part decides for the whole document: a class other than 1 stops image replacing, and
        // a class handled by an outside program also stops adding and removing pages.
        if (update) {
            if (e.ulObjConCls != 1)
                v_.aulSwitch[VW_S3] = 0;
            ULONG kind = 0;
            if (p_.HandlerKind(e.ulObjConCls, &kind) == 0 && kind == kHandlerProgram)
                v_.aulSwitch[VW_S3] = v_.aulSwitch[VW_S4] = v_.aulSwitch[VW_S5] = 0;
        }
        issue(VW_SLOT_CONTENT, e);
    }
    if (ctl->issued == 0) {
        p_.Log("VWOpenObject", kRcNoPart);
        return kRcNoPart;
    }
    ctl->lastContent = static_cast<LONG>(ctl->issued) - 1;
    const ULONG contents = ctl->issued;
    bool container = false;
    for (ULONG k = 0; k < count && ctl->issued < VW_MAX_PARTS && !ctl->failed; ++k) {
        const AFFTOCENTRYSTRUCT &e = entries[k];
        if (e.ulObjType != kAffAnnotation)
            continue;
        LONG owner = -1;
        for (ULONG c = 0; c < contents && owner < 0; ++c)
            if (v_.aSlot[c].Obj.ulPart == e.AnnotationData.ulPart)
                owner = static_cast<LONG>(c);
        if (owner < 0) {
            p_.Log("VWOpenObject annotation without its part", e.AnnotationData.ulPart);
            continue;
        }
        if (noAnnotations) {
            v_.aulSwitch[VW_S3] = v_.aulSwitch[VW_S4] = v_.aulSwitch[VW_S5] = 0;
            break;
        }
        const ANNOTATIONSTRUCT &a = e.AnnotationData;
        // The first class 1 annotation on page 1 at 0/0 or 1/1 is taken as the document's
        // container; a second one like it becomes an ordinary annotation. StoreParts describes a
        // new container by page 1 and 1/1, so the two places must agree.
        const bool atOrigin = (a.usX == 0 && a.usY == 0) || (a.usX == 1 && a.usY == 1);
        ULONG kind = VW_SLOT_ANNOTATION;
        if (e.ulObjConCls == 1 && a.ulPageNumber == 1 && atOrigin && !container) {
            kind = VW_SLOT_ANNOTCONT;
            container = true;
        }
        ctl->contentOf[ctl->issued] = owner;
        issue(kind, e);
    }
    v_.ulLoaded = 0;
    v_.ulAddedPages = 0;
    added_.clear();
    v_.pAdded = nullptr;
    if (!update)
        for (ULONG s = VW_S3; s < VW_SWITCHES; ++s)
            v_.aulSwitch[s] = 0;
    if (noAnnotations)
        v_.aulSwitch[VW_S6] = v_.aulSwitch[VW_S7] = 0;
    ShowSwitches(false);
    // More parts than the view has room for: the first are shown, the user
    // is told, and a save touches none of the others.
    if (parts > ctl->issued && !ctl->failed)
        p_.Message(kMsgTooManyParts, MB_OK | MB_WARNING, {std::to_string(parts), std::to_string(ctl->issued)});
    // Set last: OnOpenComplete drops a completion that finds no control, so StartOpen must not
    // deliver one before this point.
    ctl_ = std::move(ctl);
    return 0;
}

LONG Core::SlotOfObject(ULONG hObject) const
{
    for (ULONG k = 0; k < v_.ulLoaded; ++k)
        if (v_.aSlot[k].hObject == hObject)
            return static_cast<LONG>(k);
    return -1;
}

// Slots must be loaded in rising order: an annotation hangs on the object of its content slot,
// which has a lower index, and ulLoaded becomes k + 1. On failure ulLoaded stays, so the slot
// remains outside the loaded range.
ULONG Core::LoadSlot(ULONG k)
{
    VWPARTSLOT &slot = v_.aSlot[k];
    LoadSpec spec;
    spec.ulKind = slot.ulKind;
    spec.ulContentClass = slot.ulContentClass;
    spec.hParent = v_.hWorkingSet;
    if (slot.ulKind == VW_SLOT_CONTENT) {
        spec.fDisplayOnly = v_.ulOpenMode == VW_OPEN_DISPLAY;
    } else if (slot.ulKind == VW_SLOT_ANNOTATION) {
        const AFFTOCENTRYSTRUCT &e = *ctl_->entry[k];
        const VWPARTSLOT &content = v_.aSlot[ctl_->contentOf[k]];
        spec.fAnnotation = true;
        spec.x = e.AnnotationData.usX;
        spec.y = e.AnnotationData.usY;
        spec.hParent = content.hObject;
        // For classes 4 and 5 the parent is the part itself, otherwise one of its pages. The
        // stored number counts from 1 and WsFindPage from 0: 3 becomes 2, and 0 is taken as the
        // first page.
        if (content.ulContentClass != 4 && content.ulContentClass != 5) {
            const ULONG page = e.AnnotationData.ulPageNumber ? e.AnnotationData.ulPageNumber - 1 : 0;
            if (const ULONG rc = p_.WsFindPage(content.hObject, page, &spec.hParent); rc != 0)
                return rc;
        }
    }
    ULONG object = 0;
    if (const ULONG rc = p_.LoadPart(ctl_->handles[k], spec, &object); rc != 0) {
        p_.Log("SimWsLoadObj", rc);
        return rc;
    }
    slot.hObject = object;
    slot.fChanged = slot.fDelete = slot.fHasAnnotations = 0;
    v_.ulLoaded = k + 1;
    // A damaged part still loads, its bad pages placeholders: the user is
    // told once the whole document is in.
    ULONG damaged = 0;
    if (slot.ulKind == VW_SLOT_CONTENT && p_.WsQuery(object, kWsDamaged, &damaged) == 0 && damaged)
        ctl_->damaged = true;
    if (slot.ulKind == VW_SLOT_CONTENT && slot.ulContentClass == 1) {
        ULONG annotations = 0;
        if (p_.WsQuery(object, kWsAnnotations, &annotations) == 0 && annotations)
            slot.fHasAnnotations = 1;
    }
    return 0;
}

// Waiting handles are closed here; those that arrive later are closed by OnOpenComplete because
// failed is set. With no part loaded the open is answered with 3 for busy, else 1. Once slot 0 has
// loaded, 0 was already posted, so the user gets a message instead.
void Core::Fail(ULONG index, ULONG rc)
{
    OpenControl &c = *ctl_;
    for (ULONG k = 0; k < c.issued; ++k) {
        if (c.handles[k] && !c.loaded[k]) {
            p_.ClosePart(c.handles[k]);
            c.handles[k] = nullptr;
        }
    }
    c.failed = true;
    p_.Log("VWOpenObject part", rc);
    if (c.lastLoaded < 0) {
        c.answered = true;
        p_.PostOpenResult(rc == kRcBusy ? 3 : 1);
        return;
    }
    const bool annotation = index < c.issued && v_.aSlot[index].ulKind != VW_SLOT_CONTENT;
    p_.Message(annotation ? kMsgAnnotLost : kMsgPartsLost, MB_OK | MB_WARNING, {});
}

// Reached only when every started part has loaded. After a failure it is not, and the switches
// beyond paging and rotation stay disabled.
void Core::Finished()
{
    OpenControl &c = *ctl_;
    p_.WsSet(v_.hWorkingSet, kWsTracking, 0);
    if (const ULONG rc = p_.StartTracking(); rc != 0)
        p_.Log("SimWsCreateEvent", rc);
    // Pages count from 1 here and from 0 in WsFindPage: a start page of 3 looks up 2, while 0 and
    // 1 leave the display where it is.
    if (c.startPage > 1) {
        ULONG page = 0;
        if (p_.WsFindPage(v_.hWorkingSet, c.startPage - 1, &page) == 0)
            p_.DspGotoPage(page);
    }
    ShowSwitches(true);
    if (c.damaged)
        p_.Message(kMsgPartsLost, MB_OK | MB_WARNING, {});
}

// Completions may come in any order, but loading follows the slots. If parts 1 and 2 complete
// first, their handles wait; when 0 arrives, the loop loads 0, 1 and 2. A completion whose retry
// started is not counted in handled, since that part will complete again. The last one counted
// drops the control.
void Core::OnOpenComplete(ULONG index, ULONG rc, void *hPart)
{
    if (!ctl_ || index >= ctl_->issued)
        return;
    OpenControl &c = *ctl_;
    if (c.failed) {
        if (rc == 0 && hPart)
            p_.ClosePart(hPart);
    } else if (rc == kRcBusy &&
               p_.Message(kMsgRetry, MB_RETRYCANCEL | MB_QUERY, {p_.String(kStrTitle)}) == MBID_RETRY) {
        if (const ULONG again = p_.StartOpen(index, v_.aSlot[index].Obj); again == 0)
            return; // the same completion comes again
        Fail(index, kRcBusy);
    } else if (rc != 0) {
        Fail(index, rc);
    } else {
        c.handles[index] = hPart;
        for (ULONG k = static_cast<ULONG>(c.lastLoaded + 1); k < c.issued && c.handles[k]; ++k) {
            const ULONG lrc = LoadSlot(k);
            // Closed whether loading worked or not. The loaded mark then keeps Fail, Reset and the
            // destructor from closing the handle again, so it must be set before Fail runs.
            p_.ClosePart(c.handles[k]);
            c.loaded[k] = true;
            if (lrc != 0) {
                c.lastLoaded = static_cast<LONG>(k) - 1;
                Fail(k, lrc);
                break;
            }
            c.lastLoaded = static_cast<LONG>(k);
            if (k == 0 && !c.answered) {
                c.answered = true;
                p_.DspSetText(kDspStatus, p_.String(kStrStatusLoading));
                p_.PostOpenResult(0);
            }
        }
        if (!c.failed && c.lastLoaded == static_cast<LONG>(c.issued) - 1)
            Finished();
    }
    if (++c.handled >= c.issued) {
        // An open whose later starts failed and whose first part never
        // loaded still gets its answer.
        if (!c.answered)
            p_.PostOpenResult(1);
        p_.DspSetText(kDspStatus, p_.String(kStrStatusLoaded));
        ctl_.reset();
    }
}

// One above the highest number among the entries, the loaded slots and the pages not yet saved.
// The entries also cover parts that got no slot: entries 1, 2 and 5 with an added page 6 give 7.
ULONG Core::NextPartNumber() const
{
    ULONG highest = 0;
    for (ULONG k = 0; k < v_.ulEntries; ++k)
        highest = std::max(highest, v_.pEntries[k].Obj.ulPart);
    for (ULONG k = 0; k < v_.ulLoaded; ++k)
        highest = std::max(highest, v_.aSlot[k].Obj.ulPart);
    for (const auto &a : added_)
        highest = std::max(highest, a->Obj.ulPart);
    return highest + 1;
}

// Takes the display's current page as the new one. If its parent is a loaded part, that part is
// marked changed; otherwise a record is queued for Save. When either query fails, nothing is
// marked.
void Core::OnPageAdded()
{
    ULONG page = 0, parent = 0;
    if (p_.DspQuery(kDspCurrent, &page) != 0 || p_.WsQuery(page, kWsParent, &parent) != 0)
        return;
    if (const LONG slot = SlotOfObject(parent); slot >= 0) {
        v_.aSlot[slot].fChanged = 1;
    } else {
        // A page of its own: it becomes a part at the next save, numbered
        // above every part the document has (never one it already holds).
        auto rec = std::make_unique<VWADDEDPAGE>();
        std::memset(rec.get(), 0, sizeof(VWADDEDPAGE));
        rec->hObject = parent == v_.hWorkingSet ? page : parent;
        rec->Obj.ulStruct = OBJ_STRUCT;
        rec->Obj.ulPart = NextPartNumber();
        if (v_.ulLoaded)
            std::memcpy(rec->Obj.szItemID, v_.aSlot[0].Obj.szItemID, sizeof rec->Obj.szItemID);
        std::memcpy(rec->Obj.chRepType, FM_OBJ_NULL_REPTYPE, sizeof FM_OBJ_NULL_REPTYPE - 1);
        rec->ulCount = 1;
        if (!added_.empty())
            added_.back()->pNext = rec.get();
        added_.push_back(std::move(rec));
        v_.pAdded = added_.front().get();
        v_.ulAddedPages = static_cast<ULONG>(added_.size());
    }
    v_.fChanged = 1;
}

// Kinds 4 and 8 also mark the part that is the object's parent; the other handled kinds mark only
// the document, and StoreParts then goes by the working set's own changed state.
void Core::OnLeafChanged(ULONG hObject, ULONG ulKind)
{
    switch (ulKind) {
    case 0x80000000u:
    case 0x40000000u:
    case 1:
    case 2: v_.fChanged = 1; break;
    case 4:
    case 8: {
        v_.fChanged = 1;
        ULONG parent = 0;
        if (p_.WsQuery(hObject, kWsParent, &parent) == 0)
            if (const LONG slot = SlotOfObject(parent); slot >= 0)
                v_.aSlot[slot].fChanged = 1;
        break;
    }
    default: break;
    }
}

LONG Core::RequestClose()
{
    p_.DspSet(kDspShown, 2);
    if (v_.fHandlerRunning) {
        p_.Message(kMsgHandlerRuns, MB_OK | MB_INFORMATION, {});
        return 2;
    }
    return v_.fChanged ? 1 : 0;
}

// Moves the later slots down, so indexes above k shift: removing 1 of 0, 1, 2 puts the old 2 at 1.
// k must be below ulLoaded.
void Core::RemoveSlot(ULONG k)
{
    for (ULONG j = k; j + 1 < v_.ulLoaded; ++j)
        v_.aSlot[j] = v_.aSlot[j + 1];
    if (v_.ulLoaded)
        --v_.ulLoaded;
    std::memset(&v_.aSlot[v_.ulLoaded], 0, sizeof(VWPARTSLOT));
}

// Turns added pages into slots, stores the parts and posts one result, also when nothing changed.
// If creating a part fails, StoreParts is skipped; pages already turned into slots keep fChanged
// and are stored next time without being created again.
void Core::Save()
{
    p_.DspSet(kDspShown, 2);
    LONG code = 0;
    if (v_.fChanged) {
        // Each added page becomes a part once; one that could not be made
        // stays in the list for the next save.
        bool created = true;
        while (!added_.empty() && v_.ulLoaded < VW_MAX_PARTS) {
            VWADDEDPAGE &a = *added_.front();
            if (const ULONG rc = p_.CreatePart(a.Obj); rc != 0) {
                p_.Log("ZarUdiCreateObject", rc);
                created = false;
                break;
            }
            VWPARTSLOT &slot = v_.aSlot[v_.ulLoaded];
            std::memset(&slot, 0, sizeof slot);
            slot.hObject = a.hObject;
            slot.ulContentClass = 1;
            slot.ulKind = VW_SLOT_CONTENT;
            slot.fChanged = 1;
            slot.Obj = a.Obj;
            ++v_.ulLoaded;
            added_.erase(added_.begin());
        }
        v_.pAdded = added_.empty() ? nullptr : added_.front().get();
        v_.ulAddedPages = static_cast<ULONG>(added_.size());
        const ULONG rc = created ? StoreParts() : 1;
        if (rc != 0) {
            p_.Message(kMsgSaveFailed, MB_OK | MB_ERROR, {});
            code = 1;
        } else {
            v_.fChanged = 0;
        }
    }
    p_.PostSaveResult(code);
}

// Writes the annotations first, then walks the slots, and returns the first failing code. changed
// is worked out before anything is stored, because both halves depend on it and the walk clears
// marks it was made from.
ULONG Core::StoreParts()
{
    if (!v_.hSession || v_.ulLoaded == 0)
        return 0;
    ULONG wsChanged = 0, annotations = 0;
    p_.WsQuery(v_.hWorkingSet, kWsChanged, &wsChanged);
    bool changed = wsChanged != 0;
    for (ULONG k = 0; k < v_.ulLoaded && !changed; ++k)
        changed = v_.aSlot[k].ulKind == VW_SLOT_CONTENT && v_.aSlot[k].fChanged;
    p_.WsQuery(v_.hWorkingSet, kWsAnnotations, &annotations);
    if (changed) {
        LONG container = -1;
        for (ULONG k = 0; k < v_.ulLoaded && container < 0; ++k)
            if (v_.aSlot[k].ulKind == VW_SLOT_ANNOTCONT)
                container = static_cast<LONG>(k);
        // Three cases: a container with annotations is rewritten, one without any is deleted, and
        // annotations without a container get a new part. The slots are changed only after the
        // library call succeeded.
        if (container >= 0 && annotations) {
            if (const ULONG rc = p_.StorePart(v_.hWorkingSet, 1, 2, v_.aSlot[container].Obj); rc != 0)
                return rc;
        } else if (container >= 0) {
            if (const ULONG rc = p_.DeletePart(v_.aSlot[container].Obj); rc != 0)
                return rc;
            RemoveSlot(static_cast<ULONG>(container));
            if (v_.ulEntries)
                --v_.ulEntries;
        } else if (annotations && v_.ulLoaded < VW_MAX_PARTS) {
            OBJ obj{};
            obj.ulStruct = OBJ_STRUCT;
            obj.ulPart = NextPartNumber();
            std::memcpy(obj.szItemID, v_.aSlot[0].Obj.szItemID, sizeof obj.szItemID);
            std::memcpy(obj.chRepType, FM_OBJ_NULL_REPTYPE, sizeof FM_OBJ_NULL_REPTYPE - 1);
            ANNOTATIONSTRUCT aff{};
            aff.ulStruct = 20;
            // The container is tied to a content part that stays after this save, as Open passes
            // over an annotation whose part it does not find.
            for (ULONG k = 0; k < v_.ulLoaded && !aff.ulPart; ++k)
                if (v_.aSlot[k].ulKind == VW_SLOT_CONTENT && !v_.aSlot[k].fDelete)
                    aff.ulPart = v_.aSlot[k].Obj.ulPart;
            aff.ulPageNumber = 1;
            aff.usX = 1;
            aff.usY = 1;
            if (const ULONG rc = p_.StoreNewAnnotations(v_.hWorkingSet, obj, aff); rc != 0)
                return rc;
            VWPARTSLOT &slot = v_.aSlot[v_.ulLoaded++];
            std::memset(&slot, 0, sizeof slot);
            slot.ulKind = VW_SLOT_ANNOTCONT;
            slot.ulContentClass = 1;
            slot.Obj = obj;
            slot.hObject = v_.hWorkingSet;
            ++v_.ulEntries;
        }
    }
    // k moves on only when a slot stays, since RemoveSlot brings the next slot to the same index.
    for (ULONG k = 0; k < v_.ulLoaded;) {
        VWPARTSLOT &s = v_.aSlot[k];
        // The container holds every annotation now: the old per-page parts go.
        if (s.ulKind == VW_SLOT_ANNOTATION && changed) {
            // This runs after the container step, so a failure there returns with the old
            // annotation parts still in place.
            if (const ULONG rc = p_.DeletePart(s.Obj); rc != 0)
                return rc;
            RemoveSlot(k);
            continue;
        }
        if (s.fDelete) {
            if (const ULONG rc = p_.DeletePart(s.Obj); rc != 0)
                return rc;
            RemoveSlot(k);
            continue;
        }
        if (s.ulKind == VW_SLOT_CONTENT && (s.fChanged || (s.fHasAnnotations && changed))) {
            const ULONG object = s.hReplaced ? s.hReplaced : s.hObject;
            if (const ULONG rc = p_.StorePart(object, s.ulContentClass, 0, s.Obj); rc != 0)
                return rc;
            // Cleared slot by slot: if slot 0 is stored and slot 1 fails, the next save does not
            // store slot 0 again unless it changed anew.
            s.fChanged = 0;
            s.fHasAnnotations = 0;
        }
        ++k;
    }
    return 0;
}

// Forgets the previous document, unsaved changes included. Old slot contents stay in memory, as
// Open zeroes each slot it takes; the switches are not put back.
void Core::Reset()
{
    if (ctl_) {
        for (ULONG k = 0; k < ctl_->issued; ++k)
            if (ctl_->handles[k] && !ctl_->loaded[k])
                p_.ClosePart(ctl_->handles[k]);
        ctl_.reset();
    }
    added_.clear();
    v_.pAdded = nullptr;
    v_.ulAddedPages = 0;
    v_.ulLoaded = 0;
    v_.fChanged = 0;
}

} // namespace kqz::vw

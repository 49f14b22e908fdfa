// The control-parameters notebook of the library-server window: one set of
// the library server's control parameters on four pages (logons and
// time-outs; code page, language and control flags; limits; access), a new
// set made from the window's fixed record or a listed set changed. Unlike
// the definition notebooks it calls the interface itself; its lists and
// its saves come back to the frame, which hands each page what it shows.
#include "sadefs.h"

#include "sadlg.h"
#include "salist.h"

#include "kqzsactlparm.h"

#include "kqz/win.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace kqz::sa {
namespace {

// FrameInit attaches a Notebook to the frame and posts kMsgInit; Init then builds the pages and
// starts the listings, whose replies come back to FrameProc as messages. The pages share one
// working copy, Notebook::work: ShowAll sends it to them once it exists, and Save has each page
// check its fields and store them there before the create or modify call is started. Two counts of
// running calls hold back input and delay closing. The lists and the set may arrive in any order,
// so the choices that need both are made by whichever comes last. OK depends on the completeness
// bits in Notebook::ready.
constexpr const char *kSource = "SAWCTLNB";
constexpr ULONG kDlgFrame = 8299, kBook = 151, kOk = 155, kCancel = 156, kHelp = 157, kUndo = 158;
constexpr ULONG kStrTitle = 56, kStrNewSet = 230, kStrGeneral = 51, kStrLimits = 59, kStrAccess = 60;
constexpr LONG kStringChars = 80, kTabChars = 40;
constexpr ULONG kHelpPanel = 28000;
constexpr ULONG kMsgNoMemory = 8012, kMsgNotListed = 8128, kMsgDefaultId = 8129, kMsgNoReply = 8503, kMsgWindow = 8515,
                kMsgNoList = 8517, kMsgBadValue = 8523;
constexpr ULONG kStyleBox = MB_MOVEABLE | MB_HELP | MB_ERROR | MB_OK;

// The frame's messages: its start, and the completions of its calls.
constexpr ULONG kMsgInit = WM_USER + 94, kMsgLangs = WM_USER + 96, kMsgAcls = WM_USER + 97, kMsgSets = WM_USER + 98,
                kMsgCreated = WM_USER + 99, kMsgModified = WM_USER + 100;
// The pages': show a working copy (mp1 1 the first time), check and store
// into it; each answers 1, or 0 once it has told the person why not.
constexpr ULONG kMsgShow = WM_USER + 94, kMsgStore = WM_USER + 95;

// The values index kPageDialogs, kPageBits and the Notebook's page arrays, so a new page needs an
// entry in each table, and kPageCount must stay last.
enum Page : size_t { kLogon, kLanguage, kLimits, kAccess, kPageCount };
constexpr std::array<ULONG, kPageCount> kPageDialogs = {8300, 8350, 8400, 8450};
// Completeness bits of the pages; the second and third have nothing a
// person must fill in.
constexpr std::array<ULONG, kPageCount> kPageBits = {0x1, 0x2, 0x4, 0x8};
// The start value is the bits of the second and third pages, 0x2 | 0x4. The first page adds 0x1
// and the fourth 0x8, which gives 0xF, the only value that enables OK.
constexpr ULONG kReadyStart = 0x6, kReadyAll = 0xF;

// First page.
constexpr ULONG kConfigId = 8301, kMaxFailed = 8302, kPwDays = 8303, kRestrict2 = 8304, kRestrict1 = 8305,
                kRestrict0 = 8306, kProcessMax = 8307, kOsTimeout = 8308, kClientTimeout = 8309;
// The order matters to CheckedValueOf: with no button checked the last entry counts, which here
// means 0.
constexpr std::array<std::pair<ULONG, USHORT>, 3> kRestrictButtons = {
    {{kRestrict2, 2}, {kRestrict1, 1}, {kRestrict0, 0}}};
// Second page.
constexpr ULONG kCodepage = 8351, kLanguages = 8352, kFlagFirst = 8353, kFlagSecond = 8355;
// Chosen on the language page for a new set, whatever language code the working copy holds.
constexpr const char *kNewSetLanguage = "ENU";
// Third page.
constexpr ULONG kCheckoutMin = 8401, kCheckoutMax = 8402, kTombstones = 8403, kItemRefs = 8404, kCacheTables = 8405,
                kRowLimit = 8406, kColumnLimit = 8407, kDllThreshold = 8408, kDynQuery = 8409, kQueryLabel = 8410,
                kQueryThreshold = 8411;
// One box stands for the whole flag word: checked stores this value, unchecked stores 0, and any
// value other than 0 is shown as checked.
constexpr USHORT kCacheAllTables = 511;
// Fourth page.
constexpr ULONG kOwner = 8451, kPublic = 8452, kTessal = 8453, kAclChoice2 = 8454, kAclChoice1 = 8455,
                kAclChoiceNamed = 8456, kAclList = 8457, kAclChoice0 = 8458, kSmsFirstOff = 8459, kSmsFirstOn = 8460,
                kAclLabel = 8462, kSmsSecondOff = 8463, kSmsSecondOn = 8464;
// The choice 0 comes last so that it is also the answer when no button is checked.
constexpr std::array<std::pair<ULONG, LONG>, 4> kAclButtons = {
    {{kAclChoice2, 2}, {kAclChoice1, 1}, {kAclChoiceNamed, FM_ACL_CHOICE_NAMED}, {kAclChoice0, 0}}};

// Number fields take at most ten digits.
constexpr SHORT kNumberChars = 10;
constexpr LONG kNumberRead = 32;
// The largest ULONG, 4294967295, has ten digits, so it just fits the entry limit of the number
// fields.
constexpr uint32_t kMaxShort = 32767, kMaxUShort = 65535, kMaxULong = 0xFFFFFFFF;
// The set keeps its time-outs in milliseconds, while the page shows whole seconds.
constexpr int32_t kMsPerSecond = 1000;

struct Language {
    std::string code, name;
};

// The state of one open notebook, reached through the frame's QWL_USER pointer and through each
// page's PageParam. It is used by window procedures only; the library calls see nothing of it but
// the working copy.
struct Notebook {
    HWND frame = 0, owningCnr = 0;
    SaCnrRecord *rec = nullptr;
    // create tells a new set from a changed one, readOnly marks the default set. abort means close
    // at the next reply. shown is set once the pages have been filled, and filling is set while
    // code changes controls, so that their notifications are not taken for the person's input.
    bool create = false, readOnly = false, abort = false, shown = false, filling = false;
    // The calls still running; while it is not 0, TakesInput turns input away.
    int busy = 0;
    ReplyWait wait;
    ULONG ready = kReadyStart;
    std::unique_ptr<CONTROLPARAMS> work; // the set as the pages show and store it
    // A page's window and its notebook page ID are different handles: messages go to the window,
    // turning to a page needs the ID.
    std::array<HWND, kPageCount> pages{};
    std::array<ULONG, kPageCount> pageIds{};
    // In the order of the listing. Items of the language list carry an index into this vector as
    // their handle, so it must not be reordered once the list is filled.
    std::vector<Language> langs;
    // Whether the two lists have been filled; SelectLanguage and SelectAcl do nothing until then.
    bool langsIn = false, aclsIn = false;
    // The record's name as it was when the notebook opened; SetsListed looks the set up by it.
    std::string recordName;
};

// Made by InsertPages for one page and deleted by that page on WM_DESTROY. It only points to the
// Notebook and does not own it.
struct PageParam {
    Notebook *nb;
    size_t page;
};

Notebook *FrameData(HWND frame)
{
    return static_cast<Notebook *>(WinQueryWindowPtr(frame, QWL_USER));
}

HWND Ctl(HWND page, ULONG id)
{
    return WinWindowFromID(page, id);
}

void Close(HWND frame);

// ---- what the pages share ---------------------------------------------------

void SetNumber(HWND page, ULONG id, uint32_t value)
{
    SASetDlgItemText(page, id, std::to_string(value));
}

void SetCheck(HWND page, ULONG id, bool on)
{
    WinSendDlgItemMsg(page, id, BM_SETCHECK, MPFROMSHORT(on ? 1 : 0), MPVOID);
}

bool Checked(HWND page, ULONG id)
{
    return SHORT1FROMMR(WinSendDlgItemMsg(page, id, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
}

// Checks the button whose value matches and clears the others. A value that no button stands for
// clears them all, and CheckedValueOf then reads the last entry's value.
template <size_t N, class V>
void CheckButtonOf(HWND page, const std::array<std::pair<ULONG, V>, N> &buttons, LONG value)
{
    for (const auto &[button, v] : buttons)
        SetCheck(page, button, static_cast<LONG>(v) == value);
}

// The value of the first checked button, in the order given; the last
// button's when none is.
template <size_t N, class V>
V CheckedValueOf(HWND page, const std::array<std::pair<ULONG, V>, N> &buttons)
{
    for (const auto &[button, v] : buttons)
        if (Checked(page, button))
            return v;
    return buttons.back().second;
}

// A refused field: the message, the focus on the field, the page answers 0.
bool Refuse(HWND page, ULONG id, ULONG message)
{
    SAMessageBox(page, kStyleBox, message, message, {});
    WinSetFocus(HWND_DESKTOP, Ctl(page, id));
    // The constant false lets a caller write return Refuse(...), which travels up through
    // StorePage and becomes the page's answer 0 to kMsgStore.
    return false;
}

// Writes *out only when the text gave a number; otherwise the person has been told and the focus
// is on the field. Callers chain these with ||, so the first bad field ends the check and only one
// message appears.
bool ReadNumber(HWND page, ULONG id, uint32_t min, uint32_t max, uint32_t *out)
{
    const auto v = ReadCtlNumber(SAQueryWindowText(Ctl(page, id), kNumberRead), min, max);
    if (!v)
        return Refuse(page, id, kMsgBadValue);
    *out = *v;
    return true;
}

// The value goes into the set unchanged while ShowLogon divides it by kMsPerSecond, so
// ReadTimeoutSeconds has to deliver milliseconds.
bool ReadTimeout(HWND page, ULONG id, LONG *out)
{
    const auto v = ReadTimeoutSeconds(SAQueryWindowText(Ctl(page, id), kNumberRead));
    if (!v)
        return Refuse(page, id, kMsgBadValue);
    *out = *v;
    return true;
}

// The one way the ID field is read: the completeness check, the stored ID, the test for the
// default set and the record's name all see the same form of it.
std::string TypedId(Notebook *nb)
{
    return ConfigIdOf(SAQueryWindowText(Ctl(nb->pages[kLogon], kConfigId), FM_CONFIGID_SIZE - 1));
}

void FocusId(Notebook *nb)
{
    // The page is turned first, so that the field that gets the focus is on the page in front.
    WinSendMsg(WinWindowFromID(nb->frame, kBook), BKM_TURNTOPAGE, MPFROMLONG(nb->pageIds[kLogon]), MPVOID);
    WinSetFocus(HWND_DESKTOP, Ctl(nb->pages[kLogon], kConfigId));
}

// OK is usable while every page is complete, never for the default set.
void SetReady(Notebook *nb, ULONG bit, bool on)
{
    if (nb->readOnly) {
        SASetOkButton(nb->frame, kOk, kCancel, false);
        return;
    }
    // For example 0x6 with the first page's 0x1 becomes 0x7, and OK stays off; the access page's
    // 0x8 makes it 0xF and turns OK on. Emptying the ID takes 0x1 away again.
    nb->ready = on ? nb->ready | bit : nb->ready & ~bit;
    SASetOkButton(nb->frame, kOk, kCancel, nb->ready == kReadyAll);
}

// ---- first page: the ID, logons and time-outs --------------------------------------

void ShowLogon(Notebook *nb, const CONTROLPARAMS &p)
{
    const HWND page = nb->pages[kLogon];
    // A new set starts with an empty ID field, which keeps OK off until the person types one.
    SASetDlgItemText(page, kConfigId, nb->create ? std::string() : FieldText(p.achConfigID, sizeof p.achConfigID));
    // A negative count is shown as 0. StoreLogon takes numbers from 1 up, so the person then has
    // to enter another.
    SetNumber(page, kMaxFailed, static_cast<uint32_t>(std::max<SHORT>(p.sMaxFailedLogons, 0)));
    SetNumber(page, kPwDays, p.usPasswordDuration);
    CheckButtonOf(page, kRestrictButtons, p.usRestrictLogons);
    SetNumber(page, kProcessMax, p.usProcessMax);
    // Whole seconds only: 2500 milliseconds are shown as 2, and a negative time-out as 0.
    SetNumber(page, kClientTimeout, static_cast<uint32_t>(std::max<LONG>(p.lClientTimeout, 0) / kMsPerSecond));
    SetNumber(page, kOsTimeout, static_cast<uint32_t>(std::max<LONG>(p.lObjServTimeout, 0) / kMsPerSecond));
    // Worked out here because PageProc passes no change notifications on while the page is being
    // filled.
    SetReady(nb, kPageBits[kLogon], !TypedId(nb).empty());
}

bool StoreLogon(Notebook *nb, CONTROLPARAMS *p)
{
    const HWND page = nb->pages[kLogon];
    uint32_t failed = 0, days = 0, processes = 0;
    // The three counts are held in locals until all five fields have passed, because their fields
    // in the set are narrower than the 32 bits read; the limits given here make the later casts
    // lossless.
    if (!ReadNumber(page, kMaxFailed, 1, kMaxShort, &failed) || !ReadNumber(page, kPwDays, 1, kMaxUShort, &days) ||
        !ReadNumber(page, kProcessMax, 1, kMaxUShort, &processes) ||
        !ReadTimeout(page, kClientTimeout, &p->lClientTimeout) || !ReadTimeout(page, kOsTimeout, &p->lObjServTimeout))
        return false;
    SAPutField(p->achConfigID, TypedId(nb));
    p->sMaxFailedLogons = static_cast<SHORT>(failed);
    p->usPasswordDuration = static_cast<USHORT>(days);
    p->usRestrictLogons = CheckedValueOf(page, kRestrictButtons);
    p->usProcessMax = static_cast<USHORT>(processes);
    return true;
}

// ---- second page: code page, language and control flags -----------------------------

// The set's language chosen in the list once both have come; a code the
// list does not hold leaves nothing chosen.
void SelectLanguage(Notebook *nb)
{
    // ShowLanguage and LangsListed both call this. The earlier call returns here and the later one
    // makes the choice; a new set needs only the list, as its language is fixed.
    if (!nb->langsIn || (!nb->create && !nb->work))
        return;
    const HWND list = Ctl(nb->pages[kLanguage], kLanguages);
    const std::string code =
        nb->create ? kNewSetLanguage : FieldText(nb->work->achLanguageCode, sizeof nb->work->achLanguageCode);
    const LONG n = SAListCount(list);
    for (LONG i = 0; i < n; ++i) {
        // The list is sorted by name, so the position i says nothing about langs; the item's
        // handle is the index. The bounds check also turns away a handle that is no index.
        const ULONG at = LONGFROMMR(WinSendMsg(list, LM_QUERYITEMHANDLE, MPFROMSHORT(static_cast<SHORT>(i)), MPVOID));
        if (at < nb->langs.size() && nb->langs[at].code == code) {
            WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT(static_cast<SHORT>(i)), MPFROMLONG(TRUE));
            return;
        }
    }
    // Both the selection and the text in the entry field are cleared, so that no earlier language
    // seems to be chosen.
    WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT(LIT_NONE), MPFROMLONG(FALSE));
    SASetWindowText(list, "");
}

void ShowLanguage(Notebook *nb, const CONTROLPARAMS &p)
{
    const HWND page = nb->pages[kLanguage];
    SetNumber(page, kCodepage, p.ulLibCodepage);
    SetCheck(page, kFlagFirst, FirstFlagBox(p.ulControlFlags));
    SetCheck(page, kFlagSecond, SecondFlagBox(p.ulControlFlags));
    SelectLanguage(nb);
}

bool StoreLanguage(Notebook *nb, CONTROLPARAMS *p)
{
    const HWND page = nb->pages[kLanguage];
    uint32_t codepage = 0;
    if (!ReadNumber(page, kCodepage, 0, kMaxUShort, &codepage))
        return false;
    ULONG at = 0;
    // at receives the chosen item's handle, the index into langs. With nothing chosen the page is
    // refused, so a set is not stored without a language.
    if (SAListQuerySelection(Ctl(page, kLanguages), nullptr, &at) < 0 || at >= nb->langs.size())
        return Refuse(page, kLanguages, kMsgNoReply);
    p->ulLibCodepage = codepage;
    SAPutField(p->achLanguageCode, nb->langs[at].code);
    p->ulControlFlags = ControlFlagsOf(Checked(page, kFlagFirst), Checked(page, kFlagSecond));
    return true;
}

// ---- third page: limits --------------------------------------------------------------

void DynQueryClicked(Notebook *nb)
{
    // The query threshold and its label can be used only while dynamic queries are allowed. The
    // number stays in the field when it is disabled, and StoreLimits still reads it.
    const HWND page = nb->pages[kLimits];
    const bool on = Checked(page, kDynQuery);
    WinEnableWindow(Ctl(page, kQueryLabel), on);
    WinEnableWindow(Ctl(page, kQueryThreshold), on);
}

void ShowLimits(Notebook *nb, const CONTROLPARAMS &p)
{
    const HWND page = nb->pages[kLimits];
    SetNumber(page, kCheckoutMin, p.ulCheckoutMin);
    SetNumber(page, kCheckoutMax, p.ulCheckoutMax);
    SetCheck(page, kTombstones, p.bTombstoneReq != 0);
    SetCheck(page, kItemRefs, p.bItemReferenceFlag != 0);
    SetCheck(page, kCacheTables, p.usCacheTableFlags != 0);
    SetNumber(page, kColumnLimit, p.usColumnLimit);
    SetNumber(page, kRowLimit, p.ulRowLimit);
    SetNumber(page, kDllThreshold, p.usDLLThreshold);
    SetCheck(page, kDynQuery, p.bAllowDynQuery != 0);
    SetNumber(page, kQueryThreshold, p.usQueryThreshold);
    // Called directly, as setting the box from code while the page is being filled does not reach
    // PageControl.
    DynQueryClicked(nb);
}

bool StoreLimits(Notebook *nb, CONTROLPARAMS *p)
{
    const HWND page = nb->pages[kLimits];
    uint32_t min = 0, max = 0, columns = 0, rows = 0, dll = 0, query = 0;
    if (!ReadNumber(page, kCheckoutMin, 0, kMaxULong, &min) || !ReadNumber(page, kCheckoutMax, 0, kMaxULong, &max))
        return false;
    // The two limits are checked as a pair once both are numbers, and the focus goes to the
    // maximum.
    if (!CheckoutMaxValid(min, max))
        return Refuse(page, kCheckoutMax, kMsgBadValue);
    if (!ReadNumber(page, kColumnLimit, 1, kMaxUShort, &columns) || !ReadNumber(page, kRowLimit, 1, kMaxULong, &rows) ||
        !ReadNumber(page, kDllThreshold, 0, kMaxUShort, &dll) ||
        !ReadNumber(page, kQueryThreshold, 0, kMaxUShort, &query))
        return false;
    // Nothing is written to the set before every number has passed, so a refused page leaves its
    // limits as they were.
    p->ulCheckoutMin = min;
    p->ulCheckoutMax = max;
    p->bTombstoneReq = Checked(page, kTombstones);
    p->bItemReferenceFlag = Checked(page, kItemRefs);
    p->usCacheTableFlags = Checked(page, kCacheTables) ? kCacheAllTables : 0;
    p->usColumnLimit = static_cast<USHORT>(columns);
    p->ulRowLimit = rows;
    p->usDLLThreshold = static_cast<USHORT>(dll);
    p->bAllowDynQuery = Checked(page, kDynQuery);
    p->usQueryThreshold = static_cast<USHORT>(query);
    return true;
}

// ---- fourth page: access -----------------------------------------------------------

bool AclChosen(Notebook *nb)
{
    // Asks only whether an item is selected; neither its text nor its handle is wanted.
    return SAListQuerySelection(Ctl(nb->pages[kAccess], kAclList), nullptr, nullptr) >= 0;
}

// The named-list choice alone offers the list, and wants one chosen.
void AclChoiceClicked(Notebook *nb)
{
    const HWND page = nb->pages[kAccess];
    const LONG choice = CheckedValueOf(page, kAclButtons);
    const bool named = choice == FM_ACL_CHOICE_NAMED;
    WinEnableWindow(Ctl(page, kAclList), named);
    WinEnableWindow(Ctl(page, kAclLabel), named);
    // Recomputed at each change of choice or list, since the named choice is complete only with a
    // list selected.
    SetReady(nb, kPageBits[kAccess], AccessChoiceComplete(choice, AclChosen(nb)));
}

void SelectAcl(Notebook *nb)
{
    // Needs both the filled list and the working copy. It is called when either arrives, and the
    // first call returns here.
    if (!nb->aclsIn || !nb->work)
        return;
    const HWND list = Ctl(nb->pages[kAccess], kAclList);
    const std::string name =
        nb->create ? std::string() : FieldText(nb->work->chAccessListName, sizeof nb->work->chAccessListName);
    // Keeps the selection made below from coming back through PageControl as the person's choice;
    // AclChoiceClicked is called once afterwards instead.
    nb->filling = true;
    // A name that is no longer listed is treated like none: nothing is selected, so a set with the
    // named choice cannot be saved until a list is picked.
    if (name.empty() || SAListSelectString(list, name) < 0) {
        WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT(LIT_NONE), MPFROMLONG(FALSE));
        SASetWindowText(list, "");
    }
    nb->filling = false;
    AclChoiceClicked(nb);
}

void ShowAccess(Notebook *nb, const CONTROLPARAMS &p)
{
    const HWND page = nb->pages[kAccess];
    SetCheck(page, kOwner, p.bOwnerEnabled != 0);
    SetCheck(page, kPublic, p.bPubAccessEnabled != 0);
    SetCheck(page, kTessal, p.bCheckTessal != 0);
    CheckButtonOf(page, kAclButtons, p.sAccessListChoice);
    // SelectAcl returns early while the access lists are still to come, so the list's state and
    // the completeness bit are set here first.
    AclChoiceClicked(nb);
    SelectAcl(nb);
    bool firstOn = false, secondOn = false;
    SmsChoiceButtons(p.sSMSChoice, &firstOn, &secondOn);
    SetCheck(page, kSmsFirstOff, !firstOn);
    SetCheck(page, kSmsFirstOn, firstOn);
    SetCheck(page, kSmsSecondOff, !secondOn);
    SetCheck(page, kSmsSecondOn, secondOn);
    // The access page is the last one ShowAll fills, so the person starts in the ID field of the
    // first page.
    WinSetFocus(HWND_DESKTOP, Ctl(nb->pages[kLogon], kConfigId));
}

bool StoreAccess(Notebook *nb, CONTROLPARAMS *p)
{
    const HWND page = nb->pages[kAccess];
    const LONG choice = CheckedValueOf(page, kAclButtons);
    std::string acl;
    // The list is asked only for the named choice; with any other choice acl stays empty and an
    // empty name is stored.
    if (choice == FM_ACL_CHOICE_NAMED && SAListQuerySelection(Ctl(page, kAclList), &acl, nullptr) < 0)
        return Refuse(page, kAclList, kMsgNoReply);
    p->bOwnerEnabled = Checked(page, kOwner);
    p->bPubAccessEnabled = Checked(page, kPublic);
    p->bCheckTessal = Checked(page, kTessal);
    p->sAccessListChoice = choice;
    SAPutField(p->chAccessListName, acl);
    p->sSMSChoice = SmsChoiceOf(Checked(page, kSmsFirstOn), Checked(page, kSmsSecondOn));
    return true;
}

// ---- the pages' procedure -----------------------------------------------------------

bool ShowPage(Notebook *nb, size_t page, const CONTROLPARAMS *p)
{
    if (!p) {
        SAMessageBox(nb->pages[page], kStyleBox, kMsgWindow, kMsgWindow, {"0"});
        return false;
    }
    nb->filling = true;
    switch (page) {
    case kLogon: ShowLogon(nb, *p); break;
    case kLanguage: ShowLanguage(nb, *p); break;
    case kLimits: ShowLimits(nb, *p); break;
    default: ShowAccess(nb, *p); break;
    }
    nb->filling = false;
    return true;
}

bool StorePage(Notebook *nb, size_t page, CONTROLPARAMS *p)
{
    if (!p) {
        SAMessageBox(nb->pages[page], kStyleBox, kMsgWindow, kMsgWindow, {"0"});
        return false;
    }
    switch (page) {
    case kLogon: return StoreLogon(nb, p);
    case kLanguage: return StoreLanguage(nb, p);
    case kLimits: return StoreLimits(nb, p);
    default: return StoreAccess(nb, p);
    }
}

// False for a missing notebook, during a call and once closing has begun. As the working copy
// changes only through input or a reply, this also keeps it still while a save reads it.
bool TakesInput(const Notebook *nb)
{
    return nb && nb->busy == 0 && !nb->wait.closing && !nb->abort;
}

// Closes the notebook now, or once the calls still outstanding are answered.
void CloseOrAbort(Notebook *nb)
{
    // Posted rather than sent, because callers go on using the notebook after this returns:
    // FrameProc, for one, still reads nb->wait once a reply has been handled.
    if (nb->busy == 0)
        WinPostMsg(nb->frame, WM_CLOSE, MPVOID, MPVOID);
    else
        nb->abort = true;
}

void PageControl(Notebook *nb, size_t page, ULONG id, ULONG what)
{
    // An ID that is emptied or begun changes only the first page's bit.
    if (page == kLogon && id == kConfigId && what == EN_CHANGE)
        SetReady(nb, kPageBits[kLogon], !TypedId(nb).empty());
    else if (page == kLimits && id == kDynQuery && what == BN_CLICKED)
        DynQueryClicked(nb);
    else if (page == kAccess && what == BN_CLICKED &&
             std::any_of(kAclButtons.begin(), kAclButtons.end(), [&](const auto &b) { return b.first == id; }))
        AclChoiceClicked(nb);
    else if (page == kAccess && id == kAclList && what == CBN_LBSELECT)
        AclChoiceClicked(nb);
}

MRESULT PageProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Null until WM_INITDLG has stored the parameter, so messages that come earlier find no
    // notebook.
    auto *pp = static_cast<PageParam *>(WinQueryWindowPtr(h, QWL_USER));
    Notebook *nb = pp ? pp->nb : nullptr;
    switch (msg) {
    case WM_INITDLG: WinSetWindowPtr(h, QWL_USER, PVOIDFROMMP(mp2)); return MRFROMLONG(FALSE);
    // This message has the same number as the frame's kMsgInit. The two do not clash because each
    // goes to its own window procedure, so kMsgShow must be sent to a page and not to the frame.
    case kMsgShow:
        return MRFROMLONG(nb && ShowPage(nb, pp->page, static_cast<const CONTROLPARAMS *>(PVOIDFROMMP(mp2))) ? 1 : 0);
    case kMsgStore:
        return MRFROMLONG(nb && StorePage(nb, pp->page, static_cast<CONTROLPARAMS *>(PVOIDFROMMP(mp2))) ? 1 : 0);
    case WM_CONTROL:
        // Notifications count only when the pages have been shown, no code is filling controls and
        // no call is running.
        if (TakesInput(nb) && nb->shown && !nb->filling)
            PageControl(nb, pp->page, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
        return MRFROMLONG(0);
    case WM_COMMAND:
        if (!nb)
            return MRFROMLONG(0);
        // Tested before TakesInput, so cancelling on a page works during a call as well; the
        // notebook then closes at the next reply.
        if (SHORT1FROMMP(mp1) == DID_CANCEL) {
            CloseOrAbort(nb);
        } else if (SHORT1FROMMP(mp1) == kUndo && TakesInput(nb)) {
            // Undo shows the working copy again: the set as it was loaded, with whatever earlier
            // attempts to save have stored into it.
            ShowPage(nb, pp->page, nb->work.get());
            // A page's first field has the number after its dialog, such as 8301 on dialog 8300.
            // This comes after ShowPage, which on the access page moves the focus to the ID field.
            WinSetFocus(HWND_DESKTOP, WinWindowFromID(h, kPageDialogs[pp->page] + 1));
        }
        return MRFROMLONG(0);
    case WM_CHAR:
        // TRUE says that the key has been dealt with, so keys typed during a call are dropped.
        if (!TakesInput(nb))
            return MRFROMLONG(TRUE);
        return SAPageCharProc(h, msg, mp1, mp2);
    case WM_DESTROY: delete pp; break;
    default: break;
    }
    return WinDefDlgProc(h, msg, mp1, mp2);
}

// ---- the frame -----------------------------------------------------------------------

void BusyUp(Notebook *nb)
{
    nb->busy = SACountRequests(nb->frame, nb->busy, +1);
    // BusyDown lowers busy alone; the count in wait goes to SANotebookReply with each reply.
    ++nb->wait.outstanding;
}

void BusyDown(Notebook *nb)
{
    nb->busy = SACountRequests(nb->frame, nb->busy, -1);
}

bool Start(Notebook *nb, ULONG reply, const AsyncCall &call)
{
    // Only a call that was started is counted. After false no reply will come for it, so the
    // caller has to end the notebook itself where it cannot go on.
    if (!SAStartAsync(nb->frame, reply, call, kSource, __LINE__))
        return false;
    BusyUp(nb);
    return true;
}

// The working copy shown on every page, first to last.
bool ShowAll(Notebook *nb)
{
    for (size_t p = 0; p < kPageCount; ++p)
        if (LONGFROMMR(WinSendMsg(nb->pages[p], kMsgShow, MPFROMLONG(1), MPFROMP(nb->work.get()))) == 0)
            return false;
    // Set only after the last page has been filled; until then PageProc ignores the controls'
    // notifications.
    nb->shown = true;
    return true;
}

bool InsertPages(Notebook *nb)
{
    const HWND book = WinWindowFromID(nb->frame, kBook);
    // The language page has no tab text of its own. It continues the first page, and the status
    // lines count the two as 1 of 2 and 2 of 2.
    constexpr std::array<ULONG, kPageCount> kTabs = {kStrGeneral, 0, kStrLimits, kStrAccess};
    for (size_t p = 0; p < kPageCount; ++p) {
        // Without memory param is null, the page handle becomes 0, and the check below ends the
        // build.
        auto *param = new (std::nothrow) PageParam{nb, p};
        const std::string tab = kTabs[p] ? SALoadString(kTabs[p], kTabChars) : std::string();
        // The first two pages are counted on their status lines.
        const std::string status = p <= kLanguage ? SAPageStatus(p + 1, kLanguage + 1) : std::string();
        nb->pages[p] =
            param ? SAInsertNotebookPage(book, kPageDialogs[p], PageProc, param, tab, status, &nb->pageIds[p]) : 0;
        if (!nb->pages[p]) {
            delete param;
            return false;
        }
    }
    const HWND logon = nb->pages[kLogon];
    // The length allowed for an ID depends on the platform the library server runs on.
    WinSendDlgItemMsg(logon, kConfigId, EM_SETTEXTLIMIT, MPFROMSHORT(static_cast<SHORT>(ConfigIdChars(g.platform))),
                      MPVOID);
    // The ID is the key by which a listed set is found, so it cannot be edited when a set is
    // changed.
    if (!nb->create)
        WinSendDlgItemMsg(logon, kConfigId, EM_SETREADONLY, MPFROMSHORT(TRUE), MPVOID);
    // The number fields of the pages, all held to ten digits below; a new number field belongs in
    // this table too.
    constexpr std::array<std::pair<size_t, ULONG>, 12> kNumbers = {{{kLogon, kMaxFailed},
                                                                    {kLogon, kPwDays},
                                                                    {kLogon, kProcessMax},
                                                                    {kLogon, kClientTimeout},
                                                                    {kLogon, kOsTimeout},
                                                                    {kLanguage, kCodepage},
                                                                    {kLimits, kCheckoutMin},
                                                                    {kLimits, kCheckoutMax},
                                                                    {kLimits, kColumnLimit},
                                                                    {kLimits, kRowLimit},
                                                                    {kLimits, kDllThreshold},
                                                                    {kLimits, kQueryThreshold}}};
    for (const auto &[p, id] : kNumbers)
        WinSendDlgItemMsg(nb->pages[p], id, EM_SETTEXTLIMIT, MPFROMSHORT(kNumberChars), MPVOID);
    WinSendMsg(book, BKM_TURNTOPAGE, MPFROMLONG(nb->pageIds[kLogon]), MPVOID);
    return true;
}

void Init(Notebook *nb)
{
    if (!InsertPages(nb)) {
        SAMessageBox(nb->frame, kStyleBox, kMsgWindow, kMsgWindow, {"0"});
        WinPostMsg(nb->frame, WM_CLOSE, MPVOID, MPVOID);
        return;
    }
    // FrameInit hid the book, so it appears only now that all its pages are in place.
    WinShowWindow(WinWindowFromID(nb->frame, kBook), TRUE);
    WinShowWindow(nb->frame, TRUE);
    if (!Start(nb, kMsgAcls,
               [](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3ListAccessLists(g.session, nullptr, a, rc); })) {
        // No other call is running at this point, so the frame can be closed directly; the
        // failures further down go through CloseOrAbort because the access-list call is already
        // out.
        WinPostMsg(nb->frame, WM_CLOSE, MPVOID, MPVOID);
        return;
    }
    if (!Start(nb, kMsgLangs, [](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3ListNatLang(g.session, a, rc); })) {
        CloseOrAbort(nb);
        return;
    }
    // An existing set is shown by SetsListed when its listing arrives. A new set has its values at
    // once and is shown below, while its two lists are still on their way.
    if (!nb->create) {
        if (!Start(nb, kMsgSets,
                   [](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3ListControlParams(g.session, a, rc); }))
            CloseOrAbort(nb);
        return;
    }
    nb->work = std::make_unique<CONTROLPARAMS>(NewControlParams());
    if (!ShowAll(nb))
        CloseOrAbort(nb);
}

// A completion's failure: its message once, then the notebook goes.
bool ReplyFailed(Notebook *nb, const RCSTRUCT *rc)
{
    // A missing reply structure counts as a failure too and is shown as kMsgNoReply. After true
    // the caller must return at once, since rc may be null.
    if (rc && rc->ulRC == 0)
        return false;
    const ULONG code = rc ? rc->ulRC : kMsgNoReply;
    SAMessageBox(nb->frame, kStyleBox, code, code, {});
    CloseOrAbort(nb);
    return true;
}

void SetsListed(Notebook *nb, const RCSTRUCT *rc)
{
    if (ReplyFailed(nb, rc))
        return;
    if (!nb->rec) {
        SAMessageBox(nb->frame, kStyleBox, kMsgNoList, kMsgNoList, {});
        CloseOrAbort(nb);
        return;
    }
    // The array belongs to the reply, which FrameProc frees after the handler; a null array is
    // taken as an empty list, so the set is not found.
    const auto *sets = reinterpret_cast<const CONTROLPARAMS *>(rc->ulParam1);
    const size_t count = sets ? static_cast<size_t>(rc->ulParam2) : 0;
    const CONTROLPARAMS *set = FindControlSet({sets, count}, nb->recordName);
    if (!set) {
        SAMessageBox(nb->frame, kStyleBox, kMsgNotListed, kMsgNotListed, {});
        CloseOrAbort(nb);
        return;
    }
    // Copied, since set points into the reply's buffer.
    nb->work.reset(new (std::nothrow) CONTROLPARAMS(*set));
    if (!nb->work) {
        SAMessageBox(nb->frame, kStyleBox, kMsgNoMemory, kMsgNoMemory, {});
        CloseOrAbort(nb);
        return;
    }
    if (!ShowAll(nb))
        CloseOrAbort(nb);
}

void LangsListed(Notebook *nb, const RCSTRUCT *rc)
{
    if (ReplyFailed(nb, rc))
        return;
    std::vector<LangEntry> listed;
    const auto *l = reinterpret_cast<const NATLANGSINFOSTRUCT *>(rc->ulParam1);
    // A listing of no languages is accepted and leaves the list empty; entries without an array,
    // or ones that cannot be decoded, end the notebook.
    if (rc->ulParam2 > 0 &&
        (!l || DecodeClassNames(l, static_cast<ULONG>(rc->ulParam2), nullptr, 0, false, &listed) != kStatusOk)) {
        SAMessageBox(nb->frame, kStyleBox, kMsgNoList, kMsgNoList, {});
        CloseOrAbort(nb);
        return;
    }
    nb->langs.clear();
    for (const LangEntry &e : listed)
        nb->langs.push_back({e.code, e.language});
    // The indexes are sorted by name and langs keeps its order. With "German" at 0 and "English"
    // at 1, order becomes 1, 0, and the first item gets handle 1.
    std::vector<size_t> order(nb->langs.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return nb->langs[a].name < nb->langs[b].name; });
    const HWND list = Ctl(nb->pages[kLanguage], kLanguages);
    nb->filling = true;
    for (size_t i : order)
        SAListInsertItem(list, LIT_END, nb->langs[i].name, static_cast<ULONG>(i));
    // Set before the call, because SelectLanguage returns at once while it is false.
    nb->langsIn = true;
    SelectLanguage(nb);
    nb->filling = false;
}

void AclsListed(Notebook *nb, const RCSTRUCT *rc)
{
    if (ReplyFailed(nb, rc))
        return;
    const auto *s = reinterpret_cast<const ACCESSLISTSUMMARY *>(rc->ulParam1);
    const HWND list = Ctl(nb->pages[kAccess], kAclList);
    nb->filling = true;
    // A null array gives no pass at all. Empty names are left out, since SelectAcl takes an empty
    // name to mean that no list is chosen.
    for (ULONG i = 0; s && i < rc->ulParam2; ++i)
        if (const std::string name = FieldText(s[i].chAccessListName, sizeof s[i].chAccessListName); !name.empty())
            SAListInsertItem(list, LIT_SORTASCENDING, name, 0);
    nb->filling = false;
    nb->aclsIn = true;
    SelectAcl(nb);
    WinSetFocus(HWND_DESKTOP, Ctl(nb->pages[kLogon], kConfigId));
}

void Created(Notebook *nb, const RCSTRUCT *rc)
{
    if (rc && rc->ulRC == 0) {
        SaCnrRecord t{};
        t.type = kTypeControlSet;
        std::strncpy(t.name, TypedId(nb).c_str(), kRecordNameChars);
        // Without an owning container the set is created all the same, and only the new record is
        // left out.
        if (nb->owningCnr && !SAInsertRecord(nb->owningCnr, t, nullptr, true)) {
            SAMessageBox(nb->frame, kStyleBox, kMsgWindow, kMsgWindow, {"0"});
            return;
        }
        WinPostMsg(nb->frame, WM_CLOSE, MPVOID, MPVOID);
        return;
    }
    // A refused create leaves the notebook open with its input, so the person can correct it and
    // press OK again; a refused default ID also brings the ID field to the front.
    const ULONG code = rc ? rc->ulRC : kMsgNoReply;
    SAShowApiError(nb->frame, rc, kSource, __LINE__, code);
    if (code == kMsgDefaultId)
        FocusId(nb);
}

void Modified(Notebook *nb, const RCSTRUCT *rc)
{
    if (rc && rc->ulRC == 0) {
        if (!nb->rec) {
            SAMessageBox(nb->frame, kStyleBox, kMsgNoMemory, kMsgNoMemory, {});
            return;
        }
        // The record's name is changed in place, so the container has to be told to redraw.
        if (const std::string id = TypedId(nb); !id.empty() && id != nb->rec->name) {
            std::strncpy(nb->rec->name, id.c_str(), kRecordNameChars);
            SARedrawCnr(nb->owningCnr);
        }
        WinPostMsg(nb->frame, WM_CLOSE, MPVOID, MPVOID);
        return;
    }
    const ULONG code = rc ? rc->ulRC : kMsgNoReply;
    SAMessageBox(nb->frame, kStyleBox, code, code, {});
}

void Save(Notebook *nb)
{
    // The same rule that governs the OK button, tested again for a command that comes by another
    // way.
    if (nb->readOnly || nb->ready != kReadyAll)
        return;
    // The default set's ID is reserved, so it is turned away before any page stores its fields or
    // a call is made.
    if (IsDefaultConfigPart(TypedId(nb))) {
        SAMessageBox(nb->frame, kStyleBox, kMsgDefaultId, kMsgDefaultId, {});
        FocusId(nb);
        return;
    }
    if (!nb->work)
        nb->work = std::make_unique<CONTROLPARAMS>();
    const HWND book = WinWindowFromID(nb->frame, kBook);
    // The pages are stored first to last, and the first refusal ends the save with that page in
    // front. The page itself has already shown the message and set the focus.
    for (size_t p = 0; p < kPageCount; ++p)
        if (LONGFROMMR(WinSendMsg(nb->pages[p], kMsgStore, MPVOID, MPFROMP(nb->work.get()))) == 0) {
            WinSendMsg(book, BKM_TURNTOPAGE, MPFROMLONG(nb->pageIds[p]), MPVOID);
            return;
        }
    // The call reads the working copy on its own thread: it stays with the
    // notebook, which takes no input until the reply came.
    CONTROLPARAMS *work = nb->work.get();
    // If the call cannot be started, nothing has been counted as busy and the notebook stays open
    // for another try.
    if (nb->create)
        Start(nb, kMsgCreated,
              [work](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3CreateControlParams(g.session, work, a, rc); });
    else
        Start(nb, kMsgModified,
              [work](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3ModifyControlParams(g.session, work, a, rc); });
}

void Close(HWND frame)
{
    SACloseNotebook<Notebook>(frame);
}

MRESULT FrameInit(HWND h, SaCnrRecord *rec)
{
    // A null record closes the frame without a message; a failed allocation is told first. Either
    // way no notebook is attached, and WM_CLOSE then destroys the window itself.
    auto *nb = rec ? new (std::nothrow) Notebook : nullptr;
    if (!nb) {
        if (rec)
            SAMessageBox(h, kStyleBox, kMsgNoMemory, kMsgNoMemory, {});
        WinPostMsg(h, WM_CLOSE, MPVOID, MPVOID);
        return MRFROMLONG(FALSE);
    }
    nb->frame = h;
    nb->rec = rec;
    nb->owningCnr = rec->owningCnr;
    // Any record that is not a listed set, such as the window's fixed one, opens a new set.
    nb->create = rec->type != kTypeControlSet;
    nb->recordName = FieldText(rec->name, sizeof rec->name);
    // The default set can be looked at but not saved: SetReady keeps OK off and Save returns at
    // once.
    nb->readOnly = !nb->create && IsDefaultConfigPart(nb->recordName);
    WinSetWindowPtr(h, QWL_USER, nb);
    std::string title = SALoadString(kStrTitle, kStringChars);
    // The title's %1 becomes the set's name, or the text for a new set; a title without %1 is used
    // as it is.
    if (const size_t at = title.find("%1"); at != std::string::npos)
        title.replace(at, 2, nb->create ? SALoadString(kStrNewSet, kStringChars) : nb->recordName);
    SASetWindowText(h, title);
    SASetOkButton(h, kOk, kCancel, false);
    WinShowWindow(WinWindowFromID(h, kBook), FALSE);
    // Posted, so that the dialog has finished its own start before Init inserts pages and starts
    // calls.
    WinPostMsg(h, kMsgInit, MPVOID, MPVOID);
    return MRFROMLONG(FALSE);
}

void Completion(Notebook *nb, ULONG msg, const RCSTRUCT *rc)
{
    switch (msg) {
    case kMsgSets: SetsListed(nb, rc); break;
    case kMsgLangs: LangsListed(nb, rc); break;
    case kMsgAcls: AclsListed(nb, rc); break;
    case kMsgCreated: Created(nb, rc); break;
    default: Modified(nb, rc); break;
    }
}

MRESULT FrameProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // During WM_INITDLG the window pointer is not yet set, so it is not read.
    Notebook *nb = msg == WM_INITDLG ? nullptr : FrameData(h);
    switch (msg) {
    case WM_INITDLG: return FrameInit(h, static_cast<SaCnrRecord *>(PVOIDFROMMP(mp2)));
    case kMsgInit:
        if (nb)
            Init(nb);
        return MRFROMLONG(0);
    case kMsgSets:
    case kMsgLangs:
    case kMsgAcls:
    case kMsgCreated:
    case kMsgModified: {
        const NotebookReply reply = SANotebookReply(h, msg, mp1, mp2, nb ? &nb->wait : nullptr);
        // A held reply is not touched here: it is neither counted down nor freed.
        if (reply == NotebookReply::Held)
            return MRFROMLONG(0);
        auto *rc = static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2));
        // A reply that finds no notebook still owns its buffers, so it is freed here.
        if (!nb) {
            SAFreeReply(rc);
            return MRFROMLONG(0);
        }
        // Counted down before the handler runs, so that CloseOrAbort in the last reply's handler
        // finds 0 and closes at once instead of waiting for a reply that will not come.
        BusyDown(nb);
        // A notebook that was to close when calls were outstanding goes at
        // the next completion, whatever it brings.
        const bool abandon = reply == NotebookReply::Take && nb->abort;
        if (reply == NotebookReply::Take && !abandon)
            Completion(nb, msg, rc);
        // Freed only after Completion, whose handlers read the listed arrays straight from the
        // reply.
        SAFreeReply(rc);
        if (abandon || (nb->wait.closing && nb->wait.outstanding == 0))
            Close(h);
        return MRFROMLONG(0);
    }
    case WM_CHAR:
        if (!TakesInput(nb))
            return MRFROMLONG(TRUE);
        break;
    case WM_COMMAND:
        // While a call is running the frame's own buttons do nothing.
        if (!TakesInput(nb))
            return MRFROMLONG(0);
        switch (SHORT1FROMMP(mp1)) {
        case kOk: Save(nb); break;
        case kHelp: SAShowHelp(kHelpPanel); break;
        // Any command other than OK and Help closes the notebook.
        default: WinSendMsg(h, WM_CLOSE, MPVOID, MPVOID); break;
        }
        return MRFROMLONG(0);
    case WM_CLOSE:
        // No notebook is attached when FrameInit failed, so the bare window is destroyed.
        if (nb)
            Close(h);
        else
            WinDestroyWindow(h);
        return MRFROMLONG(0);
    default: break;
    }
    return WinDefDlgProc(h, msg, mp1, mp2);
}

// The fixed record opens a new set, a set's record that set.
LONG OpenControlParms(SaCnrRecord *rec, HWND client)
{
    return SAOpenNotebookFrame(rec, client, kDlgFrame, FrameProc, kStyleBox, kMsgWindow);
}

// These two run when the program's statics are initialised and enter the same function for both
// record types; FrameInit later tells them apart by the record's type.
const bool kNewSetSettings = SASetTypeSettings(kTypeServerControls, OpenControlParms);
const bool kSetSettings = SASetTypeSettings(kTypeControlSet, OpenControlParms);

} // namespace
} // namespace kqz::sa

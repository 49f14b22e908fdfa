// The import dialog's remembered place and choices, kept as client
// settings of the user: the position whenever the dialog goes, the choices
// only when an import starts.
#include "imint.h"

#include "kqzaucf.h"
#include "kqzaucfrec.h"
#include "kqzrqplace.h"
#include "kqzaumem.h"

#include <cstring>

namespace kqz::im {

namespace {

// The braces zero every field before ulStruct is set, so no leftover stack bytes reach the calls
// that get the structure's address. Each caller builds a new one, and nothing carries over from an
// earlier call.
RCSTRUCT Rc()
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    return rc;
}

// The cast to SHORT matters: with nothing selected the list box answers LIT_NONE, 0xFFFF in the
// low half of the reply, which must become -1 for ClassAt and BasketAt to turn it away by their
// index < 0 test.
LONG Selected(HWND dialog, ULONG id)
{
    return static_cast<SHORT>(
        SHORT1FROMMR(WinSendDlgItemMsg(dialog, id, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
}

// The list entries carry the index of their class or basket in the
// request's list as their handle.
ULONG HandleOf(HWND dialog, ULONG id, LONG index)
{
    return LONGFROMMR(WinSendDlgItemMsg(dialog, id, LM_QUERYITEMHANDLE, MPFROMSHORT(index), MPVOID));
}

// Goes by the entry's handle, not by its position, so the order shown in the list box need not be
// that of r->classes. A negative index, a request without classes or a handle past classCount
// gives null, and callers must test for it.
const CONTENTCLASSINFO *ClassAt(HWND dialog, const ImportRequest *r, LONG index)
{
    if (index < 0 || !r->classes)
        return nullptr;
    const ULONG i = HandleOf(dialog, kIdClasses, index);
    return i < r->classCount ? &r->classes[i] : nullptr;
}

// Works like ClassAt, but also gives null while the kIdToBasket button is disabled, whatever is
// selected in the list.
const WBLISTENTRY *BasketAt(HWND dialog, const ImportRequest *r, LONG index)
{
    if (index < 0 || !r->baskets || !WinIsWindowEnabled(WinWindowFromID(dialog, kIdToBasket)))
        return nullptr;
    const ULONG i = HandleOf(dialog, kIdBaskets, index);
    return i < r->basketCount ? &r->baskets[i] : nullptr;
}

LONG Count(HWND dialog, ULONG id)
{
    return LONGFROMMR(WinSendDlgItemMsg(dialog, id, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
}

void Select(HWND dialog, ULONG id, LONG index)
{
    WinSendDlgItemMsg(dialog, id, LM_SELECTITEM, MPFROMSHORT(index), MPFROMSHORT(TRUE));
}

} // namespace

// A failure is logged with the name left in call and goes no further; the caller gets no result to
// test.
void GetSavedWindowPos(SIMSESSION *session, HWND hwnd, USHORT number)
{
    const char *call = nullptr;
    if (const USHORT r = rq::RestoreWindowPlace(session, hwnd, number, &call))
        Log(__LINE__, kLogSettings, r, call);
}

void PutSavedWindowPos(SIMSESSION *session, HWND hwnd, USHORT number)
{
    const char *call = nullptr;
    if (const USHORT r = rq::SaveWindowPlace(session, hwnd, number, &call))
        Log(__LINE__, kLogSettings, r, call);
}

// The request is written to after the record has been both read and decoded, so on false it still
// holds what it held before. The path goes to savedPath alone; ResetDlgSettings later works out
// currentPath and mask from it.
bool GetSavedDlgSettings(SIMSESSION *session, ImportRequest *r)
{
    std::vector<uint8_t> record(aucf::kImportDialogLen);
    RCSTRUCT rc = Rc();
    if (const USHORT g = AuCnfGetVal(session, AUCF_GROUP_USER, AUCF_IMPORT_DEFAULTS, nullptr, nullptr, record.data(),
                                     static_cast<LONG>(record.size()), &rc);
        g != 0) {
        Log(__LINE__, kLogSettings, g, "AuCnfGetVal");
        return false;
    }
    const auto c = ChoicesFromRecord(record);
    if (!c)
        return false;
    r->interchange = c->interchange;
    r->contentClass = c->contentClass;
    r->addToBasket = c->addToBasket;
    r->basketId = c->basketId;
    r->savedPath = c->path;
    return true;
}

// currentPath has to end in a backslash, since the mask is joined straight on: "D:\SCANS\" and
// "*.TIF" give "D:\SCANS\*.TIF". savedPath is updated before the record is written and keeps the
// new path even if AuCnfPutVal fails.
void PutSavedDlgSettings(SIMSESSION *session, ImportRequest *r)
{
    Choices c;
    c.interchange = r->interchange;
    c.contentClass = r->contentClass;
    c.addToBasket = r->addToBasket;
    c.basketId = r->basketId;
    c.path = std::string(r->currentPath) + r->mask;
    r->savedPath = c.path;
    const std::vector<uint8_t> record = RecordFromChoices(c);
    RCSTRUCT rc = Rc();
    if (const USHORT p = AuCnfPutVal(session, AUCF_GROUP_USER, AUCF_IMPORT_DEFAULTS, nullptr, nullptr, record.data(),
                                     static_cast<LONG>(record.size()), &rc);
        p != 0)
        Log(__LINE__, kLogSettings, p, "AuCnfPutVal");
}

// Both list boxes must be filled, handles included, before this runs, because the remembered class
// and basket are searched for among their entries.
void ResetDlgSettings(HWND dialog, ImportRequest *r)
{
    if (r->interchange) {
        WinSendDlgItemMsg(dialog, kIdInterchange, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
        WinEnableWindow(WinWindowFromID(dialog, kIdClasses), FALSE);
    } else {
        WinSendDlgItemMsg(dialog, kIdPlain, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
        WinEnableWindow(WinWindowFromID(dialog, kIdClasses), TRUE);
    }
    {
        // The remembered class wins, then the class with id 1, then the first entry. With ids 3,
        // 1, 9 in the list and 14 remembered, wanted stays -1, one becomes 1 and position 1 is
        // selected. This is done for interchange too, so the disabled list already has a
        // selection.
        LONG wanted = -1, one = -1;
        for (LONG i = 0, n = Count(dialog, kIdClasses); i < n; ++i) {
            const CONTENTCLASSINFO *cc = ClassAt(dialog, r, i);
            if (cc && cc->usContentClsID == r->contentClass && wanted < 0)
                wanted = i;
            if (cc && cc->usContentClsID == 1 && one < 0)
                one = i;
        }
        Select(dialog, kIdClasses, wanted >= 0 ? wanted : one >= 0 ? one : 0);
    }
    if (r->addToBasket && WinIsWindowEnabled(WinWindowFromID(dialog, kIdToBasket))) {
        WinSendDlgItemMsg(dialog, kIdToBasket, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
        WinEnableWindow(WinWindowFromID(dialog, kIdBaskets), TRUE);
        // A remembered basket that is no longer in the list leaves the first entry selected.
        LONG wanted = 0;
        for (LONG i = 0, n = Count(dialog, kIdBaskets); i < n; ++i) {
            const WBLISTENTRY *wb = BasketAt(dialog, r, i);
            if (wb && r->basketId == wb->uid) {
                wanted = i;
                break;
            }
        }
        Select(dialog, kIdBaskets, wanted);
    } else {
        WinSendDlgItemMsg(dialog, kIdNoBasket, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
        WinEnableWindow(WinWindowFromID(dialog, kIdBaskets), FALSE);
    }
    // Bit 0 of the map stands for drive A. A map of 0x18 has bits 3 and 4 set, so the loop stops
    // at d = 3 with 'D'; an empty map leaves 'C'.
    ULONG drive = 0, map = 0;
    EU_DosQueryCurrentDisk(&drive, &map);
    char first = 'C';
    for (ULONG d = 0; d < EU_DRIVE_COUNT; ++d)
        if (map & (1u << d)) {
            first = static_cast<char>('A' + d);
            break;
        }
    // A folder search that finds nothing answers "no more files", which the
    // drive check takes for a folder that stands: the folder itself is
    // asked for as well.
    const auto stands = [&](const std::string &dir) {
        if (EU_ValidateDirPath(dialog, 0, dir.c_str()) != 0)
            return false;
        // A root such as "C:\" must not lose its backslash below: "C:" would mean the current
        // directory of that drive.
        if (dir.size() <= 3)
            return true;
        FILESTATUS3 st{};
        // The last character is cut off as the trailing backslash, "D:\SCANS\" becoming
        // "D:\SCANS". The attribute test turns away a plain file of that name.
        return DosQueryPathInfo(dir.substr(0, dir.size() - 1).c_str(), FIL_STANDARD, &st, sizeof st) == NO_ERROR &&
               (st.attrFile & FILE_DIRECTORY) != 0;
    };
    const Opening o = OpeningFor(r->savedPath, stands, first);
    std::memset(r->currentPath, 0, sizeof r->currentPath);
    std::strncpy(r->currentPath, o.directory.c_str(), sizeof r->currentPath - 1);
    // Must follow the copy, since the drive number is taken from the new path's first letter.
    r->curDrive = EU_DiskNumFromChar(r->currentPath[0]);
    r->mask = o.mask;
}

void SetRequestData(HWND dialog, ImportRequest *r)
{
    const LONG n = Count(dialog, kIdSelected);
    // One entry is left out of the count: 4 entries give 3. The test for n > 1 keeps an empty list
    // from wrapping to 65535 in the USHORT.
    r->toImport = static_cast<USHORT>(n > 1 ? n - 1 : 0);
    r->interchange = LONGFROMMR(WinSendDlgItemMsg(dialog, kIdInterchange, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
    if (!r->interchange) {
        // Without a usable selection the request keeps its former class; for interchange the class
        // is not touched at all.
        const CONTENTCLASSINFO *cc = ClassAt(dialog, r, Selected(dialog, kIdClasses));
        if (cc)
            r->contentClass = cc->usContentClsID;
    }
    r->addToBasket = LONGFROMMR(WinSendDlgItemMsg(dialog, kIdToBasket, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
    if (r->addToBasket) {
        const WBLISTENTRY *wb = BasketAt(dialog, r, Selected(dialog, kIdBaskets));
        // Unlike the class, a basket that cannot be found clears the former id.
        r->basketId = wb ? wb->uid : "";
    }
}

// Both pointers are set to null once freed, so a second call skips them and ClassAt and BasketAt
// answer null from then on. The counts are left as they were.
void FreeRequestMemory(ImportRequest *r)
{
    r->attrList.clear();
    r->attrs.clear();
    if (r->classes) {
        RCSTRUCT rc = Rc();
        ZarUdiFree(r->session, r->classes, &rc);
        r->classes = nullptr;
    }
    if (r->baskets) {
        DA_FREE(r->baskets);
        r->baskets = nullptr;
    }
    EU_FreeCurDirArray(&r->curDir);
}

} // namespace kqz::im

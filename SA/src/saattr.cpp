// The attribute settings notebook: the attribute's names in the library's
// languages, its type and limits on the first page, its bidirectional-text
// settings on the second. The first page sends the create or the change and
// then one request for each further name; the notebook closes once the last
// reply is in.
#include "sawork.h"

#include "salist.h"

#include "kqzsawork.h"

#include "kqz/alarm.h"
#include "kqz/win.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace kqz::sa {
namespace {

constexpr const char *kSource = "SAWUATTR";
constexpr ULONG kDlgFrame = 150, kBook = 151, kOk = 155, kCancel = 156, kApply = 159, kHelp = 157;
constexpr ULONG kDlgPage1 = 6510, kDlgPage2 = 6610;
// Page 1.
constexpr ULONG kLanguages = 6511, kNameField = 6512, kTypeFirst = 6513, kTypeLast = 6520, kStringGroup = 6521,
                kLimitGroup = 6527, kFirstLimit = 6528, kSecondLimit = 6529, kUndo1 = 6530, kFirstLabel = 6532,
                kSecondLabel = 6533;
// The string-type buttons in the order of their group.
constexpr ULONG kStringButtons[] = {6522, 6524, 6523, 6525, 6526};
// Page 2.
constexpr ULONG kUseBidi = 6611, kLeftToRight = 6612, kRightToLeft = 6613, kShaped = 6614, kUnshaped = 6615,
                kSwapOff = 6616, kSwapOn = 6617, kImplicit = 6618, kVisual = 6619, kArabic = 6620, kNational = 6621,
                kUndo2 = 6622;
// Each group box is enabled together with its buttons in EnableBidi; the numeral group is separate
// because numeric types use it without the layout groups.
constexpr ULONG kLayoutGroups[] = {6624, 6625, 6626, 6627}, kNumeralGroup = 6628;
constexpr ULONG kReplyDefinition = WM_USER + 1, kReplyCreated = WM_USER + 3, kReplyLanguages = WM_USER + 4,
                kReplyModified = WM_USER + 6, kReplyFurtherName = WM_USER + 9, kMsgFill = WM_USER + 20;
constexpr ULONG kMsgNoMemory = 8519, kMsgNoDefinition = 8517, kMsgBadLimit = 8522;
constexpr ULONG kStyleBadValue = MB_MOVEABLE | MB_HELP | MB_ERROR | MB_CANCEL;
constexpr ULONG kStrFirstLabel = 323, kStrTabGeneral = 51, kStrTabBidi = 55, kStrNewAttribute = 219;
constexpr ULONG kNotebookHelpPanel = 21160;
constexpr LONG kLabelChars = 80, kLimitChars = 11;
// The page-2 controls' type classes.
constexpr int kClassDateTime = 1, kClassString = 2, kClassNumber = 3, kClassUnknown = 0;

// Serves two uses: a language's code with that language's name, or a language's code with the
// attribute's name in it.
struct NameEntry {
    std::string code, name;
};

// The frame and both pages hold the same pointer in QWL_USER. FrameProc allocates the structure in
// WM_INITDLG, and Close deletes it after the pages are destroyed and no reply can still need it.
struct AttrBook {
    HWND frame = 0, page1 = 0, page2 = 0;
    SaCnrRecord *rec = nullptr;
    HWND cnr = 0;
    bool isNew = false;
    USHORT id = 0;
    int busy = 0;        // loading replies and requests of an apply
    int outstanding = 0; // requests of the apply still to answer
    // Counts the replies still to come and holds the closing flag, so that a close can wait until
    // the last of them is in.
    ReplyWait wait;
    std::vector<NameEntry> langs; // the library's languages: code and the language's name
    std::vector<NameEntry> names; // the attribute's name in each language, by code
    // The names as read, which Undo copies back. FillLanguages adds missing languages to names and
    // loaded alike, so that an index such as remembered still points at the same language after
    // the copy.
    std::vector<NameEntry> loaded;
    size_t remembered = SIZE_MAX; // the entry the definition's name is taken from
    size_t selected = SIZE_MAX;   // the entry of the language shown
    ATTRINFOSTRUCT stored{};      // the definition as read (zero for a new attribute)
    bool haveStored = false;
    ATTRINFOSTRUCT edit{}; // what the requests send
    // The validity bits of both pages. AttrOkUsable decides from them whether OK can be used.
    uint32_t mask = 0;
    int type = 0, stringType = 0;  // the current buttons' places, 0 none yet
    int typeClass = kClassUnknown; // as page 2 knows it
    bool filling = false;          // controls changed by the program, not the person
    std::string limitTexts[2];     // the limit fields' last texts a person may type
    std::string labels[8];
};

AttrBook *FrameData(HWND frame)
{
    return static_cast<AttrBook *>(WinQueryWindowPtr(frame, QWL_USER));
}

AttrBook *PageData(HWND page)
{
    return static_cast<AttrBook *>(WinQueryWindowPtr(page, QWL_USER));
}

HWND Control(HWND page, ULONG id)
{
    return WinWindowFromID(page, id);
}

void Enable(HWND page, ULONG id, bool on)
{
    WinEnableWindow(Control(page, id), on);
}

bool Checked(HWND page, ULONG id)
{
    return SHORT1FROMMR(WinSendDlgItemMsg(page, id, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
}

void Check(HWND page, ULONG id, bool on)
{
    WinSendDlgItemMsg(page, id, BM_SETCHECK, MPFROMSHORT(on ? 1 : 0), MPVOID);
}

std::string Text(HWND page, ULONG id, LONG max)
{
    return SAQueryWindowText(Control(page, id), max);
}

bool IsDateOrTime(int position)
{
    // This relies on the date position being the first of the kinds without limits, with none of
    // the other types after it.
    return position >= kAttrPosDate;
}

bool IsStringType(int position)
{
    return position == kAttrPosFixed || position == kAttrPosVariable;
}

int TypeClassOf(int position)
{
    // Whatever is neither a date or time nor a string counts as a number.
    return IsDateOrTime(position) ? kClassDateTime : IsStringType(position) ? kClassString : kClassNumber;
}

void SetValidity(AttrBook *b, bool set, uint32_t bits)
{
    // While the program fills the controls, the given bits are simply set or cleared. For a
    // person's change, and for the two unchanged bits in any case, UpdateAttrValidity works out
    // the next mask.
    const uint32_t next = b->filling && bits != kAttrPage1Unchanged && bits != kAttrPage2Unchanged
                              ? (set ? b->mask | bits : b->mask & ~bits)
                              : UpdateAttrValidity(b->mask, set, bits);
    // The OK button is touched only when the mask really changes. Code that needs the button right
    // in any case has to set it itself, as Loaded does.
    if (next == b->mask)
        return;
    b->mask = next;
    SASetOkButton(b->frame, kOk, kCancel, AttrOkUsable(b->mask));
}

// What a limit field may hold: digits, and a minus sign as the first
// character (the lowest limits are negative). The entry field takes the
// person's keys itself, so a character it may not hold is taken back after
// it arrived, with the alarm.
bool LimitTextAccepted(const std::string &text)
{
    // The position matters only for the minus sign, which may stand at index 0. An empty text
    // passes, because a person must be able to clear the field; FieldFilled then reports it as
    // missing.
    for (size_t i = 0; i < text.size(); ++i)
        if (!NumberKeyAccepted(text[i], false, true, i == 0))
            return false;
    return true;
}

bool FieldFilled(HWND page, ULONG id)
{
    // A field holding only blanks counts as empty.
    return !SAIsBlank(Text(page, id, kLimitChars));
}

// ---- the languages and names ----------------------------------------------------

// The entry of a language code (SIZE_MAX: none).
size_t EntryOf(const std::vector<NameEntry> &entries, const std::string &code)
{
    // Only the first three characters of a code are compared, so "ENU" and "ENUX" would name the
    // same language. The first match wins.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].code.substr(0, 3) == code.substr(0, 3))
            return i;
    return SIZE_MAX;
}

// Shows the name that belongs to the selected language. It moves no text the other way:
// Page1Control has already stored each change in names, so nothing typed is lost when the language
// changes.
void ShowSelectedName(AttrBook *b)
{
    const HWND page = b->page1;
    ULONG item = 0;
    SAListQuerySelection(Control(page, kLanguages), nullptr, &item);
    // The item handle is the language's place plus 1, so handle 2 means langs[1]. Handle 0 or one
    // past the end leaves no entry selected.
    b->selected = item > 0 && item <= b->langs.size() ? EntryOf(b->names, b->langs[item - 1].code) : SIZE_MAX;
    // The old flag is saved because this also runs inside a larger fill, which must not find
    // filling switched off halfway through.
    const bool was = b->filling;
    b->filling = true;
    SASetDlgItemText(page, kNameField, b->selected != SIZE_MAX ? b->names[b->selected].name : "");
    SetValidity(b, b->selected != SIZE_MAX && !b->names[b->selected].name.empty(), kAttrValidName);
    b->filling = was;
}

// The language of the definition selected, its entry remembered.
void SelectDefinitionLanguage(AttrBook *b)
{
    std::string code = FieldText(b->stored.achLanguageCode, sizeof b->stored.achLanguageCode);
    // A definition without a language code, such as the zeroed one of a new attribute, falls back
    // to the program's language.
    if (code.empty())
        code = g.language;
    for (size_t i = 0; i < b->langs.size(); ++i)
        if (b->langs[i].code.substr(0, 3) == code.substr(0, 3)) {
            // Item i is langs[i], since FillLanguages appends them in that order. The list must
            // therefore not be sorted.
            WinSendDlgItemMsg(b->page1, kLanguages, LM_SELECTITEM, MPFROMSHORT(static_cast<SHORT>(i)),
                              MPFROMLONG(TRUE));
            b->remembered = EntryOf(b->names, code);
            break;
        }
    // Runs even if no language matched, so that the name field agrees with whatever is selected.
    ShowSelectedName(b);
}

void FillLanguages(AttrBook *b)
{
    const HWND list = Control(b->page1, kLanguages);
    WinSendMsg(list, LM_DELETEALL, MPVOID, MPVOID);
    // Every language has its entry, empty when the attribute has no name in it.
    for (const NameEntry &l : b->langs) {
        // Names and loaded are extended separately but for the same languages in the same order,
        // which keeps their indices equal.
        if (EntryOf(b->names, l.code) == SIZE_MAX)
            b->names.push_back({l.code, ""});
        if (EntryOf(b->loaded, l.code) == SIZE_MAX)
            b->loaded.push_back({l.code, ""});
    }
    for (size_t i = 0; i < b->langs.size(); ++i)
        SAListInsertItem(list, LIT_END, b->langs[i].name, static_cast<ULONG>(i + 1));
    // For an existing attribute the languages may arrive before the definition. The selection is
    // then left to ShowAttr, which makes it once the definition is in.
    if (b->haveStored || b->isNew)
        SelectDefinitionLanguage(b);
}

// ---- types and limits -------------------------------------------------------------

void SetLabels(AttrBook *b, ULONG group, ULONG first, ULONG second)
{
    // String 0 means an empty label. The others index labels from 323, so 328 is labels[5] and 330
    // is labels[7], the last one.
    const auto label = [&](ULONG s) { return s ? b->labels[s - kStrFirstLabel] : std::string(); };
    SASetDlgItemText(b->page1, kLimitGroup, label(group));
    SASetDlgItemText(b->page1, kFirstLabel, label(first));
    SASetDlgItemText(b->page1, kSecondLabel, label(second));
}

void EnableStringTypes(HWND page, bool on)
{
    Enable(page, kStringGroup, on);
    for (ULONG id : kStringButtons)
        Enable(page, id, on);
}

void EnableLimits(HWND page, bool on)
{
    for (ULONG id : {kLimitGroup, kFirstLabel, kSecondLabel, kFirstLimit, kSecondLimit})
        Enable(page, id, on);
}

// Puts both texts in and rates them at once, so that a change of type leaves no validity bit from
// the type before.
void SetLimitTexts(AttrBook *b, const std::string &first, const std::string &second)
{
    // What is kept for taking back a wrong key must itself pass the check, so a text that does not
    // is kept as empty.
    b->limitTexts[0] = LimitTextAccepted(first) ? first : "";
    b->limitTexts[1] = LimitTextAccepted(second) ? second : "";
    SASetDlgItemText(b->page1, kFirstLimit, first);
    SASetDlgItemText(b->page1, kSecondLimit, second);
    SetValidity(b, FieldFilled(b->page1, kFirstLimit), kAttrValidFirst);
    // The fixed type has one limit, so its second one counts as filled although the field is
    // empty.
    SetValidity(b, b->type == kAttrPosFixed || FieldFilled(b->page1, kSecondLimit), kAttrValidSecond);
}

void TellPage2(AttrBook *b, int typeClass);

// Adapts labels, default limits, field lengths and enabled controls to the new type, and then
// tells page 2 its class. The limits a person typed are replaced by the defaults of the type.
void SelectType(AttrBook *b, int position)
{
    // A click on the current type changes nothing and keeps the typed limits. ShowAttr sets type
    // to 0 beforehand to get past this test.
    if (position == b->type)
        return;
    const HWND page = b->page1;
    b->type = position;
    const bool noLimits = IsDateOrTime(position);
    if (noLimits) {
        SetLabels(b, 0, 0, 0);
        // Date and time types have no limits. The blanks make FieldFilled false, and the bit set
        // at the end of this function marks the type as one without limits.
        SetLimitTexts(b, " ", " ");
        EnableLimits(page, false);
        EnableStringTypes(page, false);
    } else {
        // The longest text each field takes. The 11 characters for a long number are just enough
        // for -2147483648, sign included.
        const LONG limit = position == kAttrPosFixed      ? 3
                           : position == kAttrPosVariable ? 4
                           : position == kAttrPosShort    ? 6
                           : position == kAttrPosLong     ? 11
                                                          : 2;
        for (ULONG id : {kFirstLimit, kSecondLimit})
            WinSendDlgItemMsg(page, id, EM_SETTEXTLIMIT, MPFROMSHORT(static_cast<SHORT>(limit)), MPVOID);
        const bool fixed = position == kAttrPosFixed;
        // The fixed type hides its second limit; each other type that has limits shows it again.
        WinShowWindow(Control(page, kSecondLimit), !fixed);
        WinShowWindow(Control(page, kSecondLabel), !fixed);
        switch (position) {
        case kAttrPosFixed:
            SetLabels(b, 323, 330, 0);
            SetLimitTexts(b, "8", "");
            break;
        case kAttrPosVariable:
            SetLabels(b, 323, 328, 329);
            SetLimitTexts(b, "1", "32");
            break;
        case kAttrPosShort:
        case kAttrPosLong:
            SetLabels(b, 324, 328, 329);
            SetLimitTexts(b, "1", "1000");
            break;
        default:
            // In the decimal type the first field holds the total digits and the second the
            // decimal places, here 5 and 2.
            SetLabels(b, 325, 327, 326);
            SetLimitTexts(b, "5", "2");
            break;
        }
        EnableLimits(page, true);
        EnableStringTypes(page, IsStringType(position));
    }
    // Page 2 depends on the class and not on the exact type, so a change from fixed to variable
    // alters nothing there.
    TellPage2(b, TypeClassOf(position));
    SetValidity(b, noLimits, kAttrValidNoLimits);
}

void CheckTypeButton(HWND page, int position)
{
    // Every button is set, not just the new one, so exactly one stays checked. Position 1 is the
    // button with the first id.
    for (ULONG id = kTypeFirst; id <= kTypeLast; ++id)
        Check(page, id, id == kTypeFirst + static_cast<ULONG>(position) - 1);
}

void CheckStringButton(AttrBook *b, int position)
{
    for (size_t i = 0; i < std::size(kStringButtons); ++i)
        Check(b->page1, kStringButtons[i], static_cast<int>(i) + 1 == position);
    // The place is remembered so that Page1Control can tell a click on another button from one on
    // the current button.
    b->stringType = position;
}

// Positions count from 1 in the order of ids, and 0 means that none is checked.
int CheckedPosition(HWND page, const ULONG *ids, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (Checked(page, ids[i]))
            return static_cast<int>(i) + 1;
    return 0;
}

int CheckedType(HWND page)
{
    for (ULONG id = kTypeFirst; id <= kTypeLast; ++id)
        if (Checked(page, id))
            return static_cast<int>(id - kTypeFirst) + 1;
    // With no button checked the fixed type is assumed, so Page1Apply gets a usable position in
    // any case.
    return kAttrPosFixed;
}

// Page 1 from the stored definition (Undo too).
void ShowAttr(AttrBook *b)
{
    const HWND page = b->page1;
    b->filling = true;
    // Copying the loaded names back drops what was typed in every language, not only in the one
    // shown.
    b->names = b->loaded;
    const ATTRINFOSTRUCT &s = b->stored;
    const int position = b->isNew ? kAttrPosFixed : AttrPositionOfType(s.usAttrType);
    // With 0 the following SelectType cannot take the position for the current one and return
    // early.
    b->type = 0;
    SelectType(b, position);
    if (!b->isNew) {
        if (IsDateOrTime(position)) {
            // Page1Apply sends zeros for these types. Clearing the stored values as well keeps its
            // comparison from seeing a change where there is none.
            b->stored.lMin = b->stored.lMax = 0;
            b->stored.fTypeFlags = 0;
        } else if (position == kAttrPosFixed) {
            // A fixed length is stored in lMax, the field Page1Apply writes it to, with lMin set
            // to 1.
            SetLimitTexts(b, std::to_string(s.lMax), "");
        } else if (position == kAttrPosDecimal) {
            // The order is turned round for decimals: with lMax 5 and lMin 2 the fields show "5"
            // and "2". Page1Apply turns it back.
            SetLimitTexts(b, std::to_string(s.lMax), std::to_string(s.lMin));
        } else {
            SetLimitTexts(b, std::to_string(s.lMin), std::to_string(s.lMax));
        }
    }
    CheckTypeButton(page, position);
    CheckStringButton(b, IsStringType(position) ? AttrPositionOfStringType(s.fTypeFlags) : 1);
    // The languages may not have arrived yet; FillLanguages then makes this selection.
    if (!b->langs.empty())
        SelectDefinitionLanguage(b);
    b->filling = false;
    // Comes last, because the fields above now hold the definition as stored and page 1 counts as
    // unchanged again.
    SetValidity(b, true, kAttrPage1Unchanged);
}

// A limit's text read and checked: false after 8522 was shown, the field
// marked empty and focused.
bool ReadLimit(AttrBook *b, ULONG field, bool second, int32_t lower, int32_t *value)
{
    const std::string text = Text(b->page1, field, kLimitChars);
    // The bound matters for the second value of a pair: it is checked against the first one
    // already read. The conversion uses the text as it stands in the field, which is also what the
    // error message shows.
    const LimitValue v = CheckLimitValue(text, b->type, second, lower);
    if (v.ok) {
        *value = v.value;
        return true;
    }
    SAMessageBox(b->frame, kStyleBadValue, kMsgBadLimit, kMsgBadLimit, {text});
    // The validity bit is cleared although the field holds text, so OK stays unusable until the
    // field changes.
    SetValidity(b, false, field == kFirstLimit ? kAttrValidFirst : kAttrValidSecond);
    WinSetFocus(HWND_DESKTOP, Control(b->page1, field));
    return false;
}

// ---- requests ---------------------------------------------------------------------

bool StartCall(AttrBook *b, ULONG msg, const AsyncCall &call)
{
    // The structure travels with the request and comes back with the reply. If the request is
    // refused it is deleted below, after its error was shown, and no reply follows.
    auto *rc = new (std::nothrow) RCSTRUCT{};
    if (!rc) {
        SAMessageBox(b->frame, kStyleNormal, kMsgNoMemory, kMsgNoMemory, {});
        // Without memory the notebook cannot go on, so it closes. A refusal by the library further
        // down leaves that decision to the caller.
        WinPostMsg(b->frame, WM_CLOSE, MPVOID, MPVOID);
        return false;
    }
    rc->ulStruct = RCSTRUCT_STRUCT;
    ASYNCCTLSTRUCT async = SAAsyncToWindow(b->frame, msg);
    const LONG r = call(&async, rc);
    if (SAAsyncRefused(r)) {
        rc->ulRC = static_cast<ULONG>(r);
        SAShowApiError(b->frame, rc, kSource, __LINE__, rc->ulRC);
        delete rc;
        return false;
    }
    // Two counts go up together: wait tells Close how many replies may still arrive, and busy
    // blocks input. The caller raises the third one, outstanding, only for the requests of an
    // apply.
    ++b->wait.outstanding;
    b->busy = SACountRequests(b->frame, b->busy, +1);
    return true;
}

// Every further name after the definition's own: the number started.
int SendFurtherNames(AttrBook *b, USHORT id)
{
    int started = 0;
    const std::string used = FieldText(b->edit.achLanguageCode, sizeof b->edit.achLanguageCode);
    for (size_t i = 0; i < b->names.size(); ++i) {
        const NameEntry &n = b->names[i];
        // Left out are the name the definition itself carried, found by its index or by its
        // language, and languages without a name.
        if (i == b->remembered || n.name.empty() || n.code.substr(0, 3) == used.substr(0, 3))
            continue;
        // Each request gets a copy of the definition in which only the name and the language
        // differ, so edit stays intact for the next one.
        ATTRINFOSTRUCT one = b->edit;
        PutField(one.szAttributeName, sizeof one.szAttributeName, n.name);
        PutField(one.achLanguageCode, sizeof one.achLanguageCode, n.code);
        if (StartCall(b, kReplyFurtherName, [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) {
                return Qx3ModifyAttr(g.session, id, &one, FM_ATTROP_RENAME, a, rc);
            })) {
            ++started;
            // Counted as soon as it is started, so that RequestEnded does not take the
            // definition's own reply for the last one.
            ++b->outstanding;
        }
    }
    return started;
}

void CloseBook(AttrBook *b)
{
    // Posted, not sent: Close may delete b, and the callers here still use it after this call.
    WinPostMsg(b->frame, WM_CLOSE, MPVOID, MPVOID);
}

// The last request of an apply answered: the notebook has done its work.
void RequestEnded(AttrBook *b)
{
    // With two further names the count is 1 for the definition and rises to 3. The definition's
    // own end makes it 2, and the two replies bring it to 0, which closes the notebook.
    b->outstanding = std::max(0, b->outstanding - 1);
    if (b->outstanding == 0)
        CloseBook(b);
}

// Collects page 1 into edit and sends it. Page 2 must have written its part of edit before,
// because the whole structure goes out in this one request. False means that nothing was sent.
bool Page1Apply(AttrBook *b)
{
    const HWND page = b->page1;
    ATTRINFOSTRUCT &e = b->edit;
    e.ulStruct = ATTRINFOSTRUCT_STRUCT;
    // The definition goes out under the name in its own language if there is one, and otherwise
    // under the name shown. SendFurtherNames then sends the remaining ones.
    if (b->remembered != SIZE_MAX && !b->names[b->remembered].name.empty()) {
        PutField(e.szAttributeName, sizeof e.szAttributeName, b->names[b->remembered].name);
        PutField(e.achLanguageCode, sizeof e.achLanguageCode, b->names[b->remembered].code);
    } else {
        PutField(e.szAttributeName, sizeof e.szAttributeName, Text(page, kNameField, FM_LK_NAME_SIZE - 1));
        PutField(e.achLanguageCode, sizeof e.achLanguageCode,
                 b->selected != SIZE_MAX ? b->names[b->selected].code : g.language);
    }
    const int position = CheckedType(page);
    b->type = position;
    e.usAttrType = AttrTypeOfPosition(position);
    // Types that are not strings send 0, whatever string button is still checked on the page.
    e.fTypeFlags = IsStringType(position)
                       ? AttrStringTypeOfPosition(CheckedPosition(page, kStringButtons, std::size(kStringButtons)))
                       : 0;
    e.lMin = e.lMax = 0;
    if (!IsDateOrTime(position)) {
        // The decimal type's places come first: they bound its total digits.
        const bool decimal = position == kAttrPosDecimal;
        int32_t first = 0, second = 0;
        if (!ReadLimit(b, decimal ? kSecondLimit : kFirstLimit, false, 0, &first))
            return false;
        // The one field of the fixed type is its length, sent as lMax with lMin 1.
        if (position == kAttrPosFixed) {
            e.lMax = first;
            e.lMin = 1;
        } else {
            // For a decimal showing 5 and 2, first is the 2 from the second field, and the 5 is
            // then checked with 2 as its lower bound, giving lMin 2 and lMax 5. For the other
            // types the lower limit is read first in the same way.
            if (!ReadLimit(b, decimal ? kFirstLimit : kSecondLimit, true, first, &second))
                return false;
            e.lMin = first;
            e.lMax = second;
        }
    }
    // The count after && is reached only if the request started, and the comma makes the result
    // true.
    if (b->isNew)
        return StartCall(b, kReplyCreated,
                         [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3CreateAttr(g.session, &e, a, rc); }) &&
               (++b->outstanding, true);
    const ATTRINFOSTRUCT &s = b->stored;
    // Neither page may differ for a mere rename. Page 1 is compared by value, so a type changed
    // and set back counts as the same, while page 2 is judged by its unchanged bit.
    const bool same = e.usAttrType == s.usAttrType && e.fTypeFlags == s.fTypeFlags && e.lMin == s.lMin &&
                      e.lMax == s.lMax && (b->mask & kAttrPage2Unchanged);
    const ULONG flag = same ? FM_ATTROP_RENAME : FM_ATTROP_REPLACE;
    return StartCall(
               b, kReplyModified,
               [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3ModifyAttr(g.session, b->id, &e, flag, a, rc); }) &&
           (++b->outstanding, true);
}

// Handles the reply to the create or change. On success it brings the container up to date, sends
// the further names and then ends its own request, in that order.
void DefinitionDone(AttrBook *b, ULONG msg, RCSTRUCT *rc)
{
    if (!rc || rc->ulRC != 0) {
        // The error display gets a copy, or a zeroed structure when no reply structure came, so it
        // need not deal with null.
        RCSTRUCT shown = rc ? *rc : RCSTRUCT{};
        SAShowApiError(b->frame, &shown, kSource, __LINE__, rc ? rc->ulRC : kMsgNoDefinition);
        delete rc;
        // The request is taken off without closing the notebook, and the further names are not
        // sent. The person can correct the entries and press OK again.
        b->outstanding = std::max(0, b->outstanding - 1);
        WinSetFocus(HWND_DESKTOP, Control(b->page1, kNameField));
        return;
    }
    const std::string name = FieldText(b->edit.szAttributeName, sizeof b->edit.szAttributeName);
    const std::string code = FieldText(b->edit.achLanguageCode, sizeof b->edit.achLanguageCode);
    // The container shows names in the program's language. A new attribute defined in another one
    // appears with "*" before its name, and an existing record keeps its old name.
    const bool ownLanguage = code.substr(0, 3) == g.language.substr(0, 3);
    USHORT id = b->id;
    if (msg == kReplyCreated) {
        // The new attribute's number comes with the reply, and the further names need it.
        id = static_cast<USHORT>(rc->ulParam1);
        SaCnrRecord t{};
        t.type = kTypeAttribute;
        t.extra = id;
        SAPutField(t.name, ownLanguage ? name : "*" + name);
        // Without a container from the opening, the one that shows attributes is used; if there is
        // none either, no record is inserted.
        const HWND cnr = b->cnr ? b->cnr : SAKindCnr(kKindAttributes);
        if (cnr) {
            SAInsertRecord(cnr, t, nullptr, false);
            SARedrawCnr(cnr);
        }
    } else if (ownLanguage && b->rec) {
        SAPutField(b->rec->name, name);
        SARedrawCnr(b->cnr);
    }
    delete rc;
    // Must come before RequestEnded. Otherwise the count would reach 0 here and the notebook would
    // close with names still to be sent.
    SendFurtherNames(b, id);
    RequestEnded(b);
}

// ---- page 2 -------------------------------------------------------------------

void EnableBidi(AttrBook *b, bool use, bool reset)
{
    // Strings, and a type not yet known, get the layout and numeral choices, numbers get only the
    // numerals, and dates and times get none. With use false everything below the main check box
    // is disabled.
    const HWND page = b->page2;
    const int cls = use ? b->typeClass : kClassString;
    const bool layout = use && (cls == kClassString || cls == kClassUnknown);
    for (ULONG id = kLeftToRight; id <= kVisual; ++id)
        Enable(page, id, layout);
    for (ULONG id : kLayoutGroups)
        Enable(page, id, layout);
    const bool numerals = use && cls != kClassDateTime;
    for (ULONG id : {kArabic, kNational, kNumeralGroup})
        Enable(page, id, numerals);
    // Defaults are set only when a person turns the setting on and no direction was chosen yet, so
    // earlier choices survive switching it off and on.
    if (use && reset && !Checked(page, kLeftToRight) && !Checked(page, kRightToLeft))
        for (ULONG id : {kLeftToRight, kShaped, kSwapOff, kImplicit, kArabic})
            Check(page, id, true);
}

void TellPage2(AttrBook *b, int typeClass)
{
    // There may be no page 2 to tell, and its controls must not be touched then.
    if (!b->page2)
        return;
    if (typeClass != b->typeClass) {
        // The class is kept even while the check box is off, so that turning it on later enables
        // the right controls.
        b->typeClass = typeClass;
        if (Checked(b->page2, kUseBidi))
            EnableBidi(b, true, false);
    }
}

void ShowBidi(AttrBook *b)
{
    const HWND page = b->page2;
    const ATTRINFOSTRUCT &s = b->stored;
    const bool use = b->haveStored && s.fUseBidirectional;
    if (use) {
        EnableBidi(b, true, false);
        Check(page, kUseBidi, true);
        // Any nonzero value picks the first button named. Page2Apply writes 1 or 0 back by the
        // same rule, so a definition shown and sent again keeps its meaning.
        Check(page, s.usHorizontalOrientation ? kLeftToRight : kRightToLeft, true);
        Check(page, s.usMode ? kVisual : kImplicit, true);
        Check(page, s.fShaping ? kShaped : kUnshaped, true);
        Check(page, s.fSymmetricSwapping ? kSwapOn : kSwapOff, true);
        Check(page, s.usNumericSelectionDefault ? kNational : kArabic, true);
    } else {
        EnableBidi(b, false, false);
        Check(page, kUseBidi, false);
    }
    SetValidity(b, true, kAttrPage2Unchanged);
}

void Page2Apply(AttrBook *b)
{
    const HWND page = b->page2;
    ATTRINFOSTRUCT &e = b->edit;
    // A check box left on from an earlier string type does not count once the type is a date or
    // time.
    if (b->typeClass == kClassDateTime || !Checked(page, kUseBidi)) {
        e.fUseBidirectional = 0;
        return;
    }
    e.fUseBidirectional = 1;
    e.usHorizontalOrientation = Checked(page, kLeftToRight) ? 1 : 0;
    e.fShaping = Checked(page, kShaped) ? 1 : 0;
    e.fSymmetricSwapping = Checked(page, kSwapOn) ? 1 : 0;
    // Unlike the lines above, this one and the next test the button that stands for 0, so with
    // neither button checked the value is 1.
    e.usMode = Checked(page, kImplicit) ? 0 : 1;
    e.usNumericSelectionDefault = Checked(page, kArabic) ? 0 : 1;
}

// ---- the pages' procedures ---------------------------------------------------------------

void Page1Control(AttrBook *b, ULONG id, ULONG code)
{
    const HWND page = b->page1;
    // The program's own changes also cause notifications, and handling them would count them as a
    // person's edits.
    if (b->filling)
        return;
    if (id == kLanguages && code == LN_SELECT) {
        ShowSelectedName(b);
    } else if (id == kNameField && code == EN_CHANGE) {
        const std::string name = Text(page, kNameField, FM_LK_NAME_SIZE - 1);
        // Stored with each key, so that names holds the current text whenever the language changes
        // or the pages are applied.
        if (b->selected != SIZE_MAX)
            b->names[b->selected].name = name;
        SetValidity(b, b->selected != SIZE_MAX && !name.empty(), kAttrValidName);
    } else if (id >= kTypeFirst && id <= kTypeLast && code == BN_CLICKED) {
        SelectType(b, static_cast<int>(id - kTypeFirst) + 1);
    } else if ((id == kFirstLimit || id == kSecondLimit) && code == EN_CHANGE) {
        std::string &kept = b->limitTexts[id == kFirstLimit ? 0 : 1];
        const std::string text = Text(page, id, kLimitChars);
        // If the field held "12" and an "x" is typed, the text "12x" is refused and "12" is put
        // back. The filling flag keeps the notification of that replacement from coming through
        // here again.
        if (!LimitTextAccepted(text)) {
            WinAlarm(HWND_DESKTOP, WA_ERROR);
            b->filling = true;
            SASetDlgItemText(page, id, kept);
            b->filling = false;
            return;
        }
        kept = text;
        SetValidity(b, FieldFilled(page, id), id == kFirstLimit ? kAttrValidFirst : kAttrValidSecond);
    } else if (code == BN_CLICKED) {
        // A click on the button that is already current falls through without any effect.
        for (size_t i = 0; i < std::size(kStringButtons); ++i)
            if (id == kStringButtons[i] && b->stringType != static_cast<int>(i) + 1) {
                b->stringType = static_cast<int>(i) + 1;
                SetValidity(b, false, kAttrValidNoLimits);
            }
    }
}

void Page2Control(AttrBook *b, ULONG id, ULONG code)
{
    if (b->filling || code != BN_CLICKED)
        return;
    if (id == kUseBidi)
        EnableBidi(b, Checked(b->page2, kUseBidi), true);
    // Any click on a bidirectional control ends the unchanged state of page 2. That also makes
    // Page1Apply send the whole definition instead of a rename.
    if (id >= kUseBidi && id <= kNational)
        SetValidity(b, false, kAttrPage2Unchanged);
}

MRESULT PageProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    AttrBook *b = msg == WM_INITDLG ? nullptr : PageData(h);
    switch (msg) {
    case WM_INITDLG: WinSetWindowPtr(h, QWL_USER, PVOIDFROMMP(mp2)); return MRFROMLONG(FALSE);
    case WM_CONTROL:
        // Both pages share this procedure, so the window tells which one reports. Once closing has
        // begun, notifications are dropped.
        if (b && !b->wait.closing)
            (h == b->page1 ? Page1Control : Page2Control)(b, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
        return MRFROMLONG(0);
    case WM_CHAR:
        // Keys are swallowed while requests are outstanding, so that the fields cannot change
        // under a running apply.
        if (b && (b->busy > 0 || b->wait.closing))
            return MRFROMLONG(TRUE);
        return SAPageCharProc(h, msg, mp1, mp2);
    case WM_COMMAND:
        if (!b)
            return MRFROMLONG(0);
        // OK comes from the frame only, while it applies the pages, page 2 first.
        if (SHORT1FROMMP(mp1) == DID_OK) {
            if (h == b->page2) {
                Page2Apply(b);
                return MRFROMLONG(1);
            }
            Page1Apply(b);
            return MRFROMLONG(0);
        }
        // Stands after the OK branch, so that only Undo and Cancel are refused while the notebook
        // is busy.
        if (b->busy > 0 || b->wait.closing)
            return MRFROMLONG(0);
        if (SHORT1FROMMP(mp1) == kUndo1) {
            ShowAttr(b);
        } else if (SHORT1FROMMP(mp1) == kUndo2) {
            // ShowBidi does not set the flag itself, whereas ShowAttr does, so it is set around
            // this call.
            b->filling = true;
            ShowBidi(b);
            b->filling = false;
        } else if (SHORT1FROMMP(mp1) == DID_CANCEL) {
            WinSendMsg(b->frame, WM_CLOSE, MPVOID, MPVOID);
        }
        return MRFROMLONG(0);
    default: break;
    }
    return WinDefDlgProc(h, msg, mp1, mp2);
}

// ---- the frame -----------------------------------------------------------------

void Close(HWND frame)
{
    if (SACloseAfterBoxes(frame))
        return;
    AttrBook *b = FrameData(frame);
    // This part runs once, even if Close is called again when a later reply arrives. Clearing rec
    // keeps the record from being used after it was given back.
    if (b && !b->wait.closing) {
        b->wait.closing = true;
        SASettingsClosed(b->rec, b->cnr);
        b->rec = nullptr;
    }
    // While replies are still due, b has to stay, because they are counted in its wait.
    // SATakeReply is given Close, through which the closing can be finished.
    if (b && !SAMayGo(frame, b->wait))
        return;
    WinSetWindowPtr(frame, QWL_USER, nullptr);
    if (b) {
        // The pages hold pointers to b, so they go before it is deleted.
        for (HWND page : {b->page1, b->page2})
            if (page)
                WinDestroyWindow(page);
        delete b;
    }
    WinDestroyWindow(frame);
}

HWND InsertPage(AttrBook *b, ULONG dialog, ULONG tabString)
{
    const HWND book = Control(b->frame, kBook);
    const ULONG style = BKA_MAJOR | BKA_STATUSTEXTON | BKA_AUTOPAGESIZE;
    const ULONG id = LONGFROMMR(WinSendMsg(book, BKM_INSERTPAGE, MPVOID, MPFROM2SHORT(style, BKA_LAST)));
    // The pointer given here reaches PageProc in WM_INITDLG, which stores it. An id of 0 means
    // that the notebook took no page, and then no dialog is loaded.
    const HWND page = id ? WinLoadDlg(book, book, PageProc, g.res, dialog, b) : 0;
    if (!page)
        return 0;
    WinSendMsg(book, BKM_SETPAGEWINDOWHWND, MPFROMLONG(id), MPFROMHWND(page));
    const std::string tab = SALoadString(tabString, kLabelChars);
    WinSendMsg(book, BKM_SETTABTEXT, MPFROMLONG(id), MPFROMP(tab.c_str()));
    WinSendMsg(book, BKM_SETSTATUSLINETEXT, MPFROMLONG(id), MPFROMP(""));
    return page;
}

// The names of an existing attribute, read at once: false after its
// failure was shown.
bool ReadNames(AttrBook *b)
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    // Unlike the other readings this one waits for its answer, so the names are there before the
    // definition is requested and ShowAttr can rely on them.
    const LONG r = Qx3ListAttrNames(g.session, b->id, nullptr, &rc);
    if (SASyncFailed(r, rc)) {
        // If the structure holds no code, the returned value is shown instead.
        if (rc.ulRC == 0)
            rc.ulRC = static_cast<ULONG>(r);
        SAShowApiError(b->frame, &rc, kSource, __LINE__, rc.ulRC);
        SAFreeListing(rc);
        return false;
    }
    const auto *n = reinterpret_cast<const NAMELANGUAGESTRUCT *>(rc.ulParam1);
    // The texts are copied into strings before the listing is freed.
    for (ULONG i = 0; n && i < rc.ulParam2; ++i)
        b->names.push_back(
            {FieldText(n[i].achLanguageCode, sizeof n[i].achLanguageCode), FieldText(n[i].szName, sizeof n[i].szName)});
    SAFreeListing(rc);
    b->loaded = b->names;
    return true;
}

bool Fill(AttrBook *b)
{
    // Loaded before anything else, because SelectType takes the limit labels from here.
    for (ULONG s = 0; s < std::size(b->labels); ++s)
        b->labels[s] = SALoadString(kStrFirstLabel + s, kLabelChars);
    b->page1 = InsertPage(b, kDlgPage1, kStrTabGeneral);
    b->page2 = InsertPage(b, kDlgPage2, kStrTabBidi);
    if (!b->page1 || !b->page2) {
        SAMessageBox(b->frame, kStyleNormal, kMsgNoMemory, kMsgNoMemory, {});
        return false;
    }
    WinSendDlgItemMsg(b->page1, kNameField, EM_SETTEXTLIMIT, MPFROMSHORT(FM_LK_NAME_SIZE - 1), MPVOID);
    const HWND book = Control(b->frame, kBook);
    // Turns to the first page by asking the notebook for its id.
    WinSendMsg(book, BKM_TURNTOPAGE,
               MPFROMLONG(LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, MPVOID, MPFROM2SHORT(BKA_FIRST, 0)))), MPVOID);
    b->mask = kAttrPage1Unchanged | kAttrPage2Unchanged;
    SASetOkButton(b->frame, kOk, kCancel, false);
    // The languages are needed for new and existing attributes alike, so this starts before the
    // two cases part. The replies may come in any order.
    if (!StartCall(b, kReplyLanguages,
                   [](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3ListNatLang(g.session, a, rc); }))
        return false;
    // A new attribute has no definition to read, so it can be shown at once from the zeroed one.
    // Its language is selected when the listing arrives.
    if (b->isNew) {
        b->filling = true;
        EnableBidi(b, false, false);
        for (ULONG id : {kLeftToRight, kShaped, kSwapOff, kImplicit, kNational})
            Check(b->page2, id, true);
        b->filling = false;
        ShowAttr(b);
        SetValidity(b, true, kAttrPage2Unchanged);
        return true;
    }
    // Must succeed before the definition is requested, since its reply shows the names. On false,
    // the caller closes the notebook.
    if (!ReadNames(b))
        return false;
    return StartCall(b, kReplyDefinition,
                     [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return ZarUdiGetAttrInfo(g.session, b->id, a, rc); });
}

void Loaded(AttrBook *b, ULONG msg, RCSTRUCT *rc)
{
    b->busy = SACountRequests(b->frame, b->busy, -1);
    // Without its languages or its definition the notebook cannot be used, so either failure
    // closes it. A reply with code 0 but no data counts as a failure too.
    if (!rc || rc->ulRC != 0 || !rc->ulParam1) {
        RCSTRUCT shown = rc ? *rc : RCSTRUCT{};
        const ULONG code = rc && rc->ulRC ? rc->ulRC : kMsgNoDefinition;
        if (code == kMsgNoDefinition)
            SAMessageBox(b->frame, kStyleNormal, code, code, {});
        else
            SAShowApiError(b->frame, &shown, kSource, __LINE__, code);
        SAFreeReply(rc);
        CloseBook(b);
        return;
    }
    if (msg == kReplyLanguages) {
        const auto *l = reinterpret_cast<const NATLANGSINFOSTRUCT *>(rc->ulParam1);
        // Only elements that carry the expected structure mark are taken. Their texts are copied,
        // so the reply can be freed right after.
        for (ULONG i = 0; i < rc->ulParam2; ++i)
            if (l[i].ulStruct == NATLANGSINFOSTRUCT_STRUCT)
                b->langs.push_back({FieldText(l[i].szLanguageCode, sizeof l[i].szLanguageCode),
                                    FieldText(l[i].szLanguageName, sizeof l[i].szLanguageName)});
        SAFreeReply(rc);
        b->filling = true;
        FillLanguages(b);
        b->filling = false;
        // Filling the list has set the name's validity bit, which is no change by the person, so
        // page 1 is marked unchanged again.
        if (b->isNew || b->haveStored)
            SetValidity(b, true, kAttrPage1Unchanged);
        return;
    }
    // The definition is copied out, because the reply's memory is freed just below while stored is
    // used until the notebook closes.
    std::memcpy(&b->stored, reinterpret_cast<const void *>(rc->ulParam1), sizeof b->stored);
    b->haveStored = true;
    SAFreeReply(rc);
    b->filling = true;
    // Page 2 comes first, with the class still unknown. ShowAttr then selects the type, and
    // through TellPage2 the controls are adapted to its class.
    ShowBidi(b);
    b->filling = false;
    ShowAttr(b);
    // SetValidity leaves the button alone when the mask stays the same, so it is set here
    // explicitly.
    SASetOkButton(b->frame, kOk, kCancel, AttrOkUsable(b->mask));
}

void Answered(AttrBook *b, ULONG msg, RCSTRUCT *rc)
{
    b->busy = SACountRequests(b->frame, b->busy, -1);
    if (msg == kReplyFurtherName) {
        // A failed name is shown but does not stop the others, and it counts as answered, so the
        // notebook still closes after the last one.
        if (!rc || rc->ulRC != 0) {
            RCSTRUCT shown = rc ? *rc : RCSTRUCT{};
            SAShowApiError(b->frame, &shown, kSource, __LINE__, rc ? rc->ulRC : kMsgNoDefinition);
        }
        delete rc;
        RequestEnded(b);
        return;
    }
    DefinitionDone(b, msg, rc);
}

MRESULT FrameProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    AttrBook *b = msg == WM_INITDLG ? nullptr : FrameData(h);
    switch (msg) {
    case WM_INITDLG: {
        auto *open = static_cast<MemberDialogOpen *>(PVOIDFROMMP(mp2));
        b = new (std::nothrow) AttrBook;
        // Deleting a null b is harmless, so one branch serves both the failed allocation and a
        // missing record.
        if (!b || !open || !open->rec) {
            delete b;
            SAMessageBox(h, kStyleNormal, kMsgNoMemory, kMsgNoMemory, {});
            return MRFROMLONG(TRUE);
        }
        b->frame = h;
        b->rec = open->rec;
        b->cnr = open->cnr;
        // A template record stands for creating a new attribute, and any other record for changing
        // the one whose number is in extra.
        b->isNew = (open->rec->type & kTypeTemplateBit) != 0;
        b->id = static_cast<USHORT>(open->rec->extra);
        WinSetWindowPtr(h, QWL_USER, b);
        SASetWindowText(h, SASettingsTitle(b->isNew ? SALoadString(kStrNewAttribute, kRecordNameChars)
                                                    : std::string(open->rec->name)));
        WinShowWindow(Control(h, kApply), FALSE);
        // Counted as busy until kMsgFill arrives, so that no command or key is handled while the
        // pages do not exist yet.
        b->busy = SACountRequests(h, b->busy, +1);
        // Posted so that the filling starts after the window's creation has finished.
        WinPostMsg(h, kMsgFill, MPVOID, MPVOID);
        return MRFROMLONG(FALSE);
    }
    case kMsgFill:
        // If a close came first, the pages are not built. Otherwise the count is taken back before
        // Fill, which adds its own requests.
        if (b && !b->wait.closing) {
            b->busy = SACountRequests(h, b->busy, -1);
            if (!Fill(b)) {
                CloseBook(b);
                return MRFROMLONG(0);
            }
            WinShowWindow(h, TRUE);
        }
        return MRFROMLONG(0);
    case kReplyLanguages:
    case kReplyDefinition:
    case kReplyCreated:
    case kReplyModified:
    case kReplyFurtherName: {
        if (SAHoldReply(h, msg, mp1, mp2))
            return MRFROMLONG(0);
        auto *rc = static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2));
        // After false nothing more may be done with b or rc here, since Close was handed in and
        // may have deleted b.
        if (!b || !SATakeReply(h, b->wait, rc, Close))
            return MRFROMLONG(0);
        if (msg == kReplyLanguages || msg == kReplyDefinition)
            Loaded(b, msg, rc);
        else
            Answered(b, msg, rc);
        return MRFROMLONG(0);
    }
    case WM_CHAR:
        if (b && (b->busy > 0 || b->wait.closing))
            return MRFROMLONG(TRUE);
        break;
    case WM_COMMAND:
        // One test covers all commands, so OK cannot start a second apply while the first is
        // running.
        if (!b || b->busy > 0 || b->wait.closing)
            return MRFROMLONG(0);
        if (SHORT1FROMMP(mp1) == kOk) {
            // Tested again here, because the command can come by other ways than the button, which
            // is disabled when the mask does not allow it.
            if (AttrOkUsable(b->mask))
                SAApplyNotebookPages(Control(h, kBook));
        } else if (SHORT1FROMMP(mp1) == kCancel || SHORT1FROMMP(mp1) == DID_CANCEL) {
            WinSendMsg(h, WM_CLOSE, MPVOID, MPVOID);
        } else if (SHORT1FROMMP(mp1) == kHelp && g.help) {
            WinSendMsg(g.help, HM_DISPLAY_HELP, MPFROMLONG(kNotebookHelpPanel), MPFROMSHORT(HM_RESOURCEID));
        }
        return MRFROMLONG(0);
    case WM_CLOSE:
        if (b)
            Close(h);
        return MRFROMLONG(0);
    default: break;
    }
    return WinDefDlgProc(h, msg, mp1, mp2);
}

LONG OpenAttribute(SaCnrRecord *rec, HWND client)
{
    CnrWindowData *wd = SAQueryFrameData(client);
    // A local structure is enough, because FrameProc copies what it needs during WM_INITDLG.
    // Without window data the container is 0.
    MemberDialogOpen open{rec, wd ? wd->cnr : 0};
    // The frame shows itself once its pages are in.
    return SAOpenSettingsWindow(rec, client, kDlgFrame, FrameProc, &open, false) ? 0 : -1;
}

// Initialising this constant at program start registers the opener for existing and for new
// attributes. The second registration is reached only if the first returned true.
const bool kRegistered =
    SASetTypeSettings(kTypeAttribute, OpenAttribute) && SASetTypeSettings(kTypeNewAttribute, OpenAttribute);

} // namespace

} // namespace kqz::sa

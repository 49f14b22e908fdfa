/*
 * Works out the window's decisions as plain functions: values or bytes go in, values, bytes or
 * item lists come out, and nothing is remembered between calls. The layout part turns a kind and
 * slot into a configuration key and a position into a fixed record and back, then derives pane
 * states and tile order from what was read. The menu part runs in two steps: ObjectRights or
 * SelectionRights fills the right fields of a MenuFacts whose object type and request flags are
 * already set, and FileMenu then reads them.
 */
#include "lowrules.h"

#include "kqzaustr.h"

#include "kqz/bytes.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kqz::low {

using kqz::bytes::GetLe16;
using kqz::bytes::GetLe32;
using kqz::bytes::PutLe16;
using kqz::bytes::PutLe32;

namespace {
constexpr size_t kPriorityTextMax = 499;
constexpr int32_t kPriorityLimit = 31;
} // namespace

// Leading blanks, a sign and trailing text follow strtol: "12abc" gives 12. A value out of range
// is not clamped, so "32" gives 0 and not 31.
int32_t PriorityDelta(const char *value)
{
    if (!value || std::strlen(value) > kPriorityTextMax)
        return 0;
    // strtol sets errno on overflow but does not clear it on success, so an old error left
    // standing would reject a good number.
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(value, &end, 10);
    if (end == value || errno != 0 || v > kPriorityLimit || v < -kPriorityLimit)
        return 0;
    return static_cast<int32_t>(v);
}

// resultFolder counts for folders alone. Every type that is neither a folder nor a work queue, an
// unknown one included, gets the document layout.
LayoutKind KindOf(USHORT objectType, bool resultFolder)
{
    if (objectType == LOW_OBJ_FOLDER)
        return resultFolder ? LayoutKind::ResultFolder : LayoutKind::Folder;
    if (objectType == LOW_OBJ_WORKQ)
        return LayoutKind::WorkQueue;
    return LayoutKind::Document;
}

// Six consecutive keys per kind, one for each of the slots 0 to 5: Folder (2) with the frame slot
// 5 gives 2 * 6 + 5 + 1 = 18, and Document (3) with slot 0 gives 19. A slot above 5 would run into
// the next kind's keys.
uint16_t PositionKey(LayoutKind kind, uint8_t slot)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(kind) * 6 + slot + 1);
}

uint16_t OrderKey(LayoutKind kind)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(kind) + 1);
}

// The record: slot, kind, the 36-byte position (flags, cy, cx, y, x, then
// four zero words), the shown byte and the word 1.
namespace rec {
// Offsets in bytes: flags at 2, cy 6, cx 10, y 14, x 18, the shown byte at 38 and the last word at
// 39, which ends the record at 43.
constexpr size_t kSlot = 0, kKind = 1, kSwp = 2, kFl = kSwp, kCy = kSwp + 4, kCx = kSwp + 8, kY = kSwp + 12,
                 kX = kSwp + 16, kSwpSize = 36, kShown = kSwp + kSwpSize, kOne = kShown + 1;
static_assert(kOne + 4 == kLayoutRecordSize);
} // namespace rec

void EncodeLayout(const LayoutPosition &p, uint8_t out[kLayoutRecordSize])
{
    // Clears the four spare words, and also the whole position of a pane that is not shown, since
    // the block below skips it.
    std::memset(out, 0, kLayoutRecordSize);
    out[rec::kSlot] = p.slot;
    out[rec::kKind] = p.kind;
    if (p.shown) {
        PutLe32(out + rec::kFl, p.fl & kLayoutKeptFlags);
        // Coordinates may be negative; the unsigned cast keeps the bit pattern, so -8 is written
        // as F8 FF FF FF and DecodeLayout casts it back to -8.
        PutLe32(out + rec::kCy, static_cast<uint32_t>(p.cy));
        PutLe32(out + rec::kCx, static_cast<uint32_t>(p.cx));
        PutLe32(out + rec::kY, static_cast<uint32_t>(p.y));
        PutLe32(out + rec::kX, static_cast<uint32_t>(p.x));
    }
    out[rec::kShown] = p.shown ? 1 : 0;
    // Written as 1 whatever p.mark holds. A buffer of zeros therefore differs from a stored
    // record, which FreshDisplayState relies on.
    PutLe32(out + rec::kOne, 1);
}

std::optional<LayoutPosition> DecodeLayout(const uint8_t *p, size_t n)
{
    if (!p || n != kLayoutRecordSize)
        return std::nullopt;
    LayoutPosition r;
    r.slot = p[rec::kSlot];
    r.kind = p[rec::kKind];
    // Only the exact value 1 means shown; another value reads as hidden and leaves the position at
    // zero.
    r.shown = p[rec::kShown] == 1;
    r.mark = GetLe32(p + rec::kOne);
    if (r.shown) {
        r.fl = GetLe32(p + rec::kFl) & kLayoutKeptFlags;
        r.cy = static_cast<LONG>(GetLe32(p + rec::kCy));
        r.cx = static_cast<LONG>(GetLe32(p + rec::kCx));
        r.y = static_cast<LONG>(GetLe32(p + rec::kY));
        r.x = static_cast<LONG>(GetLe32(p + rec::kX));
    }
    return r;
}

// The flags come from the present state but the rectangle may come from restore: a maximised 1000
// x 700 frame with a 600 x 400 restore size is kept as maximised, 600 x 400. With a null restore
// the present rectangle is used.
LayoutPosition PositionToStore(uint8_t slot, LayoutKind kind, const SWP &now, const SWP *restore)
{
    LayoutPosition p;
    p.slot = slot;
    p.kind = static_cast<uint8_t>(kind);
    p.shown = true;
    p.fl = now.fl & kLayoutKeptFlags;
    const SWP &r = (restore && (now.fl & (SWP_MINIMIZE | SWP_MAXIMIZE))) ? *restore : now;
    p.cy = r.cy;
    p.cx = r.cx;
    p.y = r.y;
    p.x = r.x;
    return p;
}

USHORT FreshDisplayState(size_t pane, USHORT asked, bool resultFolder, bool noSavedPosition,
                         const std::optional<LayoutPosition> &stored)
{
    if (asked != LOW_DISPLAY_DECIDE)
        return asked;
    // With nothing usable stored, a search-result folder shows its contents pane and hides the
    // other three; the other kinds start with every pane shown.
    if (noSavedPosition || !stored || stored->mark == 0)
        return pane == LOW_PANE_SELMGR || !resultFolder ? LOW_DISPLAY_SHOWN : LOW_DISPLAY_HIDDEN;
    return stored->shown ? LOW_DISPLAY_SHOWN : LOW_DISPLAY_HIDDEN;
}

USHORT KeptDisplayState(size_t pane, USHORT asked, USHORT now)
{
    // The two main panes get asked back unchanged, LOW_DISPLAY_DECIDE included. For documents and
    // folders InheritDisplayStates has by then replaced it with the earlier main pane's state.
    if (asked != LOW_DISPLAY_DECIDE || pane == LOW_PANE_VIEW || pane == LOW_PANE_SELMGR)
        return asked;
    return now == LOW_DISPLAY_HIDDEN ? LOW_DISPLAY_HIDDEN : LOW_DISPLAY_SHOWN;
}

std::vector<size_t> TileOrder(const std::array<USHORT, 4> &display)
{
    std::vector<size_t> order;
    if (display[LOW_PANE_VIEW] == LOW_DISPLAY_SHOWN)
        order.push_back(LOW_PANE_VIEW);
    else if (display[LOW_PANE_SELMGR] == LOW_DISPLAY_SHOWN)
        order.push_back(LOW_PANE_SELMGR);
    // The braces give both elements the type size_t, because an initialiser list in a range loop
    // needs one element type.
    for (size_t i : {size_t{LOW_PANE_NOTE}, size_t{LOW_PANE_INDEX}})
        if (display[i] == LOW_DISPLAY_SHOWN)
            order.push_back(i);
    return order;
}

std::string PaneOrderText(const std::vector<int> &frontToBack)
{
    std::string out;
    for (int i : frontToBack) {
        if (!out.empty())
            out += ',';
        out += std::to_string(i);
    }
    // The panes 0 to 3, each listed once, need at most 7 characters, as in "0,2,1,3", so the cut
    // matters only for longer input.
    return out.substr(0, kPaneOrderMax);
}

std::vector<int> ParsePaneOrder(const char *text, size_t n)
{
    std::vector<int> out;
    if (!text)
        return out;
    std::string s(text, std::min(n, kPaneOrderMax));
    size_t at = 0;
    // The test includes s.size() so that an empty last token is still visited; the step past it
    // then ends the loop, for an empty text after one round.
    while (at <= s.size()) {
        size_t comma = s.find(',', at);
        if (comma == std::string::npos)
            comma = s.size();
        const std::string token = s.substr(at, comma - at);
        // Callers index the pane array with these numbers, so other tokens are dropped: "0,7,,2"
        // gives 0 and 2. Duplicates stay.
        if (token.size() == 1 && token[0] >= '0' && token[0] <= '3')
            out.push_back(token[0] - '0');
        at = comma + 1;
    }
    return out;
}

// ---- the cross-process block ----
namespace xr {
// Each offset is the one before plus that field's width, without padding. Everything after kUid
// shifts with UID_LENGTH, and both sides of a request must be built with the same value.
constexpr size_t kMagic = 0, kKind = 4, kRequester = 8, kHev = 12, kHwnd = 16, kMsg = 20, kUid = 24,
                 kOptions = kUid + UID_LENGTH, kStates = kOptions + 2, kExtra = kStates + 6, kNext = kExtra + 2,
                 kFlags = kNext + 4, kClass = kFlags + 4, kType = kClass + 2, kAppl = kType + 2, kApplUl = kAppl + 8,
                 kRc = kApplUl + 8, kErr = kRc + 4, kLow = kErr + 4, kResUid = kLow + 4,
                 kAnswered = kResUid + UID_LENGTH, kEnd = kAnswered + 1;
static_assert(kEnd <= kXreqSize);
} // namespace xr

void EncodeCross(const CrossRequest &r, uint8_t out[kXreqSize])
{
    // Gives the unused tail of the block a defined content too.
    std::memset(out, 0, kXreqSize);
    PutLe32(out + xr::kMagic, kXreqMagic);
    PutLe32(out + xr::kKind, r.kind);
    PutLe32(out + xr::kRequester, r.requester);
    PutLe32(out + xr::kHev, r.hev);
    PutLe32(out + xr::kHwnd, r.hwndRequester);
    PutLe32(out + xr::kMsg, r.ulResultMsg);
    std::memcpy(out + xr::kUid, r.uid, UID_LENGTH);
    PutLe16(out + xr::kOptions, r.usOptions);
    for (int i = 0; i < 3; ++i)
        PutLe16(out + xr::kStates + 2 * i, r.ausStates[i]);
    PutLe16(out + xr::kExtra, r.usExtraWord);
    PutLe32(out + xr::kNext, r.fNextItem);
    PutLe32(out + xr::kFlags, r.ulRequestFlags);
    PutLe16(out + xr::kClass, r.usIndexClass);
    PutLe16(out + xr::kType, r.usObjType);
    PutLe32(out + xr::kAppl, static_cast<uint32_t>(r.applData));
    // The low half goes first: 0x1122334455667788 is stored as 0x55667788, then 0x11223344.
    PutLe32(out + xr::kAppl + 4, static_cast<uint32_t>(r.applData >> 32));
    PutLe32(out + xr::kApplUl, static_cast<uint32_t>(r.ulApplData));
    PutLe32(out + xr::kApplUl + 4, static_cast<uint32_t>(r.ulApplData >> 32));
    PutLe32(out + xr::kRc, r.ulRC);
    PutLe32(out + xr::kErr, r.hErrLog);
    PutLe32(out + xr::kLow, r.hwndLow);
    std::memcpy(out + xr::kResUid, r.resultUid, UID_LENGTH);
    out[xr::kAnswered] = r.answered ? 1 : 0;
}

// A block longer than kXreqSize is accepted and its tail ignored. On false *r is left untouched;
// on true it is replaced as a whole.
bool DecodeCross(const uint8_t *p, size_t n, CrossRequest *r)
{
    if (!p || n < kXreqSize || GetLe32(p + xr::kMagic) != kXreqMagic)
        return false;
    const uint32_t kind = GetLe32(p + xr::kKind);
    if (kind != kXreqOpen && kind != kXreqClose)
        return false;
    CrossRequest c;
    c.kind = kind;
    c.requester = GetLe32(p + xr::kRequester);
    c.hev = GetLe32(p + xr::kHev);
    c.hwndRequester = GetLe32(p + xr::kHwnd);
    c.ulResultMsg = GetLe32(p + xr::kMsg);
    std::memcpy(c.uid, p + xr::kUid, UID_LENGTH);
    c.usOptions = GetLe16(p + xr::kOptions);
    for (int i = 0; i < 3; ++i)
        c.ausStates[i] = GetLe16(p + xr::kStates + 2 * i);
    c.usExtraWord = GetLe16(p + xr::kExtra);
    c.fNextItem = GetLe32(p + xr::kNext);
    c.ulRequestFlags = GetLe32(p + xr::kFlags);
    c.usIndexClass = GetLe16(p + xr::kClass);
    c.usObjType = GetLe16(p + xr::kType);
    // Each half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    c.applData = uint64_t{GetLe32(p + xr::kAppl)} | uint64_t{GetLe32(p + xr::kAppl + 4)} << 32;
    c.ulApplData = uint64_t{GetLe32(p + xr::kApplUl)} | uint64_t{GetLe32(p + xr::kApplUl + 4)} << 32;
    c.ulRC = GetLe32(p + xr::kRc);
    c.hErrLog = GetLe32(p + xr::kErr);
    c.hwndLow = GetLe32(p + xr::kLow);
    std::memcpy(c.resultUid, p + xr::kResUid, UID_LENGTH);
    c.answered = p[xr::kAnswered] == 1;
    *r = c;
    return true;
}

// The size goes to StrCopy as 16 bits with room for the terminator, so max has to stay below
// 65535. Null text gives an empty string.
std::string Cut(const char *text, size_t max)
{
    if (!text)
        return {};
    std::string buf(max + 1, '\0');
    StrCopy(buf.data(), text, static_cast<uint16_t>(max + 1));
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

void ObjectRights(MenuFacts &f, bool (*has)(const void *ctx, USHORT privilege), const void *ctx)
{
    const bool doc = f.objectType == LOW_OBJ_DOCUMENT;
    f.rightPrint = !(f.requestFlags & LOW_RQF_NOPRINT) && has(ctx, 2);
    f.rightFax = !(f.requestFlags & kRqfNoFax) && has(ctx, 4);
    f.rightOutput = !(f.requestFlags & kRqfNoExportMail) && has(ctx, 6);
    f.rightDelete = !(f.requestFlags & kRqfNoDelete) && has(ctx, 151);
    // The request flags have no say over saving. Privilege 165 counts for documents only.
    f.rightSave = has(ctx, 159) || has(ctx, 156) || has(ctx, 155) || (doc && has(ctx, 165));
}

std::vector<MenuItem> FileMenu(const MenuFacts &f)
{
    // Narrower than f.busy, which also covers a window with no object: items 15135 and 15133 stay
    // enabled there.
    const bool inFlight = f.opening || f.saving || f.closing;
    const bool ownOne = f.ownLevel == 1;
    const bool save = !(f.displayOnly || f.busy || !f.rightSave || f.objectType == LOW_OBJ_WORKQ || f.outputRunning);
    // Print is refused only when the note, index and own levels are all 1, while fax, export and
    // mail are refused as soon as the own level is 1.
    const bool print = f.printModule && f.rightPrint && !f.busy && f.act &&
                       !(f.noteLevel == 1 && f.indexLevel == 1 && ownOne) && !(f.requestFlags & LOW_RQF_NOPRINT);
    const bool fax = f.faxModule && f.faxDevice && f.rightFax && !f.busy && f.act && !ownOne;
    const bool exportIt = f.exportModule && f.rightOutput && !f.busy && f.act && !ownOne;
    const bool mail = f.mailModule && f.rightOutput && !f.busy && f.act && !ownOne;
    // For items selected inside a folder the folder's level decides: level 2 blocks the delete,
    // level 3 allows it. Running output blocks it only when the object itself is the target.
    bool del = !(f.displayOnly || !f.rightDelete || f.busy || !f.act || (f.outputRunning && f.same) ||
                 (f.objectType == LOW_OBJ_FOLDER && f.act && !f.same && f.folderLevel <= 2));
    return {
        {15123, save},           {15152, save},         {15134, save},         {15135, !inFlight},
        {15129, print && f.act}, {15130, fax && f.act}, {15151, fax && f.act}, {15142, exportIt},
        {15153, mail},           {15154, mail},         {15132, del && f.act}, {15133, !inFlight},
    };
}

namespace {
constexpr USHORT kPrivPrint = 2, kPrivFax = 4, kPrivOutput = 6, kPrivDocOutput = 164, kPrivDelete = 151,
                 kPrivDocSave = 165;
constexpr USHORT kPrivSave[] = {159, 156, 155};
constexpr USHORT kPaneBusyBits = LOW_PANE_OPEN | LOW_PANE_OPENING | LOW_PANE_SAVING;

bool SaveRight(USHORT type, const char *priv, bool (*has)(const char *, USHORT))
{
    for (USHORT p : kPrivSave)
        if (has(priv, p))
            return true;
    return type == LOW_OBJ_DOCUMENT && has(priv, kPrivDocSave);
}
} // namespace

void SelectionRights(MenuFacts &f, const SelectedItem *items, size_t count, bool onlyItself, const char *ownPriv,
                     bool (*has)(const char *priv, USHORT privilege))
{
    f.act = count > 0;
    f.same = f.objectType == LOW_OBJ_FOLDER && count == 1 && onlyItself;
    // The loop below only ever adds rights, so values left from an earlier selection must go
    // first.
    f.rightPrint = f.rightFax = f.rightOutput = f.rightDelete = f.rightSave = false;
    if (!count && f.objectType == LOW_OBJ_FOLDER && ownPriv)
        f.rightSave = SaveRight(f.objectType, ownPriv, has);
    for (size_t i = 0; i < count; ++i) {
        const char *priv = items[i].priv ? items[i].priv : "";
        const bool doc = items[i].type == LOW_OBJ_DOCUMENT;
        // A document needs privilege 164 as well before it may be faxed, exported or mailed;
        // printing does not ask for it.
        const bool docOutput = !doc || has(priv, kPrivDocOutput);
        f.rightPrint = f.rightPrint || (!(f.requestFlags & LOW_RQF_NOPRINT) && has(priv, kPrivPrint));
        f.rightFax = f.rightFax || (!(f.requestFlags & kRqfNoFax) && has(priv, kPrivFax) && docOutput);
        f.rightOutput = f.rightOutput || (!(f.requestFlags & kRqfNoExportMail) && has(priv, kPrivOutput) && docOutput);
        f.rightDelete = f.rightDelete || (!(f.requestFlags & kRqfNoDelete) && has(priv, kPrivDelete));
        f.rightSave = f.rightSave || SaveRight(items[i].type, priv, has);
        // Rights never turn false again in this loop, so once all five stand the remaining items
        // cannot change the result.
        if (f.rightPrint && f.rightFax && f.rightOutput && f.rightDelete && f.rightSave)
            break;
    }
}

std::vector<MenuItem> OptionsMenu(const OptionsFacts &f)
{
    // A pane that is already open, opening or saving cannot be opened again, so its item is
    // disabled like that of a pane the user may not see.
    auto unusable = [&](size_t pane) {
        return (f.status[pane] & kPaneBusyBits) || f.display[pane] == LOW_DISPLAY_NOTSEEN || !f.open;
    };
    std::vector<MenuItem> out;
    if (f.objectType == LOW_OBJ_DOCUMENT)
        out.push_back({15023, !(unusable(LOW_PANE_VIEW) || (f.displayOnly && !f.hasEntries))});
    else if (f.objectType == LOW_OBJ_FOLDER)
        out.push_back({15037, !(unusable(LOW_PANE_SELMGR) || !f.hasPanePart)});
    out.push_back({15024, !(unusable(LOW_PANE_INDEX) || (f.displayOnly && f.resultFolder))});
    // An existing note is enough to enable the item. Without one the user must be able to write a
    // new one, which display mode, level 2 or the no-note flag rules out.
    const bool noNote = !f.hasNote && (f.displayOnly || f.noteLevel == 2 || (f.requestFlags & LOW_RQF_NONOTE));
    out.push_back({15025, !(unusable(LOW_PANE_NOTE) || noNote)});
    return out;
}

void InheritDisplayStates(USHORT type, USHORT previousType, bool recompute, const std::array<USHORT, 4> &display,
                          std::array<USHORT, 4> &requested)
{
    // Not-seen describes a pane the other kind had no use for or no right to, so it reaches the
    // new main pane as hidden, which the user can still change.
    auto shownOrHidden = [](USHORT state) {
        return state == LOW_DISPLAY_NOTSEEN ? static_cast<USHORT>(LOW_DISPLAY_HIDDEN) : state;
    };
    switch (type) {
    case LOW_OBJ_DOCUMENT:
        if (requested[LOW_PANE_VIEW] == LOW_DISPLAY_DECIDE)
            requested[LOW_PANE_VIEW] = previousType == LOW_OBJ_FOLDER || previousType == LOW_OBJ_WORKQ
                                           ? shownOrHidden(display[LOW_PANE_SELMGR])
                                           : display[LOW_PANE_VIEW];
        requested[LOW_PANE_SELMGR] = LOW_DISPLAY_NOTSEEN;
        break;
    case LOW_OBJ_FOLDER:
        if (requested[LOW_PANE_SELMGR] == LOW_DISPLAY_DECIDE)
            requested[LOW_PANE_SELMGR] =
                previousType == LOW_OBJ_DOCUMENT ? shownOrHidden(display[LOW_PANE_VIEW]) : display[LOW_PANE_SELMGR];
        requested[LOW_PANE_VIEW] = LOW_DISPLAY_NOTSEEN;
        break;
    case LOW_OBJ_WORKQ:
        requested[LOW_PANE_VIEW] = requested[LOW_PANE_NOTE] = requested[LOW_PANE_INDEX] = LOW_DISPLAY_NOTSEEN;
        break;
    default: return;
    }
    // Under a work queue the note and index forms are not-seen, and KeptDisplayState would turn
    // that into shown. Unless the states are worked out afresh, they are set to hidden here, even
    // over a state that was asked for.
    if (previousType != LOW_OBJ_WORKQ || recompute)
        return;
    if (type == LOW_OBJ_WORKQ)
        requested[LOW_PANE_SELMGR] = display[LOW_PANE_SELMGR];
    else
        requested[LOW_PANE_NOTE] = requested[LOW_PANE_INDEX] = LOW_DISPLAY_HIDDEN;
}

bool KeepRingItems(bool ringMember, bool resultFolder, bool ringOperation)
{
    // The items stay for a ring member that is not a search-result folder, and for a window
    // outside the ring only while a ring operation runs.
    return !((ringMember && resultFolder) || (!ringMember && !ringOperation));
}

ULONG ExtendedHelpPanel(USHORT objectType)
{
    switch (objectType) {
    case LOW_OBJ_FOLDER: return 51019;
    case LOW_OBJ_WORKQ: return 51025;
    default: return 51011;
    }
}

} // namespace kqz::low

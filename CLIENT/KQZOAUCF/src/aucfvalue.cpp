// Single settings read and written by group and item: the common checks, and
// the user's own settings of group 3000 in the loaded records. The records'
// fields go through their codecs; nothing is read beyond the caller's data or
// written beyond the caller's buffer, whatever length the caller gives.
#include "aucfbase.h"
#include "aucfstore.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace kqz::aucf {

uint32_t EnsureLoaded(State &s);

namespace {

enum class Kind {
    Fixed,  // a value of its size; a larger length is refused
    Text,   // a text of at most max characters, returned with its terminator
    Block,  // a record or block; the caller's length is the read size
    UserId, // the user id's characters, read only
};
enum class Key { None, Id, ZKind };

struct Setting {
    uint16_t item;
    Kind kind;
    size_t size; // Fixed and Block records: their size; Text: the most characters; 0: the caller's length
    Key key;
    bool lengthIsReadSize; // the caller's length is the read size, never refused
};

constexpr size_t kWbText = kUidTextLen - 1;
constexpr size_t kLongText = 300;
constexpr size_t kPopText = kDefaultPopLen - 1;
constexpr size_t kMaxBlock = 0xFFFF;

constexpr Setting kSettings[] = {
    {AUCF_CURRENT_WORKBASKET, Kind::Text, kWbText, Key::None, false},
    {AUCF_BROWSE_MODE, Kind::Fixed, 4, Key::None, false},
    {AUCF_FILEROOM_BROWSE, Kind::Fixed, 4, Key::None, false},
    {AUCF_WORKQUEUE_VIEW, Kind::Fixed, 4, Key::None, false},
    {AUCF_ADDSEARCH_FILTER, Kind::Fixed, kFilterDataLen, Key::None, false},
    {AUCF_SELECT_FILTER, Kind::Fixed, kFilterDataLen, Key::None, false},
    {AUCF_WINDOW_PLACEMENT, Kind::Fixed, kWindowPlacementLen, Key::Id, false},
    {AUCF_AUTO_CLOSE, Kind::Fixed, 4, Key::None, false},
    {AUCF_CONSOLE_TOC, Kind::Fixed, 4, Key::None, false},
    {AUCF_DEFAULT_CLASS, Kind::Fixed, 2, Key::None, false},
    {AUCF_FILEROOM_FILTER, Kind::Fixed, kFilterDataLen, Key::None, false},
    {AUCF_SCALE, Kind::Fixed, 4, Key::None, false},
    {AUCF_VIEW_LIST_LAYOUT, Kind::Text, kLongText, Key::Id, true},
    {AUCF_CLASS_FORM_ORDER, Kind::Text, kLongText, Key::Id, true},
    {AUCF_SCANNER_WORKBASKET, Kind::Text, kWbText, Key::None, false},
    {AUCF_IMPORT_WORKBASKET, Kind::Text, kWbText, Key::None, false},
    {AUCF_VIEW_SORT_FIELD, Kind::Fixed, 2, Key::Id, false},
    {AUCF_VIEW_SORT_DIR, Kind::Fixed, 2, Key::Id, false},
    {AUCF_BASKET_COUNTS, Kind::Fixed, 4, Key::None, false},
    {AUCF_Z_ORDER, Kind::Text, kLongText, Key::ZKind, true},
    {AUCF_FOLDER_ADD_CLASS, Kind::Fixed, 2, Key::Id, false},
    {AUCF_DEFAULT_POP, Kind::Text, kPopText, Key::None, true},
    {AUCF_USER_ID, Kind::UserId, 0, Key::None, true},
    {AUCF_PRINT_DEFAULTS, Kind::Block, kPrintDialogLen, Key::None, true},
    {AUCF_ATTRIBUTE_VALUE, Kind::Block, 0, Key::Id, true},
    {AUCF_SCAN_DEFAULTS, Kind::Block, kScanInfoLen, Key::None, true},
    {AUCF_IMPORT_DEFAULTS, Kind::Block, kImportDialogLen, Key::None, true},
    {AUCF_VIEW_WIN_LAYOUT, Kind::Block, 0, Key::None, true},
    {AUCF_SCAN_WIN_LAYOUT, Kind::Block, 0, Key::None, true},
    {AUCF_SEND_MESSAGE, Kind::Block, kSendMessageLen, Key::None, true},
    {AUCF_SEND_MAIL, Kind::Block, kSendMailLen, Key::None, true},
    {AUCF_RECEIVE_MAIL, Kind::Block, kReceiveMailLen, Key::None, true},
};

const Setting *Find(uint16_t item)
{
    for (const Setting &s : kSettings)
        if (s.item == item)
            return &s;
    return nullptr;
}

// The setting's size as ulParam1 reports it and a fixed read takes it.
size_t FixedSize(const Setting &st)
{
    return st.kind == Kind::Text ? st.size + 1 : st.size;
}

uint16_t KeyId(const void *key)
{
    uint16_t v;
    std::memcpy(&v, key, sizeof v);
    return v;
}

// A text in the caller's data: at most length bytes, to its terminator.
std::string_view DataText(const void *data, int32_t length)
{
    const auto *c = static_cast<const char *>(data);
    return std::string_view(c, strnlen(c, static_cast<size_t>(length)));
}

// ---- reading ---------------------------------------------------------------------

struct Out {
    uint8_t *buffer;
    size_t length;
    uintptr_t *param1;

    // Copies a value; 2705 with its size in the first two bytes when it does not fit.
    uint32_t Bytes(std::span<const uint8_t> v, size_t reported)
    {
        if (v.size() > length)
            return Small(v.size());
        if (!v.empty())
            std::memcpy(buffer, v.data(), v.size());
        *param1 = reported;
        return 0;
    }
    uint32_t Text(const std::string &t)
    {
        if (t.size() + 1 > length)
            return Small(t.size() + 1);
        std::memcpy(buffer, t.c_str(), t.size() + 1);
        *param1 = t.size();
        return 0;
    }
    uint32_t Small(size_t stored)
    {
        if (length >= 2) {
            const auto n = static_cast<uint16_t>(std::min<size_t>(stored, 0xFFFF));
            std::memcpy(buffer, &n, sizeof n);
        }
        return AUCF_XRC_BUFFER_SMALL;
    }
    template <size_t N>
    uint32_t Record(const std::array<uint8_t, N> &a)
    {
        return Bytes(a, N);
    }
    template <typename T>
    uint32_t Value(T v)
    {
        uint8_t b[sizeof(T)];
        std::memcpy(b, &v, sizeof v);
        return Bytes(b, sizeof v);
    }
};

template <typename E, typename Id>
E *FindEntry(std::vector<E> &v, uint16_t key, Id id)
{
    for (E &e : v)
        if (id(e) == key)
            return &e;
    return nullptr;
}

uint32_t GetUserData(State &s, const Setting &st, const void *key, Out out)
{
    Loaded &l = *s.loaded;
    MainRec &m = l.main;
    const auto text = [&](const std::string &t) { return t.empty() ? AUCF_XRC_NOT_SET : out.Text(t); };
    switch (st.item) {
    case AUCF_CURRENT_WORKBASKET: return text(m.workBasketId);
    case AUCF_SCANNER_WORKBASKET: return text(m.scannerBasketId);
    case AUCF_IMPORT_WORKBASKET: return text(m.importBasketId);
    case AUCF_BROWSE_MODE: return out.Value(m.browseMode);
    case AUCF_FILEROOM_BROWSE: return out.Value(m.fileroomBrowseMode);
    case AUCF_WORKQUEUE_VIEW: return out.Value(m.workQueueView);
    case AUCF_ADDSEARCH_FILTER: return out.Record(Encode(m.addSearchFilter));
    case AUCF_SELECT_FILTER: return out.Record(Encode(m.selectFilter));
    case AUCF_FILEROOM_FILTER: return out.Record(Encode(m.fileroomFilter));
    case AUCF_WINDOW_PLACEMENT: {
        const uint16_t i = KeyId(key);
        if (i >= kWindowSlots)
            return AUCF_XRC_KEY_RANGE;
        return out.Record(Encode(FromStored(m.windows[i], s.screenCx, s.screenCy)));
    }
    case AUCF_AUTO_CLOSE: return out.Value(m.autoClose);
    case AUCF_CONSOLE_TOC: {
        // Only the field's first two bytes are kept.
        if (out.length < 2)
            return out.Small(4);
        std::memcpy(out.buffer, &m.consoleToc, 2);
        *out.param1 = 4;
        return 0;
    }
    case AUCF_DEFAULT_CLASS: return out.Value(m.defaultClass);
    case AUCF_SCALE: return out.Value(m.scale);
    case AUCF_BASKET_COUNTS: return out.Value(m.basketCounts);
    case AUCF_VIEW_LIST_LAYOUT: {
        const ViewData *v = FindEntry(l.views, KeyId(key), [](const ViewData &e) { return e.viewId; });
        return v ? text(v->listLayout) : AUCF_XRC_NOT_SET;
    }
    case AUCF_CLASS_FORM_ORDER: {
        const ClassData *c = FindEntry(l.classes, KeyId(key), [](const ClassData &e) { return e.classId; });
        return c ? out.Text(c->formOrder) : AUCF_XRC_NOT_SET;
    }
    case AUCF_VIEW_SORT_FIELD:
    case AUCF_VIEW_SORT_DIR: {
        const ViewData *v = FindEntry(l.views, KeyId(key), [](const ViewData &e) { return e.viewId; });
        if (!v)
            return AUCF_XRC_NOT_SET;
        return out.Value(st.item == AUCF_VIEW_SORT_FIELD ? v->sortField : v->sortDirection);
    }
    case AUCF_FOLDER_ADD_CLASS: {
        const ClassData *c = FindEntry(l.classes, KeyId(key), [](const ClassData &e) { return e.classId; });
        return c ? out.Value(c->folderClass) : AUCF_XRC_NOT_SET;
    }
    case AUCF_Z_ORDER: {
        const uint16_t k = KeyId(key);
        if (k < 1 || k > kZOrderKinds)
            return AUCF_XRC_KEY_RANGE;
        return text(m.zOrder[k - 1]);
    }
    case AUCF_DEFAULT_POP: return text(m.defaultPop);
    case AUCF_USER_ID: {
        const auto *p = reinterpret_cast<const uint8_t *>(s.userId.data());
        return out.Bytes(std::span(p, s.userId.size()), s.userId.size());
    }
    case AUCF_PRINT_DEFAULTS: return out.Record(Encode(m.print));
    case AUCF_SCAN_DEFAULTS: return out.Record(Encode(m.scan));
    case AUCF_IMPORT_DEFAULTS: return out.Record(Encode(m.import));
    case AUCF_SEND_MESSAGE: return out.Record(Encode(m.sendMessage));
    case AUCF_SEND_MAIL: return out.Record(Encode(m.sendMail));
    case AUCF_RECEIVE_MAIL: return out.Record(Encode(m.receiveMail));
    case AUCF_ATTRIBUTE_VALUE: {
        const LoadedAttribute *a =
            FindEntry(l.attributes, KeyId(key), [](const LoadedAttribute &e) { return e.entry.attrId; });
        return a ? out.Bytes(a->value, a->value.size()) : AUCF_XRC_NOT_SET;
    }
    case AUCF_VIEW_WIN_LAYOUT:
    case AUCF_SCAN_WIN_LAYOUT: {
        const std::vector<uint8_t> &w = st.item == AUCF_VIEW_WIN_LAYOUT ? l.viewWin : l.scanWin;
        return w.empty() ? AUCF_XRC_NOT_SET : out.Bytes(w, w.size());
    }
    default: return AUCF_XRC_NOT_SET;
    }
}

// ---- writing -----------------------------------------------------------------------

// The entry of the key, added when missing; null when the array already
// holds as many entries as one element of the store can take, so that the
// write-back never meets a record the store refuses.
template <typename E, typename Id>
E *EntryFor(std::vector<E> &v, uint16_t key, Id id, size_t entryLen)
{
    if (E *e = FindEntry(v, key, id))
        return e;
    if (v.size() >= LM_MAX_DATA / entryLen)
        return nullptr;
    v.emplace_back();
    return &v.back();
}

template <typename T>
T Take(const void *data)
{
    T v;
    std::memcpy(&v, data, sizeof v);
    return v;
}

uint32_t PutUserData(State &s, const Setting &st, const void *key, const void *data, int32_t length, uintptr_t *param1)
{
    Loaded &l = *s.loaded;
    MainRec &m = l.main;
    const std::span<const uint8_t> in(static_cast<const uint8_t *>(data), static_cast<size_t>(length));
    size_t reported = FixedSize(st);
    const auto text = [&](std::string &field) {
        field = std::string(DataText(data, length));
        reported = field.size();
        l.mainChanged = true;
    };
    switch (st.item) {
    case AUCF_CURRENT_WORKBASKET: text(m.workBasketId); break;
    case AUCF_SCANNER_WORKBASKET: text(m.scannerBasketId); break;
    case AUCF_IMPORT_WORKBASKET: text(m.importBasketId); break;
    case AUCF_BROWSE_MODE: m.browseMode = Take<uint32_t>(data); break;
    case AUCF_FILEROOM_BROWSE: m.fileroomBrowseMode = Take<uint32_t>(data); break;
    case AUCF_WORKQUEUE_VIEW: m.workQueueView = Take<uint32_t>(data); break;
    case AUCF_ADDSEARCH_FILTER: m.addSearchFilter = *DecodeFilterData(in); break;
    case AUCF_SELECT_FILTER: m.selectFilter = *DecodeFilterData(in); break;
    case AUCF_FILEROOM_FILTER: m.fileroomFilter = *DecodeFilterData(in); break;
    case AUCF_WINDOW_PLACEMENT: {
        const uint16_t i = KeyId(key);
        if (i >= kWindowSlots)
            return AUCF_XRC_KEY_RANGE;
        m.windows[i] = ToStored(*DecodeWindowPlacement(in), s.screenCx, s.screenCy);
        break;
    }
    case AUCF_AUTO_CLOSE: m.autoClose = Take<uint32_t>(data); break;
    case AUCF_CONSOLE_TOC: m.consoleToc = Take<uint16_t>(data); break;
    case AUCF_DEFAULT_CLASS: m.defaultClass = Take<uint16_t>(data); break;
    case AUCF_SCALE: m.scale = Take<uint32_t>(data); break;
    case AUCF_BASKET_COUNTS: m.basketCounts = Take<uint32_t>(data); break;
    case AUCF_VIEW_LIST_LAYOUT:
    case AUCF_VIEW_SORT_FIELD:
    case AUCF_VIEW_SORT_DIR: {
        const uint16_t id = KeyId(key);
        ViewData *pv = EntryFor(
            l.views, id, [](const ViewData &e) { return e.viewId; }, kViewDataLen);
        if (!pv)
            return AUCF_XRC_NOT_LOADED;
        ViewData &v = *pv;
        v.viewId = id;
        if (st.item == AUCF_VIEW_LIST_LAYOUT) {
            v.listLayout = std::string(DataText(data, length));
            reported = v.listLayout.size();
        } else if (st.item == AUCF_VIEW_SORT_FIELD) {
            v.sortField = Take<uint16_t>(data);
        } else {
            v.sortDirection = Take<uint16_t>(data);
        }
        l.viewsChanged = true;
        return *param1 = reported, 0;
    }
    case AUCF_CLASS_FORM_ORDER:
    case AUCF_FOLDER_ADD_CLASS: {
        const uint16_t id = KeyId(key);
        ClassData *pc = EntryFor(
            l.classes, id, [](const ClassData &e) { return e.classId; }, kClassDataLen);
        if (!pc)
            return AUCF_XRC_NOT_LOADED;
        ClassData &c = *pc;
        c.classId = id;
        if (st.item == AUCF_CLASS_FORM_ORDER) {
            c.formOrder = std::string(DataText(data, length));
            reported = c.formOrder.size();
        } else {
            c.folderClass = Take<uint16_t>(data);
        }
        l.classesChanged = true;
        return *param1 = reported, 0;
    }
    case AUCF_Z_ORDER: {
        const uint16_t k = KeyId(key);
        if (k < 1 || k > kZOrderKinds)
            return AUCF_XRC_KEY_RANGE;
        text(m.zOrder[k - 1]);
        break;
    }
    case AUCF_DEFAULT_POP: text(m.defaultPop); break;
    case AUCF_PRINT_DEFAULTS: m.print = *DecodePrintDialogData(in); break;
    case AUCF_SCAN_DEFAULTS: m.scan = *DecodeScanInfoData(in); break;
    case AUCF_IMPORT_DEFAULTS: m.import = *DecodeImportDialogData(in); break;
    case AUCF_SEND_MESSAGE: m.sendMessage = *DecodeSendMessageData(in); break;
    case AUCF_SEND_MAIL: m.sendMail = *DecodeSendMailData(in); break;
    case AUCF_RECEIVE_MAIL: m.receiveMail = *DecodeReceiveMailData(in); break;
    case AUCF_ATTRIBUTE_VALUE: {
        const uint16_t id = KeyId(key);
        LoadedAttribute *pa = EntryFor(
            l.attributes, id, [](const LoadedAttribute &e) { return e.entry.attrId; }, kAttributeDataLen);
        if (!pa)
            return AUCF_XRC_NOT_LOADED;
        LoadedAttribute &a = *pa;
        a.entry.attrId = id;
        a.entry.valueSize = static_cast<uint16_t>(length);
        a.value.assign(in.begin(), in.end());
        a.updated = true;
        l.attributesChanged = true;
        return *param1 = static_cast<uintptr_t>(length), 0;
    }
    case AUCF_VIEW_WIN_LAYOUT:
    case AUCF_SCAN_WIN_LAYOUT: {
        const bool view = st.item == AUCF_VIEW_WIN_LAYOUT;
        (view ? l.viewWin : l.scanWin).assign(in.begin(), in.end());
        (view ? l.viewWinChanged : l.scanWinChanged) = true;
        (view ? m.viewWinSize : m.scanWinSize) = static_cast<uint16_t>(length);
        l.mainChanged = true;
        return *param1 = static_cast<uintptr_t>(length), 0;
    }
    default: return AUCF_XRC_KEY_RANGE;
    }
    l.mainChanged = true;
    *param1 = reported;
    return 0;
}

// The write's own checks: 0 or 5417.
uint16_t CheckWrite(const Setting &st, const void *data, int32_t length)
{
    const size_t n = static_cast<size_t>(length);
    switch (st.kind) {
    case Kind::Text: return DataText(data, length).size() > st.size ? AUCF_RC_BAD_LENGTH : 0;
    case Kind::Fixed:
        // A fixed value is taken whole from the data: a shorter one would be
        // read past its end.
        return n < st.size ? AUCF_RC_BAD_LENGTH : 0;
    case Kind::Block:
        if (st.size)
            return n < st.size ? AUCF_RC_BAD_LENGTH : 0;
        return n > kMaxBlock ? AUCF_RC_BAD_LENGTH : 0;
    case Kind::UserId: return AUCF_RC_BAD_ITEM;
    }
    return 0;
}

struct Common {
    uint16_t rc = 0;
    const Setting *user = nullptr; // a group-3000 setting
};

// The checks every get and put makes, in their order.
Common Check(State &s, SIMSESSION *h, uint16_t group, uint16_t item, const void *key, const void *buffer,
             int32_t length, RCSTRUCT *rc, bool write)
{
    Common c;
    const auto fail = [&](uint16_t code) {
        c.rc = code;
        return c;
    };
    if (s.userId.empty() || s.terminated)
        return fail(AUCF_RC_NOT_INITIALISED);
    if (!h)
        return fail(AUCF_RC_BAD_SESSION);
    if (group < AUCF_GROUP_USER || group > AUCF_GROUP_BASKET)
        return fail(AUCF_RC_BAD_GROUP);
    if (item < group || item > group + 100)
        return fail(AUCF_RC_ITEM_RANGE);
    if (length <= 0)
        return fail(AUCF_RC_BAD_LENGTH);
    if (!buffer)
        return fail(AUCF_RC_NO_BUFFER);
    if (group == AUCF_GROUP_USER) {
        c.user = Find(item);
        if (!c.user || (write && c.user->kind == Kind::UserId))
            return fail(AUCF_RC_BAD_ITEM);
        if (write)
            if (const uint16_t r = CheckWrite(*c.user, buffer, length))
                return fail(r);
        if (c.user->key != Key::None && !key)
            return fail(AUCF_RC_NO_KEY);
        if (!write && !c.user->lengthIsReadSize && static_cast<size_t>(length) > FixedSize(*c.user))
            return fail(AUCF_RC_BAD_LENGTH);
        return c;
    }
    if (!LibrarySettingKnown(group, item))
        return fail(AUCF_RC_BAD_ITEM);
    if (write)
        return fail(AUCF_RC_READ_ONLY);
    (void)rc;
    return c;
}

uint16_t Done(RCSTRUCT *rc, uint16_t code)
{
    rc->ulRC = code;
    return code;
}

} // namespace

} // namespace kqz::aucf

using namespace kqz::aucf;

KQZAPI USHORT AuCnfGetVal(SIMSESSION *hSession, USHORT usGroup, USHORT usItem, const void *pKey, const void *,
                          void *pBuffer, LONG lLength, RCSTRUCT *pRC)
{
    try {
        base::Traced t("AuCnfGetVal");
        if (!pRC)
            return AUCF_RC_NO_RC;
        pRC->ulRC = 0;
        pRC->ulParam1 = 0;
        pRC->ulExtRC = 0;
        State &s = TheState();
        std::lock_guard lock(s.mutex);
        const Common c = Check(s, hSession, usGroup, usItem, pKey, pBuffer, lLength, pRC, false);
        if (c.rc)
            return Done(pRC, c.rc);
        if (!c.user)
            return GetLibrarySetting(s, hSession, usGroup, usItem, pKey, pBuffer, lLength, pRC);
        if (EnsureLoaded(s) != 0)
            return Done(pRC, AUCF_RC_NOT_LOADED);
        uintptr_t param1 = 0;
        const uint32_t r =
            GetUserData(s, *c.user, pKey, Out{static_cast<uint8_t *>(pBuffer), static_cast<size_t>(lLength), &param1});
        switch (r) {
        case 0: pRC->ulParam1 = param1; return Done(pRC, 0);
        case AUCF_XRC_NOT_SET: return Done(pRC, AUCF_RC_NOT_SET);
        case AUCF_XRC_NOT_LOADED: return Done(pRC, AUCF_RC_NOT_LOADED);
        case AUCF_XRC_BUFFER_SMALL: return Done(pRC, AUCF_RC_BUFFER_SMALL);
        default: pRC->ulExtRC = r; return Done(pRC, AUCF_RC_FAILED);
        }
    } catch (...) {
        return AUCF_RC_NOT_LOADED;
    }
}

KQZAPI USHORT AuCnfPutVal(SIMSESSION *hSession, USHORT usGroup, USHORT usItem, const void *pKey, const void *,
                          const void *pData, LONG lLength, RCSTRUCT *pRC)
{
    try {
        base::Traced t("AuCnfPutVal");
        if (!pRC)
            return AUCF_RC_NO_RC;
        pRC->ulRC = 0;
        pRC->ulParam1 = 0;
        pRC->ulExtRC = 0;
        State &s = TheState();
        std::lock_guard lock(s.mutex);
        const Common c = Check(s, hSession, usGroup, usItem, pKey, pData, lLength, pRC, true);
        if (c.rc)
            return Done(pRC, c.rc);
        if (EnsureLoaded(s) != 0)
            return Done(pRC, AUCF_RC_NOT_LOADED);
        uintptr_t param1 = 0;
        const uint32_t r = PutUserData(s, *c.user, pKey, pData, lLength, &param1);
        switch (r) {
        case 0: pRC->ulParam1 = param1; return Done(pRC, 0);
        case AUCF_XRC_KEY_RANGE: pRC->ulExtRC = r; return Done(pRC, AUCF_RC_KEY_RANGE);
        case AUCF_XRC_NOT_LOADED: return Done(pRC, AUCF_RC_NOT_LOADED);
        default: pRC->ulExtRC = r; return Done(pRC, AUCF_RC_FAILED);
        }
    } catch (...) {
        return AUCF_RC_NOT_LOADED;
    }
}

// The import of one interchange file: open, header, definitions, units,
// close. A unit is read and checked whole by the reader before any of its
// items is created, so a damaged unit leaves nothing of itself behind; an
// item is recorded in the item table as soon as the library holds it, so
// the table handed back after any failure names exactly what was created.
#include "cifimport.h"

#include "cifcommon.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

namespace kqz::cifimp {
namespace {

// Library attribute types that the import reads as texts.
constexpr USHORT kLibChar = FM_ATTR_CHAR;
constexpr USHORT kLibSmallInt = FM_ATTR_SMALLINT;
constexpr USHORT kLibInteger = FM_ATTR_INTEGER;

// The file's attribute types that carry numbers and the last one mapped.
constexpr USHORT kFileDateTime = 2;
constexpr USHORT kFileInteger = 4;
constexpr USHORT kFileLastType = 11;

// System attribute numbers of an element's values.
constexpr USHORT kSysContentClassOne = 4;
constexpr USHORT kSysContentClass = 6;
constexpr USHORT kSysClassId = 14;

constexpr ULONG kValueFlags = 6;
constexpr ULONG kItemAccess = 3;
constexpr ULONG kSettingsAccess = 0;
constexpr USHORT kItemDocument = 1;
constexpr USHORT kItemFolder = 2;
constexpr ULONG kNoteContentClass = 400;
constexpr ULONG kAffiliatedNote = 64;
constexpr ULONG kAffiliatedContent = 128;
constexpr USHORT kNewClassMaxVersions = 10;
constexpr USHORT kNewClassIndexClass = 2;
constexpr ULONG kAttrAccess = 2;
// Module states of a class that is still to be usable: no module yet, its
// generation asked for (-1 as the status's 16 bits) and not yet taken up by
// the library's builder, and in progress. Any other non-zero state is the
// number of the message that failed the build.
constexpr ULONG kStatusNotReady = 1;
constexpr ULONG kStatusRequested = 0xFFFF;
constexpr ULONG kStatusBuilding = 7376;
constexpr const char *kDefaultLanguage = "ENU";

struct AttrCreate {
    // Library type given to a newly created attribute. For the file types that name one, it is
    // also the first of the accepted types below.
    USHORT type;
    LONG min;
    LONG max;
    ULONG flags;
    // Library types an existing attribute of the same name may have. MapAttrs compares against
    // both slots, so a file type with a single acceptable library type fills the second with
    // kNone.
    USHORT accepted[2]; // 0xFFFF: none
};
constexpr USHORT kNone = 0xFFFF;

// By the file's type: how a missing attribute is created and which library
// types an existing one may have.
AttrCreate CreateSettings(USHORT fileType)
{
    switch (fileType) {
    case 0:
    case 1:
    case 6:
    case 7: return {0, 0, 0, 0, {0, kNone}};
    // Two library types are acceptable here, and their texts differ in length, so values of this
    // file type pass through DateForm when an item is created.
    case 2: return {FM_ATTR_TIMESTAMP, 0, 0, 0, {FM_ATTR_TIMESTAMP, FM_ATTR_DATE}};
    case 3: return {FM_ATTR_TIME, 0, 0, 0, {FM_ATTR_TIME, kNone}};
    // An existing small integer is accepted as well as an integer. Convert then looks at the
    // library attribute's own type to decide how many bytes of the value to read.
    case 4: return {FM_ATTR_INTEGER, 0, 2147483647, 0, {FM_ATTR_INTEGER, FM_ATTR_SMALLINT}};
    case 5: return {FM_ATTR_DECIMAL, 4, 15, 0, {FM_ATTR_DECIMAL, kNone}};
    case 8: return {FM_ATTR_VARCHAR, 0, 80, 0, {FM_ATTR_VARCHAR, FM_ATTR_CHAR}};
    case 9: return {FM_ATTR_CHAR, 0, 80, 1, {FM_ATTR_CHAR, FM_ATTR_VARCHAR}};
    case 10: return {FM_ATTR_CHAR, 0, 80, 8, {FM_ATTR_CHAR, FM_ATTR_VARCHAR}};
    case 11: return {FM_ATTR_FLOAT, 0, 0, 0, {FM_ATTR_FLOAT, kNone}};
    default: return {0, 0, 0, 0, {kNone, kNone}};
    }
}

// Copies into a fixed array whose size the compiler deduces. Longer text is cut without an error
// and the terminator is written in every case: a 17-byte item id array takes at most 16
// characters.
template <size_t N>
void CopyText(char (&dst)[N], std::string_view src)
{
    const size_t n = std::min(src.size(), N - 1);
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// Exact, case-sensitive comparison; the first of several equal names wins. The result points into
// the list, so it is valid only while that list is unchanged, and it is null when no name matches.
const Named *FindName(const std::vector<Named> &list, std::string_view name)
{
    for (const Named &n : list)
        if (n.name == name)
            return &n;
    return nullptr;
}

// A value's integer in the file's big-endian two's complement, of at most
// `most` bytes.
int32_t BigEndianSigned(const CIFATTRVALSTRUCT &v, size_t most)
{
    const size_t n = std::min<size_t>(v.ulLength, most);
    const auto *p = static_cast<const uint8_t *>(v.pValue);
    uint32_t u = cif::ReadBigEndian(p, n);
    // Spreads the sign bit over the missing high bytes. The two bytes FF FB give 0xFFFB, the mask
    // adds 0xFFFF0000, and the result is -5. Four bytes need no extension, and leaving them out
    // also avoids a shift by 32, which is undefined.
    if (n > 0 && n < 4 && (p[0] & 0x80))
        u |= ~0u << (8 * n);
    return static_cast<int32_t>(u);
}

// A system value's integer, as the reader hands it over in the machine's
// order, of at most `most` bytes.
int32_t NativeSigned(const CIFATTRVALSTRUCT &v, size_t most)
{
    size_t n = std::min<size_t>(v.ulLength, most);
    // Three bytes form no machine integer, so only the first two are read. Lengths 1, 2 and 4 are
    // then the ones left, and the first two are sign-extended from their own width below.
    if (n == 3)
        n = 2;
    if (n == 0 || !v.pValue)
        return 0;
    const uint32_t u = cif::ReadNative(v.pValue, n);
    if (n == 1)
        return static_cast<int8_t>(u);
    if (n == 2)
        return static_cast<int16_t>(u);
    return static_cast<int32_t>(u);
}

// Like NativeSigned but without sign extension, for class numbers: two bytes of FF give 65535
// here, where the signed reading gives -1. An empty or absent value counts as 0.
ULONG NativeUnsigned(const CIFATTRVALSTRUCT &v, size_t most)
{
    size_t n = std::min<size_t>(v.ulLength, most);
    if (n == 3)
        n = 2;
    return n == 0 || !v.pValue ? 0 : cif::ReadNative(v.pValue, n);
}

std::string Decimal(long n)
{
    char text[24];
    std::snprintf(text, sizeof text, "%ld", n);
    return text;
}

// Leads from an attribute number in the file to the one in the library. The file's type is kept
// because Convert needs it to know how the bytes of a value are laid out. The library number is 0
// until MapAttrs has matched or created the attribute.
struct AttrMapEntry {
    USHORT usCifAttrId;
    USHORT usCifAttrType;
    USHORT usAttrId;
};

struct ClassMapEntry {
    USHORT usCifClassId;
    USHORT usIndexClass;
};

struct CloseFile {
    void operator()(FILE *f) const
    {
        if (f)
            std::fclose(f);
    }
};

// State of one pass over one file. Run fills the two maps from the header, and Units and the
// methods below it use them to create items. The object keeps references and the caller's
// pointers, so the library, the exits and the record must outlive it.
class Import {
public:
    Import(Library &lib, const Exits &exits, SIMSESSION *h, RCSTRUCT *pRC) : lib_(lib), exits_(exits), h_(h), pRC_(pRC)
    {
    }

    LONG Run(const char *pszPath, Mode mode, bool create);

private:
    // The import's own failure: ulExtRC names the call that failed, if any.
    LONG Fail(USHORT code, ULONG ext = 0)
    {
        pRC_->ulRC = code;
        pRC_->ulExtRC = ext;
        return code;
    }
    // A library call's failure: the caller sees that call's record.
    LONG FailWith(USHORT code, const RCSTRUCT &call)
    {
        *pRC_ = call;
        return code;
    }
    // A failed release means that the call itself did its work, so there is no failed record to
    // pass on and the import reports its own code. Other failures hand the library's record to the
    // caller.
    LONG FailStep(Step s, USHORT code, const RCSTRUCT &call)
    {
        return s == Step::ReleaseFailed ? Fail(CIF_RC_RELEASE) : FailWith(code, call);
    }

    LONG MapAttrs(bool create, bool &created);
    LONG MapClasses(bool create, bool &created);
    LONG WaitForClass(USHORT cls);
    LONG ClassSettings(USHORT cls);
    LONG Units();
    LONG Element(const CIUITEMSTRUCT &e);
    LONG Duplicate(const CIUITEMSTRUCT &e, const CIFITEMMAPSTRUCT &ref);
    LONG Create(const CIUITEMSTRUCT &e);
    LONG Notes(const CIUITEMSTRUCT &e, const std::string &id, ULONG &part);
    LONG Parts(const CIUITEMSTRUCT &e, const std::string &id, ULONG &part, ULONG contentClass);
    LONG CopyPart(PartHandle &p, const CIUOBJECTSTRUCT &rec);
    LONG ClosePart(PartHandle &p);
    std::optional<std::string> Convert(const CIFATTRVALSTRUCT &v, USHORT libType, USHORT fileType, bool viaMap) const;
    // Finds folders and documents alike, since both can be met again as duplicates. It returns the
    // first entry with the number, or null.
    const CIFITEMMAPSTRUCT *Entry(ULONG number) const
    {
        for (ULONG i = 0; i < count_; ++i)
            if (table_[i].ulItemNumber == number)
                return &table_[i];
        return nullptr;
    }
    // The entry of a folder this import created (a duplicate of an unknown
    // number made one too), the only kind of item that files others.
    const CIFITEMMAPSTRUCT *FolderEntry(ULONG number) const
    {
        for (ULONG i = 0; i < count_; ++i)
            if (table_[i].ulItemNumber == number && isFolder_[i])
                return &table_[i];
        return nullptr;
    }
    // Appends to the table and to isFolder_ together, because FolderEntry uses one index for both.
    // There is no bounds check here: Create tests count_ before it asks the library for the item,
    // and each created item is recorded once.
    void Record(const CIUITEMSTRUCT &e, const std::string &id, const std::string &folder)
    {
        isFolder_.push_back(e.ulKind != CIF_KIND_DOCUMENT);
        CIFITEMMAPSTRUCT &t = table_[count_++];
        t.ulItemNumber = e.ulItemNumber;
        t.ulParent = e.ulParent;
        CopyText(t.szItemID, id);
        CopyText(t.szFolderID, folder);
    }
    OBJ NewObj(const std::string &id, ULONG part) const
    {
        OBJ o{};
        o.ulStruct = OBJ_STRUCT;
        o.ulPart = part;
        CopyText(o.szItemID, id);
        return o;
    }

    Library &lib_;
    const Exits &exits_;
    SIMSESSION *h_;
    RCSTRUCT *pRC_;
    CIFCONTEXT *ctx_ = nullptr;
    CIFHEADERSTRUCT *header_ = nullptr;
    std::string language_;
    std::vector<AttrMapEntry> attrMap_;
    std::vector<ClassMapEntry> classMap_;
    // A block of fixed size from the library. Units allocates it, Run hands it to the caller
    // through ulParam1 even after a failure, and this class does not free it.
    CIFITEMMAPSTRUCT *table_ = nullptr;
    ULONG count_ = 0;
    std::vector<bool> isFolder_; // by entry of the table
    // Number of the unit being read, from 1; 0 means that no unit was reached, and Run then gives
    // no failure place.
    ULONG unit_ = 0;
    ULONG element_ = 0;
};

LONG Import::Run(const char *pszPath, Mode mode, bool create)
{
    LONG rc = Qx3OpenImportCIF(pszPath, pRC_);
    // Taken before the result is tested, because the context is released at the end of Run even
    // when the open failed. Closing the file, by contrast, depends on the open having succeeded.
    ctx_ = reinterpret_cast<CIFCONTEXT *>(pRC_->ulParam1);
    bool opened = rc == 0;
    if (rc != 0) {
        pRC_->ulExtRC = static_cast<ULONG>(rc);
    } else {
        pRC_->ulParam1 = 0;
        pRC_->ulParam2 = 0;
        rc = Qx3ReadImportHeader(ctx_, pRC_);
        header_ = reinterpret_cast<CIFHEADERSTRUCT *>(pRC_->ulParam1);
        // The header now belongs to header_ and is freed at the end of Run. Its address is removed
        // from the caller's record, which would otherwise hold a pointer to freed memory.
        pRC_->ulParam1 = 0;
        if (rc == 0) {
            if (header_->pszLanguage && *header_->pszLanguage)
                language_ = header_->pszLanguage;
            else
                language_ = kDefaultLanguage;
            bool attrsCreated = false;
            bool classesCreated = false;
            // Definitions are created only in header mode. A pass over the units matches them
            // without creating, so a missing definition ends that pass before the first item is
            // made.
            const bool make = mode == Mode::Header && create;
            if (header_->ulAttrDefs > 0)
                rc = MapAttrs(make, attrsCreated);
            if (rc == 0 && header_->ulClassDefs > 0)
                rc = MapClasses(make, classesCreated);
            if (rc == 0 && mode == Mode::Units)
                rc = Units();
            if (rc == 0) {
                pRC_->ulRC = 0;
                // Having created something is reported as a non-zero code, which makes RunImport
                // stop before the units. If a later definition fails, that failure's code is
                // returned instead; definitions already created stay in the library and can be
                // matched by name in the next call.
                if (attrsCreated || classesCreated)
                    rc = Fail(CIF_RC_DEFS_CREATED);
            }
        }
    }
    if (opened) {
        // After success the close can still fail, and its result becomes the result of the import.
        // After a failure the close gets a record of its own, so that it doesn't overwrite the one
        // that explains the failure.
        if (rc == 0) {
            rc = Qx3CloseImportCIF(ctx_, pRC_);
        } else {
            RCSTRUCT own{};
            Qx3CloseImportCIF(ctx_, &own);
        }
    }
    if (mode == Mode::Units) {
        // Set after the close, because a failed library call replaces the whole record and the
        // reader's calls write to it too. Set any earlier, the table's address could be lost to
        // the caller.
        pRC_->ulParam1 = reinterpret_cast<uintptr_t>(table_);
        pRC_->ulParam2 = count_;
        pRC_->usParam = table_ ? 1 : 0;
        if (rc != 0 && rc != CIF_RC_DEFS_CREATED && unit_ > 0)
            pRC_->ulExtReason = (static_cast<uintptr_t>(unit_) << 16) | (element_ & 0xFFFF);
    }
    std::free(header_);
    kqz::cif::FreeReaderContext(ctx_);
    return rc;
}

// Builds attrMap_ with one entry per definition, in the file's order. The library's names are
// listed once at the start; a definition is then matched by name, or created when allowed.
// MapClasses and Create depend on this map, so it has to be complete before they run.
LONG Import::MapAttrs(bool create, bool &created)
{
    RCSTRUCT call{};
    std::vector<Named> list;
    if (lib_.ListAttrs(list, call) != Step::Ok)
        return FailWith(CIF_RC_ATTR_LIST, call);
    if (header_->ulAttrDefs > CIF_MAX_ATTR_DEFS)
        return Fail(CIF_RC_ATTR_DEFS);
    attrMap_.reserve(header_->ulAttrDefs);
    for (ULONG i = 0; i < header_->ulAttrDefs; ++i) {
        const CIFATTRDEFSTRUCT &d = header_->pAttrDefs[i];
        const char *defName = d.pszName ? d.pszName : "";
        char newName[CIFEXIT_NAME_SIZE] = {};
        ULONG replaced = 0;
        ULONG noTypeCheck = 0;
        // The exit may put another name in place of the file's and may waive the type check. With
        // no exit set, both flags stay 0 and the file's name is used.
        if (exits_.attr)
            exits_.attr(h_, defName, header_, newName, &replaced, &noTypeCheck);
        // The exit writes into this buffer, so the last byte is forced to NUL before the text is
        // measured as a string.
        newName[CIFEXIT_NAME_SIZE - 1] = '\0';
        const std::string_view name = replaced ? std::string_view(newName) : std::string_view(defName);
        const Named *match = FindName(list, name);
        // A name supplied by the exit must already exist in the library. It is never created, not
        // even when creation is allowed.
        if (replaced && !match)
            return Fail(CIF_RC_NO_ATTR);
        attrMap_.push_back({d.usAttrId, d.usAttrType, 0});
        const AttrCreate how = CreateSettings(d.usAttrType);
        if (!match) {
            if (!create)
                return Fail(CIF_RC_NO_ATTR);
            ATTRINFOSTRUCT info{};
            info.ulStruct = ATTRINFOSTRUCT_STRUCT;
            info.lMin = how.min;
            info.lMax = how.max;
            info.fTypeFlags = how.flags;
            info.usAttrType = how.type;
            CopyText(info.szAttributeName, name);
            CopyText(info.achLanguageCode, language_);
            USHORT id = 0;
            call = {};
            if (lib_.CreateAttr(info, id, call) != Step::Ok)
                return FailWith(CIF_RC_NO_ATTR, call);
            attrMap_.back().usAttrId = id;
            created = true;
            continue;
        }
        attrMap_.back().usAttrId = match->id;
        if (noTypeCheck)
            continue;
        USHORT type = 0;
        call = {};
        if (const Step s = lib_.AttrType(match->id, type, call); s != Step::Ok)
            return FailStep(s, CIF_RC_ATTR_LIST, call);
        // A file type past the last one mapped is refused outright. For those types both accepted
        // slots hold kNone, which is only a marker and not meant to be matched against a library
        // type.
        if (d.usAttrType > kFileLastType || (type != how.accepted[0] && type != how.accepted[1]))
            return Fail(CIF_RC_NO_ATTR);
    }
    return 0;
}

// Builds classMap_ as MapAttrs builds attrMap_. A class that has to be created takes three steps
// in order: create it, wait until the library has built it, then write its settings items.
LONG Import::MapClasses(bool create, bool &created)
{
    RCSTRUCT call{};
    std::vector<Named> list;
    if (lib_.ListClasses(list, call) != Step::Ok)
        return FailWith(CIF_RC_CLASS_LIST, call);
    classMap_.reserve(header_->ulClassDefs);
    for (ULONG i = 0; i < header_->ulClassDefs; ++i) {
        const CIFCLASSDEFSTRUCT &d = header_->pClassDefs[i];
        const char *defName = d.pszName ? d.pszName : "";
        char newName[CIFEXIT_NAME_SIZE] = {};
        ULONG replaced = 0;
        if (exits_.cls)
            exits_.cls(h_, defName, newName, &replaced);
        newName[CIFEXIT_NAME_SIZE - 1] = '\0';
        const std::string_view name = replaced ? std::string_view(newName) : std::string_view(defName);
        classMap_.push_back({d.usClassId, 0});
        const Named *match = FindName(list, name);
        if (!match && (replaced || !create))
            return Fail(CIF_RC_NO_CLASS);
        std::vector<CLASSATTRSTRUCT> attrs;
        // Checks that every attribute id a class names was defined in the file's header, also for
        // a class the library already has. For a class still to be created it collects the library
        // ids as well, required ones first. The bound keeps the read within the definition's fixed
        // array.
        const auto walk = [&](const USHORT *ids, ULONG n, BOOL32 required) {
            for (ULONG k = 0; k < std::min<ULONG>(n, CIF_MAX_CLASS_ATTRS); ++k) {
                const auto it = std::find_if(attrMap_.begin(), attrMap_.end(),
                                             [&](const AttrMapEntry &a) { return a.usCifAttrId == ids[k]; });
                if (it == attrMap_.end())
                    return false;
                if (!match)
                    attrs.push_back({CLASSATTRSTRUCT_SIZE, required, kAttrAccess, it->usAttrId});
            }
            return true;
        };
        if (!walk(d.ausRequired, d.ulRequired, 1) || !walk(d.ausOptional, d.ulOptional, 0))
            return Fail(CIF_RC_NO_CLASS);
        // An existing class is taken by its name alone. Its attributes are not compared with the
        // file's here; Create later drops values the class has no attribute for.
        if (match) {
            classMap_.back().usIndexClass = match->id;
            continue;
        }
        CLASSINFOSTRUCT info{};
        info.ulStruct = CLASSINFOSTRUCT_STRUCT;
        info.pClassAttrStruct = attrs.empty() ? nullptr : attrs.data();
        info.usNbrAttrIds = static_cast<USHORT>(attrs.size());
        info.usMaxVersions = kNewClassMaxVersions;
        info.usIndexClass = kNewClassIndexClass;
        CopyText(info.achLanguageCode, language_);
        CopyText(info.szClassName, name);
        USHORT id = 0;
        call = {};
        if (lib_.CreateClass(info, id, call) != Step::Ok)
            return FailWith(CIF_RC_NO_CLASS, call);
        classMap_.back().usIndexClass = id;
        if (const LONG rc = WaitForClass(id); rc != 0)
            return rc;
        created = true;
        if (const LONG rc = ClassSettings(id); rc != 0)
            return rc;
    }
    return 0;
}

// A new class is usable only once the library has built its tables; the
// pause between questions grows so that a slow build is not hammered, and
// a class that never gets ready ends the import instead of hanging it.
LONG Import::WaitForClass(USHORT cls)
{
    ULONG pause = kFirstPauseMs;
    ULONG waited = 0;
    for (;;) {
        RCSTRUCT call{};
        if (lib_.ClassStatus(cls, call) != Step::Ok)
            return FailWith(CIF_RC_NO_CLASS, call);
        // Nothing reported, or a state of 0, means the class is ready.
        if (call.usParam == 0 || call.ulParam1 == 0)
            return 0;
        if (call.ulParam1 != kStatusNotReady && call.ulParam1 != kStatusRequested && call.ulParam1 != kStatusBuilding)
            return Fail(CIF_RC_NO_CLASS, static_cast<ULONG>(call.ulParam1));
        // Only the pauses count towards the bound, not the time spent in the status calls. The
        // test comes after the status call, so the class is asked about once more after the last
        // pause.
        if (waited >= kClassWaitBoundMs)
            return Fail(CIF_RC_NO_CLASS, static_cast<ULONG>(call.ulParam1));
        lib_.Pause(pause);
        waited += pause;
        // The pause doubles each round, p, 2p, 4p and so on, until it reaches kLastPauseMs and
        // stays there.
        pause = std::min(pause * 2, kLastPauseMs);
    }
}

// The items that carry a new class's settings, keyed by the class id
// written in full.
LONG Import::ClassSettings(USHORT cls)
{
    // The value lists below hold pointers into this string, so it has to live until both items are
    // created.
    const std::string key = Decimal(cls);
    struct Value {
        USHORT attr;
        const char *text;
    };
    // Creates one settings item from attribute and text pairs. All values are passed as character
    // attributes, without asking the library for each type.
    const auto create = [&](USHORT inClass, const std::vector<Value> &values) -> LONG {
        std::vector<ATTRLISTSTRUCT> list;
        for (const Value &v : values)
            list.push_back({ATTRLISTSTRUCT_SIZE, const_cast<char *>(v.text), kValueFlags, v.attr, kLibChar});
        std::string id;
        RCSTRUCT call{};
        if (const Step s = lib_.CreateItem(kItemDocument, inClass, list, kSettingsAccess, id, call); s != Step::Ok)
            return FailStep(s, CIF_RC_CREATE_ITEM, call);
        return 0;
    };
    // Attributes 12 to 32 go into the first item, with the class key in 12. The second item takes
    // 33 to 39 with the same key in 33, and is created only if the first one was.
    std::vector<Value> settings{{12, key.c_str()}};
    for (USHORT a = 13; a <= 18; ++a)
        settings.push_back({a, "0"});
    settings.insert(settings.end(), {{19, "100"}, {20, "0"}, {21, ""}, {22, "0"}, {23, ""}, {24, "0"}});
    for (USHORT a = 25; a <= 32; ++a)
        settings.push_back({a, ""});
    if (const LONG rc = create(kClassSettingsClass, settings); rc != 0)
        return rc;
    std::vector<Value> search{{33, key.c_str()}, {34, "40"}};
    for (USHORT a = 35; a <= 39; ++a)
        search.push_back({a, ""});
    return create(kClassSearchSettingsClass, search);
}

LONG Import::Units()
{
    // Allocated at full size once and never grown, so the entries that Entry and FolderEntry point
    // to stay where they are while further items are recorded.
    table_ = lib_.AllocItemTable(CIF_MAX_IMPORT_ITEMS);
    if (!table_)
        return Fail(CIF_RC_NO_ITEM_TABLE);
    for (;;) {
        // Counted before the read, so a unit that can't be read is reported under its own number.
        // The element count starts again at 0 for each unit.
        ++unit_;
        element_ = 0;
        if (const LONG rc = Qx3ReadImportCIU(ctx_, pRC_); rc != 0) {
            // The reader stopped inside the element it had begun.
            element_ = ctx_->ulElements;
            return rc;
        }
        const CIUSTRUCT *ciu = reinterpret_cast<const CIUSTRUCT *>(pRC_->ulParam1);
        pRC_->ulParam1 = 0;
        for (const CIUITEMSTRUCT *e = ciu->pFirstItem; e; e = e->pNext) {
            ++element_;
            if (const LONG rc = Element(*e); rc != 0)
                return rc;
        }
        if (!ciu->fMore)
            return 0;
    }
}

// An element with no values, notes or parts whose number is already in the table refers to the
// earlier item. A bare element with an unknown number is created like any other. For example, a
// document first met as number 3 and later met bare under folder 5 is filed in that folder, not
// created twice.
LONG Import::Element(const CIUITEMSTRUCT &e)
{
    const bool hasNotes = e.pNoteSet && e.pNoteSet->ulNotes > 0;
    if (e.ulAttrs == 0 && !hasNotes && e.ulParts == 0)
        if (const CIFITEMMAPSTRUCT *ref = Entry(e.ulItemNumber))
            return Duplicate(e, *ref);
    return Create(e);
}

LONG Import::Duplicate(const CIUITEMSTRUCT &e, const CIFITEMMAPSTRUCT &ref)
{
    // With no parent, or a parent that is not a folder created by this import, there is nothing to
    // file and the element counts as done. The table is left unchanged: it keeps the folder in
    // which the item was first filed.
    if (e.ulParent == 0)
        return 0;
    const CIFITEMMAPSTRUCT *parent = FolderEntry(e.ulParent);
    if (!parent)
        return 0;
    RCSTRUCT call{};
    if (lib_.AddFolderItem(parent->szItemID, ref.szItemID, call) != Step::Ok)
        return FailWith(CIF_RC_ADD_FOLDER, call);
    return 0;
}

// Dates and time stamps share one file type, and a new attribute of that
// type is a time stamp: a value takes the form of the library attribute it
// goes to (a day as its midnight, a time stamp as its day), which is the
// only length the library takes for it.
std::string DateForm(std::string text, USHORT libType)
{
    constexpr size_t kDateChars = 10, kStampChars = 26;
    constexpr std::string_view kMidnight = "-00.00.00.000000";
    // The appended midnight has 16 characters, so a day of 10 becomes a time stamp of 26; the
    // other way round, the first 10 of 26 are kept. Text of any other length passes through
    // unchanged.
    if (libType == FM_ATTR_TIMESTAMP && text.size() == kDateChars)
        text += kMidnight;
    else if (libType == FM_ATTR_DATE && text.size() == kStampChars)
        text.resize(kDateChars);
    return text;
}

// Turns one value into the text the library takes. The order of the tests matters: integers of the
// file's own attributes are big-endian and come first, then other user values are treated as text
// in the file's code page, and what remains are system values in machine order. No result means
// the attribute is passed with a null value.
std::optional<std::string> Import::Convert(const CIFATTRVALSTRUCT &v, USHORT libType, USHORT fileType,
                                           bool viaMap) const
{
    const auto *bytes = static_cast<const char *>(v.pValue);
    const bool textType = libType == FM_ATTR_VARCHAR || libType == FM_ATTR_CHAR || libType == FM_ATTR_DECIMAL ||
                          libType == FM_ATTR_DATE || libType == FM_ATTR_TIME || libType == FM_ATTR_TIMESTAMP;
    if (!textType && viaMap && fileType == kFileInteger) {
        if (v.ulLength == 0 || !bytes)
            return std::nullopt;
        // The bytes FF FB for a small integer attribute become the text "-5".
        return Decimal(libType == kLibSmallInt ? static_cast<int16_t>(BigEndianSigned(v, 2)) : BigEndianSigned(v, 4));
    }
    const std::string_view text(bytes ? bytes : "", bytes ? v.ulLength : 0);
    if (v.ulKind == CIF_VALUE_USER) {
        std::string out;
        // Text that can't be translated goes to the library with its bytes as they are in the
        // file; the import does not stop for it.
        if (!cif::TranslateText(cif::FileToProcess(ctx_->ulCodePage), text, out))
            out = std::string(text);
        if (viaMap && fileType == kFileDateTime && bytes)
            return DateForm(std::move(out), libType);
        return out;
    }
    if (libType == kLibSmallInt)
        return Decimal(static_cast<int16_t>(NativeSigned(v, 2)));
    if (libType == kLibInteger)
        return Decimal(NativeSigned(v, 4));
    return std::string(text);
}

// Creates one folder or document in a fixed order: collect the values, settle the class, drop
// values foreign to that class, create the item, file and record it, then add notes and contents.
// A failure before the item is created leaves nothing of this element in the library.
LONG Import::Create(const CIUITEMSTRUCT &e)
{
    // Tested before anything is created, so that no item can exist in the library without a place
    // in the table.
    if (count_ >= CIF_MAX_IMPORT_ITEMS)
        return Fail(CIF_RC_ITEM_TABLE);
    std::vector<ATTRLISTSTRUCT> values;
    std::vector<std::optional<std::string>> texts;
    values.reserve(e.ulAttrs);
    texts.reserve(e.ulAttrs);
    ULONG classFound = 0;
    USHORT cls = 0;
    bool contentGiven = false;
    ULONG contentClass = 0;
    for (ULONG i = 0; i < e.ulAttrs; ++i) {
        const CIFATTRVALSTRUCT &v = *e.ppAttrs[i];
        ULONG handled = 0;
        USHORT libAttr = 0;
        // The exit is called for each value and can name the library attribute itself. It can also
        // set the class: once classFound is set, the class number in the file is ignored.
        if (exits_.setup)
            exits_.setup(h_, &handled, &classFound, i, &libAttr, &cls, header_, &e);
        bool mapped = handled != 0;
        USHORT fileType = 0;
        bool viaMap = false;
        if (!mapped && header_->ulAttrDefs > 0 && v.ulKind == CIF_VALUE_USER) {
            const auto it = std::find_if(attrMap_.begin(), attrMap_.end(),
                                         [&](const AttrMapEntry &a) { return a.usCifAttrId == v.usAttrId; });
            // A user value whose attribute the header doesn't define ends the import. When the
            // header defines no attributes at all, the lookup is skipped and user values the exit
            // didn't handle are left out.
            if (it == attrMap_.end())
                return Fail(CIF_RC_NO_CLASS);
            libAttr = it->usAttrId;
            fileType = it->usCifAttrType;
            mapped = viaMap = true;
        }
        if (mapped) {
            USHORT type = 0;
            RCSTRUCT call{};
            if (const Step s = lib_.AttrType(libAttr, type, call); s != Step::Ok)
                return FailStep(s, CIF_RC_ATTR_LIST, call);
            // The two lists grow together, so that an index in one is valid in the other. The
            // pointer to the text stays null until the loop below sets it.
            texts.push_back(Convert(v, type, fileType, viaMap));
            values.push_back({ATTRLISTSTRUCT_SIZE, nullptr, kValueFlags, libAttr, type});
            continue;
        }
        if (v.ulKind != CIF_VALUE_SYSTEM)
            continue;
        if (v.usAttrId == kSysContentClassOne) {
            contentClass = 1;
            contentGiven = true;
        } else if (v.usAttrId == kSysContentClass) {
            // This is the item's own content class, used by Parts for contents that bring none. If
            // both system values are present, the later one counts.
            contentClass = NativeUnsigned(v, 4);
            contentGiven = true;
        } else if (v.usAttrId == kSysClassId && !classFound) {
            const USHORT fileClass = static_cast<USHORT>(NativeUnsigned(v, 2));
            for (const ClassMapEntry &c : classMap_)
                if (c.usCifClassId == fileClass) {
                    cls = c.usIndexClass;
                    classFound = 1;
                    break;
                }
        }
    }
    // Pointers are set once the texts have reached their final places, since a short string can
    // keep its characters inside the object itself. It must also happen before values are erased
    // below: erasing shifts values but not texts, and the indexes would no longer agree.
    for (size_t i = 0; i < values.size(); ++i)
        values[i].pszAttributeValue = texts[i] ? texts[i]->data() : nullptr;
    // Reached when there is no class value, when the header doesn't define the file's class, or
    // when the exit left the class open.
    if (!classFound)
        cls = kDefaultClass;

    std::vector<USHORT> classAttrs;
    RCSTRUCT call{};
    if (lib_.ClassAttrs(cls, classAttrs, call) != Step::Ok)
        return FailWith(CIF_RC_CLASS_LIST, call);
    // Keeps just the values whose attribute belongs to the chosen class. That matters most when
    // the default class has replaced the file's own.
    std::erase_if(values, [&](const ATTRLISTSTRUCT &a) {
        return std::find(classAttrs.begin(), classAttrs.end(), a.usAttrId) == classAttrs.end();
    });

    // Anything that isn't a document is created as a folder, including a bare reference to a
    // number that was not met before. Record applies the same rule.
    const bool document = e.ulKind == CIF_KIND_DOCUMENT;
    std::string id;
    call = {};
    const Step made = lib_.CreateItem(document ? kItemDocument : kItemFolder, cls, values, kItemAccess, id, call);
    // Only a real failure stops here. After a failed release the item does exist, so it is still
    // filed and recorded, and the release code is returned after that.
    if (made == Step::Failed)
        return FailWith(CIF_RC_CREATE_ITEM, call);

    // Recorded at once: whatever fails from here on, the table names it.
    // Under anything but a folder of this import (a document that holds
    // contents in another writer's file) an item goes to the top.
    const CIFITEMMAPSTRUCT *parent = e.ulParent ? FolderEntry(e.ulParent) : nullptr;
    if (!parent) {
        Record(e, id, "");
    } else {
        const std::string folder = parent->szItemID;
        call = {};
        if (lib_.AddFolderItem(folder, id, call) != Step::Ok) {
            // The item exists although filing it failed, so it is recorded with an empty folder id
            // before the failure is returned.
            Record(e, id, "");
            return FailWith(CIF_RC_ADD_FOLDER, call);
        }
        Record(e, id, folder);
    }
    if (made == Step::ReleaseFailed)
        return Fail(CIF_RC_RELEASE);

    // One counter runs through Notes and Parts, which numbers the notes first: with two notes, the
    // first content becomes part 3. Folders get their notes, but content parts are created for
    // documents alone.
    ULONG part = 0;
    if (const LONG rc = Notes(e, id, part); rc != 0)
        return rc;
    if (document)
        return Parts(e, id, part, contentGiven ? contentClass : 0);
    return 0;
}

LONG Import::ClosePart(PartHandle &p)
{
    RCSTRUCT call{};
    if (const Step s = lib_.ClosePart(p, call); s != Step::Ok)
        return FailStep(s, CIF_RC_CLOSE_PART, call);
    return 0;
}

LONG Import::Notes(const CIUITEMSTRUCT &e, const std::string &id, ULONG &part)
{
    if (!e.pNoteSet)
        return 0;
    for (ULONG i = 0; i < std::min<ULONG>(e.pNoteSet->ulNotes, CIF_MAX_NOTES); ++i) {
        const CIUNOTESTRUCT &n = e.pNoteSet->aNotes[i];
        OBJ obj = NewObj(id, ++part);
        PartHandle p;
        RCSTRUCT call{};
        if (lib_.CreatePart(obj, kNoteContentClass, kAffiliatedNote, p, call) != Step::Ok)
            return FailWith(CIF_RC_CREATE_NOTE, call);
        call = {};
        // An empty note still gets its part, with nothing written to it. If the write fails, the
        // part is closed with a throwaway record so that the caller sees the record of the write.
        if (n.pContent && n.ulContentLength > 0 && lib_.WritePart(p, n.pContent, n.ulContentLength, call) != Step::Ok) {
            RCSTRUCT ignored{};
            lib_.ClosePart(p, ignored);
            return FailWith(CIF_RC_WRITE_PART, call);
        }
        if (const LONG rc = ClosePart(p); rc != 0)
            return rc;
    }
    return 0;
}

// Copies one stretch of the file into an open part, in pieces of at most kPartPiece bytes. After a
// failed write it has closed the part itself; after a failed seek, read or allocation the part is
// still open and Parts closes it.
LONG Import::CopyPart(PartHandle &p, const CIUOBJECTSTRUCT &rec)
{
    auto *f = static_cast<FILE *>(ctx_->hFile);
    // A record of length 0 needs no buffer and skips the loop, which leaves the part as it was.
    const ULONG size = std::min(rec.ulLength, kPartPiece);
    std::unique_ptr<char[]> buffer(size ? new (std::nothrow) char[size] : nullptr);
    if (size && !buffer)
        return Fail(CIF_RC_NO_BUFFER);
    if (std::fseek(f, static_cast<long>(rec.ulOffset), SEEK_SET) != 0)
        return Fail(CIF_RC_FILE);
    for (ULONG left = rec.ulLength; left > 0;) {
        const ULONG n = std::min(left, size);
        if (std::fread(buffer.get(), 1, n, f) != n)
            return Fail(CIF_RC_FILE);
        RCSTRUCT call{};
        if (lib_.WritePart(p, buffer.get(), n, call) != Step::Ok) {
            RCSTRUCT ignored{};
            lib_.ClosePart(p, ignored);
            return FailWith(CIF_RC_WRITE_PART, call);
        }
        left -= n;
    }
    return 0;
}

// Joins consecutive segments into parts. With fFirstSegment set on records 0 and 2 of three,
// records 0 and 1 are written to the first part and record 2 to the second. The part number goes
// up once per part, not once per record.
LONG Import::Parts(const CIUITEMSTRUCT &e, const std::string &id, ULONG &part, ULONG contentClass)
{
    if (e.ulParts == 0)
        return 0;
    auto *f = static_cast<FILE *>(ctx_->hFile);
    // The contents are read through the same file handle the reader uses for the units. The
    // position is put back at the end, also after a failure, so that the next unit is read from
    // where the reader stopped.
    const long position = std::ftell(f);
    PartHandle open;
    bool isOpen = false;
    LONG rc = 0;
    for (ULONG i = 0; i < e.ulParts && rc == 0; ++i) {
        const CIUOBJECTSTRUCT &rec = *e.ppParts[i];
        // The first record opens a part whatever its flag says, so CopyPart always has an open
        // handle to write to.
        if (i == 0 || rec.fFirstSegment) {
            // The item's content class is the default, and a content class among the values of a
            // part's first segment overrides it. Values on later segments of the same part are not
            // looked at.
            ULONG cls = contentClass;
            for (ULONG k = 0; k < rec.ulAttrs; ++k) {
                const CIFATTRVALSTRUCT &v = *rec.ppAttrs[k];
                if (v.ulKind == CIF_VALUE_SYSTEM && v.usAttrId == kSysContentClass)
                    cls = NativeUnsigned(v, 4);
            }
            OBJ obj = NewObj(id, ++part);
            RCSTRUCT call{};
            if (lib_.CreatePart(obj, cls, kAffiliatedContent, open, call) != Step::Ok) {
                rc = FailWith(CIF_RC_CREATE_PART, call);
                break;
            }
            isOpen = true;
        }
        rc = CopyPart(open, rec);
        // CopyPart closes the part before it returns this code, so the clean-up below must not
        // close it a second time.
        if (rc == CIF_RC_WRITE_PART)
            isOpen = false;
        const bool last = i + 1 == e.ulParts || e.ppParts[i + 1]->fFirstSegment;
        if (rc == 0 && last) {
            // Cleared before the close, so that a close that fails is not tried again below.
            isOpen = false;
            rc = ClosePart(open);
        }
    }
    if (isOpen) {
        // The failure's own record is already with the caller, so the result of this close is
        // dropped.
        RCSTRUCT ignored{};
        lib_.ClosePart(open, ignored);
    }
    if (position >= 0)
        std::fseek(f, position, SEEK_SET);
    return rc;
}

} // namespace

LONG Run(Library &lib, const Exits &exits, SIMSESSION *hSession, const char *pszPath, Mode mode, bool fCreate,
         RCSTRUCT *pRC)
{
    Import imp(lib, exits, hSession, pRC);
    return imp.Run(pszPath, mode, fCreate);
}

LONG RunImport(Library &lib, const Exits &exits, SIMSESSION *hSession, const char *pszPath, bool fDefinitions,
               RCSTRUCT *pRC)
{
    // Both a failure and the code for newly created definitions are non-zero, so either one ends
    // the call here. When everything matched, the file is opened a second time and matched again,
    // because the maps belong to the first Import object and are gone with it.
    if (fDefinitions)
        if (const LONG rc = Run(lib, exits, hSession, pszPath, Mode::Header, true, pRC); rc != 0)
            return rc;
    return Run(lib, exits, hSession, pszPath, Mode::Units, false, pRC);
}

} // namespace kqz::cifimp

// Catalogue definition orders: patrons and groups, object servers and
// collections, index classes with their attributes, indexes and views,
// languages and keywords, privilege sets and access lists, storage
// information of parts, and the discarding of history events.
#include "lcordint.h"

#include <string>

using namespace kqz::lc;
using namespace kqz::lc::ord;

namespace {

// Checks the arguments of catalogue definition calls and hands those that pass to
// ProcessOrderArgs, whose return code goes back to the caller. The functions follow one path:
// validate the session, check the action and the fields, then send a single order. A failed field
// check returns its own code before anything is sent, so the order of the checks decides which
// error a caller with several bad arguments sees. The argument list after the order code is
// positional, so its sequence and types must stay as they are. Optional record blocks are copied
// into zeroed locals first, which lets a null record count as nothing given.
constexpr const char *kNoText = "";
constexpr const char *kPublicPatron = "KQZ$PUBLIC";
constexpr const char *kBuiltInObjectServer = "OBJSERV0";
constexpr const char *kBuiltInPrivSets[] = {"NOPRIVS", "MAXPRIVS", "LBOSPRIVS"};
// 400 is both the longest privilege string accepted and the length to which an added set is
// padded.
constexpr size_t kPrivilegeLength = 400, kPrivDescriptionLength = 254;

// The change mask of a patron definition: which fields the order carries.
enum : uint32_t {
    kMaskPassword = 0x01,
    kMaskText3 = 0x02,
    kMaskText4 = 0x04,
    kMaskText5 = 0x08,
    kMaskValue6 = 0x10,
    kMaskValue7 = 0x20,
    kMaskText8 = 0x40,
    kMaskDescription = 0x80,
    kMaskNewName = 0x100,
    // Covers the eight bits from kMaskPassword to kMaskDescription but not kMaskNewName, since a
    // patron being added has no old name to replace.
    kMaskAllFields = 0xFF,
};

// Turns a null pointer into an empty string, so an optional text still fills its place in the
// argument list.
const char *Text(const char *s)
{
    return s ? s : kNoText;
}

// Flags arrive as 32-bit numbers; a value such as 2 is refused instead of being taken as true.
bool ZeroOrOne(uint32_t v)
{
    return v == 0 || v == 1;
}

// A plain range test, which relies on the action codes being consecutive from add to delete.
bool IsAction(uint16_t a)
{
    return a >= kActionAdd && a <= kActionDelete;
}

// The action as the orders packed by their descriptor carry it.
const char *ActionText(uint16_t a)
{
    return LibActionCodeToByteStr(a);
}

} // namespace

extern "C" {

// Works from a change mask: the mask decides which fields are checked, which are sent with their
// value and which go out empty or zero. The mask itself travels in the order too, so an empty text
// with its bit set cannot be confused with one left out.
KQZAPI uint16_t LibDefinePatron(PLIBSESSION session, uint16_t usAction, uint32_t fGroup, uint32_t fFlagB,
                                uint32_t ulFields, const char *name, const char *newName, const char *password,
                                const char *text3, const char *text4, const char *text5, int16_t sValue6,
                                int16_t sValue7, const char *text8, const char *description)
{
    KQZ_CHECK(LibValidateSession(session));
    // This definition counts its actions from 0: add, change, delete.
    if (usAction > 2)
        return LCERR_INVALID_PARM1;
    if (!ZeroOrOne(fGroup))
        return LCERR_INVALID_PARM2;
    if (!ZeroOrOne(fFlagB))
        return LCERR_INVALID_PARM3;
    // The length check stands first, so a name it refuses never reaches strcmp.
    if (!GivenWithin(name, kNameLength) || std::strcmp(name, kPublicPatron) == 0)
        return LCERR_INVALID_PARM5;
    // An added patron must bring all eight fields, whatever ulFields says; an added group brings
    // none. A change takes the caller's bits, but for a group only the new name counts: ulFields
    // 0x181 becomes 0x100. A delete keeps the mask at 0, so just the name matters.
    uint32_t mask = 0;
    if (usAction == 0)
        mask = fGroup ? 0u : static_cast<uint32_t>(kMaskAllFields);
    else if (usAction == 1)
        mask = fGroup ? (ulFields & kMaskNewName) : ulFields;
    struct FieldCheck {
        uint32_t bit;
        const char *text;
        size_t max;
        uint16_t code;
    };
    // The table order is the order of error reports: with both the new name and the password bad,
    // the caller gets the code for the new name. The two numeric fields have no entry, as there is
    // no length to check.
    const FieldCheck checks[] = {
        {kMaskNewName, newName, kNameLength, LCERR_INVALID_PARM7},
        {kMaskPassword, password, LC_MAX_SHORT_NAME, LCERR_INVALID_PARM8},
        {kMaskText3, text3, 26, LCERR_INVALID_PARM9},
        {kMaskText4, text4, 16, LCERR_BAD_ITEM_ID},
        {kMaskText5, text5, 26, LCERR_BAD_ITEM_TEXT2},
        {kMaskText8, text8, 26, LCERR_BAD_OBJSERVER_NAME},
        {kMaskDescription, description, 44, LCERR_BAD_COLLECTION_NAME},
    };
    // A field whose bit is off is skipped even when its text is too long, because it is not sent.
    for (const FieldCheck &c : checks)
        if ((mask & c.bit) && !GivenWithin(c.text, c.max))
            return c.code;
    // Applies to a change alone. The administrator's other fields, such as the description, can
    // still be changed through this call.
    if (usAction == 1 && std::strcmp(name, LC_ADMIN_PATRON) == 0 && (mask & (kMaskNewName | kMaskPassword)))
        return LCERR_ADMIN_PASSWORD;
    // The administrator's password leaves the workstation enciphered like
    // every other patron's: the library server alone decides.
    uint8_t cipher[9];
    // Without a password in the mask these nine blanks are what the order carries, so the buffer
    // must be filled before the test below.
    std::memset(cipher, ' ', sizeof cipher);
    if (mask & kMaskPassword)
        KQZ_CHECK(EncryptPassword(password, cipher));
    // Actions 0, 1 and 2 are sent as 1, 2 and 3. The texts do not go out in the order of their
    // bits: text8 comes before text3, and text4 follows the two numbers. Each one is dropped to
    // empty or zero again when its bit is off, so stray arguments of the caller do not get into
    // the order.
    const uint16_t rc = ProcessOrderArgs(
        session, Order(OrderCode::kDefPatron), usAction + 1, YesNo(fGroup), name, kNoText, YesNo(fFlagB), mask,
        Text((mask & kMaskNewName) ? newName : nullptr), static_cast<const uint8_t *>(cipher),
        Text((mask & kMaskText8) ? text8 : nullptr), Text((mask & kMaskText3) ? text3 : nullptr),
        Text((mask & kMaskText5) ? text5 : nullptr), (mask & kMaskValue6) ? sValue6 : int16_t{0},
        (mask & kMaskValue7) ? sValue7 : int16_t{0}, Text((mask & kMaskText4) ? text4 : nullptr),
        Text((mask & kMaskDescription) ? description : nullptr));
    // The return code is held in rc so that the enciphered password can be wiped after the order,
    // whether the order succeeded or not.
    SecureZero(cipher, sizeof cipher);
    return rc;
}

KQZAPI uint16_t LibDefinePatronGroup(PLIBSESSION session, uint16_t usAction, const char *patron, const char *group)
{
    KQZ_CHECK(LibValidateSession(session));
    // 0 adds the patron to the group, 2 removes it.
    if (usAction > 2)
        return LCERR_INVALID_PARM1;
    // As with patrons, the action is sent one higher than the caller gives it. Null names go out
    // as empty strings; their content is not checked here.
    return ProcessOrderArgs(session, Order(OrderCode::kDefGroup), usAction + 1, "0", "1", Text(patron), Text(group));
}

// Defines an object server. Eight yes/no settings are packed in the low byte of ulFlags and travel
// as eight separate arguments.
KQZAPI uint16_t LibDefineObjectServer(PLIBSESSION session, uint16_t usAction, uint32_t ulFlags, const char *name,
                                      const char *text, const char *text4a, const char *text4b, const char *text8,
                                      const char *flagText, const char *text64, int32_t lValue, uint16_t usOptions)
{
    KQZ_CHECK(LibValidateSession(session));
    if (!IsAction(usAction))
        return LCERR_INVALID_PARM1;
    // Bits above the eighth have no argument to go to, so a value such as 0x100 is refused instead
    // of losing the bit silently.
    if (ulFlags > 0xFF)
        return LCERR_INVALID_PARM2;
    // The built-in object server can be neither added, changed nor deleted through this call.
    if (!GivenWithin(name, kNameLength) || std::strcmp(name, kBuiltInObjectServer) == 0)
        return LCERR_INVALID_PARM3;
    if (!Within(text, kNameLength))
        return LCERR_INVALID_PARM4;
    if (!Within(text4a, 4))
        return LCERR_INVALID_PARM5;
    if (!Within(text4b, 4))
        return LCERR_INVALID_PARM7;
    if (!Within(text8, 8))
        return LCERR_INVALID_PARM8;
    // usOptions may hold bits 0x01 and 0x10 only, so the accepted values are 0, 1, 0x10 and 0x11.
    // It shares its error code with text64.
    if (!Within(text64, 64) || (usOptions & ~0x11u))
        return LCERR_INVALID_PARM6;
    // Bit 0 is the lowest: ulFlags 0x05 gives yes for bit(0) and bit(2) and no for the other six.
    auto bit = [ulFlags](unsigned i) { return YesNo((ulFlags >> i) & 1u); };
    return ProcessOrderArgs(session, Order(OrderCode::kDefObj), ActionText(usAction), name, Text(text), bit(0), bit(1),
                            bit(2), bit(3), bit(4), bit(5), bit(6), bit(7), Text(flagText), Text(text4a), Text(text4b),
                            Text(text8), lValue, Text(text64), usOptions);
}

KQZAPI uint16_t LibDefineSMSCollection(PLIBSESSION session, uint16_t usAction, const char *name, const char *text1,
                                       const char *text2)
{
    KQZ_CHECK(LibValidateSession(session));
    if (!IsAction(usAction))
        return LCERR_INVALID_PARM1;
    if (!Within(name, kNameLength))
        return LCERR_INVALID_PARM2;
    if (!Within(text1, 44))
        return LCERR_INVALID_PARM3;
    if (!Within(text2, 44))
        return LCERR_INVALID_PARM4;
    // Each variable text is followed by its terminating byte.
    return ProcessOrderArgs(session, Order(OrderCode::kDefSms), ActionText(usAction), Text(name), Text(text1), kNoText,
                            Text(text2), kNoText);
}

// The checks depend on the action. An add must carry attribute id 0, a language and a name; a
// change has only its name length checked; a delete goes through with its other arguments
// unchecked.
KQZAPI uint16_t LibDefineIndexClassAttr(PLIBSESSION session, uint16_t usAction, int16_t sAttrID, const char *language,
                                        const char *name, int16_t sValue1, int32_t lValue2, int32_t lValue3,
                                        int32_t lValue4)
{
    KQZ_CHECK(LibValidateSession(session));
    switch (usAction) {
    case kActionAdd:
        if (sAttrID != 0)
            return LCERR_BAD_ATTR_ID;
        if (!language || !*language)
            return LCERR_NO_LANGUAGE;
        if (!GivenWithin(name, 32))
            return LCERR_BAD_ATTR_NAME;
        break;
    case kActionChange:
        if (!Within(name, 32))
            return LCERR_BAD_ATTR_NAME;
        break;
    case kActionDelete: break;
    default: return LCERR_BAD_ACTION;
    }
    return ProcessOrderArgs(session, Order(OrderCode::kDefAttribute), usAction, sAttrID, Text(language), sValue1,
                            lValue2, lValue3, lValue4, Text(name));
}

// Combines plain arguments with an optional record whose flags tell which of its parts are given.
// Both the flags and the values behind them go into the order.
KQZAPI uint16_t LibDefineIndexClass(PLIBSESSION session, uint16_t usAction, int16_t sClassID, const char *language,
                                    const char *name, int16_t sValue1, int16_t sValue2, const char *value3,
                                    const LibClassDefBlock *classRecord)
{
    KQZ_CHECK(LibValidateSession(session));
    // With a null record the flags stay off, the entry count 0 and the entry pointer null, so the
    // code below needs no null test. The copy is shallow: pEntries still points at the caller's
    // array, which must stay valid until the call returns.
    LibClassDefBlock r{};
    if (classRecord)
        r = *classRecord;
    switch (usAction) {
    case kActionAdd:
        if (sClassID != 0)
            return LCERR_BAD_CLASS_ID;
        if (!language || !*language)
            return LCERR_NO_LANGUAGE;
        if (!GivenWithin(name, 32))
            return LCERR_BAD_CLASS_NAME;
        break;
    case kActionChange:
        if (sClassID == 0)
            return LCERR_BAD_CLASS_ID;
        if (!Within(name, 32))
            return LCERR_BAD_CLASS_NAME;
        // On a change, sValue2 counts only together with fVersions; without the flag the caller's
        // number is replaced by 0. An add sends it as given.
        if (!r.fVersions)
            sValue2 = 0;
        break;
    case kActionDelete:
        if (sClassID == 0)
            return LCERR_BAD_CLASS_ID;
        break;
    default: return LCERR_BAD_ACTION;
    }
    // The kind is looked at only when access is given. 2 is the one value in the range 0 to 5 that
    // is refused.
    if (r.fAccess) {
        const uint32_t k = r.ulAccessKind;
        if (!(k == 0 || k == 1 || k == 3 || k == 4 || k == 5))
            return LCERR_BAD_ACL_CHOICE;
    }
    // The kind travels as a one-character string, which works because the check above leaves
    // single digits: kind 4 becomes "4". Without fAccess it is "0", whatever ulAccessKind holds.
    const char aclKind[2] = {static_cast<char>('0' + (r.fAccess ? r.ulAccessKind : 0)), '\0'};
    return ProcessOrderArgs(session, Order(OrderCode::kDefIndexClass), usAction, sClassID, Text(language), sValue1,
                            YesNo(r.fObjectServer), static_cast<const char *>(r.achObjectServer), YesNo(r.fCollection),
                            static_cast<const char *>(r.achCollection), YesNo(r.fVersions), sValue2, YesNo(r.fAccess),
                            static_cast<const char *>(aclKind), Text(value3), YesNo(r.fAttrsChanged), Text(name),
                            r.usNumEntries, r.pEntries);
}

// An index can be added or deleted but not changed, so kActionChange gets LCERR_BAD_ACTION. The
// entries are passed on with their count and are not inspected here.
KQZAPI uint16_t LibDefineIndexOnIndexClass(PLIBSESSION session, uint16_t usAction, int16_t sClassID, const char *name,
                                           int16_t sFlag, uint16_t usNumEntries, const LibAttrIDEntry *entries)
{
    KQZ_CHECK(LibValidateSession(session));
    if (usAction != kActionAdd && usAction != kActionDelete)
        return LCERR_BAD_ACTION;
    if (!GivenWithin(name, 18))
        return LCERR_BAD_INDEX_NAME;
    if (sFlag != 0 && sFlag != 1)
        return LCERR_BAD_INDEX_FLAG;
    return ProcessOrderArgs(session, Order(OrderCode::kDefDbmsIndex), usAction, sClassID, sFlag, name, usNumEntries,
                            entries);
}

// Follows the pattern of LibDefineIndexClass, with a view id beside the class id. It is the view
// id that must be 0 on an add.
KQZAPI uint16_t LibDefineIndexClassView(PLIBSESSION session, uint16_t usAction, int16_t sClassID, int16_t sViewID,
                                        const char *language, const char *name, int16_t sValue1,
                                        const LibViewDefBlock *viewRecord)
{
    KQZ_CHECK(LibValidateSession(session));
    // Zeroed for the same reason as the class record: a null viewRecord then means no flags and no
    // entries.
    LibViewDefBlock r{};
    if (viewRecord)
        r = *viewRecord;
    switch (usAction) {
    case kActionAdd:
        if (sViewID != 0)
            return LCERR_BAD_VIEW_ID;
        if (!language || !*language)
            return LCERR_NO_LANGUAGE;
        if (!GivenWithin(name, 32))
            return LCERR_BAD_VIEW_NAME;
        break;
    case kActionChange:
        if (!Within(name, 32))
            return LCERR_BAD_VIEW_NAME;
        // On a change, sValue1 belongs to fSecurity; a number given without that flag is replaced
        // by 0.
        if (!r.fSecurity)
            sValue1 = 0;
        break;
    case kActionDelete: break;
    default: return LCERR_BAD_ACTION;
    }
    // The packing sets the five given-flags of a change itself.
    return ProcessOrderArgs(session, Order(OrderCode::kDefClassView), usAction, sClassID, sViewID, Text(language),
                            YesNo(r.fSecurity), YesNo(r.fSecurityFromPatron), sValue1, YesNo(r.fOwner),
                            YesNo(r.fOwnerIsSession), static_cast<const char *>(r.achOwner), YesNo(r.fAccess),
                            YesNo(r.fAccessFromClass), static_cast<const char *>(r.achAccessItem), YesNo(r.fOwnerFlag),
                            YesNo(r.fOwnerFlagOn), YesNo(r.fDefineFlag), YesNo(r.fDefineFlagOn), YesNo(r.fAttrsChanged),
                            Text(name), r.usNumEntries, r.pEntries);
}

KQZAPI uint16_t LibDefineNLSLanguage(PLIBSESSION session, uint16_t usAction, const char *code, const char *name)
{
    KQZ_CHECK(LibValidateSession(session));
    if (!IsAction(usAction))
        return LCERR_BAD_ACTION;
    // Compares three characters only, so a code that merely begins with "ALL" is refused too. The
    // match is case-sensitive.
    if (!code || !*code || std::strncmp(code, "ALL", 3) == 0)
        return LCERR_NO_LANGUAGE;
    // A delete identifies the language by its code, so the name is required just for add and
    // change.
    if (usAction != kActionDelete && (!name || !*name))
        return LCERR_NO_KEYWORD_NAME;
    return ProcessOrderArgs(session, Order(OrderCode::kDefNlsLanguage), usAction, code, Text(name));
}

KQZAPI uint16_t LibDefineNLSKeyword(PLIBSESSION session, uint16_t usAction, const char *language, int16_t sValue1,
                                    int16_t sValue2, const char *keyword)
{
    KQZ_CHECK(LibValidateSession(session));
    if (!IsAction(usAction))
        return LCERR_BAD_ACTION;
    if (!language || !*language)
        return LCERR_NO_LANGUAGE;
    // A delete passes without a keyword, and Text then turns a null one into an empty string.
    if (usAction != kActionDelete && !GivenWithin(keyword, 32))
        return LCERR_BAD_KEYWORD;
    return ProcessOrderArgs(session, Order(OrderCode::kDefNlsKeyword), usAction, language, sValue1, sValue2,
                            Text(keyword));
}

// Adds or deletes a privilege set; there is no change action. The built-in sets are refused for
// both.
KQZAPI uint16_t LibDefinePrivileges(PLIBSESSION session, uint16_t usAction, const char *name, uint32_t fPrivileges,
                                    const char *privileges, uint32_t fDescription, const char *description)
{
    KQZ_CHECK(LibValidateSession(session));
    if (usAction != kActionAdd && usAction != kActionDelete)
        return LCERR_BAD_ACTION;
    if (!GivenWithin(name, kNameLength))
        return LCERR_INVALID_PARM2;
    for (const char *b : kBuiltInPrivSets)
        if (std::strcmp(name, b) == 0)
            return LCERR_INVALID_PARM2;
    std::string privs;
    if (usAction == kActionAdd) {
        if (!GivenWithin(privileges, kPrivilegeLength))
            return LCERR_INVALID_PARM4;
        // Privileges the caller does not name are not granted.
        privs.assign(kPrivilegeLength, '0');
        // Overwrites exactly as many characters as the caller gave, so the length stays 400: "101"
        // becomes "101" followed by 397 zeros. The length check above keeps the text from running
        // past the end.
        privs.replace(0, std::strlen(privileges), privileges);
    } else if (!Within(privileges, kPrivilegeLength)) {
        // On a delete the privileges are still checked for length, but privs stays empty and that
        // is what is sent.
        return LCERR_INVALID_PARM4;
    }
    if (!Within(description, kPrivDescriptionLength))
        return LCERR_INVALID_PARM7;
    const bool described = description && *description;
    // A set added without a description gets its own name as one. A delete sends the caller's
    // text, or an empty string for null.
    const char *sentDescription = usAction == kActionAdd && !described ? name : Text(description);
    return ProcessOrderArgs(session, Order(OrderCode::kDefPrivs), ActionText(usAction), name, YesNo(fPrivileges),
                            privs.c_str(), YesNo(fDescription), sentDescription);
}

// Sets one entry of an access list. usKind decides whether itemId matters: 10 needs a valid item
// that is not built in, while 11 leaves it unchecked.
KQZAPI uint16_t LibSetAccessList(PLIBSESSION session, uint16_t usAction, const char *name, uint16_t usKind,
                                 int16_t sValue, const char *itemId, uint16_t usType, const char *name2)
{
    KQZ_CHECK(LibValidateSession(session));
    if (!IsAction(usAction))
        return LCERR_BAD_ACTION;
    if (!Within(name, kNameLength))
        return LCERR_INVALID_PARM2;
    if (usAction != kActionDelete && !GivenWithin(name2, kNameLength))
        return LCERR_INVALID_PARM8;
    if (usKind != 10 && usKind != 11)
        return LCERR_INVALID_PARM3;
    if (usKind == 10 && (!GivenWithin(itemId, kItemIdLength) || IsBuiltInItem(itemId)))
        return LCERR_INVALID_PARM5;
    // 1 is not an accepted type, so this cannot be shortened to a range test.
    if (usType != 0 && usType != 2 && usType != 3)
        return LCERR_INVALID_PARM7;
    // The kinds are renumbered for the order: 10 is sent as "1" and 11 as "2".
    return ProcessOrderArgs(session, Order(OrderCode::kSetAcl), ActionText(usAction), Text(name),
                            usKind == 10 ? "1" : "2", sValue, Text(itemId), usType, Text(name2));
}

// Updates storage information of one part. Each value in the record counts only when its flag is
// set, and the flags are sent with the values.
KQZAPI uint16_t LibUpdateSMSInfo(PLIBSESSION session, const char *itemId, char *repType, uint32_t ulPartNumber,
                                 const LibSmsUpdateRecord *smsRecord)
{
    KQZ_CHECK(LibValidateSession(session));
    KQZ_CHECK(LibCheckItemIDAndRepType(itemId, repType));
    LibSmsUpdateRecord r{};
    if (smsRecord)
        r = *smsRecord;
    if (r.fCollection && !FieldWithin(r.achCollection, 44))
        return LCERR_BAD_COLLECTION_NAME;
    // Giving a class means naming one: a set flag with an empty field is an error, and more than 8
    // characters is as well. The storage class follows the same rule.
    if (r.fManagementClass && (FieldLength(r.achManagementClass) == 0 || !FieldWithin(r.achManagementClass, 8)))
        return LCERR_BAD_MGMT_CLASS;
    if (r.fStorageClass && (FieldLength(r.achStorageClass) == 0 || !FieldWithin(r.achStorageClass, 8)))
        return LCERR_BAD_STORAGE_CLASS;
    // A retention of 0 is allowed. A negative number without the flag is no error, because 0 is
    // sent in its place.
    if (r.fRetention && r.lRetention < 0)
        return LCERR_NEGATIVE_SMS_RETENTION;
    // Item, rep type, part, a number, the collection behind its new and
    // default flags, the two classes and the retention behind theirs.
    return ProcessOrderArgs(session, Order(OrderCode::kUpdateSms), itemId, static_cast<const char *>(repType),
                            ulPartNumber, 0, YesNo(r.fCollection), "0", static_cast<const char *>(r.achCollection),
                            YesNo(r.fManagementClass), static_cast<const char *>(r.achManagementClass),
                            YesNo(r.fStorageClass), static_cast<const char *>(r.achStorageClass), YesNo(r.fRetention),
                            r.fRetention ? r.lRetention : 0);
}

KQZAPI uint16_t LibUpdatePartLocation(PLIBSESSION session, const char *collection, const char *objectServer,
                                      const char *collection2)
{
    KQZ_CHECK(LibValidateSession(session));
    if (!GivenWithin(collection, 44))
        return LCERR_INVALID_PARM1;
    if (!GivenWithin(objectServer, kNameLength))
        return LCERR_INVALID_PARM2;
    if (!GivenWithin(collection2, 44))
        return LCERR_INVALID_PARM3;
    return ProcessOrderArgs(session, Order(OrderCode::kUpdatePartLoc), collection, objectServer, collection2);
}

// Narrows the discarding by up to three conditions: a number range, an item and a time range. Each
// has a yes/no argument ahead of its values, and half-open ranges are closed before sending.
KQZAPI uint16_t LibDiscardEvents(PLIBSESSION session, int16_t sFrom, int16_t sTo, const char *itemId,
                                 const char *fromTime, const char *toTime)
{
    KQZ_CHECK(LibValidateSession(session));
    // An open end of a range takes the widest value.
    if (sTo < 0)
        sTo = kHighestShort;
    // Leaves either both ends 0, meaning no range, or both set. From 5 to 0 becomes 5 to
    // kHighestShort; from 0 to 9 becomes 1 to 9; from 0 to -1 becomes 1 to kHighestShort.
    if (sFrom == 0 && sTo != 0)
        sFrom = 1;
    else if (sTo == 0 && sFrom != 0)
        sTo = kHighestShort;
    const bool fromGiven = fromTime && *fromTime, toGiven = toTime && *toTime;
    // When one time is given, the other becomes the earliest or latest stamp. When neither is,
    // both stay empty and timesGiven comes out false.
    const char *from = fromGiven ? fromTime : (toGiven ? kEarliestStamp : kNoText);
    const char *to = toGiven ? toTime : (fromGiven ? kLatestStamp : kNoText);
    const bool rangeGiven = sFrom != 0 && sTo != 0;
    const bool itemGiven = itemId && *itemId;
    const bool timesGiven = *from && *to;
    return ProcessOrderArgs(session, Order(OrderCode::kDiscardEvents), YesNo(rangeGiven), sFrom, sTo, YesNo(itemGiven),
                            Text(itemId), YesNo(timesGiven), from, to);
}

// Sends no order and does not look at the session, so the answer is the same for a null one.
KQZAPI uint16_t LibSetDefaultItemAccess(PLIBSESSION session)
{
    (void)session;
    return LCERR_NOT_SUPPORTED;
}

KQZAPI uint16_t LibSetItemAccess(PLIBSESSION session)
{
    (void)session;
    return LCERR_NOT_SUPPORTED;
}

} // extern "C"

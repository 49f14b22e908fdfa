/*
 * The security orders of an administrator: define patron (1056) and patron
 * group (1089), define privileges (2112), query patron privileges (2123) and
 * set access list (2134). Their order records in own form, with the one
 * encoder and the one decoder of each, the codes their handlers answer, and
 * the reply field a define answers with.
 *
 * Every field of these orders comes from a client: the handlers check each
 * action character, flag, kind and name before a statement runs, and a
 * refused order writes nothing. A character flag is given when it is "1".
 * Texts are blank-padded fixed fields; decoded they lose trailing blanks and
 * whatever follows a zero byte.
 */
#ifndef KQZ_LLSEC_H
#define KQZ_LLSEC_H

#include "kqzfield.h"
#include "kqzllcodes.h"
#include "kqzllrs.h"
#include "kqzlltext.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#pragma pack(push, 1)
/* Define patron and patron group (251 bytes); the group name is read by the
 * patron-group order only. */
typedef struct LS_DEFPATRON_ORDER {
    LS_ORDER_HEADER hdr;
    char chAction;         /* +10 "0" define, "1" change, "2" delete */
    char chType;           /* +11 "0" user, "1" group */
    char chNamed;          /* +12 "1": the order names the patron */
    char achUser[26];      /* +13 */
    char achGroup[26];     /* +39 */
    char chReset;          /* +65 reset the failed-logon count */
    char chRename;         /* +66 */
    char achNewName[26];   /* +67 */
    char chPasswordGiven;  /* +93 */
    char achPassword[8];   /* +94 as the client library enciphered it */
    char chObjServGiven;   /* +102 */
    char achObjServ[26];   /* +103 */
    char chPrivSetGiven;   /* +129 */
    char achPrivSet[26];   /* +130 */
    char chOwnerGiven;     /* +156 */
    char achOwner[26];     /* +157 */
    char chSecurityGiven;  /* +183 */
    int16_t sSecurity;     /* +184 */
    char chItemSecGiven;   /* +186 */
    int16_t sItemSecurity; /* +187 */
    char chAclGiven;       /* +189 */
    char achAclItem[16];   /* +190 item id of the default access list */
    char chCollGiven;      /* +206 */
    char achColl[44];      /* +207 */
} LS_DEFPATRON_ORDER;

/* Define privileges (693 bytes). */
typedef struct LS_DEFPRIVS_ORDER {
    LS_ORDER_HEADER hdr;
    char chAction;      /* +10 "0" add, "2" delete */
    char achName[26];   /* +11 */
    char chUnused1;     /* +37 */
    char achPrivs[400]; /* +38 "1" for a privilege held */
    char chUnused2;     /* +438 */
    char achDescr[254]; /* +439 */
} LS_DEFPRIVS_ORDER;

/* Query patron privileges (38 bytes). */
typedef struct LS_QUERYPRIVS_ORDER {
    LS_ORDER_HEADER hdr;
    char chUnused;      /* +10 */
    char chNamed;       /* +11 "1": the patron named next, else the session's */
    char achPatron[26]; /* +12 */
} LS_QUERYPRIVS_ORDER;

/* Its reply (568 bytes). */
typedef struct LS_QUERYPRIVS_REPLY {
    LS_GENERIC_REPLY gen;
    char achPrivName[26]; /* +142 */
    char achPrivs[400];   /* +168 */
} LS_QUERYPRIVS_REPLY;

/* Set access list (84 bytes). */
typedef struct LS_SETACL_ORDER {
    LS_ORDER_HEADER hdr;
    char chAction;       /* +10 "0" add, "1" change, "2" delete */
    char achName[26];    /* +11 the user or group (not read for the public entry) */
    char chObjKind;      /* +37 "1" item, "2" class view */
    int16_t sView;       /* +38 */
    char achItemId[16];  /* +40 */
    int16_t sEntryKind;  /* +56 0 public, 2 group, 3 user */
    char achPrivSet[26]; /* +58 */
} LS_SETACL_ORDER;
#pragma pack(pop)

static_assert(sizeof(LS_DEFPATRON_ORDER) == 251, "the define-patron order is 251 bytes");
static_assert(offsetof(LS_DEFPATRON_ORDER, achUser) == 13 && offsetof(LS_DEFPATRON_ORDER, chPasswordGiven) == 93 &&
                  offsetof(LS_DEFPATRON_ORDER, sSecurity) == 184 && offsetof(LS_DEFPATRON_ORDER, achColl) == 207,
              "define-patron order offsets");
static_assert(sizeof(LS_DEFPRIVS_ORDER) == 693 && offsetof(LS_DEFPRIVS_ORDER, achPrivs) == 38 &&
                  offsetof(LS_DEFPRIVS_ORDER, achDescr) == 439,
              "the define-privileges order is 693 bytes");
static_assert(sizeof(LS_QUERYPRIVS_ORDER) == 38, "the query-patron-privileges order is 38 bytes");
static_assert(sizeof(LS_QUERYPRIVS_REPLY) == 568 && offsetof(LS_QUERYPRIVS_REPLY, achPrivName) == 142 &&
                  offsetof(LS_QUERYPRIVS_REPLY, achPrivs) == 168,
              "the query-patron-privileges reply is 568 bytes");
static_assert(sizeof(LS_SETACL_ORDER) == 84 && offsetof(LS_SETACL_ORDER, chObjKind) == 37 &&
                  offsetof(LS_SETACL_ORDER, achItemId) == 40 && offsetof(LS_SETACL_ORDER, sEntryKind) == 56,
              "set-access-list order offsets");

/* The codes the security handlers answer. */
#define LS_RC_ACL_BAD_ACTION    7096 /* an access-list action the order does not know */
#define LS_RC_ACL_BAD_KIND      7101 /* an entry kind other than 0, 2, 3 */
#define LS_RC_ACL_BAD_OBJECT    7102 /* an object kind other than "1", "2" */
#define LS_RC_ACL_KIND_MISMATCH 7103 /* a group named as a user, or a user as a group */
#define LS_RC_ACL_TOP_FOLDER    7104 /* the top folder's list cannot be set */
#define LS_RC_ACL_ITEM_COUNT    7105 /* the access-list item is not exactly one item */
#define LS_RC_NO_PRIVSET_GIVEN  7111
#define LS_RC_NO_OWNER_GIVEN    7112
#define LS_RC_NO_SECURITY_GIVEN 7113
#define LS_RC_NO_ITEMSEC_GIVEN  7114
#define LS_RC_NO_ACL_GIVEN      7115
#define LS_RC_BAD_PATRON_TYPE   7182
#define LS_RC_NOT_NAMED         7183 /* a define that names no patron */
#define LS_RC_NO_PASSWORD_GIVEN 7184
#define LS_RC_OWN_PATRON        7185 /* one's own patron cannot be deleted or given a password here */
#define LS_RC_NO_OBJSERV_GIVEN  7186
#define LS_RC_USERID_COLLISIONS 7188 /* three drawn user ids were all taken */
#define LS_RC_GROUP_CHANGE      7189 /* a group can only be renamed */
/* A privilege set a patron or an access-list entry still names cannot be
 * deleted; nothing is deleted. */
#define LS_RC_PRIVSET_IN_USE    7194
#define LS_RC_NO_COLL_GIVEN     7195
#define LS_RC_GROUP_AS_MEMBER   7197 /* the member named is a group */
#define LS_RC_MEMBERSHIP_CHANGE 7199 /* memberships cannot be changed */
#define LS_RC_USER_AS_GROUP     7198 /* the group named is a user */
#define LS_RC_NO_MEMBER         7200
#define LS_RC_NO_GROUP          7201
#define LS_RC_NO_PRIVSET_READ   7546 /* the patron's privilege code could not be read */
#define LS_RC_NO_PRIVSET_ROW    7547 /* the patron's privilege set could not be read */
#define LS_RC_PRIVSET_UNKNOWN   7635
#define LS_RC_OWNER_UNKNOWN     7636
#define LS_RC_ACL_COUNT_READ    7637
#define LS_RC_ACL_CODE_READ     7638
#define LS_RC_ACL_CODE_TAKEN    7639
#define LS_RC_ACL_CODE_INSERT   7640
#define LS_RC_ACL_DUPLICATE     7674

namespace kqz::ls::sec {

// ---- define patron and patron group ------------------------------------------

struct PatronOrder {
    char action = '0', type = '0';
    bool named = true;
    std::string user, group;
    bool reset = false, rename = false;
    std::string newName;
    bool passwordGiven = false;
    char password[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}; // the enciphered value
    bool objServGiven = false;
    std::string objServ;
    bool privSetGiven = false;
    std::string privSet;
    bool ownerGiven = false;
    std::string owner;
    bool securityGiven = false;
    int16_t security = 0;
    bool itemSecurityGiven = false;
    int16_t itemSecurity = 0;
    bool aclGiven = false;
    std::string aclItem;
    bool collGiven = false;
    std::string coll;
};

namespace detail {
inline void PutText(char *field, std::size_t width, const std::string &v)
{
    text::Pad(field, width, v);
}
inline std::string GetText(const char *field, std::size_t width)
{
    return text::Trimmed(field, width);
}
inline char Flag(bool v)
{
    return v ? '1' : '0';
}
} // namespace detail

// The order of either code (1056 or 1089), numbered 1, in own form.
inline std::string EncodePatronOrder(const PatronOrder &p, OrderCode code = OrderCode::kDefPatron)
{
    using detail::Flag;
    using detail::PutText;
    LS_DEFPATRON_ORDER o;
    std::memset(&o, 0, sizeof o);
    LsWriteOrderHeader(&o, sizeof o, 1, Wire(code));
    o.chAction = p.action;
    o.chType = p.type;
    o.chNamed = Flag(p.named);
    PutText(o.achUser, sizeof o.achUser, p.user);
    PutText(o.achGroup, sizeof o.achGroup, p.group);
    o.chReset = Flag(p.reset);
    o.chRename = Flag(p.rename);
    PutText(o.achNewName, sizeof o.achNewName, p.newName);
    o.chPasswordGiven = Flag(p.passwordGiven);
    std::memcpy(o.achPassword, p.password, sizeof o.achPassword);
    o.chObjServGiven = Flag(p.objServGiven);
    PutText(o.achObjServ, sizeof o.achObjServ, p.objServ);
    o.chPrivSetGiven = Flag(p.privSetGiven);
    PutText(o.achPrivSet, sizeof o.achPrivSet, p.privSet);
    o.chOwnerGiven = Flag(p.ownerGiven);
    PutText(o.achOwner, sizeof o.achOwner, p.owner);
    o.chSecurityGiven = Flag(p.securityGiven);
    field::Put16(&o.sSecurity, static_cast<uint16_t>(p.security));
    o.chItemSecGiven = Flag(p.itemSecurityGiven);
    field::Put16(&o.sItemSecurity, static_cast<uint16_t>(p.itemSecurity));
    o.chAclGiven = Flag(p.aclGiven);
    PutText(o.achAclItem, sizeof o.achAclItem, p.aclItem);
    o.chCollGiven = Flag(p.collGiven);
    PutText(o.achColl, sizeof o.achColl, p.coll);
    return std::string(reinterpret_cast<const char *>(&o), sizeof o);
}

// Reads an order of at least 251 bytes (the caller checks the length).
inline PatronOrder DecodePatronOrder(const void *order)
{
    using detail::GetText;
    LS_DEFPATRON_ORDER o;
    std::memcpy(&o, order, sizeof o);
    PatronOrder p;
    p.action = o.chAction;
    p.type = o.chType;
    p.named = o.chNamed == '1';
    p.user = GetText(o.achUser, sizeof o.achUser);
    p.group = GetText(o.achGroup, sizeof o.achGroup);
    p.reset = o.chReset == '1';
    p.rename = o.chRename == '1';
    p.newName = GetText(o.achNewName, sizeof o.achNewName);
    p.passwordGiven = o.chPasswordGiven == '1';
    std::memcpy(p.password, o.achPassword, sizeof p.password);
    p.objServGiven = o.chObjServGiven == '1';
    p.objServ = GetText(o.achObjServ, sizeof o.achObjServ);
    p.privSetGiven = o.chPrivSetGiven == '1';
    p.privSet = GetText(o.achPrivSet, sizeof o.achPrivSet);
    p.ownerGiven = o.chOwnerGiven == '1';
    p.owner = GetText(o.achOwner, sizeof o.achOwner);
    p.securityGiven = o.chSecurityGiven == '1';
    p.security = static_cast<int16_t>(field::Get16(&o.sSecurity));
    p.itemSecurityGiven = o.chItemSecGiven == '1';
    p.itemSecurity = static_cast<int16_t>(field::Get16(&o.sItemSecurity));
    p.aclGiven = o.chAclGiven == '1';
    p.aclItem = GetText(o.achAclItem, sizeof o.achAclItem);
    p.collGiven = o.chCollGiven == '1';
    p.coll = GetText(o.achColl, sizeof o.achColl);
    return p;
}

// ---- define privileges -----------------------------------------------------------

struct PrivsOrder {
    char action = '0';
    std::string name;
    std::string privs; // up to 400 characters; the rest are "0"
    std::string description;
};

inline std::string EncodePrivsOrder(const PrivsOrder &p)
{
    using detail::PutText;
    LS_DEFPRIVS_ORDER o;
    std::memset(&o, 0, sizeof o);
    LsWriteOrderHeader(&o, sizeof o, 1, Wire(OrderCode::kDefPrivs));
    o.chAction = p.action;
    PutText(o.achName, sizeof o.achName, p.name);
    o.chUnused1 = ' ';
    std::memset(o.achPrivs, '0', sizeof o.achPrivs);
    std::memcpy(o.achPrivs, p.privs.data(), p.privs.size() < sizeof o.achPrivs ? p.privs.size() : sizeof o.achPrivs);
    o.chUnused2 = ' ';
    PutText(o.achDescr, sizeof o.achDescr, p.description);
    return std::string(reinterpret_cast<const char *>(&o), sizeof o);
}

// The privilege text stays as sent: all 400 characters.
inline PrivsOrder DecodePrivsOrder(const void *order)
{
    LS_DEFPRIVS_ORDER o;
    std::memcpy(&o, order, sizeof o);
    PrivsOrder p;
    p.action = o.chAction;
    p.name = detail::GetText(o.achName, sizeof o.achName);
    p.privs.assign(o.achPrivs, sizeof o.achPrivs);
    p.description = detail::GetText(o.achDescr, sizeof o.achDescr);
    return p;
}

// ---- query patron privileges --------------------------------------------------------

struct QueryPrivsOrder {
    bool named = false;
    std::string patron;
};

inline std::string EncodeQueryPrivsOrder(const QueryPrivsOrder &q)
{
    LS_QUERYPRIVS_ORDER o;
    std::memset(&o, 0, sizeof o);
    LsWriteOrderHeader(&o, sizeof o, 1, Wire(OrderCode::kQueryPrivs));
    o.chUnused = ' ';
    o.chNamed = detail::Flag(q.named);
    detail::PutText(o.achPatron, sizeof o.achPatron, q.patron);
    return std::string(reinterpret_cast<const char *>(&o), sizeof o);
}

inline QueryPrivsOrder DecodeQueryPrivsOrder(const void *order)
{
    LS_QUERYPRIVS_ORDER o;
    std::memcpy(&o, order, sizeof o);
    return {o.chNamed == '1', detail::GetText(o.achPatron, sizeof o.achPatron)};
}

struct QueryPrivsAnswer {
    std::string name;  // 26 characters as sent
    std::string privs; // 400 characters
};

// The reply's own fields; the header and the generic fields are the pipeline's.
inline void EncodeQueryPrivsAnswer(void *reply, const QueryPrivsAnswer &a)
{
    auto *r = static_cast<uint8_t *>(reply);
    detail::PutText(reinterpret_cast<char *>(r + offsetof(LS_QUERYPRIVS_REPLY, achPrivName)),
                    sizeof(LS_QUERYPRIVS_REPLY::achPrivName), a.name);
    char *privs = reinterpret_cast<char *>(r + offsetof(LS_QUERYPRIVS_REPLY, achPrivs));
    std::memset(privs, '0', sizeof(LS_QUERYPRIVS_REPLY::achPrivs));
    std::memcpy(privs, a.privs.data(),
                a.privs.size() < sizeof(LS_QUERYPRIVS_REPLY::achPrivs) ? a.privs.size()
                                                                       : sizeof(LS_QUERYPRIVS_REPLY::achPrivs));
}

// Reads a reply of at least 568 bytes.
inline QueryPrivsAnswer DecodeQueryPrivsAnswer(const void *reply)
{
    const auto *r = static_cast<const char *>(reply);
    return {std::string(r + offsetof(LS_QUERYPRIVS_REPLY, achPrivName), sizeof(LS_QUERYPRIVS_REPLY::achPrivName)),
            std::string(r + offsetof(LS_QUERYPRIVS_REPLY, achPrivs), sizeof(LS_QUERYPRIVS_REPLY::achPrivs))};
}

// ---- set access list -------------------------------------------------------------------

struct AclOrder {
    char action = '0';
    std::string name;
    char objectKind = '1';
    int16_t view = 0;
    std::string itemId;
    int16_t entryKind = 3;
    std::string privSet;
};

inline std::string EncodeAclOrder(const AclOrder &a)
{
    using detail::PutText;
    LS_SETACL_ORDER o;
    std::memset(&o, 0, sizeof o);
    LsWriteOrderHeader(&o, sizeof o, 1, Wire(OrderCode::kSetAcl));
    o.chAction = a.action;
    PutText(o.achName, sizeof o.achName, a.name);
    o.chObjKind = a.objectKind;
    field::Put16(&o.sView, static_cast<uint16_t>(a.view));
    PutText(o.achItemId, sizeof o.achItemId, a.itemId);
    field::Put16(&o.sEntryKind, static_cast<uint16_t>(a.entryKind));
    PutText(o.achPrivSet, sizeof o.achPrivSet, a.privSet);
    return std::string(reinterpret_cast<const char *>(&o), sizeof o);
}

// The item id stays as sent: 16 characters.
inline AclOrder DecodeAclOrder(const void *order)
{
    LS_SETACL_ORDER o;
    std::memcpy(&o, order, sizeof o);
    AclOrder a;
    a.action = o.chAction;
    a.name = detail::GetText(o.achName, sizeof o.achName);
    a.objectKind = o.chObjKind;
    a.view = static_cast<int16_t>(field::Get16(&o.sView));
    a.itemId.assign(o.achItemId, sizeof o.achItemId);
    a.entryKind = static_cast<int16_t>(field::Get16(&o.sEntryKind));
    a.privSet = detail::GetText(o.achPrivSet, sizeof o.achPrivSet);
    return a;
}

// The rows a define changed, or 1, at +44 of the generic reply.
inline void SetChanged(void *reply, int32_t rows)
{
    field::Put32(static_cast<uint8_t *>(reply) + offsetof(LS_GENERIC_REPLY, alValues1), static_cast<uint32_t>(rows));
}
inline int32_t Changed(const void *reply)
{
    return static_cast<int32_t>(
        field::Get32(static_cast<const uint8_t *>(reply) + offsetof(LS_GENERIC_REPLY, alValues1)));
}

} // namespace kqz::ls::sec

#endif

/*
 * Document parts (QDTPARTS) and the names object servers know some parts by
 * (QDTFOREIGNPARTSNMS), with the two reads the part orders make first: the
 * item's check-out with the database's own clock, and an item by a patron's
 * name for it. Every part function takes the key (item id, representation
 * type, part number) right after the session; locations are 99-byte and
 * descriptions 201-byte NUL-terminated buffers, time stamps 26 characters.
 */
#include "kqzldb.h"
#include "ldbexec.h"

using namespace kqz::ldb;

namespace {

// Widths of the fixed-length key columns, item id and representation type. They are used for
// inputs and outputs alike, so one change here reaches each statement that binds the key.
constexpr std::size_t kId = 16;
constexpr std::size_t kRep = 8;
constexpr std::size_t kTs = 26;
constexpr std::size_t kUser = 26;
constexpr std::size_t kForeign = 44;
// These two are buffer sizes that include the closing NUL, so a location has at most 98 characters
// and a description 200. They bound the output side; Varchar inputs are passed without a width.
constexpr std::size_t kLocBuf = 99;
constexpr std::size_t kDescBuf = 201;

// Selects a column of its own key: the value is known beforehand, and what matters is whether a
// row comes back.
const StatementText kSelPart("SELECT PARTNUM FROM QDTPARTS WHERE ITEMID = ? AND REPTYPE = ? AND PARTNUM = ?");
const StatementText kSel1("SELECT CHANGED, OBJSERVCODE, SMSCOLLCODE, PARTFLAGS, PARTLOC, CONTENTCLASS, AFFILIATIONS, "
                          "PARTSEQNUMBER FROM QDTPARTS WHERE ITEMID = ? AND REPTYPE = ? AND PARTNUM = ?");
// Like kSel4 but without CHANGED. The two differ by that one column, so an output list copied from
// one to the other puts each later value in the wrong place.
const StatementText kSel3("SELECT PARTLEN, OBJSERVCODE, SMSCOLLCODE, PARTFLAGS, PARTLOC FROM QDTPARTS "
                          "WHERE ITEMID = ? AND REPTYPE = ? AND PARTNUM = ?");
const StatementText kSel4("SELECT PARTLEN, CHANGED, OBJSERVCODE, SMSCOLLCODE, PARTFLAGS, PARTLOC FROM QDTPARTS "
                          "WHERE ITEMID = ? AND REPTYPE = ? AND PARTNUM = ?");
const StatementText kSelCodes("SELECT OBJSERVCODE, SMSCOLLCODE, PARTFLAGS FROM QDTPARTS "
                              "WHERE ITEMID = ? AND REPTYPE = ? AND PARTNUM = ?");
const StatementText kSelObjLoc("SELECT OBJSERVCODE, PARTLOC FROM QDTPARTS WHERE ITEMID = ? AND REPTYPE = ? AND "
                               "PARTNUM = ?");
// MIN of no rows is one NULL row, read without an indicator: -305.
const StatementText kMinPart("SELECT MIN(PARTNUM) FROM QDTPARTS WHERE ITEMID = ? AND REPTYPE = ?");
// A part can exist without a row in this table, so finding no name does not mean the part is
// missing.
const StatementText kSelForeign("SELECT FOREIGNNAME FROM QDTFOREIGNPARTSNMS WHERE ITEMID = ? AND REPTYPE = ? AND "
                                "PARTNUM = ?");
const StatementText kCount("SELECT COUNT(*) FROM QDTPARTS WHERE ITEMID = ?");
// Fifteen columns and as many markers. CREATED and VERSIONNUM are written here and by none of the
// updates below, so they keep the values given at the insert.
const StatementText kInsert("INSERT INTO QDTPARTS (ITEMID, REPTYPE, PARTNUM, PARTLEN, VERSIONNUM, CREATED, CHANGED, "
                            "OBJSERVCODE, SMSCOLLCODE, PARTFLAGS, CONTENTCLASS, PARTLOC, AFFILIATIONS, PARTSEQNUMBER, "
                            "PARTDESCR) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
const StatementText kDelete("DELETE FROM QDTPARTS WHERE ITEMID = ? AND REPTYPE = ? AND PARTNUM = ?");
// CHANGED is a marker here and in the other part updates: the time comes from the caller, and no
// statement in this section reads the clock.
const StatementText kUpdFlags("UPDATE QDTPARTS SET PARTFLAGS = ?, CHANGED = ? WHERE ITEMID = ? AND REPTYPE = ? AND "
                              "PARTNUM = ?");
const StatementText kUpd2("UPDATE QDTPARTS SET CHANGED = ?, PARTLEN = ?, PARTFLAGS = ? WHERE ITEMID = ? AND "
                          "REPTYPE = ? AND PARTNUM = ?");
const StatementText kUpd3("UPDATE QDTPARTS SET PARTLEN = ?, CHANGED = ?, PARTFLAGS = ?, PARTLOC = ? WHERE ITEMID = ? "
                          "AND REPTYPE = ? AND PARTNUM = ?");
// Reads the same seven columns that kUpd1 writes, so a caller can read a part, alter one value and
// write the whole set back.
const StatementText
    kSel2("SELECT SMSCOLLCODE, PARTFLAGS, CONTENTCLASS, AFFILIATIONS, PARTSEQNUMBER, PARTLOC, PARTDESCR "
          "FROM QDTPARTS WHERE ITEMID = ? AND REPTYPE = ? AND PARTNUM = ?");
// PARTLEN and OBJSERVCODE are not in the list: a new length goes through kUpd2 or kUpd3, a move to
// another server through kUpdWhere.
const StatementText
    kUpd1("UPDATE QDTPARTS SET CHANGED = ?, SMSCOLLCODE = ?, PARTFLAGS = ?, CONTENTCLASS = ?, PARTLOC = ?, "
          "AFFILIATIONS = ?, PARTSEQNUMBER = ?, PARTDESCR = ? WHERE ITEMID = ? AND REPTYPE = ? AND "
          "PARTNUM = ?");
// The representation type is selected because it varies from row to row. With the part number it
// makes up the rest of the key, so the order is fixed for a given set of parts.
const StatementText
    kByItem("SELECT REPTYPE, PARTNUM, PARTLEN, VERSIONNUM, OBJSERVCODE, SMSCOLLCODE, PARTFLAGS, PARTLOC "
            "FROM QDTPARTS WHERE ITEMID = ? ORDER BY REPTYPE, PARTNUM");
// No REPTYPE among the columns, since the caller has given it; the outputs therefore start with
// the part number.
const StatementText kByItemRep("SELECT PARTNUM, PARTLEN, VERSIONNUM, OBJSERVCODE, SMSCOLLCODE, PARTFLAGS, PARTLOC "
                               "FROM QDTPARTS WHERE ITEMID = ? AND REPTYPE = ? ORDER BY PARTNUM");
// Server, collection and location change in one statement, so no reader finds the new server
// together with the old location.
const StatementText kUpdWhere("UPDATE QDTPARTS SET CHANGED = ?, OBJSERVCODE = ?, SMSCOLLCODE = ?, PARTLOC = ? "
                              "WHERE ITEMID = ? AND REPTYPE = ? AND PARTNUM = ?");

} // namespace

extern "C" {

// An existence test: the result code is the whole answer.
int32_t LdbSelectPart(LS_SESSION_DATA *, const char *item, const char *rep, int32_t part)
{
    // The select needs somewhere to put its column; the value is dropped because it equals the
    // part number passed in.
    int32_t found = 0;
    return SelectInto(kSelPart, {Char(item, kId), Char(rep, kRep), Num(part)}, {OInt(&found)});
}

int32_t LdbSelectParts1(LS_SESSION_DATA *, const char *item, const char *rep, int32_t part, char *changed,
                        int16_t *objServ, int16_t *coll, int16_t *flags, char *location, int16_t *contentClass,
                        int16_t *affiliation, int32_t *seq)
{
    // Part reads go straight to the database, with no lookup in memory before them. PARTLEN is not
    // among these columns; LdbSelectParts3 and LdbSelectParts4 give it.
    return SelectInto(kSel1, {Char(item, kId), Char(rep, kRep), Num(part)},
                      {OChar(changed, kTs), OSmall(objServ), OSmall(coll), OSmall(flags), OVarchar(location, kLocBuf),
                       OSmall(contentClass), OSmall(affiliation), OInt(seq)});
}

int32_t LdbSelectPartsSmsCodeAndFlags(LS_SESSION_DATA *, const char *item, const char *rep, int32_t part,
                                      int16_t *objServ, int16_t *coll, int16_t *flags)
{
    // Leaves out the location, so a caller that needs just the codes and flags does not have to
    // supply a 99-byte buffer.
    return SelectInto(kSelCodes, {Char(item, kId), Char(rep, kRep), Num(part)},
                      {OSmall(objServ), OSmall(coll), OSmall(flags)});
}

int32_t LdbSelectPartsObjAndLoc(LS_SESSION_DATA *, const char *item, const char *rep, int32_t part, int16_t *objServ,
                                char *location)
{
    // The location buffer must have kLocBuf bytes whatever the length of the text expected,
    // because that is the size the read is told.
    return SelectInto(kSelObjLoc, {Char(item, kId), Char(rep, kRep), Num(part)},
                      {OSmall(objServ), OVarchar(location, kLocBuf)});
}

int32_t LdbSelectParts3(LS_SESSION_DATA *, const char *item, const char *rep, int32_t part, int32_t *length,
                        int16_t *objServ, int16_t *coll, int16_t *flags, char *location)
{
    return SelectInto(kSel3, {Char(item, kId), Char(rep, kRep), Num(part)},
                      {OInt(length), OSmall(objServ), OSmall(coll), OSmall(flags), OVarchar(location, kLocBuf)});
}

int32_t LdbSelectPartsMinPartNum(LS_SESSION_DATA *, const char *item, const char *rep, int32_t *part)
{
    // Takes two thirds of the key and finds the last: with parts 3, 5 and 8 under the
    // representation type the answer is 3. An item without such parts shows as an error code and
    // not as part 0, so test the result before using the number.
    return SelectInto(kMinPart, {Char(item, kId), Char(rep, kRep)}, {OInt(part)});
}

int32_t LdbSelectParts4(LS_SESSION_DATA *, const char *item, const char *rep, int32_t part, int32_t *length,
                        char *changed, int16_t *objServ, int16_t *coll, int16_t *flags, char *location)
{
    // The change time is second here, after the length, while LdbSelectParts1 has it first.
    return SelectInto(
        kSel4, {Char(item, kId), Char(rep, kRep), Num(part)},
        {OInt(length), OChar(changed, kTs), OSmall(objServ), OSmall(coll), OSmall(flags), OVarchar(location, kLocBuf)});
}

int32_t LdbSelectPartsForeignName(LS_SESSION_DATA *, const char *item, const char *rep, int32_t part, char *name)
{
    // The name is read with a fixed width of 44, not as varying text with a buffer size as the
    // locations are.
    return SelectInto(kSelForeign, {Char(item, kId), Char(rep, kRep), Num(part)}, {OChar(name, kForeign)});
}

int32_t LdbSelectItemPartsCount(LS_SESSION_DATA *, const char *item, int16_t *count)
{
    // The count is read into a 32-bit local and narrowed afterwards, so the caller's variable is
    // not touched unless the read succeeded.
    int32_t n = 0;
    const int32_t rc = SelectInto(kCount, {Char(item, kId)}, {OInt(&n)});
    // COUNT gives a row for an unknown item as well, so an item with no parts reports 0. A null
    // count is accepted, and then the result code is all that comes back.
    if (rc == 0 && count)
        *count = static_cast<int16_t>(n);
    return rc;
}

// The caller supplies both time stamps and the part number; none is generated here. For a new part
// the two stamps would normally be the same value.
int32_t LdbInsertParts(LS_SESSION_DATA *, const char *item, const char *rep, int32_t part, int32_t length,
                       int16_t version, const char *created, const char *changed, int16_t objServ, int16_t coll,
                       int16_t flags, int16_t contentClass, int16_t affiliation, int32_t seq, const char *location,
                       const char *description)
{
    // The location is bound between the content class and the affiliation, as the columns stand,
    // although it comes after the sequence number among the parameters. The casts hide nothing:
    // Num accepts these integers in any order, so a swap would not be caught when compiling.
    return Exec(kInsert, {Char(item, kId), Char(rep, kRep), Num(part), Num(length), Num(version), Char(created, kTs),
                          Char(changed, kTs), Num(objServ), Num(coll), Num(flags), Num(contentClass), Varchar(location),
                          Num(affiliation), Num(seq), Varchar(description)});
}

int32_t LdbDeleteParts(LS_SESSION_DATA *, const char *item, const char *rep, int32_t part)
{
    // The whole key is bound, so at most the one part goes and other representations of the item
    // stay.
    return Exec(kDelete, {Char(item, kId), Char(rep, kRep), Num(part)});
}

int32_t LdbUpdatePartsFlagsAndChanged(LS_SESSION_DATA *, const char *item, const char *rep, int32_t part,
                                      const char *changed, int16_t flags)
{
    // Flags first, then the change time: the reverse of the parameters. The flags are replaced as
    // a whole, so a caller that wants to set one bit must read the present value and combine it
    // first.
    return Exec(kUpdFlags, {Num(flags), Char(changed, kTs), Char(item, kId), Char(rep, kRep), Num(part)});
}

// The parameters run length, flags, time, while LdbUpdateParts3 has length, time, flags.
int32_t LdbUpdateParts2(LS_SESSION_DATA *, const char *item, const char *rep, int32_t part, int32_t length,
                        int16_t flags, const char *changed)
{
    // The location is left as it is. Use this when the content was rewritten in place, and
    // LdbUpdateParts3 when it also moved.
    return Exec(kUpd2, {Char(changed, kTs), Num(length), Num(flags), Char(item, kId), Char(rep, kRep), Num(part)});
}

int32_t LdbUpdateParts3(LS_SESSION_DATA *, const char *item, const char *rep, int32_t part, int32_t length,
                        const char *changed, int16_t flags, const char *location)
{
    // Here the length comes before the change time, the other way round from kUpd2.
    return Exec(kUpd3, {Num(length), Char(changed, kTs), Num(flags), Varchar(location), Char(item, kId),
                        Char(rep, kRep), Num(part)});
}

// The location and the change time are neighbours of the same type, so an exchange of the two
// compiles without a warning.
int32_t LdbUpdatePartsObjCodeAndLoc(LS_SESSION_DATA *, const char *item, const char *rep, int32_t part, int16_t objServ,
                                    int16_t coll, const char *location, const char *changed)
{
    // The change time is the last parameter but the first value bound. The length and flags are
    // not written, since a move leaves the content alone.
    return Exec(kUpdWhere, {Char(changed, kTs), Num(objServ), Num(coll), Varchar(location), Char(item, kId),
                            Char(rep, kRep), Num(part)});
}

int32_t LdbSelectParts2(LS_SESSION_DATA *, const char *item, const char *rep, int32_t part, int16_t *coll,
                        int16_t *flags, int16_t *contentClass, int16_t *affiliation, int32_t *seq, char *location,
                        char *description)
{
    // Two buffers of different size stand side by side: the location with 99 bytes and the
    // description with 201. Exchanged, the description could run past the end of the shorter one.
    return SelectInto(kSel2, {Char(item, kId), Char(rep, kRep), Num(part)},
                      {OSmall(coll), OSmall(flags), OSmall(contentClass), OSmall(affiliation), OInt(seq),
                       OVarchar(location, kLocBuf), OVarchar(description, kDescBuf)});
}

// Replaces each of the seven values and the change time, so what the caller does not mean to alter
// must be passed as LdbSelectParts2 returned it.
int32_t LdbUpdateParts1(LS_SESSION_DATA *, const char *item, const char *rep, int32_t part, int16_t coll, int16_t flags,
                        int16_t contentClass, int16_t affiliation, int32_t seq, const char *location,
                        const char *description, const char *changed)
{
    // The change time comes first although it is the last parameter, and the location sits between
    // the content class and the affiliation, as in LdbInsertParts.
    return Exec(kUpd1, {Char(changed, kTs), Num(coll), Num(flags), Num(contentClass), Varchar(location),
                        Num(affiliation), Num(seq), Varchar(description), Char(item, kId), Char(rep, kRep), Num(part)});
}

int32_t LdbFetchPartsByItemID(LS_SESSION_DATA *, int16_t action, const char *item, char *rep, int32_t *part,
                              int32_t *length, int16_t *version, int16_t *objServ, int16_t *coll, int16_t *flags,
                              char *location)
{
    // The item id is bound on each call, whatever the action, so the caller must keep passing it
    // throughout the scan. Parts come grouped by representation type: A/1, A/2, then B/1.
    return ActionSelfOpeningCursor(kByItem, action, {Char(item, kId)},
                                   {OChar(rep, kRep), OInt(part), OInt(length), OSmall(version), OSmall(objServ),
                                    OSmall(coll), OSmall(flags), OVarchar(location, kLocBuf)});
}

int32_t LdbFetchPartsByItemIDAndRep(LS_SESSION_DATA *, int16_t action, const char *item, const char *rep, int32_t *part,
                                    int32_t *length, int16_t *version, int16_t *objServ, int16_t *coll, int16_t *flags,
                                    char *location)
{
    // The representation type is an input here, not an output as in LdbFetchPartsByItemID, and so
    // belongs to the key that is bound.
    return ActionSelfOpeningCursor(kByItemRep, action, {Char(item, kId), Char(rep, kRep)},
                                   {OInt(part), OInt(length), OSmall(version), OSmall(objServ), OSmall(coll),
                                    OSmall(flags), OVarchar(location, kLocBuf)});
}

} // extern "C"

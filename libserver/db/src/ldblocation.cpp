/*
 * Where a document part is kept, as the location and storage-information
 * orders read it: the part's row by its key, and the part an object server's
 * own name for it stands for. A name that two parts share stands for
 * neither: it is answered as the database's error, never as one of them.
 */
#include "kqzldb.h"
#include "ldbexec.h"

using namespace kqz::ldb;

namespace {

constexpr std::size_t kId = 16;
constexpr std::size_t kRep = 8;
constexpr std::size_t kTs = 26;
constexpr std::size_t kForeign = 44;
constexpr std::size_t kLocBuf = 99;

const StatementText kSel5("SELECT CHANGED, OBJSERVCODE, SMSCOLLCODE, PARTFLAGS, PARTLOC FROM QDTPARTS "
                          "WHERE ITEMID = ? AND REPTYPE = ? AND PARTNUM = ?");
const StatementText kSelByForeign("SELECT ITEMID, REPTYPE, PARTNUM FROM QDTFOREIGNPARTSNMS WHERE FOREIGNNAME = ?");

} // namespace

extern "C" {

int32_t LdbSelectParts5(LS_SESSION_DATA *, const char *item, const char *rep, int32_t part, char *changed,
                        int16_t *objServ, int16_t *coll, int16_t *flags, char *location)
{
    return SelectInto(kSel5, {Char(item, kId), Char(rep, kRep), Num(part)},
                      {OChar(changed, kTs), OSmall(objServ), OSmall(coll), OSmall(flags), OVarchar(location, kLocBuf)});
}

int32_t LdbGetPartFromForeignName(LS_SESSION_DATA *, const char *name, char *item, char *rep, int32_t *part)
{
    return SelectInto(kSelByForeign, {Char(name, kForeign)}, {OChar(item, kId), OChar(rep, kRep), OInt(part)});
}

} // extern "C"

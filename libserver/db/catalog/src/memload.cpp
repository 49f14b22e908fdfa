/*
 * Loading the in-memory catalogue tables from the library database, at the
 * server's start and again by the jobber for a table found stale.
 *
 * Every loader has the same shape: take the table's mutex, note the table's
 * generation, mark it unloaded, free the records' lists, delete the records,
 * read every row through the table's cursor function and install one record
 * per row (or per class or view, whose rows follow each other), then record
 * the noted generation as loaded and commit. An invalidation that arrives
 * while a load runs raises the generation past the noted one, so the table
 * stays stale; a load that fails half-way leaves it unloaded, so stale.
 */
#include "kqzlli.h"
#include "kqzprb.h"
#include "kqz/sql.h"
#include "memrec.h"
#include "memtables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

using namespace kqz::lli;

namespace {

constexpr int16_t kOpenFailed = 7717;
constexpr int16_t kFetchFailed = 7718;
constexpr int16_t kNoObjServ = 7720;
constexpr int16_t kNoCollection = 7721;
constexpr const char *kSource = "KQZPLLLD";
constexpr const char *kWhat = "Get Mem Tables";

// The language the attribute, class and view cursors are read in: the control row's.
char g_language[4] = "ENU";

std::string Num(int64_t v)
{
    return std::to_string(v);
}

void Report(int16_t msg, int32_t code, LS_SESSION_DATA *session, int line, const char *i1 = nullptr,
            const char *i2 = nullptr, const char *i3 = nullptr, const char *i4 = nullptr)
{
    LLsPrbMSG(static_cast<ULONG>(msg), 1, static_cast<ULONG>(code), session, kSource, static_cast<ULONG>(line), i1, i2,
              i3, i4);
}

// Frees the list elements of every record of a class, view or membership table.
void FreeLists(int table, PSSTTABLE st)
{
    // The three record kinds keep their list head at different offsets, so the table number picks
    // the word to follow. For any other table the function returns at once, which lets Load call
    // it for every table.
    std::size_t off;
    if (table == LS_TABLE_CLASSDEF)
        off = rec::cls::kList;
    else if (table == LS_TABLE_VIEWDEF)
        off = rec::view::kList;
    else if (table == LS_TABLE_PATGRP)
        off = rec::patgrp::kList;
    else
        return;
    // The callback captures nothing, so that it can pass as a plain function pointer; the list
    // offset reaches it through the user argument. That argument points at a local, which is valid
    // only while this call runs.
    SstProcessSymbols(
        st,
        [](void *user, PSSTSYMBOL sym) -> int32_t {
            std::size_t list = *static_cast<std::size_t *>(user);
            void *r = SST_DATA(sym);
            for (uint32_t o = rec::GetU32(r, list); o != 0;) {
                void *e = MemPointer(o);
                // An offset that does not resolve ends the walk for this record. The head is still
                // cleared below, so nothing can follow the broken chain later.
                if (!e)
                    break;
                // The next offset has to be read before the element is freed, because it lives
                // inside the element.
                o = rec::GetU32(e, 0); // a symbol's and a link's next word both lead
                MemFree(e);
            }
            // With the head at zero, a second pass over the same record finds an empty list.
            // Without this, a reload after a failed delete of the symbols would free the same
            // elements twice.
            rec::Put32(r, list, 0);
            return 0;
        },
        &off);
}

// Inserts an attribute element into a record's list in key order (strcmp: "10" before
// "9"); false for a key already there.
bool InsertElement(void *record, std::size_t list, PSSTSYMBOL e)
{
    // The walk stops at the first element whose key is greater, with prev as the last smaller one.
    // Adding 9, 10 and 100 in that order gives first "9", then "10", "9", then "10", "100", "9". A
    // reader of the list must not expect numeric order.
    const char *key = SstSymbolKey(e);
    void *prev = nullptr;
    uint32_t cur = rec::GetU32(record, list);
    while (cur != 0) {
        auto *s = static_cast<PSSTSYMBOL>(MemPointer(cur));
        if (!s)
            return false;
        int c = std::strcmp(SstSymbolKey(s), key);
        if (c == 0)
            return false;
        if (c > 0)
            break;
        prev = s;
        cur = rec::GetU32(s, SST_HEAD_NEXT);
    }
    // The new element gets its successor before anything points to it. A null prev means that no
    // smaller key exists, so the element becomes the list's head, in an empty list too.
    rec::Put32(e, SST_HEAD_NEXT, cur);
    if (prev)
        rec::Put32(prev, SST_HEAD_NEXT, MemOffset(e));
    else
        rec::Put32(record, list, MemOffset(e));
    return true;
}

// The common shape. fetch(action) runs the cursor function; install(table) adds the
// current row (0, or the code to fail with).
int16_t Load(int table, const char *name, LS_SESSION_DATA *session, const std::function<int32_t(int)> &fetch,
             const std::function<int16_t(PSSTTABLE)> &install, int16_t empty = 0, bool commit_on_failure = false)
{
    // The checks down to the symbol table come before any cursor call, so these returns have no
    // cursor to close.
    if (!Attached())
        return LLI_NO_TABLES;
    // The hold lasts until the function returns, so deleting, refilling, SetLoaded and the commit
    // all happen under the table's mutex.
    Hold hold(table, kWhat);
    if (hold.rc() != 0)
        return LLI_TABLE_BUSY;
    PSSTTABLE st = SymbolTable(table);
    if (!st) {
        Report(LLI_NO_TABLES, 0, session, __LINE__, kWhat, name);
        return LLI_NO_TABLES;
    }
    uint64_t generation = BeginLoad(table);
    // The lists have to go before the symbols: their heads are stored in the records, and once
    // those are deleted the elements could no longer be found to free them.
    FreeLists(table, st);
    if (SstDeleteSymbols(st, 0) != 0) {
        Report(LLI_NO_TABLES, 0, session, __LINE__, kWhat, name);
        return LLI_NO_TABLES;
    }
    // Common exit for every failure after the cursor work has begun. It closes the cursor with
    // action 3, commits if the loader asked for that, reports, and hands the message number back
    // so that callers can return it directly. SetLoaded is not reached on this path.
    auto fail = [&](int16_t msg, int32_t code, int line, const char *op) {
        fetch(3);
        if (commit_on_failure)
            LdbCommit();
        // The text needs a named string, since Report receives only a pointer into it.
        std::string c = Num(code);
        // Open and fetch failures carry the operation and the database code as inserts. Failures
        // of install and the empty-table case pass a null op and report only the table's name.
        if (op)
            Report(msg, code, session, line, kWhat, name, op, c.c_str());
        else
            Report(msg, code, session, line, kWhat, name);
        return msg;
    };
    int32_t rc = fetch(1);
    if (rc != 0)
        return fail(kOpenFailed, rc, __LINE__, "OPENCURSOR");
    int rows = 0;
    for (;;) {
        rc = fetch(2);
        // Not-found is the normal end of the rows and not an error. The cursor is closed here,
        // before the row count is judged.
        if (rc == kqz::sql::kNotFound) {
            fetch(3);
            break;
        }
        if (rc != 0)
            return fail(kFetchFailed, rc, __LINE__, "FETCH");
        // One row that cannot be installed fails the whole load. Records installed before it stay
        // in the table, but the table is not marked loaded.
        if (int16_t bad = install(st); bad != 0)
            return fail(bad, 0, __LINE__, nullptr);
        ++rows;
    }
    // Only a loader that passes a nonzero empty code treats zero rows as a failure. For the
    // others, such as patrons or privileges, an empty table is a successful load.
    if (rows == 0 && empty != 0)
        return fail(empty, 0, __LINE__, nullptr);
    // The generation passed is the one noted before the first row was read, not the current one;
    // otherwise an invalidation raised during the load would be lost.
    SetLoaded(table, generation);
    LdbCommit();
    return 0;
}

void *Install(PSSTTABLE st, const std::string &key, std::size_t size)
{
    // Returns the record's data area, or null on failure. Callers count on a new area being zero:
    // the class and view loaders never set the list head, yet InsertElement reads it for the first
    // element.
    PSSTSYMBOL sym = nullptr;
    if (SstInstallSymbol(st, key.c_str(), 0, static_cast<ULONG>(size), &sym) != 0 || !sym)
        return nullptr;
    return SST_DATA(sym);
}

// One attribute element of a class or view: id, type, sizes, the flags in the class or view.
int16_t AddElement(PSSTTABLE st, void *record, std::size_t list, int16_t attr, int16_t type, int32_t min, int32_t max,
                   int16_t flags)
{
    // The element is created as a loose symbol and not installed under a key of the table. Once
    // InsertElement has linked it, the record's list owns it and FreeLists releases it.
    PSSTSYMBOL e = nullptr;
    if (SstCreateSymbol(st, std::to_string(attr).c_str(), 0, rec::elem::kSize, &e) != 0 || !e)
        return LLI_NO_TABLES;
    void *d = SST_DATA(e);
    rec::Put16(d, rec::elem::kId, attr);
    rec::Put16(d, rec::elem::kSqlType, type);
    rec::Put32(d, rec::elem::kMin, min);
    rec::Put32(d, rec::elem::kMax, max);
    rec::Put16(d, rec::elem::kFlags, flags);
    // Nothing points to the element when the insert fails, so it is freed here. A repeated
    // attribute number within one class or view ends up here and fails the load.
    if (!InsertElement(record, list, e)) {
        MemFree(e);
        return LLI_NO_TABLES;
    }
    return 0;
}

} // namespace

extern "C" {

int16_t LLsLoadMemObjServers(LS_SESSION_DATA *s)
{
    // These locals are the row buffer between the two lambdas: fetch fills them and install reads
    // them. Both capture by reference and run only inside Load, so the locals outlive every use.
    // The other loaders work the same way.
    int16_t code = 0, flags = 0;
    int32_t user = 0, port = 0;
    char name[26], sysid[4], txn[4], hlq[8], changed[26], conn[1], addr[64];
    // The last two arguments make an empty table fail with 7720 and make a failed load commit as
    // well. This is the only loader that asks for the commit on failure.
    return Load(
        LS_TABLE_OBJSERV, "OBJECT SERVER", s,
        [&](int a) {
            return LdbFetchObjectServerRow(s, static_cast<char>(a), &code, name, sysid, txn, hlq, &user, changed,
                                           &flags, conn, &port, addr);
        },
        [&](PSSTTABLE st) -> int16_t {
            // The name is a fixed-width column, so the view is given its width and does not rely
            // on a terminator. The trimmed name is the key that a lookup has to use.
            void *r = Install(st, kqz::sql::TrimChar(std::string_view(name, 26), 26), rec::os::kSize);
            if (!r)
                return LLI_NO_TABLES;
            namespace o = rec::os;
            rec::Put16(r, o::kCode, code);
            rec::Put16(r, o::kFlags, flags);
            rec::Put32(r, o::kPort, port);
            // A blank connection type is stored as a zero byte, so readers test for zero and not
            // for a space.
            static_cast<char *>(r)[o::kConnType] = conn[0] == ' ' ? '\0' : conn[0];
            rec::PutText(r, o::kInetAddr, addr, 64);
            rec::PutText(r, o::kSysId, sysid, 4);
            rec::PutText(r, o::kTxnName, txn, 4);
            rec::PutText(r, o::kHlq, hlq, 8);
            return 0;
        },
        kNoObjServ, true);
}

int16_t LLsLoadMemCollections(LS_SESSION_DATA *s)
{
    int16_t os = 0, code = 0;
    int32_t user = 0;
    char changed[26], name[45];
    return Load(
        LS_TABLE_SMSCOLL, "SMSCOLLECTION", s,
        [&](int a) { return LdbFetchSMSCollNameRow(s, static_cast<char>(a), &os, &code, &user, changed, name); },
        [&](PSSTTABLE st) -> int16_t {
            char key[80];
            // The key joins server and collection, so one collection name can exist on two object
            // servers: server 3 with MAIN gives "3.MAIN". At most 5 digits, a dot and 44
            // characters make 50, which fits the buffer. The code prints unsigned, so -1 would
            // become "65535".
            std::snprintf(key, sizeof key, "%hu.%.44s", static_cast<unsigned short>(os), name);
            void *r = Install(st, key, rec::coll::kSize);
            if (!r)
                return LLI_NO_TABLES;
            rec::Put16(r, rec::coll::kObjServ, os);
            rec::Put16(r, rec::coll::kCode, code);
            // Varying text: kept as the database holds it, blanks and all.
            std::size_t n = strnlen(name, 44);
            std::memcpy(static_cast<char *>(r) + rec::coll::kName, name, n);
            return 0;
        },
        kNoCollection);
}

int16_t LLsLoadMemAttrDefs(LS_SESSION_DATA *s)
{
    int16_t id = 0, type = 0;
    int32_t min = 0, max = 0, flags = 0;
    return Load(
        LS_TABLE_ATTRDEF, "ATTRDEFS", s,
        [&](int a) {
            return LdbFetchAttrDefsRowWithNLSInfo(s, static_cast<char>(a), g_language, -9999, &id, &type, &min, &max,
                                                  &flags, nullptr);
        },
        [&](PSSTTABLE st) -> int16_t {
            // The key is the id as decimal text, so attribute 25 is found under "25". Class and
            // view records are keyed the same way.
            void *r = Install(st, std::to_string(id), rec::attr::kSize);
            if (!r)
                return LLI_NO_TABLES;
            rec::Put16(r, rec::attr::kId, id);
            rec::Put16(r, rec::attr::kSqlType, type);
            rec::Put32(r, rec::attr::kMin, min);
            rec::Put32(r, rec::attr::kMax, max);
            rec::Put32(r, rec::attr::kUserFlags, flags);
            return 0;
        });
}

int16_t LLsLoadMemClassDefs(LS_SESSION_DATA *s)
{
    int16_t id = 0, parent = 0, os = 0, coll = 0, maxver = 0, cflags = 0, status = 0, gen = 0, first = 0, attr = 0,
            aflags = 0, type = 0;
    int32_t acl = 0, seccode = 0, min = 0, max = 0;
    char table[18], view[18], dll[8];
    // The record being filled is remembered from row to row, which is why both variables live
    // outside the lambda.
    void *current = nullptr;
    int16_t current_id = 0;
    return Load(
        LS_TABLE_CLASSDEF, "CLASSDEFS", s,
        [&](int a) {
            return LdbFetchClassDefsRowWithNLSInfo(s, static_cast<char>(a), g_language, 1, &id, &parent, table, view,
                                                   dll, &os, &coll, &maxver, &cflags, &acl, &seccode, &status, &gen,
                                                   nullptr, &first, &attr, &aflags, &type, &min, &max);
        },
        [&](PSSTTABLE st) -> int16_t {
            // A new record starts when the id changes. Rows (5,1), (5,2), (6,1) give two records,
            // with two elements and one. This needs all rows of a class to be adjacent: if class 5
            // came back after 6, key "5" would be installed a second time. Testing current as well
            // covers a first row whose id is 0, equal to the starting current_id.
            if (!current || id != current_id) {
                current = Install(st, std::to_string(id), rec::cls::kSize);
                if (!current)
                    return LLI_NO_TABLES;
                current_id = id;
                namespace c = rec::cls;
                rec::Put16(current, c::kId, id);
                rec::Put16(current, c::kParent, parent);
                rec::PutText(current, c::kTable, table, 18);
                rec::PutText(current, c::kView, view, 18);
                rec::PutText(current, c::kDll, dll, 8);
                rec::Put16(current, c::kObjServ, os);
                rec::Put16(current, c::kColl, coll);
                rec::Put16(current, c::kMaxVersions, maxver);
                rec::Put16(current, c::kFlags, cflags);
                rec::Put32(current, c::kSecondary, seccode);
                rec::Put32(current, c::kAcl, acl);
                rec::Put16(current, c::kStatus, status);
                rec::Put16(current, c::kGeneration, gen);
            }
            // Runs for every row, including the one that created the record, since each row
            // carries one attribute next to the repeated class columns.
            return AddElement(st, current, rec::cls::kList, attr, type, min, max, aflags);
        });
}

int16_t LLsLoadMemViewDefs(LS_SESSION_DATA *s)
{
    int16_t id = 0, cls = 0, vflags = 0, status = 0, gen = 0, sec = 0, seq = 0, attr = 0, aflags = 0, type = 0;
    int32_t data = 0, seccode = 0, owner = 0, acl = 0, min = 0, max = 0;
    char name[19], changed[26], dll[8], prevdll[8];
    void *current = nullptr;
    int16_t current_id = 0;
    return Load(
        LS_TABLE_VIEWDEF, "VIEWDEFS", s,
        [&](int a) {
            return LdbFetchViewDefsRowWithNLSInfo(s, static_cast<int16_t>(a), g_language, 1, &id, &cls, name, &vflags,
                                                  &data, changed, dll, prevdll, &status, &seccode, &gen, &sec, &owner,
                                                  &acl, nullptr, &seq, &attr, &aflags, &type, &min, &max, nullptr);
        },
        [&](PSSTTABLE st) -> int16_t {
            // As with classes, the view's own columns are taken from its first row only; later
            // rows with the same id contribute just their attribute. The rows of one view must
            // therefore follow each other.
            if (!current || id != current_id) {
                current = Install(st, std::to_string(id), rec::view::kSize);
                if (!current)
                    return LLI_NO_TABLES;
                current_id = id;
                namespace v = rec::view;
                rec::Put16(current, v::kId, id);
                rec::Put16(current, v::kClass, cls);
                rec::PutText(current, v::kName, name, 18);
                rec::Put16(current, v::kFlags, vflags);
                rec::Put32(current, v::kData, data);
                rec::PutText(current, v::kChanged, changed, 26);
                rec::PutText(current, v::kDll, dll, 8);
                rec::PutText(current, v::kPrevDll, prevdll, 8);
                rec::Put16(current, v::kStatus, status);
                rec::Put32(current, v::kSecondary, seccode);
                rec::Put16(current, v::kGeneration, gen);
                rec::Put16(current, v::kSecurity, sec);
                rec::Put32(current, v::kOwner, owner);
                rec::Put32(current, v::kAcl, acl);
            }
            return AddElement(st, current, rec::view::kList, attr, type, min, max, aflags);
        });
}

int16_t LLsLoadMemPatrons(LS_SESSION_DATA *s)
{
    int32_t id = 0, mgr = 0, acl = 0, owner = 0;
    int16_t priv = 0, sec = 0, isec = 0, os = 0, coll = 0, type = 0, failed = 0;
    char name[26], pw[8], date[10];
    return Load(
        LS_TABLE_PATRONS, "PATRONS", s,
        [&](int a) {
            return LdbFetchPatron(s, static_cast<int16_t>(a), &id, name, pw, &mgr, &priv, &acl, &owner, &sec, &isec,
                                  &os, &coll, &type, date, &failed);
        },
        [&](PSSTTABLE st) -> int16_t {
            // Patrons are keyed by trimmed name, while the membership table is keyed by the
            // numeric id. Going from a patron to the groups therefore takes the id stored in this
            // record.
            void *r = Install(st, kqz::sql::TrimChar(std::string_view(name, 26), 26), rec::patron::kSize);
            if (!r)
                return LLI_NO_TABLES;
            namespace p = rec::patron;
            rec::PutText(r, p::kName, name, 26);
            rec::Put32(r, p::kId, id);
            // The password field stays empty: no password enters shared memory.
            rec::Put32(r, p::kManager, mgr);
            rec::Put16(r, p::kPriv, priv);
            rec::Put32(r, p::kAcl, acl);
            rec::Put32(r, p::kOwner, owner);
            rec::Put16(r, p::kSecurity, sec);
            rec::Put16(r, p::kItemSecurity, isec);
            rec::Put16(r, p::kObjServ, os);
            rec::Put16(r, p::kColl, coll);
            rec::Put16(r, p::kType, type);
            rec::PutText(r, p::kDate, date, 10);
            rec::Put16(r, p::kFailed, failed);
            return 0;
        });
}

int16_t LLsLoadMemPrivileges(LS_SESSION_DATA *s)
{
    int16_t code = 0;
    char name[26], descr[254];
    uint8_t bits[rec::priv::kBitsSize];
    return Load(
        LS_TABLE_PRIVS, "PRIVILEGES", s,
        [&](int a) { return LdbFetchPrivilege(s, static_cast<char>(a), &code, name, bits, descr); },
        [&](PSSTTABLE st) -> int16_t {
            char key[8];
            // The longest value, "-32768", takes seven bytes with its terminator, so the key
            // always fits.
            std::snprintf(key, sizeof key, "%hd", code);
            void *r = Install(st, key, rec::priv::kSize);
            if (!r)
                return LLI_NO_TABLES;
            rec::Put16(r, rec::priv::kCode, code);
            rec::PutText(r, rec::priv::kName, name, 26);
            // The privilege bits are binary and may contain zero bytes, so they are copied by
            // length and not as text.
            std::memcpy(static_cast<char *>(r) + rec::priv::kBits, bits, sizeof bits);
            rec::PutText(r, rec::priv::kDescr, descr, 254);
            return 0;
        });
}

int16_t LLsLoadMemNLSLanguages(LS_SESSION_DATA *s)
{
    char code[rec::nls::kCodeWidth], name[rec::nls::kNameWidth + 1];
    return Load(
        LS_TABLE_NLSLANG, "NLSLANGUAGES", s,
        [&](int a) { return LdbFetchNLSLanguage(s, static_cast<int16_t>(a), code, name); },
        [&](PSSTTABLE st) -> int16_t {
            // Keyed by the code, which is what every lookup of a language asks by.
            std::string key = kqz::sql::TrimChar(std::string_view(code, sizeof code));
            void *r = Install(st, key, rec::nls::kSize);
            if (!r)
                return LLI_NO_TABLES;
            rec::PutText(r, rec::nls::kCode, code, rec::nls::kCodeWidth);
            rec::PutText(r, rec::nls::kName, name, rec::nls::kNameWidth);
            return 0;
        });
}

int16_t LLsLoadMemPatronGroups(LS_SESSION_DATA *s)
{
    int32_t user = 0, group = 0;
    return Load(
        LS_TABLE_PATGRP, "PATRONGROUP", s,
        [&](int a) { return LdbFetchAllPatronGroups(s, static_cast<int16_t>(a), &user, &group); },
        [&](PSSTTABLE st) -> int16_t {
            // There is one record per user, holding a list of that user's groups. Rows
            // (1001,2000), (1002,2000), (1001,3000) give "1001" with 2000 then 3000, and "1002"
            // with 2000.
            std::string key = std::to_string(user);
            PSSTSYMBOL sym = nullptr;
            // Looking up before installing means that a user's rows need not be adjacent, unlike
            // those of classes and views. Only the not-found code leads to an install; any other
            // error falls through to the check below and fails the load.
            APIRET rc = SstLookupSymbol(st, key.c_str(), &sym);
            if (rc == SST_NOT_FOUND)
                rc = SstInstallSymbol(st, key.c_str(), 0, rec::patgrp::kSize, &sym);
            if (rc != 0 || !sym)
                return LLI_NO_TABLES;
            void *link = MemMalloc(rec::patgrp::kLinkSize);
            if (!link)
                return LLI_NO_TABLES;
            // The next word must be zero before the link is attached, because zero is what ends
            // the walk here and in FreeLists.
            rec::Put32(link, rec::patgrp::kLinkNext, 0);
            rec::Put32(link, rec::patgrp::kLinkGroup, group);
            // Appended, so members keep the cursor's order.
            void *r = SST_DATA(sym);
            uint32_t off = rec::GetU32(r, rec::patgrp::kList);
            if (off == 0) {
                rec::Put32(r, rec::patgrp::kList, MemOffset(link));
                return 0;
            }
            // Links hold offsets, so every step goes through MemPointer. No tail is kept, so each
            // row walks the user's whole list.
            void *last = MemPointer(off);
            while (last && rec::GetU32(last, rec::patgrp::kLinkNext) != 0)
                last = MemPointer(rec::GetU32(last, rec::patgrp::kLinkNext));
            // An offset in the chain did not resolve. The new link is not attached yet, so
            // FreeLists would never find it and it has to be freed here.
            if (!last) {
                MemFree(link);
                return LLI_NO_TABLES;
            }
            rec::Put32(last, rec::patgrp::kLinkNext, MemOffset(link));
            return 0;
        });
}

} // extern "C"

namespace {

// Reports a control value that is out of range, with the value both as the code and as the text
// insert, and returns the message so that the caller can return it.
int16_t Refuse(int16_t msg, int64_t value, LS_SESSION_DATA *s, int line)
{
    std::string v = Num(value);
    Report(msg, static_cast<int32_t>(value), s, line, v.c_str());
    return msg;
}

// The control data as the CONTROL record holds it: the packed layout of LLI_CONTROL_DATA.
// Every process of a server runs on the one machine, so native byte order is the order.
void PutControl(void *record, const LLI_CONTROL_DATA &c)
{
    // A plain byte copy, so the record must have been installed with at least the size of the
    // structure, and reader and writer must agree on its layout.
    std::memcpy(record, &c, sizeof c);
}
void GetControl(const void *record, LLI_CONTROL_DATA &c)
{
    std::memcpy(&c, record, sizeof c);
}

} // namespace

extern "C" {

// Reads and checks the control row into a local structure, then publishes it to the caller, the
// language used by the other loaders, the session and finally the shared table. A failed check
// leaves out and the session untouched, but the process counts may already be set, because they
// are written before the tombstone and access list checks.
int16_t LLsLoadMemControlData(LS_SESSION_DATA *s, const char *server, const char *config, LLI_CONTROL_DATA *out,
                              char *prefix_out, uint16_t *to_start, uint16_t *wanted, uint16_t *allowed,
                              uint16_t *fourth)
{
    static_assert(sizeof(LLI_CONTROL_DATA) == 142, "the control data is 142 bytes");
    // The server name is required because it becomes the key of the CONTROL record.
    if (!server || !*server || !out)
        return LLI_NO_TABLES;
    std::string id = kqz::sql::TrimChar(config ? config : "");
    // The length is checked after trimming and before the database is asked. The later copy into
    // the configuration id relies on this limit: 16 characters pass, and 17 are refused with 7700
    // and the value 17.
    if (id.size() > 16)
        return Refuse(7700, static_cast<int64_t>(id.size()), s, __LINE__);

    char prefix[8], lang[3], created[26];
    int16_t column = 0, tomb = 0, maxfailed = 0, pwdur = 0, owner = 0, pub = 0, aclchoice = 0, sms = 0, dyn = 0,
            dllthr = 0, qthr = 0, tessal = 0, maxver = 0, itemref = 0, codepage = 0, procmax = 0, cache = 0,
            restrict_ = 0;
    int32_t rows = 0, comin = 0, comax = 0, acl = 0, ctimeout = 0, otimeout = 0, user = 0, cflags = 0;
    int32_t rc = LdbSelectCntl(s, id.c_str(), prefix, lang, &column, &rows, &tomb, &comin, &comax, &maxfailed, &pwdur,
                               &owner, &pub, &aclchoice, &acl, &sms, &dyn, &dllthr, &qthr, &tessal, &maxver, &itemref,
                               &codepage, &ctimeout, &otimeout, &procmax, &cache, &user, created, &restrict_, &cflags);
    if (rc != 0) {
        // Three results have messages of their own: not found gives 7671, -805 gives 7685 and -818
        // gives 7686. Anything else becomes the general fetch failure. Only that one shows the
        // code as its last insert; the others show the column name.
        int16_t msg = rc == kqz::sql::kNotFound ? 7671 : rc == -805 ? 7685 : rc == -818 ? 7686 : kFetchFailed;
        std::string c = Num(rc);
        Report(msg, rc, s, __LINE__, kWhat, "CONTROL", "SELECT", msg == kFetchFailed ? c.c_str() : "CONFIGID");
        return msg;
    }
    // Zeroing the structure pads the texts copied in below, such as a configuration id shorter
    // than its field.
    LLI_CONTROL_DATA c{};
    std::memcpy(c.szConfigId, id.data(), id.size());
    c.sColumnLimit = column;
    c.lRowLimit = rows;
    c.lCheckoutMin = comin;
    c.lCheckoutMax = comax;
    c.sRestrictLogons = restrict_;
    // A threshold of 0 is raised to 1, so consumers of this field never see zero.
    c.usDllThreshold = dllthr == 0 ? 1 : static_cast<uint16_t>(dllthr);
    c.usQueryThreshold = static_cast<uint16_t>(qthr);
    c.lClientTimeout = 600000;
    c.lObjServTimeout = 600000;

    // Both limits are allowed: 30 and 1000 pass, 29 and 1001 are refused. The first check to fail
    // decides which message is returned.
    if (column < 30 || column > 1000)
        return Refuse(7701, column, s, __LINE__);
    if (rows < 0)
        return Refuse(7710, rows, s, __LINE__);
    if (comax < 0)
        return Refuse(7702, comax, s, __LINE__);
    // At least one process is required, because this number becomes the start, wanted and allowed
    // counts below.
    if (procmax < 1)
        return Refuse(7703, procmax, s, __LINE__);
    if (ctimeout < 0)
        return Refuse(7706, ctimeout, s, __LINE__);
    if (otimeout < 0)
        return Refuse(7707, otimeout, s, __LINE__);
    if (maxfailed < 0)
        return Refuse(7708, maxfailed, s, __LINE__);
    if (pwdur < 0)
        return Refuse(7709, pwdur, s, __LINE__);
    // Minimum and maximum are judged together, so the message carries both: 5 against 3 is refused
    // with 7711. Equal values pass.
    if (comin > comax) {
        std::string a = Num(comin), b = Num(comax);
        Report(7711, comin, s, __LINE__, a.c_str(), b.c_str());
        return 7711;
    }
    // Each count is optional, so null pointers are skipped. The value has already been checked to
    // be at least 1, so the conversion to unsigned cannot change it.
    for (uint16_t *n : {to_start, wanted, allowed})
        if (n)
            *n = static_cast<uint16_t>(procmax);
    if (fourth)
        *fourth = 0;
    if (tomb != 0 && tomb != 1)
        return Refuse(7716, tomb, s, __LINE__);

    // The tombstone column was limited to 0 or 1 above. The other yes/no columns are not refused
    // for odd values: only 1 counts as yes, so a 2 reads as no.
    c.fTombstone = tomb == 1;
    c.sSMSChoice = sms;
    c.sPasswordDuration = pwdur;
    c.fOwnerEnabled = owner == 1;
    c.fPublicAccess = pub == 1;
    c.fItemReference = itemref == 1;
    c.sAccessListChoice = aclchoice;
    c.lAccessListCode = acl;
    c.sMaxFailedLogons = maxfailed;
    std::memcpy(c.achLanguageCode, lang, 3);
    // The timestamp records when this load ran; it is not the created column of the row.
    std::string now = kqz::sql::CurrentTimestamp();
    std::memcpy(c.achTimestamp, now.data(), std::min<std::size_t>(now.size(), 26));
    c.flControlFlags = cflags;
    // The lowest bit of the control flags is also kept as a field of its own: flags 5 gives 1,
    // flags 4 gives 0.
    c.fCaseInsensitive = cflags & 1;
    c.fAllowDynQuery = dyn == 1;
    c.fCheckTessal = tessal == 1;
    c.lClientTimeout = ctimeout;
    c.lObjServTimeout = otimeout;
    // The default access list code has to exist, since its item id is stored next to it. A code
    // without a list is refused with 7464 and the code as its value.
    rc = LdbSelectACLItemID(s, acl, c.achAccessListItemId);
    if (rc == kqz::sql::kNotFound)
        return Refuse(7464, acl, s, __LINE__);
    if (rc != 0) {
        std::string code = Num(rc);
        Report(kFetchFailed, rc, s, __LINE__, kWhat, "CONTROL", "SELECT", code.c_str());
        return kFetchFailed;
    }
    // From here on the attribute, class and view loaders read their cursors in this language, so
    // the control data has to be loaded before them. Only three bytes are written; the fourth
    // stays the terminator.
    std::memcpy(g_language, lang, 3);
    *out = c;
    if (prefix_out)
        std::memcpy(prefix_out, prefix, 8);
    if (s) {
        // The session block's head is the control data; the name and prefix sit after it.
        s->control = c;
        std::memcpy(s->achTablePrefix, prefix, sizeof s->achTablePrefix);
        // Clearing first and copying at most one byte less than the field keeps the name
        // terminated. A longer name is cut.
        std::memset(s->szServerName, 0, sizeof s->szServerName);
        std::memcpy(s->szServerName, server, strnlen(server, sizeof s->szServerName - 1));
    }

    if (!Attached())
        return 0; // a process without tables keeps the data for itself
    Hold hold(LS_TABLE_CONTROL, kWhat);
    // A busy table is reported to the caller although out, the language and the session already
    // hold the new data; only the shared record is unchanged.
    if (hold.rc() != 0)
        return LLI_TABLE_BUSY;
    PSSTTABLE st = SymbolTable(LS_TABLE_CONTROL);
    uint64_t generation = BeginLoad(LS_TABLE_CONTROL);
    PSSTSYMBOL sym = nullptr;
    // The old record is deleted before the new one goes in, so the table holds one server's data.
    // The key is the server name exactly as passed, which LLiSelectControlData has to match.
    if (!st || SstDeleteSymbols(st, 0) != 0 || SstInstallSymbol(st, server, 0, sizeof(LLI_CONTROL_DATA), &sym) != 0 ||
        !sym) {
        LdbCommit();
        Report(LLI_NO_TABLES, 0, s, __LINE__, kWhat, "CONTROL");
        return LLI_NO_TABLES;
    }
    PutControl(SST_DATA(sym), c);
    SetLoaded(LS_TABLE_CONTROL, generation);
    LdbCommit();
    return 0;
}

int32_t LLiSelectControlData(LS_SESSION_DATA *, const char *server, LLI_CONTROL_DATA *out)
{
    // This reads only the shared record and never the database, so it works only in a process
    // attached to the tables.
    if (!server || !out || !Attached())
        return LLI_NO_TABLES;
    Hold hold(LS_TABLE_CONTROL, "Control Data", LLI_WAIT_VIEW);
    if (hold.rc() != 0)
        return LLI_TABLE_BUSY;
    PSSTSYMBOL sym = nullptr;
    PSSTTABLE st = SymbolTable(LS_TABLE_CONTROL);
    // A server without a record gets 7671, the same number the loader returns when the
    // configuration row is missing.
    if (!st || SstLookupSymbol(st, server, &sym) != 0 || !sym)
        return 7671;
    // The copy is made while the hold lasts, so a concurrent load cannot leave the caller with
    // half old and half new data.
    GetControl(SST_DATA(sym), *out);
    return 0;
}

int16_t LLsLoadMemoryTables(LS_SESSION_DATA *s, const char *server, const char *config, LLI_CONTROL_DATA *control,
                            char *prefix, uint16_t *to_start, uint16_t *wanted, uint16_t *allowed, uint16_t *fourth)
{
    // Control data goes first because it sets the language for the loaders that follow.
    int16_t rc = LLsLoadMemControlData(s, server, config, control, prefix, to_start, wanted, allowed, fourth);
    for (auto load : {LLsLoadMemObjServers, LLsLoadMemCollections, LLsLoadMemAttrDefs, LLsLoadMemClassDefs,
                      LLsLoadMemViewDefs, LLsLoadMemPatrons, LLsLoadMemNLSLanguages, LLsLoadMemPrivileges,
                      LLsLoadMemPatronGroups, LLsLoadMemQueryExprs, LLsLoadMemStaticQueries}) {
        // Tested before each loader, so a failed control load runs none of them, and the first
        // failure stops the rest and is returned. Tables loaded before it stay loaded. In a
        // process without tables the control step succeeds, but the first loader then returns
        // LLI_NO_TABLES, so that is the result although control has been filled.
        if (rc != 0)
            break;
        rc = load(s);
    }
    return rc;
}

} // extern "C"

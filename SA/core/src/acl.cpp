// What the access-lists dialog sends for the entries a person changed.
#include "kqzsaacl.h"

#include <algorithm>
#include <cstring>

namespace kqz::sa {
namespace {

template <size_t N>
void Put(char (&field)[N], const std::string &text)
{
    PutField(field, N, text);
}

ACCESSDATA Row(ULONG command, ULONG type, const std::string &patron, const std::string &privSet)
{
    ACCESSDATA r{};
    r.ulRowCommand = command;
    r.usPatronType = type;
    Put(r.chPatron, patron);
    Put(r.chPrivName, privSet);
    return r;
}

} // namespace

AclChanges AclChangesOfEntries(const ACCESSDATA *rows, size_t count, const std::string &publicName)
{
    AclChanges out;
    for (size_t i = 0; rows && i < count; ++i) {
        AclChange c;
        c.listedType = c.shownType = rows[i].usPatronType;
        c.listedPatron = rows[i].usPatronType == FM_ACL_PATRON_PUBLIC
                             ? publicName
                             : FieldText(rows[i].chPatron, sizeof rows[i].chPatron);
        c.shownPatron = c.listedPatron;
        c.privSet = FieldText(rows[i].chPrivName, sizeof rows[i].chPrivName);
        out.push_back(std::move(c));
    }
    return out;
}

void AclAddShown(AclChanges *changes, ULONG type, const std::string &patron, const std::string &privSet)
{
    AclChange c;
    c.listedType = c.shownType = type;
    c.shownPatron = patron;
    c.privSet = privSet;
    changes->push_back(std::move(c));
}

bool AclRemoveShown(AclChanges *changes, ULONG type, const std::string &patron)
{
    // A user and a group may share a name: the type tells them apart.
    for (AclChange &c : *changes)
        if (!c.shownPatron.empty() && c.shownType == type && c.shownPatron == patron) {
            c.shownPatron.clear();
            return true;
        }
    return false;
}

std::vector<ACCESSDATA> AclApplyRows(const AclChanges &changes, bool create)
{
    std::vector<ACCESSDATA> rows;
    for (const AclChange &c : changes) {
        const bool listed = !create && !c.listedPatron.empty(), shown = !c.shownPatron.empty() && (c.lined || !create);
        // The whole name decides: a patron whose name begins with another's is another patron.
        const bool same = listed && shown && c.listedType == c.shownType && c.listedPatron == c.shownPatron;
        if (listed && !same)
            rows.push_back(Row(FM_ACL_ROW_REMOVE, c.listedType, c.listedPatron, c.privSet));
        if (shown && !same)
            rows.push_back(Row(FM_ACL_ROW_ADD, c.shownType, c.shownPatron, c.privSet));
    }
    return rows;
}

std::vector<ACCESSDATA> AclSaveAsRows(const AclChanges &changes, size_t maxRows)
{
    std::vector<ACCESSDATA> rows;
    for (const AclChange &c : changes)
        if (!c.shownPatron.empty() && c.lined && rows.size() < maxRows)
            rows.push_back(Row(FM_ACL_ROW_ADD, c.shownType, c.shownPatron, c.privSet));
    return rows;
}

std::string FieldText(const char *field, size_t size)
{
    std::string t(field, strnlen(field, size));
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

void PutField(char *field, size_t size, const std::string &text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

std::string AclEntryLine(const std::string &patron, const std::string &privSet)
{
    std::string line = patron;
    if (line.size() < kAclPatronColumn)
        line.resize(kAclPatronColumn, ' ');
    return line + privSet;
}

} // namespace kqz::sa

/*
 * The access-lists dialog's record of what a person changed in the entries
 * of the list shown, and the rows an apply or a save-as sends for it. One
 * change node per entry: as the library listed it and as it is shown now,
 * so that an apply sends only the differences.
 */
#ifndef KQZ_SA_ACL_H
#define KQZ_SA_ACL_H

#include "kqzapi.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kqz::sa {

// An entry of the list shown. The listed patron is empty for an entry added
// in the dialog; the shown patron is empty once its line was removed.
struct AclChange {
    ULONG listedType = FM_ACL_PATRON_PUBLIC;
    ULONG shownType = FM_ACL_PATRON_PUBLIC;
    std::string listedPatron;
    std::string shownPatron;
    std::string privSet;
    // false for a listed entry whose patron the dialog cannot show (deleted
    // since): it keeps its node, so that an apply neither deletes nor
    // repeats it, and a new list does not take it.
    bool lined = true;
};
using AclChanges = std::vector<AclChange>;

// The nodes of a listed access list's entries (count of them at rows), the
// public entry named publicName; names lose their trailing blanks.
AclChanges AclChangesOfEntries(const ACCESSDATA *rows, size_t count, const std::string &publicName);

// An entry a person added (listed patron empty).
void AclAddShown(AclChanges *changes, ULONG type, const std::string &patron, const std::string &privSet);

// A removed line: the node of that patron that is still shown is shown no
// more. false when no such node is left.
bool AclRemoveShown(AclChanges *changes, ULONG type, const std::string &patron);

// The rows an apply sends, in node order: for a create (forgetting what was
// listed) an add row for every shown entry that has a line; for a change a delete row for a
// removed entry, an add row for an added one, and both for an entry whose
// patron changed. Rows carry cbStruct 0, as the library's callers build them.
std::vector<ACCESSDATA> AclApplyRows(const AclChanges &changes, bool create);

// The rows of a save-as: an add row for each shown entry that has a line,
// at most maxRows.
std::vector<ACCESSDATA> AclSaveAsRows(const AclChanges &changes, size_t maxRows);

// A fixed field of an interface record as text: up to its terminator or its
// size, trailing blanks removed; and a text put into one, cut to fit and
// terminated.
std::string FieldText(const char *field, size_t size);
void PutField(char *field, size_t size, const std::string &text);

// An entry line of the list: the patron padded to its column, then the set.
inline constexpr size_t kAclPatronColumn = 29;
std::string AclEntryLine(const std::string &patron, const std::string &privSet);

} // namespace kqz::sa

#endif

/*
 * The attribute list of a request (name and value pairs, each
 * with its two 16-bit lengths) and the library's attribute list built from
 * it for an index class.
 */
#ifndef KQZOWFSV_SVATTRS_H
#define KQZOWFSV_SVATTRS_H

#include "svframe.h"

#include "kqzfmitem.h"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kqz::wfsv {

struct AttrSpec {
    std::string_view name;
    char *value; // NUL-ended, inside the request's data
};

// The count entries of a list that starts at data and ends at end; nullopt
// when an entry's lengths reach beyond the data or its texts are not ended
// where their lengths say.
std::optional<std::vector<AttrSpec>> ParseAttrSpecs(uint8_t *data, size_t size, size_t count);

// The id of the index class of that exact name into *id (empty when none):
// 0, or the library's code.
ULONG FindIndexClass(Frame &f, const char *className, std::optional<USHORT> *id);

// Fills out (count elements, in the class's order of attributes) and the
// class id from the pairs for the class named: 0, 905 no such class, 906 a
// name given twice or not of the class, 933 a required attribute missing,
// or the library's code.
ULONG CreateAttrList(Frame &f, const char *className, const std::vector<AttrSpec> &specs,
                     std::vector<ATTRLISTSTRUCT> &out, USHORT *classId);

} // namespace kqz::wfsv

#endif

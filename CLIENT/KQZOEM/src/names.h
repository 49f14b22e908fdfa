/*
 * Inside KQZOEM: the library, settings and privilege calls that the item
 * helpers make (one table, which tests replace to play the library), and
 * the error log of the item and file helpers.
 *
 * Every port answers the library's code (0 for success) and hands out
 * plain values or, where the caller keeps the library's block, that block.
 */
#ifndef KQZOEM_NAMES_H
#define KQZOEM_NAMES_H

#include "kqzoem.h"

#include "kqzfmsettings.h"
#include "kqzfmtoc.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::em {

// Message numbers of the error log.
inline constexpr ULONG kMsgCallFailed = 6506, kMsgBadArgument = 6581, kMsgNoMemory = 6599, kMsgSetting = 6540,
                       kMsgKernelFailed = 6780;

// The library's "no view for this class", which visibility takes silently.
inline constexpr LONG kRcNoClassView = 6227;

struct ItemPorts {
    // The index class of an item (ZarUdiGetItemInfo).
    std::function<LONG(SIMSESSION *, const char *id, USHORT *cls)> itemClass;
    // The attribute that names items of the class (settings group 3500, item 3501).
    std::function<USHORT(SIMSESSION *, USHORT cls, USHORT *attr)> namingAttr;
    // An item's attributes opened for reading, one value read, the handle closed.
    std::function<LONG(SIMSESSION *, const char *id, void **handle)> openAttrs;
    // *has is false for an attribute without a value.
    std::function<LONG(SIMSESSION *, void *handle, USHORT attr, std::string *value, bool *has)> readAttr;
    std::function<LONG(SIMSESSION *, void *handle)> closeAttrs;
    // The type of an attribute (ZarUdiGetAttrInfo).
    std::function<LONG(SIMSESSION *, USHORT attr, USHORT *type)> attrType;
    // The type of an item (ZarUdiGetItemType): 1 document, 2 folder, others.
    std::function<LONG(SIMSESSION *, const char *id, LONG *type)> itemType;
    // A folder's table of contents: opened with the entries copied, then closed.
    std::function<LONG(SIMSESSION *, const char *folder, std::vector<TOCENTRYSTRUCT> *entries, void **toc)> openToc;
    std::function<LONG(SIMSESSION *, void *toc)> closeToc;
    // The view of an index class (ZarUdiGetIndexClassView).
    std::function<LONG(SIMSESSION *, USHORT cls, LONG *view)> classView;
    // The user's privilege string of a class (kind 1) or view (kind 2): a
    // library block, or null when there is none.
    std::function<LONG(SIMSESSION *, USHORT kind, USHORT id, char **priv)> classPriv;
    std::function<void(SIMSESSION *, void *block)> freeBlock;
    // Whether the string grants the code (Qx3QueryPrivBuffer).
    std::function<LONG(const char *priv, USHORT code, bool *granted)> granted;
    // The logged-on user's own privilege string (FM_PRIVSTRING_BYTES); false when none.
    std::function<bool(char *priv)> userPriv;
    // The workstation's content-class handler records (a library block).
    std::function<LONG(SIMSESSION *, CONTENTCLASSHANDLER **records, ULONG *count)> handlers;
};

// The table in use; tests replace its entries.
ItemPorts &Ports();
ItemPorts RealPorts();

// Where client blocks of the lists come from (the client allocator unless
// a test puts another in, nullptr the allocator again).
using ListAlloc = void *(*)(uint32_t cb);
void SetListAlloc(ListAlloc alloc);
void *ListBlock(uint32_t cb);
void FreeListBlock(void *block);

// At most most bytes of whole characters of text: a multi-byte character
// is never split.
std::string WholeChars(std::string_view text, size_t most);

// One error-log entry of a helper: the message, the result and the name of
// the failing call, under the source module, with the request named when
// one is given.
void LogFailure(const char *source, unsigned line, ULONG msg, ULONG rc, const char *call,
                const char *request = nullptr);

// The name a trace line gives a function of the lists for a context: a
// static text, since the trace keeps the pointer.
const char *TraceName(const EM_LISTCONTEXT *ctx, const char *name);

} // namespace kqz::em

#endif

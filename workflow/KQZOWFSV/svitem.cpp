// An item's information (type, class, attribute names and values) as one
// self-contained block. The block is read in another process, so its
// references are offsets from the block's start, never addresses; every
// write is bounded by the block (or a direct caller's work area).
#include "svframe.h"
#include "svroutines.h"

#include "kqzfmitem.h"
#include "kqzfmlookup.h"
#include "kqzfmtoc.h"

#include "kqz/dos_mem.h"

#include <cstdio>
#include <vector>

namespace {

using namespace kqz;
using kqz::wfsv::Frame;
using kqz::wfsv::kIdField;
using kqz::wfsv::kPidField;

constexpr ULONG kRcTooSmall = 914;
constexpr size_t kBlockAt = kPidField + kIdField, kKindAt = kBlockAt + 4;
constexpr ULONG kRequest = kKindAt + 4; // 29
constexpr uint32_t kKindBlock = 1, kKindArea = 0;
constexpr size_t kBlockSize = 2097152;
// The block: id, type, class, count, offset of the pairs, 0, then pairs of
// name and value offsets, then the texts.
constexpr size_t kTypeAt = 17, kClassAt = 19, kClassField = 33, kCountAt = 52, kPairsAt = 54, kZeroAt = 58, kHead = 62,
                 kPair = 8;
constexpr USHORT kTypeDocument = 1, kTypeFolder = 2;

// Writes within a bounded area; once a write would pass its end nothing
// more is written and full() says so.
class Area {
public:
    Area(uint8_t *p, size_t size) : p_(p), size_(size) {}
    bool Fits(size_t at, size_t n) const { return at <= size_ && n <= size_ - at; }
    void Put(size_t at, const void *src, size_t n)
    {
        if (!Fits(at, n)) {
            full_ = true;
            return;
        }
        std::memcpy(p_ + at, src, n);
    }
    void Put16(size_t at, uint16_t v)
    {
        uint8_t b[2];
        bytes::PutLe16(b, v);
        Put(at, b, 2);
    }
    void Put32(size_t at, uint32_t v)
    {
        uint8_t b[4];
        bytes::PutLe32(b, v);
        Put(at, b, 4);
    }
    // Appends a NUL-ended text at *end: its offset.
    uint32_t Text(size_t *end, const std::string &s)
    {
        const size_t at = *end;
        Put(at, s.c_str(), s.size() + 1);
        *end += s.size() + 1;
        return static_cast<uint32_t>(at);
    }
    bool full() const { return full_; }

private:
    uint8_t *p_;
    size_t size_;
    bool full_ = false;
};

} // namespace

namespace kqz::wfsv {

// The information of one item into area (offsets relative to its start):
// 0, 907 an unknown item, 914 more than the area holds, or the library's code.
ULONG BuildItemInfo(Frame &f, const std::string &item, uint8_t *at, size_t size, size_t *used)
{
    Area a(at, size);
    char text[128];
    std::vector<char> id(item.begin(), item.end());
    id.resize(kIdField, 0);
    a.Put(0, id.data(), kIdField);
    a.Put32(kZeroAt, 0);
    RCSTRUCT *rc = f.Call("ZarUdiGetItemType");
    if (ZarUdiGetItemType(f.session(), id.data(), nullptr, rc) != 0) {
        f.Returned("Exit, invalid ItemID [" + item + "].");
        return WF_RC_BAD_ITEM;
    }
    const USHORT type = static_cast<USHORT>(rc->ulParam1);
    if (type != kTypeDocument && type != kTypeFolder) {
        a.Put16(kTypeAt, type);
        a.Put(kClassAt, std::string(kClassField, '\0').data(), kClassField);
        a.Put16(kCountAt, 0);
        a.Put32(kPairsAt, 0);
        *used = kHead;
        f.Misc("Exit - non document or folder.");
        return a.full() ? kRcTooSmall : 0;
    }
    rc = f.Call("ZarUdiGetItemInfo");
    const LONG ir = ZarUdiGetItemInfo(f.session(), id.data(), 0, nullptr, rc);
    const uintptr_t infoBlock = rc->ulParam1;
    if (ir != 0 || !infoBlock) {
        f.Returned("Exit, Item: [" + item + "] does not exist");
        f.Free(infoBlock);
        return WF_RC_BAD_ITEM;
    }
    const auto *info = reinterpret_cast<const ITEMINFOSTRUCT *>(infoBlock);
    const USHORT classId = info->usIndexClass;
    a.Put16(kTypeAt, info->usItemType);
    f.Free(infoBlock);
    rc = f.Call("ZarUdiGetClassInfo");
    const LONG cr = ZarUdiGetClassInfo(f.session(), FM_CLASSTYPE_CLASS, classId, nullptr, rc);
    const uintptr_t classBlock = rc->ulParam1;
    if (cr != 0 || !classBlock) {
        std::snprintf(text, sizeof text, "Exit, No Index Class [%d] Information", classId);
        f.Returned(text);
        f.Free(classBlock);
        return WF_RC_BAD_ITEM;
    }
    const auto *cls = reinterpret_cast<const CLASSINFOSTRUCT *>(classBlock);
    std::string className(cls->szClassName, strnlen(cls->szClassName, kClassField - 1));
    className.resize(kClassField, '\0');
    a.Put(kClassAt, className.data(), kClassField);
    const USHORT count = cls->usNbrAttrIds;
    a.Put16(kCountAt, count);
    rc = f.Call("ZarUdiOpenItemAttr");
    const LONG orr = ZarUdiOpenItemAttr(f.session(), id.data(), classId, FM_ACCESS_READ, nullptr, rc);
    auto *handle = reinterpret_cast<ITEM *>(rc->ulParam1);
    if (orr != 0 || !handle) {
        f.Returned("Exit, ZarUdiOpenItemAttr failure");
        f.Free(classBlock);
        return orr ? static_cast<ULONG>(orr) : WF_RC_FAILED;
    }
    a.Put32(kPairsAt, count ? static_cast<uint32_t>(kHead) : 0u);
    size_t end = kHead + size_t{count} * kPair;
    ULONG result = 0;
    for (USHORT i = 0; i < count && result == 0 && !a.full(); ++i) {
        const USHORT attrId = cls->pClassAttrStruct[i].usAttrId;
        RCSTRUCT *arc = f.Call("ZarUdiGetAttrInfo");
        const LONG ar = ZarUdiGetAttrInfo(f.session(), attrId, nullptr, arc);
        if (ar != 0 || !arc->ulParam1) {
            f.Returned("Exit - API call failed.");
            f.Free(arc->ulParam1);
            result = ar ? static_cast<ULONG>(ar) : WF_RC_FAILED;
            break;
        }
        const std::string name = reinterpret_cast<const ATTRINFOSTRUCT *>(arc->ulParam1)->szAttributeName;
        f.Free(arc->ulParam1);
        RCSTRUCT *vrc = f.Call("ZarUdiReadAttr");
        const LONG vr = ZarUdiReadAttr(f.session(), handle, attrId, nullptr, vrc);
        if (vr != 0) {
            f.Returned("Exit - API call failed.");
            f.Free(vrc->ulParam1);
            result = static_cast<ULONG>(vr);
            break;
        }
        const std::string value = vrc->ulParam1 ? reinterpret_cast<const char *>(vrc->ulParam1) : "";
        f.Free(vrc->ulParam1);
        a.Put32(kHead + i * kPair, a.Text(&end, name));
        a.Put32(kHead + i * kPair + 4, a.Text(&end, value));
    }
    RCSTRUCT crc{};
    ZarUdiCloseAttr(f.session(), handle, 1, nullptr, &crc);
    f.Free(classBlock);
    if (result)
        return result;
    if (a.full()) {
        f.Misc("Exit, item information exceeds the area it is built in.", kRcTooSmall);
        return kRcTooSmall;
    }
    *used = end;
    f.Misc("Exit");
    return 0;
}

} // namespace kqz::wfsv

extern "C" {

// Kind 1: the information goes into an id block of this service's, given to
// the caller (its id replied at +21; the caller then asks FREESHAREDMEMSRV
// to drop this process's mapping). Kind 0: into the request area itself.
ULONG LISTITEMINFOSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    Frame f(pCall, pData, pcbData, cbCapacity, "LISTITEMINFOSRV");
    f.Misc("Entry");
    if (f.input() < kRequest)
        return f.ShortInput();
    const std::string item = f.Field(kPidField, kIdField);
    const uint32_t pid = bytes::GetLe32(f.in());
    const uint32_t kind = bytes::GetLe32(f.in() + kKindAt);
    size_t used = 0;
    if (kind == kKindArea) {
        // Built apart and copied only whole: the request is the area.
        std::vector<uint8_t> area(f.capacity(), 0);
        const ULONG r = kqz::wfsv::BuildItemInfo(f, item, area.data(), area.size(), &used);
        if (r == 0)
            f.Reply(area.data(), used);
        return r;
    }
    void *pb = nullptr;
    ULONG id = 0;
    if (APIRET ar = kqz::wfsv::GiveReplyBlock(kBlockSize, pid, &pb, &id); ar != NO_ERROR) {
        f.Misc("Exit, DosAllocSharedMem failure", static_cast<long>(ar));
        return ar;
    }
    const ULONG r = kqz::wfsv::BuildItemInfo(f, item, static_cast<uint8_t *>(pb), kBlockSize, &used);
    APIRET gr = r == 0 ? kqz::wfsv::HandOverReplyBlock(pb, pid) : NO_ERROR;
    if (r != 0 || gr != NO_ERROR) {
        kqz::wfsv::DropReplyBlock(id);
        return r ? r : gr;
    }
    uint8_t reply[kRequest] = {};
    std::memcpy(reply, f.in(), kRequest);
    bytes::PutLe32(reply + kBlockAt, id);
    f.Reply(reply, sizeof reply);
    return 0;
}

namespace {

// Folder contents with attributes: the folder list of at most this many
// items fits its work area of 4096 bytes.
constexpr size_t kWorkArea = 4096, kTocEntry = 56, kFolderItems = kWorkArea / kTocEntry; // 73
constexpr size_t kFaBlockAt = kPidField + kIdField;
constexpr ULONG kFaRequest = kFaBlockAt + 4; // 25
constexpr size_t kItemHead = 62, kListHead = 2;

} // namespace

// Every item of a folder with its information, in an id block of this
// service's handed to the caller: a count, the items' 62-byte heads, then
// per item its pairs of offsets and its texts.
ULONG LISTFOLDERITEMATTRSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    Frame f(pCall, pData, pcbData, cbCapacity, "LISTFOLDERITEMATTRSRV");
    f.Misc("Entry");
    if (f.input() < kFaRequest)
        return f.ShortInput();
    const uint32_t pid = bytes::GetLe32(f.in());
    const std::string folder = f.Field(kPidField, kIdField);
    std::vector<uint8_t> toc(kWorkArea, 0);
    std::memcpy(toc.data(), f.in(), kPidField + kIdField);
    bytes::PutLe16(toc.data() + kPidField + kIdField, static_cast<uint16_t>(kFolderItems));
    ULONG cbToc = kPidField + kIdField + 4;
    const ULONG tr = LISTFOLDERTOCSRV(pCall, toc.data(), &cbToc, kWorkArea);
    KqzWfSetRequestPid(pid);
    if (tr != 0) {
        f.Misc(tr == WF_RC_BAD_FOLDER ? "Exit, Invalid FolderID or doesn't exist"
               : tr == 919            ? "Exit, No items returned"
                                      : "Exit, ListFolderTOC failure",
               static_cast<long>(tr));
        return tr;
    }
    const size_t n = cbToc / kTocEntry;
    void *pb = nullptr;
    ULONG id = 0;
    if (APIRET ar = kqz::wfsv::GiveReplyBlock(kBlockSize, pid, &pb, &id); ar != NO_ERROR) {
        f.Misc("Exit, DosAllocSharedMem failure", static_cast<long>(ar));
        return ar;
    }
    Area block(static_cast<uint8_t *>(pb), kBlockSize);
    block.Put16(0, static_cast<uint16_t>(n));
    size_t end = kListHead + n * kItemHead;
    ULONG result = 0;
    for (size_t i = 0; i < n && result == 0; ++i) {
        const uint8_t *e = &toc[i * kTocEntry];
        const size_t head = kListHead + i * kItemHead;
        block.Put(head, e, kIdField + 2);
        std::vector<uint8_t> cls(kClassField, 0);
        std::memcpy(cls.data(), e + kClassAt, strnlen(reinterpret_cast<const char *>(e + kClassAt), kClassField - 1));
        block.Put(head + kClassAt, cls.data(), kClassField);
        block.Put32(head + kZeroAt, 0);
        const std::string item(reinterpret_cast<const char *>(e),
                               strnlen(reinterpret_cast<const char *>(e), kIdField - 1));
        std::vector<uint8_t> work(kWorkArea, 0);
        size_t used = 0;
        result = kqz::wfsv::BuildItemInfo(f, item, work.data(), work.size(), &used);
        if (result) {
            f.Misc("Exit, ListItemInfo failure", static_cast<long>(result));
            break;
        }
        const uint16_t count = bytes::GetLe16(&work[kCountAt]);
        block.Put16(head + kCountAt, count);
        block.Put32(head + kPairsAt, count ? static_cast<uint32_t>(end) : 0u);
        // The item's pairs and texts move as one piece: offsets shift by
        // where the piece lands less where it began in the work area.
        const size_t piece = used - kHead, shift = end - kHead;
        for (uint16_t k = 0; k < count * 2; ++k)
            bytes::PutLe32(&work[kHead + k * 4], static_cast<uint32_t>(bytes::GetLe32(&work[kHead + k * 4]) + shift));
        block.Put(end, &work[kHead], piece);
        end += piece;
        if (block.full()) {
            f.Misc("Exit, folder information exceeds its block.", kRcTooSmall);
            result = kRcTooSmall;
        }
    }
    APIRET gr = result == 0 ? kqz::wfsv::HandOverReplyBlock(pb, pid) : NO_ERROR;
    if (result != 0 || gr != NO_ERROR) {
        kqz::wfsv::DropReplyBlock(id);
        return result ? result : gr;
    }
    uint8_t reply[kFaRequest] = {};
    bytes::PutLe32(reply, pid);
    std::memcpy(reply + kPidField, folder.c_str(), std::min<size_t>(folder.size(), kIdField - 1));
    bytes::PutLe32(reply + kFaBlockAt, id);
    f.Reply(reply, sizeof reply);
    f.Misc("Exit");
    return 0;
}

} // extern "C"

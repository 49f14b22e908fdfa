/*
 * An item's note log: a text part of kind 64, appended to, replaced,
 * deleted or read whole. The text travels in an id block of the kernel (a
 * count, the bytes, a NUL) that the caller gives to the broker, or that the
 * broker gives back for a read; or it is read from or written to a file as
 * the broker's process sees it.
 */
#include "svframe.h"
#include "svroutines.h"

#include "kqzfmobj.h"
#include "kqzfmtoc.h"

#include "kqz/dos_mem.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace kqz::wfsv;

// The request: process id, item id, keyword, source, (unused), file name, note block id.
constexpr size_t kItemAt = kPidField, kKeyAt = kItemAt + kIdField, kKeyField = 253;
constexpr size_t kSourceAt = kKeyAt + kKeyField, kFileAt = kSourceAt + 8, kFileField = 253;
constexpr size_t kNoteAt = kFileAt + kFileField;
constexpr ULONG kNoteRequest = kNoteAt + 4; // 539
static_assert(kNoteRequest == 539);
constexpr uint32_t kSourceFile = 1;

// The note block: a count at 0, the bytes from 4, a NUL after them.
constexpr size_t kNoteBlock = 2097152, kNoteText = 4;
constexpr size_t kNoteMaxCount = kNoteBlock - kNoteText;    // the text with its NUL
constexpr size_t kNoteMaxRead = kNoteBlock - kNoteText - 1; // what a read may bring
constexpr USHORT kNoteKind = 64;
constexpr ULONG kNoteContentClass = 40;
constexpr ULONG kLibNoCollection = 8107;
constexpr ULONG kRcNoNoteLog = 938, kRcCannotOpen = 928, kRcBadKeyword = 910;
constexpr size_t kSmsSize = 183;

enum class Op { Append, Replace, Delete, Get };

std::optional<Op> Keyword(const std::string &k)
{
    if (k == "APPEND")
        return Op::Append;
    if (k == "REPLACE")
        return Op::Replace;
    if (k == "DELETE")
        return Op::Delete;
    if (k == "GET")
        return Op::Get;
    return std::nullopt;
}

OBJACC *OpenNoteLog(Frame &f, OBJ &part, Op op)
{
    RCSTRUCT *rc = f.Call("ZarUdiOpenObject");
    const ULONG mode = op == Op::Get ? FM_OBJ_ACCESS_READ0 : FM_OBJ_ACCESS_UPDATE;
    if (ZarUdiOpenObject(f.session(), &part, mode, 0, 0, FM_OPEN_MEMORY, nullptr, rc) != 0) {
        f.Returned("Exit");
        return nullptr;
    }
    f.Returned("Exit");
    return reinterpret_cast<OBJACC *>(rc->ulParam1);
}

void CloseNoteLog(Frame &f, OBJACC *h)
{
    RCSTRUCT *rc = f.Call("ZarUdiCloseObject");
    f.Returned(ZarUdiCloseObject(f.session(), h, 1, nullptr, rc) != 0 ? "Exit - failure" : "Exit");
}

// A new, open note log for the item: 0 and its handle, or the library's code.
ULONG CreateNewNoteLogObject(Frame &f, const std::string &item, OBJACC **handle)
{
    OBJ obj{};
    obj.ulStruct = OBJ_STRUCT;
    std::memcpy(obj.szItemID, item.data(), std::min(item.size(), sizeof obj.szItemID - 1));
    SMS sms{};
    static_assert(sizeof(SMS) >= kSmsSize);
    bool haveSms = false;
    RCSTRUCT *rc = f.Call("ZarUdiGetItemInfo");
    if (ZarUdiGetItemInfo(f.session(), item.c_str(), 0, nullptr, rc) != 0 || !rc->ulParam1) {
        f.Returned("Item: [" + item + "] does not exist");
        FreeResult(f, *rc);
    } else {
        const USHORT classId = reinterpret_cast<const ITEMINFOSTRUCT *>(rc->ulParam1)->usIndexClass;
        FreeResult(f, *rc);
        haveSms = GetSMSInfo(f, nullptr, classId, reinterpret_cast<uint8_t *>(&sms)) == 0;
    }
    rc = f.Call("ZarUdiCreateObject");
    LONG r = ZarUdiCreateObject(f.session(), &obj, kNoteContentClass, haveSms ? &sms : nullptr, 0, FM_CREATE_OPEN, 0, 0,
                                kNoteKind, nullptr, nullptr, rc);
    if (r == static_cast<LONG>(kLibNoCollection) && haveSms) {
        // The class names a collection no object server stores: the
        // library's default takes the part.
        f.Returned("Collection of the class not stored; creating in the library's default.");
        FreeResult(f, *rc);
        rc = f.Call("ZarUdiCreateObject");
        r = ZarUdiCreateObject(f.session(), &obj, kNoteContentClass, nullptr, 0, FM_CREATE_OPEN, 0, 0, kNoteKind,
                               nullptr, nullptr, rc);
    }
    if (r == 0 && rc->ulParam1 && rc->ulParam2) {
        *handle = reinterpret_cast<OBJACC *>(rc->ulParam2);
        f.Returned("Exit");
        FreeResult(f, *rc);
        return 0;
    }
    f.Returned("Exit - failure");
    FreeResult(f, *rc);
    return static_cast<ULONG>(r ? r : WF_RC_FAILED);
}

// The text to write: from the file or from the caller's block, bounded by
// what a note block can carry before anything is copied.
ULONG TextToWrite(Frame &f, uint32_t source, const std::string &file, ULONG noteId, std::vector<uint8_t> &text)
{
    if (source == kSourceFile) {
        std::unique_ptr<FILE, FileCloser> in(std::fopen(file.c_str(), "rb"));
        if (!in) {
            f.Misc("Unable to open file [" + file + "] - WriteToNoteLog routine", WF_RC_NO_FILE);
            return WF_RC_NO_FILE;
        }
        text.resize(kNoteBlock + 1);
        const size_t n = std::fread(text.data(), 1, text.size(), in.get());
        if (n > kNoteBlock) {
            f.Misc("File [" + file + "] is larger than a note log may take.", WF_RC_TOO_BIG);
            return WF_RC_TOO_BIG;
        }
        if (n == 0) {
            f.Misc("Unable to read file [" + file + "] - WriteToNoteLog routine.", WF_RC_FILE_SHORT);
            return WF_RC_FILE_SHORT;
        }
        text.resize(n);
        return 0;
    }
    void *pb = nullptr;
    if (APIRET arc = DosGetIdMem(&pb, noteId); arc != NO_ERROR) {
        f.Log(WF_LOG_MISC, static_cast<long>(arc), 0, "DosGetIdMem", "failure in WriteToNoteLog routine");
        return arc;
    }
    const uint32_t count = kqz::bytes::GetLe32(static_cast<const uint8_t *>(pb));
    ULONG result = 0;
    if (count > kNoteMaxCount) {
        f.Misc("Note text is longer than a note log may take.", WF_RC_TOO_BIG, static_cast<long>(count));
        result = WF_RC_TOO_BIG;
    } else {
        const auto *p = static_cast<const uint8_t *>(pb) + kNoteText;
        text.assign(p, p + count);
    }
    // The block was given to this process: freeing it ends it.
    DosFreeMem(pb);
    return result;
}

ULONG WriteToNoteLog(Frame &f, OBJACC *h, Op op, const std::vector<uint8_t> &text, ULONG size)
{
    if (op == Op::Replace && text.size() < size) {
        RCSTRUCT *rc = f.Call("ZarUdiResizeObject");
        f.Returned(ZarUdiResizeObject(f.session(), h, static_cast<ULONG>(text.size()), nullptr, rc) != 0
                       ? "Exit, failure"
                       : "Exit");
    }
    RCSTRUCT *rc = f.Call("ZarUdiWriteObject");
    const LONG r = ZarUdiWriteObject(f.session(), h, text.data(), static_cast<ULONG>(text.size()), nullptr, rc);
    // A library that tells how much it wrote is held to all of it.
    if (r != 0 || (rc->ulParam2 && rc->ulParam2 < text.size())) {
        f.Returned("Exit - failure");
        return static_cast<ULONG>(r ? r : WF_RC_WRITE_FAILED);
    }
    f.Returned("Exit");
    return 0;
}

// The whole text into a block given to the caller (its id at the request's
// end) or into the file.
ULONG GetNoteLog(Frame &f, OBJACC *h, uint32_t source, const std::string &file, uint8_t *data)
{
    // A file takes all a note log may hold; a block the most it can carry.
    std::vector<uint8_t> text(source == kSourceFile ? kNoteBlock : kNoteMaxRead);
    RCSTRUCT *rc = f.Call("ZarUdiReadObject");
    if (LONG r = ZarUdiReadObject(f.session(), h, text.data(), static_cast<ULONG>(text.size()), nullptr, rc); r != 0) {
        f.Returned("Exit - failure");
        return static_cast<ULONG>(r);
    }
    const size_t n = std::min<size_t>(rc->ulParam2, text.size());
    if (source == kSourceFile) {
        std::unique_ptr<FILE, FileCloser> out(std::fopen(file.c_str(), "wb"));
        if (!out) {
            f.Misc("Exit, Unable to create file [" + file + "] - GetNoteLog routine.", WF_RC_NO_FILE);
            return WF_RC_NO_FILE;
        }
        if (std::fwrite(text.data(), 1, n, out.get()) != n || std::fflush(out.get()) != 0) {
            f.Misc("Exit, Unable to write to file [" + file + "] - GetNoteLog routine.", WF_RC_WRITE_FAILED);
            return WF_RC_WRITE_FAILED;
        }
        return 0;
    }
    void *pb = nullptr;
    ULONG id = 0;
    const PID caller = kqz::bytes::GetLe32(data);
    if (APIRET arc = GiveReplyBlock(kNoteBlock, caller, &pb, &id); arc != NO_ERROR) {
        f.Log(WF_LOG_MISC, static_cast<long>(arc), 0, "DosAllocSharedMem",
              "Exit - failure in AllocateShrMemory routine");
        return WF_RC_NO_MEMORY;
    }
    auto *p = static_cast<uint8_t *>(pb);
    kqz::bytes::PutLe32(p, static_cast<uint32_t>(n));
    std::memcpy(p + kNoteText, text.data(), n);
    p[kNoteText + n] = 0;
    if (APIRET arc = HandOverReplyBlock(pb, caller); arc != NO_ERROR) {
        f.Log(WF_LOG_MISC, static_cast<long>(arc), 0, "DosGiveSharedMem", "Exit - failure");
        return arc;
    }
    kqz::bytes::PutLe32(data + kNoteAt, id);
    return 0;
}

} // namespace

extern "C" {

ULONG ADMINITEMNOTELOGSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    Frame f(pCall, pData, pcbData, cbCapacity, "ADMINITEMNOTELOGSRV");
    f.Misc("Entry");
    if (f.input() < kNoteRequest) {
        f.Misc("Exit, NOT enough input data passed to function.", WF_RC_BAD_COUNT);
        return WF_RC_BAD_COUNT;
    }
    auto *data = static_cast<uint8_t *>(pData);
    std::string item = f.Field(kItemAt, kIdField);
    const std::string key = f.Field(kKeyAt, kKeyField), file = f.Field(kFileAt, kFileField);
    const uint32_t source = kqz::bytes::GetLe32(data + kSourceAt);
    const ULONG noteId = kqz::bytes::GetLe32(data + kNoteAt);
    const std::optional<Op> op = Keyword(key);
    if (!op) {
        f.Misc("Exit, Invalid Function Indicator specified: [" + key + "].", kRcBadKeyword);
        return kRcBadKeyword;
    }
    if (*op != Op::Delete && source == kSourceFile && file.empty()) {
        f.Misc("Exit, Invalid FileName", kRcBadKeyword);
        return kRcBadKeyword;
    }
    RCSTRUCT *rc = f.Call("ZarUdiGetItemAffiliatedTOC");
    if (ZarUdiGetItemAffiliatedTOC(f.session(), item.data(), kNoteKind, nullptr, rc) != 0) {
        f.Returned("Exit");
        FreeResult(f, *rc);
        f.Misc("Exit, invalid input ItemID or does not exist: [" + item + "].", WF_RC_BAD_ITEM);
        return WF_RC_BAD_ITEM;
    }
    f.Returned("Exit");
    std::optional<AFFTOCENTRYSTRUCT> entry;
    if (rc->ulParam1 && rc->ulParam2 > 0)
        entry = *reinterpret_cast<const AFFTOCENTRYSTRUCT *>(rc->ulParam1);
    FreeResult(f, *rc);
    // A text that cannot be taken is refused before the note log changes.
    std::vector<uint8_t> text;
    if (*op == Op::Append || *op == Op::Replace)
        if (ULONG r = TextToWrite(f, source, file, noteId, text))
            return r;
    OBJACC *h = nullptr;
    ULONG size = 0;
    if (!entry) {
        if (*op == Op::Delete || *op == Op::Get) {
            f.Misc("Exit, NoteLog for ItemID: [" + item + "] does not exist.", kRcNoNoteLog);
            return kRcNoNoteLog;
        }
        if (ULONG r = CreateNewNoteLogObject(f, item, &h)) {
            f.Misc("Exit, NoteLog for item: [" + item + "] could not be created.", static_cast<long>(r));
            return r;
        }
    } else {
        size = entry->ulObjLength;
        if (*op == Op::Delete) {
            rc = f.Call("ZarUdiDeleteObject");
            const LONG r = ZarUdiDeleteObject(f.session(), &entry->Obj, FM_DELETE_OPTION_0, nullptr, rc);
            FreeResult(f, *rc);
            if (r != 0) {
                f.Misc("Exit, ZarUdiDeleteObject for item: [" + item + "] failed.", static_cast<long>(r));
                return static_cast<ULONG>(r);
            }
            f.Misc("Exit");
            return 0;
        }
        h = OpenNoteLog(f, entry->Obj, *op);
        if (!h) {
            f.Misc("Exit", kRcCannotOpen);
            return kRcCannotOpen;
        }
    }
    ULONG result = 0;
    if (*op == Op::Get) {
        result = GetNoteLog(f, h, source, file, data);
        CloseNoteLog(f, h);
        if (result == 0)
            *pcbData = kNoteRequest;
        f.Misc("Exit", static_cast<long>(result));
        return result;
    }
    if (*op == Op::Append && size > 0) {
        rc = f.Call("ZarUdiSeekObject", "Entry - position to end of object");
        if (LONG r = ZarUdiSeekObject(f.session(), h, FM_SEEK_END, 0, nullptr, rc); r != 0) {
            CloseNoteLog(f, h);
            f.Misc("Exit, ZarUdiSeekObject for item: [" + item + "] failed.", static_cast<long>(r));
            return static_cast<ULONG>(r);
        }
    }
    result = WriteToNoteLog(f, h, *op, text, size);
    CloseNoteLog(f, h);
    f.Misc("Exit", static_cast<long>(result));
    return result;
}

} // extern "C"

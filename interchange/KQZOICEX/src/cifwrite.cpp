/*
 * The interchange writer: writes a file's header, then its units, each
 * from its folders, documents, duplicates and content parts in the
 * caller's order, then the file's end.
 *
 * Every constructed element gets the indefinite length. A unit is written
 * into a temporary file (created exclusively, owner-only, in the root's WORK
 * folder) and appended to the file when it closes, so that the file holds
 * only whole units and content is never held in memory whole. Each unit has
 * a temporary file of its own, removed when the unit closes, when the file
 * closes with the unit still open, and whenever the writer fails with one
 * open, so no unit's bytes outlive it in WORK.
 *
 * Both files are written through a buffer of the writer's own; content files
 * and the unit are copied in large blocks with pread(2) and write(2)
 * (copy_file_range(2) measured slower on ext4). A write that fails leaves its
 * file failed: every later write to it and its close report the failure.
 *
 * Item numbers count from 1 over the whole file and take one byte up to
 * 255, then two, then four. The writer refuses what the reader could not
 * read back (the limits of kqzcif.h) before it writes any of it.
 */
#include "cifcommon.h"
#include "kqzcif.h"

#include "kqz/kqzroot.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kqz::cif {
namespace {

// What the elements between content parts gather before they are written.
constexpr size_t kBufferBytes = 64 * 1024;
// The copy's block, and where it starts in its first page: a block at a
// page's start or 16 bytes into it (where malloc puts a block this large)
// copied at two thirds and at half the speed of one a cache line in.
constexpr size_t kCopyBlock = 256 * 1024;
constexpr size_t kPage = 4096;
constexpr size_t kCopyBlockOffset = 64;
constexpr mode_t kFileMode = 0666; // before the umask, as fopen creates
constexpr uint32_t kTwoByteMax = 0xFFFF;
constexpr uint32_t kShortPartMax = 65534;
constexpr uint8_t kOneByteMax = 0xFF;
constexpr char kWorkFolder[] = "/WORK";
constexpr char kTempPattern[] = "/CIFXXXXXX";
constexpr const char *kDefaultLanguage = "ENU";
constexpr const char *kDefaultSourceType = "DEFAULT SOURCE TYPE";
constexpr const char *kDefaultSourceId = "DEFAULT SOURCE ID";
constexpr const char *kDefaultSinkType = "DEFAULT SINK TYPE";
constexpr const char *kDefaultSinkId = "DEFAULT SINK ID";

// A call's result; 0 or a code.
using Rc = USHORT;
// An attribute list finished without a value the file cannot carry: the
// call answers CIF_RC_INVALID once it has written the rest.
constexpr Rc kLeftOut = 1;

void PutEnd(std::string &out)
{
    out.push_back(static_cast<char>(kTagEnd));
    out.push_back(static_cast<char>(kTagEnd));
}

void PutOpen(std::string &out, uint8_t tag)
{
    out.push_back(static_cast<char>(tag));
    out.push_back(static_cast<char>(kLenIndefinite));
}

void PutLength(std::string &out, size_t n)
{
    if (n <= kShortMax) {
        out.push_back(static_cast<char>(n));
    } else {
        out.push_back(static_cast<char>(kLenLong2));
        AppendBigEndian(out, static_cast<uint32_t>(n), 2);
    }
}

void PutInteger(std::string &out, uint8_t tag, uint32_t value, size_t width)
{
    out.push_back(static_cast<char>(tag));
    out.push_back(static_cast<char>(width));
    AppendBigEndian(out, value, width);
}

// A number in as few of 1, 2 or 4 bytes as it needs.
void PutNumber(std::string &out, uint8_t tag, uint32_t value)
{
    PutInteger(out, tag, value, value <= kOneByteMax ? 1 : value <= kTwoByteMax ? 2 : 4);
}

Rc PutBytes(std::string &out, uint8_t tag, std::string_view bytes)
{
    if (bytes.size() > CIF_MAX_TEXT)
        return CIF_RC_LIMIT;
    out.push_back(static_cast<char>(tag));
    PutLength(out, bytes.size());
    out.append(bytes);
    return 0;
}

// A file the writer owns, written through its buffer. The fd's offset is
// where the buffer's bytes go when it is flushed.
class Output {
public:
    explicit Output(int fd) : fd_(fd) { buf_.reserve(kBufferBytes); }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    ~Output()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    int Fd() const { return fd_; }
    // The bytes that are in the file once the buffer is flushed.
    uint64_t Size() const { return written_ + buf_.size(); }

    Rc Put(std::string_view bytes)
    {
        if (failed_)
            return CIF_RC_WRITE;
        if (buf_.size() + bytes.size() > kBufferBytes)
            if (Rc rc = Flush())
                return rc;
        if (bytes.size() >= kBufferBytes)
            return WriteAll(bytes.data(), bytes.size());
        buf_.append(bytes);
        return 0;
    }

    Rc Flush()
    {
        if (failed_)
            return CIF_RC_WRITE;
        const Rc rc = WriteAll(buf_.data(), buf_.size());
        buf_.clear();
        return rc;
    }

    // Appends the `size` bytes of `from` after what was put. A read that
    // fails or ends short answers readFailure, and so does a source that
    // grew past `size` while it was copied.
    Rc CopyFrom(int from, uint64_t size, Rc readFailure)
    {
        if (Rc rc = Flush())
            return rc;
        if (!block_) {
            block_.reset(static_cast<char *>(std::aligned_alloc(kPage, kCopyBlock + kPage)));
            if (!block_)
                return CIF_RC_NO_MEMORY;
        }
        char *const block = block_.get() + kCopyBlockOffset;
        uint64_t at = 0;
        while (at < size) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(size - at, kCopyBlock));
            const ssize_t n = ::pread(from, block, want, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return readFailure;
            if (Rc rc = WriteAll(block, static_cast<size_t>(n)))
                return rc;
            at += static_cast<uint64_t>(n);
        }
        char more;
        if (::pread(from, &more, 1, static_cast<off_t>(at)) != 0)
            return readFailure; // it grew while it was copied
        return 0;
    }

    // Flushes and closes the file; the first failure of its writes or of the
    // close.
    Rc Close()
    {
        Rc rc = Flush();
        if (::close(fd_) != 0 && !rc)
            rc = CIF_RC_WRITE;
        fd_ = -1;
        return rc;
    }

private:
    Rc WriteAll(const char *p, size_t n)
    {
        while (n > 0) {
            const ssize_t w = ::write(fd_, p, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                failed_ = true;
                return CIF_RC_WRITE;
            }
            p += w;
            n -= static_cast<size_t>(w);
            written_ += static_cast<uint64_t>(w);
        }
        return 0;
    }

    int fd_;
    std::string buf_;
    struct Free {
        void operator()(char *p) const { std::free(p); }
    };
    std::unique_ptr<char, Free> block_; // the copy's, kept from part to part
    uint64_t written_ = 0;
    bool failed_ = false;
};

Output *Cif(const CIFCONTEXT *ctx)
{
    return static_cast<Output *>(ctx->hFile);
}

// The temporary file of the open unit, copied out when the unit closes; a
// unit is open exactly while it has one.
Output *Temp(const CIFCONTEXT *ctx)
{
    return static_cast<Output *>(ctx->hTempFile);
}

bool UnitOpen(const CIFCONTEXT *ctx)
{
    return Temp(ctx) != nullptr;
}

class Writer {
public:
    explicit Writer(CIFCONTEXT *ctx) : ctx_(ctx) {}

    Rc Text(std::string &out, uint8_t tag, const char *text)
    {
        std::string t;
        if (!TranslateText(ProcessToFile(ctx_->ulCodePage), text ? text : "", t))
            return CIF_RC_INVALID;
        return PutBytes(out, tag, t);
    }
    Rc NoteText(std::string &out, const CIUNOTESTRUCT &note)
    {
        if (!note.pContent)
            return Text(out, kTagContext1, std::string(kNoNoteText).c_str());
        if (note.ulContentLength > CIF_MAX_TEXT)
            return CIF_RC_LIMIT;
        std::string t;
        if (!TranslateNote(ProcessToFile(ctx_->ulCodePage), std::string_view(note.pContent, note.ulContentLength), t))
            return CIF_RC_INVALID;
        return PutBytes(out, kTagContext1, t);
    }
    Rc Notes(std::string &out, ULONG count, const CIUNOTESTRUCT *notes);
    Rc AttrList(std::string &out, ULONG count, const CIFATTRVALSTRUCT *vals);
    Rc Emit(const std::string &bytes);

private:
    CIFCONTEXT *ctx_;
};

Rc Writer::Emit(const std::string &bytes)
{
    return (UnitOpen(ctx_) ? Temp(ctx_) : Cif(ctx_))->Put(bytes);
}

Rc Writer::Notes(std::string &out, ULONG count, const CIUNOTESTRUCT *notes)
{
    PutOpen(out, kTagNoteSet);
    PutNumber(out, kTagNumber, ctx_->ulNextItem++);
    PutOpen(out, kTagSequence);
    for (ULONG i = 0; i < count; ++i) {
        const CIUNOTESTRUCT &n = notes[i];
        if (strnlen(n.szTimestamp, CIF_TIMESTAMP_SIZE) >= CIF_TIMESTAMP_SIZE)
            return CIF_RC_LIMIT;
        PutOpen(out, kTagSequence);
        PutOpen(out, kTagCons0);
        struct {
            uint8_t number;
            uint8_t tag;
            const char *text;
        } const attrs[] = {
            {kNoteAttrTimestamp, kTagTimestamp, n.szTimestamp[0] ? n.szTimestamp : nullptr},
            {kNoteAttrUser, kTagText, n.pszUserId},
            {kNoteAttrDesc, kTagText, n.pszDescription},
        };
        for (const auto &a : attrs) {
            if (!a.text)
                continue;
            PutOpen(out, kTagCons1);
            PutInteger(out, kTagAttrNumber, a.number, 1);
            if (Rc rc = Text(out, a.tag, a.text))
                return rc;
            PutEnd(out);
        }
        PutOpen(out, kTagCons1);
        PutInteger(out, kTagAttrNumber, kNoteAttrClass, 1);
        PutInteger(out, kTagInteger, kNoteContentClass, 1);
        PutEnd(out);
        PutEnd(out);
        if (Rc rc = NoteText(out, n))
            return rc;
        PutEnd(out);
    }
    PutEnd(out);
    PutEnd(out);
    return 0;
}

// The attribute list. A system value of a type the file cannot carry is
// left out and the list finished (kLeftOut).
Rc Writer::AttrList(std::string &out, ULONG count, const CIFATTRVALSTRUCT *vals)
{
    Rc result = 0;
    bool users = false;
    PutOpen(out, kTagSet);
    for (ULONG i = 0; i < count; ++i) {
        const CIFATTRVALSTRUCT &v = vals[i];
        if (v.ulKind != CIF_VALUE_SYSTEM) {
            users = true;
            continue;
        }
        const SysType type = SystemAttrType(v.usAttrId);
        if (type == kObid || type == kSeq || type == kSetType || type == kEol) {
            // Written without its value, the element would end the file for
            // the reader; it is left out whole.
            result = kLeftOut;
            continue;
        }
        PutOpen(out, kTagCons1);
        PutNumber(out, kTagAttrNumber, v.usAttrId);
        switch (type) {
        case kBool:
        case kInt:
        case kEnum: {
            if (!IntegerWidth(v.ulLength) || !v.pValue)
                return CIF_RC_INVALID;
            const uint32_t x = ReadNative(v.pValue, v.ulLength);
            if (type == kBool)
                PutInteger(out, kTagBool, x & kOneByteMax, 1);
            else
                PutInteger(out, kTagInteger, x, v.ulLength);
            break;
        }
        case kOcts:
            if (v.ulLength && !v.pValue)
                return CIF_RC_INVALID;
            if (Rc rc = PutBytes(out, kTagOctets,
                                 std::string_view(static_cast<const char *>(v.pValue ? v.pValue : ""), v.ulLength)))
                return rc;
            break;
        case kOkvc:
        case kTs:
            if (Rc rc = Text(out, type == kOkvc ? kTagText : kTagTimestamp, static_cast<const char *>(v.pValue)))
                return rc;
            break;
        default: return CIF_RC_TYPE;
        }
        PutEnd(out);
    }
    if (users) {
        PutOpen(out, kTagCons2);
        PutInteger(out, kTagAttrNumber, kGroupIndexData, 1);
        PutOpen(out, kTagSet);
        for (ULONG i = 0; i < count; ++i) {
            const CIFATTRVALSTRUCT &v = vals[i];
            if (v.ulKind != CIF_VALUE_USER)
                continue;
            if (!UserTypeWritten(v.usAttrType))
                return CIF_RC_TYPE;
            PutOpen(out, kTagSequence);
            PutInteger(out, kTagContext0, v.usAttrId, 2);
            if (v.usAttrType == kUserInteger) {
                if (!IntegerWidth(v.ulLength) || !v.pValue)
                    return CIF_RC_INVALID;
                PutInteger(out, kTagContext1, ReadNative(v.pValue, v.ulLength), v.ulLength);
            } else if (Rc rc = Text(out, kTagContext1, static_cast<const char *>(v.pValue))) {
                return rc;
            }
            PutEnd(out);
        }
        PutEnd(out);
        PutEnd(out);
    }
    PutEnd(out);
    PutEnd(out);
    return result;
}

void SetError(RCSTRUCT *pRC, Rc code)
{
    pRC->ulRC = code;
    pRC->ulParam1 = 0;
    pRC->ulParam2 = 0;
}

LONG Answer(RCSTRUCT *pRC, Rc code)
{
    if (code)
        SetError(pRC, code);
    return code;
}

void RemoveTemp(CIFCONTEXT *ctx)
{
    delete Temp(ctx);
    ctx->hTempFile = nullptr;
    if (ctx->szTempName[0])
        ::unlink(ctx->szTempName);
    ctx->szTempName[0] = '\0';
}

// Fails the call; a unit's temporary file goes with it.
LONG Failed(CIFCONTEXT *ctx, RCSTRUCT *pRC, Rc code)
{
    if (code == CIF_RC_WRITE || code == CIF_RC_FILE)
        RemoveTemp(ctx);
    return Answer(pRC, code);
}

Rc CheckHeader(const char *language, ULONG attrDefs, ULONG classDefs, const CIFATTRDEFSTRUCT *pAttrDefs,
               const CIFCLASSDEFSTRUCT *pClassDefs)
{
    if ((attrDefs && !pAttrDefs) || (classDefs && !pClassDefs))
        return CIF_RC_INVALID;
    if (attrDefs > CIF_MAX_ATTR_DEFS || classDefs > CIF_MAX_CLASS_DEFS)
        return CIF_RC_LIMIT;
    if (language && std::strlen(language) > CIF_MAX_LANGUAGE)
        return CIF_RC_LIMIT;
    for (ULONG i = 0; i < classDefs; ++i)
        if (pClassDefs[i].ulRequired > CIF_MAX_CLASS_ATTRS || pClassDefs[i].ulOptional > CIF_MAX_CLASS_ATTRS)
            return CIF_RC_LIMIT;
    return 0;
}

Rc Header(Writer &w, std::string &out, ULONG ccsid, const char *language, const char *const texts[4], ULONG attrDefs,
          ULONG classDefs, const CIFATTRDEFSTRUCT *pAttrDefs, const CIFCLASSDEFSTRUCT *pClassDefs)
{
    PutOpen(out, kTagFile);
    out.append(reinterpret_cast<const char *>(kLevel), sizeof kLevel);
    if (ccsid <= kOneByteMax)
        PutInteger(out, kTagCcsid, ccsid, 1);
    else
        PutInteger(out, kTagCcsid, ccsid & kTwoByteMax, 2);
    Rc rc = w.Text(out, kTagLanguage, language && *language ? language : kDefaultLanguage);
    for (int part = 0; part < 2 && !rc; ++part) {
        PutOpen(out, part == 0 ? kTagCons1 : kTagCons2);
        rc = w.Text(out, kTagText, texts[2 * part]);
        if (!rc)
            rc = w.Text(out, kTagText, texts[2 * part + 1]);
        PutEnd(out);
    }
    PutOpen(out, kTagCons4);
    for (ULONG i = 0; i < attrDefs && !rc; ++i) {
        const CIFATTRDEFSTRUCT &d = pAttrDefs[i];
        PutOpen(out, kTagSequence);
        PutInteger(out, kTagContext0, d.usAttrId, 2);
        if (d.usAttrType)
            PutInteger(out, kTagContext1, d.usAttrType, 1);
        if (d.pszName)
            rc = w.Text(out, kTagContext2, d.pszName);
        if (d.pszDescription && !rc)
            rc = w.Text(out, kTagContext3, d.pszDescription);
        PutEnd(out);
    }
    PutEnd(out);
    if (classDefs) {
        PutOpen(out, kTagCons5);
        for (ULONG i = 0; i < classDefs && !rc; ++i) {
            const CIFCLASSDEFSTRUCT &d = pClassDefs[i];
            PutOpen(out, kTagSequence);
            PutInteger(out, kTagContext0, d.usClassId, 2);
            if (d.pszName)
                rc = w.Text(out, kTagContext2, d.pszName);
            if (d.pszDescription && !rc)
                rc = w.Text(out, kTagContext3, d.pszDescription);
            for (int list = 0; list < 2; ++list) {
                PutOpen(out, list == 0 ? kTagCons4 : kTagCons5);
                const ULONG n = list == 0 ? d.ulRequired : d.ulOptional;
                const USHORT *ids = list == 0 ? d.ausRequired : d.ausOptional;
                for (ULONG k = 0; k < n; ++k)
                    PutInteger(out, kTagContext0, ids[k], 2);
                PutEnd(out);
            }
            PutEnd(out);
        }
        PutEnd(out);
    }
    PutOpen(out, kTagSet);
    return rc;
}

bool Open(const CIFCONTEXT *ctx)
{
    return ctx && ctx->lDepth >= 0 && ctx->hFile;
}

Rc MakeTemp(CIFCONTEXT *ctx)
{
    const std::string folder = std::string(KqzRootDir()) + kWorkFolder;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return CIF_RC_FILE;
    std::string name = folder + kTempPattern;
    if (name.size() >= sizeof ctx->szTempName)
        return CIF_RC_FILE;
    const int fd = ::mkstemp(name.data()); // exclusive, mode 0600
    if (fd < 0)
        return CIF_RC_FILE;
    std::memcpy(ctx->szTempName, name.c_str(), name.size() + 1);
    ctx->hTempFile = new (std::nothrow) Output(fd);
    if (!ctx->hTempFile) {
        ::close(fd);
        RemoveTemp(ctx);
        return CIF_RC_NO_MEMORY;
    }
    return 0;
}

} // namespace
} // namespace kqz::cif

using namespace kqz::cif;

extern "C" {

KQZAPI LONG Qx3OpenExportCIF(const char *pszPath, ULONG ulCCSID, const char *pszLanguage, const char *pszSourceType,
                             const char *pszSourceId, const char *pszSinkType, const char *pszSinkId, ULONG ulAttrDefs,
                             ULONG ulClassDefs, const CIFATTRDEFSTRUCT *pAttrDefs, const CIFCLASSDEFSTRUCT *pClassDefs,
                             RCSTRUCT *pRC)
{
    if (!pszPath || !*pszPath)
        return Answer(pRC, CIF_RC_NO_NAME);
    if (std::strlen(pszPath) > CIF_MAX_PATH)
        return Answer(pRC, CIF_RC_INVALID);
    if (Rc rc = CheckHeader(pszLanguage, ulAttrDefs, ulClassDefs, pAttrDefs, pClassDefs))
        return Answer(pRC, rc);
    auto *ctx = static_cast<CIFCONTEXT *>(std::calloc(1, sizeof(CIFCONTEXT)));
    if (!ctx)
        return Answer(pRC, CIF_RC_NO_MEMORY);
    ctx->lDepth = -1;
    ctx->ulNextItem = 1;
    ctx->fDocumentAllowed = 1;
    const int fd = ::open(pszPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode);
    ctx->hFile = fd < 0 ? nullptr : new (std::nothrow) Output(fd);
    if (!ctx->hFile) {
        if (fd >= 0) {
            ::close(fd);
            std::remove(pszPath);
        }
        SetError(pRC, CIF_RC_FILE);
        pRC->ulParam1 = reinterpret_cast<uintptr_t>(ctx);
        return CIF_RC_FILE;
    }
    ctx->lDepth = 0;
    const ULONG ccsid = ulCCSID ? ulCCSID : ProcessCodePage();
    ctx->ulCodePage = ccsid & kCodePageMask;
    const char *const texts[4] = {
        pszSourceType ? pszSourceType : kDefaultSourceType,
        pszSourceId ? pszSourceId : kDefaultSourceId,
        pszSinkType ? pszSinkType : kDefaultSinkType,
        pszSinkId ? pszSinkId : kDefaultSinkId,
    };
    Writer w(ctx);
    std::string out;
    Rc rc = Header(w, out, ccsid, pszLanguage, texts, ulAttrDefs, ulClassDefs, pAttrDefs, pClassDefs);
    if (!rc)
        rc = w.Emit(out);
    if (rc) {
        delete Cif(ctx);
        std::remove(pszPath);
        std::free(ctx);
        return Answer(pRC, rc);
    }
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(ctx);
    return 0;
}

KQZAPI LONG Qx3OpenExportCIU(CIFCONTEXT *pCtx, RCSTRUCT *pRC)
{
    if (!Open(pCtx))
        return Answer(pRC, CIF_RC_NOT_OPEN);
    if (UnitOpen(pCtx))
        return Answer(pRC, CIF_RC_ITEMS_OPEN); // the previous unit is still open
    std::string out;
    PutOpen(out, kTagUnit);
    PutOpen(out, kTagCons1);
    out.push_back(static_cast<char>(CIF_REL_CNEW));
    out.push_back(0);
    PutEnd(out);
    // The temporary file first: a unit that cannot have one leaves no start
    // in the file.
    if (Rc rc = MakeTemp(pCtx))
        return Answer(pRC, rc);
    if (Rc rc = Cif(pCtx)->Put(out))
        return Failed(pCtx, pRC, rc);
    pCtx->ulUnitElements = 0;
    return 0;
}

KQZAPI LONG Qx3InsExportItem(CIFCONTEXT *pCtx, USHORT usKind, ULONG ulNotes, ULONG ulAttrs, const CIUNOTESTRUCT *pNotes,
                             const CIFATTRVALSTRUCT *pAttrs, RCSTRUCT *pRC)
{
    if (!Open(pCtx))
        return Answer(pRC, CIF_RC_NOT_OPEN);
    if (usKind != CIF_KIND_DOCUMENT && usKind != CIF_KIND_FOLDER)
        return Answer(pRC, CIF_RC_INVALID);
    if ((ulNotes && !pNotes) || (ulAttrs && !pAttrs))
        return Answer(pRC, CIF_RC_INVALID);
    if (usKind == CIF_KIND_DOCUMENT && !pCtx->fDocumentAllowed)
        return Answer(pRC, CIF_RC_DOC_IN_DOC);
    if ((usKind == CIF_KIND_FOLDER && pCtx->lDepth >= static_cast<LONG>(CIF_MAX_NESTING)) ||
        pCtx->ulUnitElements >= CIF_MAX_ELEMENTS || ulNotes > CIF_MAX_NOTES)
        return Answer(pRC, CIF_RC_LIMIT);
    // A hard error writes nothing of the item; a system value of a type the
    // file cannot carry leaves the item written and open, its list without
    // that value, and the folder's contents not opened.
    Writer w(pCtx);
    const ULONG firstNumber = pCtx->ulNextItem;
    std::string out;
    PutOpen(out, usKind == CIF_KIND_FOLDER ? kTagFolder : kTagDocument);
    const ULONG number = pCtx->ulNextItem++;
    PutNumber(out, kTagNumber, number);
    Rc rc = ulNotes ? w.Notes(out, ulNotes, pNotes) : 0;
    if (!rc && ulAttrs) {
        PutOpen(out, kTagAttrSet);
        PutNumber(out, kTagNumber, pCtx->ulNextItem++);
        rc = w.AttrList(out, ulAttrs, pAttrs);
    }
    if (rc && rc != kLeftOut) {
        pCtx->ulNextItem = firstNumber;
        return Answer(pRC, rc);
    }
    if (!rc && usKind == CIF_KIND_FOLDER)
        PutOpen(out, kTagSet);
    if (Rc wrc = w.Emit(out))
        return Failed(pCtx, pRC, wrc);
    ++pCtx->lDepth;
    ++pCtx->ulUnitElements;
    pCtx->fDocumentAllowed = usKind == CIF_KIND_FOLDER ? 1 : 0;
    if (rc)
        return Answer(pRC, CIF_RC_INVALID);
    pRC->ulParam1 = number;
    return 0;
}

KQZAPI LONG Qx3InsExportDuplicate(CIFCONTEXT *pCtx, ULONG ulItemNumber, RCSTRUCT *pRC)
{
    if (!Open(pCtx))
        return Answer(pRC, CIF_RC_NOT_OPEN);
    if (pCtx->ulUnitElements >= CIF_MAX_ELEMENTS)
        return Answer(pRC, CIF_RC_LIMIT);
    std::string out;
    PutNumber(out, kTagDuplicate, ulItemNumber);
    Writer w(pCtx);
    if (Rc rc = w.Emit(out))
        return Failed(pCtx, pRC, rc);
    ++pCtx->ulUnitElements;
    return 0;
}

KQZAPI LONG Qx3InsExportObject(CIFCONTEXT *pCtx, ULONG ulMode, ULONG ulAttrs, const CIFATTRVALSTRUCT *pAttrs,
                               const char *pszPath, RCSTRUCT *pRC)
{
    if (!Open(pCtx))
        return Answer(pRC, CIF_RC_NOT_OPEN);
    if (pCtx->fDocumentAllowed)
        return Answer(pRC, CIF_RC_NO_DOCUMENT);
    if (ulAttrs && !pAttrs)
        return Answer(pRC, CIF_RC_INVALID);
    if (!pszPath || !*pszPath)
        return Answer(pRC, CIF_RC_FILE);
    struct Input {
        int fd;
        ~Input()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } in{::open(pszPath, O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0)
        return Answer(pRC, CIF_RC_FILE);
    const off_t end = ::lseek(in.fd, 0, SEEK_END);
    if (end < 0)
        return Answer(pRC, CIF_RC_FILE);
    const uint64_t size = static_cast<uint64_t>(end);
    if (size > 0xFFFFFFFFu)
        return Answer(pRC, CIF_RC_LIMIT);
    Writer w(pCtx);
    std::string out;
    const bool wrapped = ulMode == CIF_PART_WRAPPED;
    if (wrapped) {
        if (!pCtx->fWrapperOpen)
            PutOpen(out, kTagCons1);
        PutOpen(out, kTagSequence);
        if (ulAttrs)
            if (Rc rc = w.AttrList(out, ulAttrs, pAttrs))
                return Answer(pRC, rc == kLeftOut ? CIF_RC_INVALID : rc);
    }
    PutOpen(out, kTagCons0);
    out.push_back(static_cast<char>(kTagOctets));
    if (size <= kShortPartMax) {
        out.push_back(static_cast<char>(kLenLong2));
        AppendBigEndian(out, static_cast<uint32_t>(size), 2);
    } else {
        out.push_back(static_cast<char>(kLenLong4));
        AppendBigEndian(out, static_cast<uint32_t>(size), 4);
    }
    if (Rc rc = w.Emit(out))
        return Failed(pCtx, pRC, rc);
    if (wrapped)
        pCtx->fWrapperOpen = 1;
    if (Rc rc = UnitOpen(pCtx) ? Temp(pCtx)->CopyFrom(in.fd, size, CIF_RC_FILE) : CIF_RC_NOT_OPEN)
        return Failed(pCtx, pRC, rc);
    out.clear();
    PutEnd(out);
    if (wrapped)
        PutEnd(out);
    if (Rc rc = w.Emit(out))
        return Failed(pCtx, pRC, rc);
    return 0;
}

KQZAPI LONG Qx3EndExportItem(CIFCONTEXT *pCtx, RCSTRUCT *pRC)
{
    if (!Open(pCtx))
        return Answer(pRC, CIF_RC_NOT_OPEN);
    if (pCtx->lDepth == 0)
        return Answer(pRC, CIF_RC_NO_ITEM);
    std::string out;
    if (pCtx->fDocumentAllowed) {
        PutEnd(out);
        PutEnd(out);
    } else {
        if (pCtx->fWrapperOpen)
            PutEnd(out);
        PutEnd(out);
    }
    Writer w(pCtx);
    if (Rc rc = w.Emit(out))
        return Failed(pCtx, pRC, rc);
    pCtx->fWrapperOpen = 0;
    pCtx->fDocumentAllowed = 1;
    --pCtx->lDepth;
    return 0;
}

KQZAPI LONG Qx3CloseExportCIU(CIFCONTEXT *pCtx, RCSTRUCT *pRC)
{
    if (!Open(pCtx))
        return Answer(pRC, CIF_RC_NOT_OPEN);
    if (!UnitOpen(pCtx))
        return Answer(pRC, CIF_RC_FILE);
    std::string out;
    PutEnd(out);
    Writer w(pCtx);
    if (Rc rc = w.Emit(out))
        return Failed(pCtx, pRC, rc);
    Output *temp = Temp(pCtx);
    if (Rc rc = temp->Flush())
        return Failed(pCtx, pRC, rc);
    if (Rc rc = Cif(pCtx)->CopyFrom(temp->Fd(), temp->Size(), CIF_RC_FILE))
        return Failed(pCtx, pRC, rc);
    // The unit is in the file: nothing of it stays behind in WORK.
    RemoveTemp(pCtx);
    return 0;
}

KQZAPI LONG Qx3CloseExportCIF(CIFCONTEXT *pCtx, RCSTRUCT *pRC)
{
    if (!Open(pCtx))
        return Answer(pRC, CIF_RC_NOT_OPEN);
    Output *cif = Cif(pCtx);
    const bool itemsOpen = pCtx->lDepth > 0 || UnitOpen(pCtx);
    RemoveTemp(pCtx);
    pCtx->lDepth = -1;
    pCtx->hFile = nullptr;
    struct Release {
        Output *o;
        ~Release() { delete o; }
    } release{cif};
    if (itemsOpen) {
        (void)cif->Close();
        return Answer(pRC, CIF_RC_ITEMS_OPEN);
    }
    std::string out;
    PutEnd(out);
    const Rc written = cif->Put(out);
    const Rc closed = cif->Close();
    return Answer(pRC, written ? written : closed);
}

} // extern "C"

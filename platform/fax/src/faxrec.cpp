/*
 * The one codec of the fax send records and of a send request's header.
 * Every offset and length comes from the record itself only after it was
 * checked against the record's size and the block's end.
 */
#include "kqz/faxrec.h"

#include <algorithm>
#include <cstring>

#include "fields.h"
#include "kqz/bytes.h"

namespace kqz::fax {

namespace {

namespace by = kqz::bytes;

// The fixed fields end where the reserved bytes after the selection words begin.
constexpr size_t kFixedLen = kOffSelectionOffset + 4;

// These checks tie the separately written offsets and lengths together, so changing one field
// without its neighbours stops the build. In an item record, 394 + 69 + 2 gives the selection
// offset 465, and 465 + 100 gives the record size 565.
static_assert(kOffUserInfo + kUserInfoLen + 2 == kItemSelectionOffset);
static_assert(kItemSelectionOffset + kSelectionLen == kItemRecordSize);
static_assert(kFileSelectionOffset + kSelectionLen == kFileRecordSize);
static_assert(kOffName + kNameLen == kOffExitModule);
static_assert(kOffExitModule + kExitModuleLen == kOffExitEntry);
static_assert(kOffExitEntry + kExitEntryLen == kOffSelectionLen);
static_assert(kUiOffItemId + kUiItemIdLen == kUserInfoLen);
static_assert(kHdOffFile + kHdFileLen == kHeaderLen);

using field::GetText;
using field::PutText;

// Every kind other than kKindItem gets the file size here, so callers refuse unknown kinds before
// they ask.
uint32_t RecordSizeOf(uint16_t kind)
{
    return kind == kKindItem ? kItemRecordSize : kFileRecordSize;
}

size_t SelectionOffsetOf(uint16_t kind)
{
    return kind == kKindItem ? kItemSelectionOffset : kFileSelectionOffset;
}

// The order of the tests matters: 344 bytes must be present before the fixed fields are read, the
// kind must be known before the size can be judged, and the whole size must be present before the
// user block at 394 is touched.
RecordFault CheckRecord(const uint8_t *r, size_t available)
{
    if (available < kFixedLen)
        return RecordFault::TooShort;
    if (by::GetLe16(r + kOffTag) != kRecordTag)
        return RecordFault::BadTag;
    const uint16_t kind = by::GetLe16(r + kOffKind);
    if (kind != kKindItem && kind != kKindFile)
        return RecordFault::BadKind;
    const uint32_t size = by::GetLe32(r + kOffSize);
    if (size != RecordSizeOf(kind))
        return RecordFault::BadSize;
    if (available < size)
        return RecordFault::TooShort;
    // Both words must hold the exact values for the kind: 100 at 465 for an item, 100 at 396 for a
    // file. The area of an accepted record therefore ends exactly where the record does.
    if (by::GetLe32(r + kOffSelectionLen) != kSelectionLen ||
        by::GetLe32(r + kOffSelectionOffset) != SelectionOffsetOf(kind))
        return RecordFault::BadSelection;
    if (!GetText(r + kOffName, kNameLen) || !GetText(r + kOffExitModule, kExitModuleLen) ||
        !GetText(r + kOffExitEntry, kExitEntryLen))
        return RecordFault::BadField;
    if (kind == kKindItem) {
        // The password field is not read: it is never filled, and a filled one is
        // wiped by its reader, not refused.
        const uint8_t *u = r + kOffUserInfo;
        const auto item = GetText(u + kUiOffItemId, kUiItemIdLen);
        if (!GetText(u + kUiOffUserId, kUiUserIdLen) || !GetText(u + kUiOffLibrary, kUiLibraryLen) ||
            !GetText(u + kUiOffApplication, kUiApplicationLen) || !item || item->size() != kUiItemIdLen - 1)
            return RecordFault::BadField;
    }
    return RecordFault::None;
}

} // namespace

// The record is built in a buffer of its own and appended as the last step, so no refusal on the
// way leaves a partial record in block.
bool EncodeRecord(const SendRecord &record, std::vector<uint8_t> &block)
{
    if (record.kind != kKindItem && record.kind != kKindFile)
        return false;
    if (record.selection.size() > kSelectionLen)
        return false;
    const bool item = record.kind == kKindItem;
    const uint32_t size = RecordSizeOf(record.kind);
    // Zero filling matters for what is not written below: the password field, the gaps between
    // fields, and the exit module and entry of a file record.
    std::vector<uint8_t> r(size, 0);
    by::PutLe16(&r[kOffTag], kRecordTag);
    by::PutLe32(&r[kOffSize], size);
    by::PutLe16(&r[kOffMarker], item ? kItemMarker : kFileMarker);
    by::PutLe16(&r[kOffKind], record.kind);
    if (!PutText(&r[kOffName], kNameLen, record.name))
        return false;
    by::PutLe32(&r[kOffSelectionLen], kSelectionLen);
    by::PutLe32(&r[kOffSelectionOffset], static_cast<uint32_t>(SelectionOffsetOf(record.kind)));
    if (item) {
        if (!PutText(&r[kOffExitModule], kExitModuleLen, kSendExitModule) ||
            !PutText(&r[kOffExitEntry], kExitEntryLen, kSendExitEntry))
            return false;
        uint8_t *u = &r[kOffUserInfo];
        const UserInfo &ui = record.user;
        if (ui.itemId.size() != kUiItemIdLen - 1 || !PutText(u + kUiOffUserId, kUiUserIdLen, ui.userId) ||
            !PutText(u + kUiOffLibrary, kUiLibraryLen, ui.library) ||
            !PutText(u + kUiOffApplication, kUiApplicationLen, ui.application) ||
            !PutText(u + kUiOffItemId, kUiItemIdLen, ui.itemId))
            return false;
    }
    // A selection shorter than 100 bytes is accepted and the rest of the area stays zero. With 3
    // bytes given, the other 97 are zero, which PageSelected reads as included.
    std::copy(record.selection.begin(), record.selection.end(), r.begin() + SelectionOffsetOf(record.kind));
    block.insert(block.end(), r.begin(), r.end());
    return true;
}

// Walks the block by each record's own size. A count of 0 is accepted only with an empty block,
// and *faultAt is left alone when nothing is refused.
RecordFault CheckRequest(std::span<const uint8_t> block, uint32_t count, uint32_t *faultAt)
{
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // The subtraction cannot wrap: CheckRecord accepts a record only when its full size is
        // available, so at never passes the end of the block.
        const RecordFault fault = CheckRecord(block.data() + at, block.size() - at);
        if (fault != RecordFault::None) {
            if (faultAt != nullptr)
                *faultAt = i;
            return fault;
        }
        at += by::GetLe32(block.data() + at + kOffSize);
    }
    // An item and a file record take 565 + 496 = 1061 bytes. In a block of 1100 bytes both pass
    // and the 39 left over are refused here, with *faultAt set to count because no single record
    // is to blame. In a block of 1000 the second record already fails as TooShort.
    if (at != block.size()) {
        if (faultAt != nullptr)
            *faultAt = count;
        return RecordFault::SizeMismatch;
    }
    return RecordFault::None;
}

// There is no block end to check against, so the caller must vouch that first really points to
// count records. A count of 0 gives a length of 0, not nullopt.
std::optional<size_t> RequestLength(const uint8_t *first, uint32_t count)
{
    if (first == nullptr)
        return std::nullopt;
    size_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *r = first + total;
        const uint32_t size = by::GetLe32(r + kOffSize);
        // Accepting just the two known sizes keeps the walk moving by 496 or 565 bytes; a size of
        // 0 or a huge one ends it instead of steering the next read.
        if (by::GetLe16(r + kOffTag) != kRecordTag || (size != kItemRecordSize && size != kFileRecordSize))
            return std::nullopt;
        total += size;
    }
    return total;
}

// Repeats the full check itself, so it may be called on an unchecked block. The password and the
// exit names are not carried into the result, and user stays empty for file records.
std::optional<std::vector<SendRecord>> DecodeRequest(std::span<const uint8_t> block, uint32_t count)
{
    if (CheckRequest(block, count) != RecordFault::None)
        return std::nullopt;
    std::vector<SendRecord> out;
    out.reserve(count);
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *r = block.data() + at;
        SendRecord rec;
        rec.kind = by::GetLe16(r + kOffKind);
        // Dereferencing without a test is sound here and below because CheckRequest has already
        // made the same GetText calls on the same bytes.
        rec.name = *GetText(r + kOffName, kNameLen);
        if (rec.kind == kKindItem) {
            const uint8_t *u = r + kOffUserInfo;
            rec.user.userId = *GetText(u + kUiOffUserId, kUiUserIdLen);
            rec.user.library = *GetText(u + kUiOffLibrary, kUiLibraryLen);
            rec.user.application = *GetText(u + kUiOffApplication, kUiApplicationLen);
            rec.user.itemId = *GetText(u + kUiOffItemId, kUiItemIdLen);
        }
        const uint8_t *sel = r + SelectionOffsetOf(rec.kind);
        rec.selection.assign(sel, sel + kSelectionLen);
        out.push_back(std::move(rec));
        at += by::GetLe32(r + kOffSize);
    }
    return out;
}

// Returns a view into the block, not a copy: writes change the record itself, and the view lasts
// only as long as the block's storage. An empty span means that the record or its area is out of
// bounds.
std::span<uint8_t> SelectionOf(std::span<uint8_t> block, size_t recordOffset)
{
    if (recordOffset > block.size() || block.size() - recordOffset < kFixedLen)
        return {};
    uint8_t *r = block.data() + recordOffset;
    const size_t size = std::min<size_t>(by::GetLe32(r + kOffSize), block.size() - recordOffset);
    const size_t len = by::GetLe32(r + kOffSelectionLen);
    const size_t off = by::GetLe32(r + kOffSelectionOffset);
    // An offset below 344 would let page choices overwrite the fixed fields. Testing off > size
    // first keeps size - off from wrapping; for an item record, 565 - 465 leaves exactly the 100
    // bytes needed.
    if (off < kFixedLen || off > size || len > size - off)
        return {};
    return {r + off, len};
}

bool PageSelected(std::span<const uint8_t> selection, uint32_t page)
{
    // Pages count from 1, so page 0 has to be turned away before page - 1 is used as an index.
    if (page == 0)
        return false;
    // With a 100-byte area, page 100 is looked up at index 99 and page 101 is sent without a
    // lookup.
    if (page > selection.size())
        return true;
    return selection[page - 1] != kPageExcluded;
}

bool EncodeHeader(const SendHeader &header, std::span<uint8_t> out)
{
    if (out.size() < kHeaderLen)
        return false;
    // Filled apart from out, so a file name that does not fit leaves the caller's bytes as they
    // were. A longer out is allowed; the bytes after the first 268 are not touched.
    uint8_t h[kHeaderLen] = {};
    by::PutLe32(h + kHdOffSemaphore, header.semaphore);
    by::PutLe16(h + kHdOffCount, header.count);
    by::PutLe16(h + kHdOffResult, header.result);
    if (!PutText(h + kHdOffFile, kHdFileLen, header.file))
        return false;
    std::memcpy(out.data(), h, kHeaderLen);
    return true;
}

// Bytes past the first 268 are ignored. The count is returned as found and is not compared with
// any records.
std::optional<SendHeader> DecodeHeader(std::span<const uint8_t> in)
{
    if (in.size() < kHeaderLen)
        return std::nullopt;
    auto file = GetText(in.data() + kHdOffFile, kHdFileLen);
    if (!file)
        return std::nullopt;
    SendHeader h;
    h.semaphore = by::GetLe32(in.data() + kHdOffSemaphore);
    h.count = by::GetLe16(in.data() + kHdOffCount);
    h.result = by::GetLe16(in.data() + kHdOffResult);
    h.file = std::move(*file);
    return h;
}

// Rewrites just the two result bytes, leaving semaphore, count and file name in place. A header
// that is too short is skipped without any sign to the caller.
void PutHeaderResult(std::span<uint8_t> header, uint16_t result)
{
    if (header.size() >= kHeaderLen)
        by::PutLe16(header.data() + kHdOffResult, result);
}

} // namespace kqz::fax

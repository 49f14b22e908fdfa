// The client's stored settings records: one encoder and one decoder each.
#include "kqzaucfrec.h"

#include "kqz/bytes.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace kqz::aucf {

namespace {

namespace b = kqz::bytes;

// Offsets of MAIN_REC.
constexpr size_t kMrWorkBasket = 0;
// The 17-byte id before this offset puts this word and the next two at odd positions, 17, 21 and
// 25. The codecs therefore reach every field through an explicit offset and a little-endian helper
// instead of laying a struct over the bytes.
constexpr size_t kMrBrowse = 17;
constexpr size_t kMrFileroomBrowse = 21;
constexpr size_t kMrWorkQueueView = 25;
constexpr size_t kMrAddSearchFilter = 29;
constexpr size_t kMrSelectFilter = 37;
constexpr size_t kMrWindows = 45;
// The placements end at 1830, so two bytes stay free before this word. Two more follow the 16-bit
// value at 1836 and fourteen follow the one at 1840. No encoder writes these gaps, so they keep
// the zeros the buffer starts with.
constexpr size_t kMrAutoClose = 1832;
constexpr size_t kMrConsoleToc = 1836;
constexpr size_t kMrDefaultClass = 1840;
constexpr size_t kMrFileroomFilter = 1856;
constexpr size_t kMrScale = 1864;
constexpr size_t kMrBasketCounts = 1868;
constexpr size_t kMrDefaultPop = 1872;
constexpr size_t kMrZOrder = 2128;
constexpr size_t kMrScannerBasket = 3633;
constexpr size_t kMrImportBasket = 3650;
constexpr size_t kMrPrint = 3667;
constexpr size_t kMrScan = 3729;
constexpr size_t kMrImport = 4077;
// Each window layout is a 4-byte address followed by a 2-byte size. Only the size carries
// information in a stored record; the address is written as 0 and skipped by the decoder.
constexpr size_t kMrViewWinAddress = 4410;
constexpr size_t kMrViewWinSize = 4414;
constexpr size_t kMrScanWinAddress = 4416;
constexpr size_t kMrScanWinSize = 4420;
constexpr size_t kMrSendMessage = 4422;
constexpr size_t kMrSendMail = 4428;
constexpr size_t kMrReceiveMail = 4446;
constexpr size_t kMrViewDataAddress = 4485;
constexpr size_t kMrClassDataAddress = 4489;
constexpr size_t kMrAttrDataAddress = 4493;
// 45 + 51 * 35 = 1830. These checks tie the hand-written offsets to the lengths from the header,
// so changing a length without moving the offsets behind it stops the build.
static_assert(kMrWindows + kWindowSlots * kWindowSaveLen == 1830, "51 placements end at the reserved word");
static_assert(kMrZOrder + kZOrderKinds * kZOrderLen == kMrScannerBasket, "five Z orders");
static_assert(kMrPrint + kPrintDialogLen == kMrScan && kMrScan + kScanInfoLen == kMrImport, "dialog defaults");
static_assert(kMrImport + kImportDialogLen == kMrViewWinAddress, "import defaults end at the layouts");
static_assert(kMrReceiveMail + kReceiveMailLen == kMrViewDataAddress, "mail defaults end at the arrays");
static_assert(kMrAttrDataAddress + 4 == kMainRecLen, "MAIN_REC is 4497 bytes");

// Offsets of the window placement's two forms.
constexpr size_t kWsId = 0, kWsType = 1, kWsFlags = 2, kWsHeight = 6, kWsWidth = 10, kWsX = 14, kWsY = 18,
                 kWsBehind = 22, kWsWindow = 26, kWsChildOpen = 30, kWsWindowFlags = 31;
// The last field's offset plus its width must equal the record length. This catches a changed
// total or a moved last field, but not two fields of equal width that have been swapped.
static_assert(kWsWindowFlags + 4 == kWindowSaveLen, "WINDOW_SAVE_DATA is 35 bytes");
// Height precedes width in both forms, but the position is reversed: here the vertical value is at
// 14 and the horizontal at 18, while the stored form has x at 14 and y at 18. Copying one form's
// bytes over the other would swap them without any error.
constexpr size_t kWpId = 0, kWpType = 1, kWpFlags = 2, kWpCy = 6, kWpCx = 10, kWpY = 14, kWpX = 18, kWpBehind = 22,
                 kWpWindow = 26, kWpReserved1 = 30, kWpReserved2 = 34, kWpChildOpen = 38, kWpWindowFlags = 39;
static_assert(kWpWindowFlags + 4 == kWindowPlacementLen, "the exchanged placement is 43 bytes");

// The arrays' fields.
constexpr size_t kCdClassId = 0, kCdFolderClass = 2, kCdFormOrder = 4, kCdCount = 305;
// The count is the last word of an entry: the form order fills bytes 4 to 304 and the count takes
// 305 and 306. Each entry has room for it, but only the first one's is used.
static_assert(kCdCount + 2 == kClassDataLen, "CLASS_DATA is 307 bytes");
constexpr size_t kVdViewId = 0, kVdLayout = 2, kVdSortField = 303, kVdSortDirection = 305, kVdCount = 307;
static_assert(kVdCount + 2 == kViewDataLen, "VIEW_DATA is 309 bytes");
constexpr size_t kAdAttrId = 0, kAdUpdate = 2, kAdSize = 6, kAdAddress = 8, kAdCount = 12;
static_assert(kAdCount + 2 == kAttributeDataLen, "ATTRIBUTE_DATA is 14 bytes");

// The flags are 4-byte words from offset 0, and the 56 bytes before the image type hold 14 of
// them. A further flag would overwrite the image type.
constexpr size_t kPdFlag0 = 0, kPdImageType = 56, kPdFromPage = 58, kPdToPage = 60;
static_assert(kPdToPage + 2 == kPrintDialogLen, "PRINT_DIALOG_DATA is 62 bytes");
constexpr size_t kSiClass = 0, kSiBypass = 4, kSiFileroom = 8, kSiBasket = 12, kSiDescription = 92;
static_assert(kSiDescription + kScanDescriptionLen == kScanInfoLen, "SCAN_INFO_DATA is 348 bytes");
constexpr size_t kIdSaved = 0, kIdCif = 4, kIdClass = 8, kIdAdd = 12, kIdBasket = 16, kIdDirectory = 33;
static_assert(kIdDirectory + kImportDirectoryLen == kImportDialogLen, "IMPORT_DIALOG_DATA is 333 bytes");
constexpr size_t kSmSaved = 0, kSmPriority = 4;
static_assert(kSmPriority + 2 == kSendMessageLen, "SEND_MESSAGE_DATA is 6 bytes");
constexpr size_t kSlSaved = 0, kSlPriority = 4, kSlCif = 6, kSlNote = 10, kSlAnnotations = 14;
static_assert(kSlAnnotations + 4 == kSendMailLen, "SEND_MAIL_DATA is 18 bytes");
constexpr size_t kRmSaved = 0, kRmFormat = 4, kRmClass = 6, kRmAdd = 10, kRmBasket = 14, kRmFolder = 31, kRmUnread = 35;
static_assert(kRmUnread + 4 == kReceiveMailLen, "RECEIVE_MAIL_DATA is 39 bytes");

constexpr size_t kSsLength = 0;

// A text in a field of width bytes: cut to leave room for its terminator.
void PutText(uint8_t *p, const std::string &s, size_t width)
{
    // One byte of the field is always kept for the terminator, so a 17-byte id field takes at most
    // 16 characters and a longer text is cut without notice. The width must be at least 1, because
    // width - 1 is unsigned.
    const size_t n = std::min(s.size(), width - 1);
    std::memcpy(p, s.data(), n);
    // Filling the whole remainder, not just one terminator, makes equal records encode to equal
    // bytes and leaves nothing of the buffer's earlier content in the field.
    std::memset(p + n, 0, width - n);
}
std::string GetText(const uint8_t *p, size_t width)
{
    const auto *c = reinterpret_cast<const char *>(p);
    // The search for the terminator stops at the field's end. A field filled to its last byte
    // therefore yields all width characters, one more than PutText can write back.
    return std::string(c, strnlen(c, width));
}
void PutFloat(uint8_t *p, float f)
{
    // The bit pattern is stored, not a converted number, so every float value keeps its exact
    // bits, and the byte order is that of the integer fields.
    b::PutLe32(p, std::bit_cast<uint32_t>(f));
}
float GetFloat(const uint8_t *p)
{
    return std::bit_cast<float>(b::GetLe32(p));
}
int32_t GetLeS32(const uint8_t *p)
{
    return static_cast<int32_t>(b::GetLe32(p));
}
void PutLeS32(uint8_t *p, int32_t v)
{
    b::PutLe32(p, static_cast<uint32_t>(v));
}

// The number of bytes comes from the array's type, so a nested record is copied at exactly its
// encoded length. The caller must have N bytes available at p.
template <size_t N>
void Place(uint8_t *p, const std::array<uint8_t, N> &a)
{
    std::memcpy(p, a.data(), N);
}

// An array's entries: n entries of len bytes, the count in the first.
template <typename T, typename Put>
std::vector<uint8_t> EncodeArray(const std::vector<T> &v, size_t len, size_t countAt, Put put)
{
    // The buffer starts as zeros, and the count words of all entries after the first rely on that.
    // The put callbacks must leave the count field alone. An empty vector gives an empty buffer.
    std::vector<uint8_t> out(v.size() * len, 0);
    for (size_t i = 0; i < v.size(); ++i)
        put(out.data() + i * len, v[i]);
    // The stored value is the number of entries less one: five entries store 4. The 16-bit word
    // can thus express 1 to 65536 entries but not none, which is why an empty array has no bytes
    // at all.
    if (!v.empty())
        b::PutLe16(out.data() + countAt, static_cast<uint16_t>(v.size() - 1));
    return out;
}
// Needs only the first entry, not the whole array, so a caller can read one entry, learn the count
// and then size the full read. The count is what the record claims; whether the bytes are there is
// checked in DecodeArray.
std::optional<size_t> ArrayCount(std::span<const uint8_t> in, size_t len, size_t countAt)
{
    if (in.size() < len)
        return std::nullopt;
    // Widened before the addition, so a stored 0xFFFF gives 65536 and does not wrap to 0.
    return size_t{b::GetLe16(in.data() + countAt)} + 1;
}
// Empty input and bad input are told apart: no bytes give an empty vector, while a partial first
// entry or a count larger than the data gives nullopt. Bytes beyond the counted entries are
// ignored.
template <typename T, typename Get>
std::optional<std::vector<T>> DecodeArray(std::span<const uint8_t> in, size_t len, size_t countAt, Get get)
{
    std::vector<T> v;
    if (in.empty())
        return v;
    const auto n = ArrayCount(in, len, countAt);
    // The claimed count is compared with the whole entries present before anything is reserved or
    // read. With 614 bytes of 307-byte entries, a stored 2 means three entries against two present
    // and is refused. This check also bounds the allocation below by the input's size.
    if (!n || *n > in.size() / len)
        return std::nullopt;
    v.reserve(*n);
    for (size_t i = 0; i < *n; ++i)
        v.push_back(get(in.data() + i * len));
    return v;
}

} // namespace

// An empty result means the name would be too long. It is not shortened, since two long server
// names could then end up with the same group, so callers have to test for the empty string.
std::string GroupName(const char *stem, const std::string &server)
{
    std::string g = std::string(stem) + server;
    if (g.size() > kMaxGroupName)
        return {};
    return g;
}

// Gives the id in upper-case hexadecimal without leading zeros: 26 becomes 1A and 300 becomes 12C.
// The text serves as a key, so a change of case or padding would no longer find items stored under
// the present names.
std::string AttributeItemName(uint16_t attrId)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    // The lowest digit comes out first and each later one is put in front of it. The test stands
    // at the end so that id 0 still produces the single digit 0; a plain while loop would return
    // an empty name.
    do {
        s.insert(s.begin(), digits[attrId & 0xF]);
        attrId = static_cast<uint16_t>(attrId >> 4);
    } while (attrId);
    return s;
}

// ---- window placements ----------------------------------------------------------

WindowSaveData ToStored(const WindowPlacement &p, int32_t screenCx, int32_t screenCy)
{
    // Sizes and positions are stored as fractions of the screen, so a window keeps its proportions
    // on another resolution: a height of 333 on a 768-line screen is stored as about 0.4336. A
    // screen size of 0 or less gives 0 and avoids the division.
    const auto frac = [](int32_t v, int32_t of) {
        return of > 0 ? static_cast<float>(v) / static_cast<float>(of) : 0.0f;
    };
    // The two reserved words of the exchanged placement have no place in the stored form and are
    // lost here.
    WindowSaveData s;
    s.id = p.id;
    s.type = p.type;
    s.flags = p.flags;
    s.height = frac(p.cy, screenCy);
    s.width = frac(p.cx, screenCx);
    s.x = frac(p.x, screenCx);
    s.y = frac(p.y, screenCy);
    s.insertBehind = p.insertBehind;
    s.window = p.window;
    s.childOpen = p.childOpen;
    s.windowFlags = p.windowFlags;
    return s;
}

WindowPlacement FromStored(const WindowSaveData &s, int32_t screenCx, int32_t screenCy)
{
    // A stored fraction may come from another program: a value that is no
    // number or lies far outside the screen gives 0, never an undefined cast.
    const auto pixels = [](float f, int32_t of) -> int32_t {
        // The cast below truncates, so half a pixel is added first. A fraction rounded to float
        // may come back as 516.99998, which would lose a pixel without the addition but gives 517
        // with it. Double holds both limits of int32_t exactly, which makes the range test
        // reliable.
        const double v = static_cast<double>(f) * of + 0.5;
        if (!std::isfinite(v) || v >= 2147483647.0 || v <= -2147483648.0)
            return 0;
        return static_cast<int32_t>(v);
    };
    // The reserved words are not assigned and keep the defaults of a new WindowPlacement. A caller
    // that needs their former values has to restore them.
    WindowPlacement p;
    p.id = s.id;
    p.type = s.type;
    p.flags = s.flags;
    p.cy = pixels(s.height, screenCy);
    p.cx = pixels(s.width, screenCx);
    p.y = pixels(s.y, screenCy);
    p.x = pixels(s.x, screenCx);
    p.insertBehind = s.insertBehind;
    p.window = s.window;
    p.childOpen = s.childOpen;
    p.windowFlags = s.windowFlags;
    return p;
}

// ---- small records -------------------------------------------------------------------

std::array<uint8_t, kFilterDataLen> Encode(const FilterData &r)
{
    std::array<uint8_t, kFilterDataLen> o{};
    b::PutLe16(o.data() + 0, r.suspend);
    // This 32-bit value lies at offset 2, directly after a 16-bit one. An ordinary struct would
    // usually be padded there, so the 8-byte layout has to be written field by field.
    b::PutLe32(o.data() + 2, r.wip);
    b::PutLe16(o.data() + 6, r.type);
    return o;
}
std::optional<FilterData> DecodeFilterData(std::span<const uint8_t> in)
{
    // Only too few bytes are refused; more are accepted and ignored. DecodeMainRec depends on
    // this, because it passes everything from a nested record's offset to the end of its input.
    // The other fixed-length decoders follow the same rule.
    if (in.size() < kFilterDataLen)
        return std::nullopt;
    FilterData r;
    r.suspend = b::GetLe16(in.data() + 0);
    r.wip = b::GetLe32(in.data() + 2);
    r.type = b::GetLe16(in.data() + 6);
    return r;
}

std::array<uint8_t, kWindowSaveLen> Encode(const WindowSaveData &r)
{
    std::array<uint8_t, kWindowSaveLen> o{};
    uint8_t *p = o.data();
    p[kWsId] = r.id;
    p[kWsType] = r.type;
    b::PutLe32(p + kWsFlags, r.flags);
    PutFloat(p + kWsHeight, r.height);
    PutFloat(p + kWsWidth, r.width);
    PutFloat(p + kWsX, r.x);
    PutFloat(p + kWsY, r.y);
    b::PutLe32(p + kWsBehind, r.insertBehind);
    b::PutLe32(p + kWsWindow, r.window);
    p[kWsChildOpen] = r.childOpen;
    b::PutLe32(p + kWsWindowFlags, r.windowFlags);
    return o;
}
// The floats are taken as they are, including values that are no number. FromStored is the step
// that turns such values into 0 pixels.
std::optional<WindowSaveData> DecodeWindowSaveData(std::span<const uint8_t> in)
{
    if (in.size() < kWindowSaveLen)
        return std::nullopt;
    const uint8_t *p = in.data();
    WindowSaveData r;
    r.id = p[kWsId];
    r.type = p[kWsType];
    r.flags = b::GetLe32(p + kWsFlags);
    r.height = GetFloat(p + kWsHeight);
    r.width = GetFloat(p + kWsWidth);
    r.x = GetFloat(p + kWsX);
    r.y = GetFloat(p + kWsY);
    r.insertBehind = b::GetLe32(p + kWsBehind);
    r.window = b::GetLe32(p + kWsWindow);
    r.childOpen = p[kWsChildOpen];
    r.windowFlags = b::GetLe32(p + kWsWindowFlags);
    return r;
}

std::array<uint8_t, kWindowPlacementLen> Encode(const WindowPlacement &r)
{
    std::array<uint8_t, kWindowPlacementLen> o{};
    uint8_t *p = o.data();
    p[kWpId] = r.id;
    p[kWpType] = r.type;
    b::PutLe32(p + kWpFlags, r.flags);
    // Positions and sizes are signed here, so a window partly left of or above the screen keeps
    // its negative coordinates in the exchanged form.
    PutLeS32(p + kWpCy, r.cy);
    PutLeS32(p + kWpCx, r.cx);
    PutLeS32(p + kWpY, r.y);
    PutLeS32(p + kWpX, r.x);
    b::PutLe32(p + kWpBehind, r.insertBehind);
    b::PutLe32(p + kWpWindow, r.window);
    // The reserved words are carried through unchanged, so encoding and decoding this form loses
    // nothing, unlike the passage through WindowSaveData.
    b::PutLe32(p + kWpReserved1, r.reserved1);
    b::PutLe32(p + kWpReserved2, r.reserved2);
    p[kWpChildOpen] = r.childOpen;
    b::PutLe32(p + kWpWindowFlags, r.windowFlags);
    return o;
}
std::optional<WindowPlacement> DecodeWindowPlacement(std::span<const uint8_t> in)
{
    if (in.size() < kWindowPlacementLen)
        return std::nullopt;
    const uint8_t *p = in.data();
    WindowPlacement r;
    r.id = p[kWpId];
    r.type = p[kWpType];
    r.flags = b::GetLe32(p + kWpFlags);
    r.cy = GetLeS32(p + kWpCy);
    r.cx = GetLeS32(p + kWpCx);
    r.y = GetLeS32(p + kWpY);
    r.x = GetLeS32(p + kWpX);
    r.insertBehind = b::GetLe32(p + kWpBehind);
    r.window = b::GetLe32(p + kWpWindow);
    r.reserved1 = b::GetLe32(p + kWpReserved1);
    r.reserved2 = b::GetLe32(p + kWpReserved2);
    r.childOpen = p[kWpChildOpen];
    r.windowFlags = b::GetLe32(p + kWpWindowFlags);
    return r;
}

std::array<uint8_t, kPrintDialogLen> Encode(const PrintDialogData &r)
{
    std::array<uint8_t, kPrintDialogLen> o{};
    // Flag i sits at 4 * i, so flag 13 takes bytes 52 to 55 and ends right before the image type.
    for (size_t i = 0; i < kPrintDialogFlags; ++i)
        b::PutLe32(o.data() + kPdFlag0 + 4 * i, r.flags[i]);
    b::PutLe16(o.data() + kPdImageType, r.imageType);
    b::PutLe16(o.data() + kPdFromPage, r.fromPage);
    b::PutLe16(o.data() + kPdToPage, r.toPage);
    return o;
}
std::optional<PrintDialogData> DecodePrintDialogData(std::span<const uint8_t> in)
{
    if (in.size() < kPrintDialogLen)
        return std::nullopt;
    PrintDialogData r;
    for (size_t i = 0; i < kPrintDialogFlags; ++i)
        r.flags[i] = b::GetLe32(in.data() + kPdFlag0 + 4 * i);
    r.imageType = b::GetLe16(in.data() + kPdImageType);
    r.fromPage = b::GetLe16(in.data() + kPdFromPage);
    r.toPage = b::GetLe16(in.data() + kPdToPage);
    return r;
}

std::array<uint8_t, kScanInfoLen> Encode(const ScanInfoData &r)
{
    std::array<uint8_t, kScanInfoLen> o{};
    PutLeS32(o.data() + kSiClass, r.contentClass);
    b::PutLe32(o.data() + kSiBypass, r.bypass);
    b::PutLe32(o.data() + kSiFileroom, r.fileroomOnly);
    // This field is 80 bytes wide, from 12 to 92, and not the 17 bytes that the import and mail
    // records use for their basket. The two lengths must not be exchanged, or the description
    // would no longer follow the text's end.
    PutText(o.data() + kSiBasket, r.workBasket, kScanWorkBasketLen);
    PutText(o.data() + kSiDescription, r.description, kScanDescriptionLen);
    return o;
}
std::optional<ScanInfoData> DecodeScanInfoData(std::span<const uint8_t> in)
{
    if (in.size() < kScanInfoLen)
        return std::nullopt;
    ScanInfoData r;
    r.contentClass = GetLeS32(in.data() + kSiClass);
    r.bypass = b::GetLe32(in.data() + kSiBypass);
    r.fileroomOnly = b::GetLe32(in.data() + kSiFileroom);
    r.workBasket = GetText(in.data() + kSiBasket, kScanWorkBasketLen);
    r.description = GetText(in.data() + kSiDescription, kScanDescriptionLen);
    return r;
}

std::array<uint8_t, kImportDialogLen> Encode(const ImportDialogData &r)
{
    std::array<uint8_t, kImportDialogLen> o{};
    b::PutLe32(o.data() + kIdSaved, r.saved);
    b::PutLe32(o.data() + kIdCif, r.cifFormat);
    // The content class is signed, unlike the flags around it, so a negative value survives the
    // round trip.
    PutLeS32(o.data() + kIdClass, r.contentClass);
    b::PutLe32(o.data() + kIdAdd, r.addToBasket);
    PutText(o.data() + kIdBasket, r.workBasketId, kUidTextLen);
    PutText(o.data() + kIdDirectory, r.directory, kImportDirectoryLen);
    return o;
}
std::optional<ImportDialogData> DecodeImportDialogData(std::span<const uint8_t> in)
{
    if (in.size() < kImportDialogLen)
        return std::nullopt;
    ImportDialogData r;
    r.saved = b::GetLe32(in.data() + kIdSaved);
    r.cifFormat = b::GetLe32(in.data() + kIdCif);
    r.contentClass = GetLeS32(in.data() + kIdClass);
    r.addToBasket = b::GetLe32(in.data() + kIdAdd);
    r.workBasketId = GetText(in.data() + kIdBasket, kUidTextLen);
    r.directory = GetText(in.data() + kIdDirectory, kImportDirectoryLen);
    return r;
}

std::array<uint8_t, kSendMessageLen> Encode(const SendMessageData &r)
{
    std::array<uint8_t, kSendMessageLen> o{};
    b::PutLe32(o.data() + kSmSaved, r.saved);
    b::PutLe16(o.data() + kSmPriority, r.priority);
    return o;
}
std::optional<SendMessageData> DecodeSendMessageData(std::span<const uint8_t> in)
{
    if (in.size() < kSendMessageLen)
        return std::nullopt;
    SendMessageData r;
    r.saved = b::GetLe32(in.data() + kSmSaved);
    r.priority = b::GetLe16(in.data() + kSmPriority);
    return r;
}

std::array<uint8_t, kSendMailLen> Encode(const SendMailData &r)
{
    std::array<uint8_t, kSendMailLen> o{};
    b::PutLe32(o.data() + kSlSaved, r.saved);
    b::PutLe16(o.data() + kSlPriority, r.priority);
    // The 16-bit priority before it places this word at offset 6, not at a multiple of 4.
    b::PutLe32(o.data() + kSlCif, r.cifFormat);
    b::PutLe32(o.data() + kSlNote, r.includeNote);
    b::PutLe32(o.data() + kSlAnnotations, r.includeAnnotations);
    return o;
}
std::optional<SendMailData> DecodeSendMailData(std::span<const uint8_t> in)
{
    if (in.size() < kSendMailLen)
        return std::nullopt;
    SendMailData r;
    r.saved = b::GetLe32(in.data() + kSlSaved);
    r.priority = b::GetLe16(in.data() + kSlPriority);
    r.cifFormat = b::GetLe32(in.data() + kSlCif);
    r.includeNote = b::GetLe32(in.data() + kSlNote);
    r.includeAnnotations = b::GetLe32(in.data() + kSlAnnotations);
    return r;
}

std::array<uint8_t, kReceiveMailLen> Encode(const ReceiveMailData &r)
{
    std::array<uint8_t, kReceiveMailLen> o{};
    b::PutLe32(o.data() + kRmSaved, r.saved);
    b::PutLe16(o.data() + kRmFormat, r.formatType);
    PutLeS32(o.data() + kRmClass, r.contentClass);
    b::PutLe32(o.data() + kRmAdd, r.addToBasket);
    PutText(o.data() + kRmBasket, r.workBasketId, kUidTextLen);
    // The 17-byte basket id at 14 pushes the last two flags to the odd offsets 31 and 35.
    b::PutLe32(o.data() + kRmFolder, r.saveAsFolder);
    b::PutLe32(o.data() + kRmUnread, r.unreadOnly);
    return o;
}
std::optional<ReceiveMailData> DecodeReceiveMailData(std::span<const uint8_t> in)
{
    if (in.size() < kReceiveMailLen)
        return std::nullopt;
    ReceiveMailData r;
    r.saved = b::GetLe32(in.data() + kRmSaved);
    r.formatType = b::GetLe16(in.data() + kRmFormat);
    r.contentClass = GetLeS32(in.data() + kRmClass);
    r.addToBasket = b::GetLe32(in.data() + kRmAdd);
    r.workBasketId = GetText(in.data() + kRmBasket, kUidTextLen);
    r.saveAsFolder = b::GetLe32(in.data() + kRmFolder);
    r.unreadOnly = b::GetLe32(in.data() + kRmUnread);
    return r;
}

// ---- MAIN_REC ---------------------------------------------------------------------------

MainRec DefaultMainRec()
{
    MainRec r;
    // The child-open byte is the one value this function sets; everything else comes from
    // MainRec's own initial values. It is set for each placement slot, used or not.
    for (auto &w : r.windows)
        w.childOpen = 1;
    return r;
}

std::vector<uint8_t> Encode(const MainRec &r)
{
    // Starting from zeros covers the gaps between fields that no statement below writes. Since the
    // order of the writes does not matter, a field's position depends on its offset alone.
    std::vector<uint8_t> o(kMainRecLen, 0);
    uint8_t *p = o.data();
    PutText(p + kMrWorkBasket, r.workBasketId, kUidTextLen);
    b::PutLe32(p + kMrBrowse, r.browseMode);
    b::PutLe32(p + kMrFileroomBrowse, r.fileroomBrowseMode);
    b::PutLe32(p + kMrWorkQueueView, r.workQueueView);
    Place(p + kMrAddSearchFilter, Encode(r.addSearchFilter));
    Place(p + kMrSelectFilter, Encode(r.selectFilter));
    // The slot's index is its position: slot 50, the last, starts at 45 + 50 * 35 = 1795. Every
    // slot is written, so the record's length never varies.
    for (size_t i = 0; i < kWindowSlots; ++i)
        Place(p + kMrWindows + i * kWindowSaveLen, Encode(r.windows[i]));
    b::PutLe32(p + kMrAutoClose, r.autoClose);
    b::PutLe16(p + kMrConsoleToc, r.consoleToc);
    b::PutLe16(p + kMrDefaultClass, r.defaultClass);
    Place(p + kMrFileroomFilter, Encode(r.fileroomFilter));
    b::PutLe32(p + kMrScale, r.scale);
    b::PutLe32(p + kMrBasketCounts, r.basketCounts);
    PutText(p + kMrDefaultPop, r.defaultPop, kDefaultPopLen);
    for (size_t i = 0; i < kZOrderKinds; ++i)
        PutText(p + kMrZOrder + i * kZOrderLen, r.zOrder[i], kZOrderLen);
    PutText(p + kMrScannerBasket, r.scannerBasketId, kUidTextLen);
    PutText(p + kMrImportBasket, r.importBasketId, kUidTextLen);
    Place(p + kMrPrint, Encode(r.print));
    Place(p + kMrScan, Encode(r.scan));
    Place(p + kMrImport, Encode(r.import));
    // Addresses are valid only in the process that made them, so both layouts and the three arrays
    // below store 0 in their place. The sizes beside the layout addresses are real data and are
    // kept.
    b::PutLe32(p + kMrViewWinAddress, 0);
    b::PutLe16(p + kMrViewWinSize, r.viewWinSize);
    b::PutLe32(p + kMrScanWinAddress, 0);
    b::PutLe16(p + kMrScanWinSize, r.scanWinSize);
    Place(p + kMrSendMessage, Encode(r.sendMessage));
    Place(p + kMrSendMail, Encode(r.sendMail));
    Place(p + kMrReceiveMail, Encode(r.receiveMail));
    b::PutLe32(p + kMrViewDataAddress, 0);
    b::PutLe32(p + kMrClassDataAddress, 0);
    b::PutLe32(p + kMrAttrDataAddress, 0);
    return o;
}

std::optional<MainRec> DecodeMainRec(std::span<const uint8_t> in)
{
    // This single test covers every read below. Each nested record lies wholly inside the fixed
    // length, so its decoder always finds enough bytes and the optionals can be dereferenced
    // unchecked. Moving an offset or relaxing this test would break that.
    if (in.size() < kMainRecLen)
        return std::nullopt;
    const uint8_t *p = in.data();
    // Hands over the rest of the input from an offset, not a slice of exact length; the nested
    // decoders take what they need from its front.
    const auto at = [&](size_t off) { return in.subspan(off); };
    MainRec r;
    r.workBasketId = GetText(p + kMrWorkBasket, kUidTextLen);
    r.browseMode = b::GetLe32(p + kMrBrowse);
    r.fileroomBrowseMode = b::GetLe32(p + kMrFileroomBrowse);
    r.workQueueView = b::GetLe32(p + kMrWorkQueueView);
    r.addSearchFilter = *DecodeFilterData(at(kMrAddSearchFilter));
    r.selectFilter = *DecodeFilterData(at(kMrSelectFilter));
    for (size_t i = 0; i < kWindowSlots; ++i)
        r.windows[i] = *DecodeWindowSaveData(at(kMrWindows + i * kWindowSaveLen));
    r.autoClose = b::GetLe32(p + kMrAutoClose);
    r.consoleToc = b::GetLe16(p + kMrConsoleToc);
    r.defaultClass = b::GetLe16(p + kMrDefaultClass);
    r.fileroomFilter = *DecodeFilterData(at(kMrFileroomFilter));
    r.scale = b::GetLe32(p + kMrScale);
    r.basketCounts = b::GetLe32(p + kMrBasketCounts);
    r.defaultPop = GetText(p + kMrDefaultPop, kDefaultPopLen);
    for (size_t i = 0; i < kZOrderKinds; ++i)
        r.zOrder[i] = GetText(p + kMrZOrder + i * kZOrderLen, kZOrderLen);
    r.scannerBasketId = GetText(p + kMrScannerBasket, kUidTextLen);
    r.importBasketId = GetText(p + kMrImportBasket, kUidTextLen);
    r.print = *DecodePrintDialogData(at(kMrPrint));
    r.scan = *DecodeScanInfoData(at(kMrScan));
    r.import = *DecodeImportDialogData(at(kMrImport));
    // Only the size is taken; the address four bytes before it is passed over, as are the array
    // addresses at the end. The arrays themselves have their own decoders and are not part of this
    // result.
    r.viewWinSize = b::GetLe16(p + kMrViewWinSize);
    r.scanWinSize = b::GetLe16(p + kMrScanWinSize);
    r.sendMessage = *DecodeSendMessageData(at(kMrSendMessage));
    r.sendMail = *DecodeSendMailData(at(kMrSendMail));
    r.receiveMail = *DecodeReceiveMailData(at(kMrReceiveMail));
    return r;
}

// ---- the arrays -------------------------------------------------------------------------

std::vector<uint8_t> Encode(const std::vector<ClassData> &v)
{
    // The callback writes an entry's fields but not its count, which EncodeArray adds to the first
    // entry afterwards.
    return EncodeArray(v, kClassDataLen, kCdCount, [](uint8_t *p, const ClassData &e) {
        b::PutLe16(p + kCdClassId, e.classId);
        b::PutLe16(p + kCdFolderClass, e.folderClass);
        PutText(p + kCdFormOrder, e.formOrder, kFormOrderLen);
    });
}
std::optional<size_t> ClassDataCount(std::span<const uint8_t> in)
{
    return ArrayCount(in, kClassDataLen, kCdCount);
}
std::optional<std::vector<ClassData>> DecodeClassData(std::span<const uint8_t> in)
{
    // The bounds have been checked by DecodeArray before this callback runs, so it may read a full
    // entry from p without a test of its own.
    return DecodeArray<ClassData>(in, kClassDataLen, kCdCount, [](const uint8_t *p) {
        ClassData e;
        e.classId = b::GetLe16(p + kCdClassId);
        e.folderClass = b::GetLe16(p + kCdFolderClass);
        e.formOrder = GetText(p + kCdFormOrder, kFormOrderLen);
        return e;
    });
}

std::vector<uint8_t> Encode(const std::vector<ViewData> &v)
{
    return EncodeArray(v, kViewDataLen, kVdCount, [](uint8_t *p, const ViewData &e) {
        b::PutLe16(p + kVdViewId, e.viewId);
        // The layout text fills bytes 2 to 302, which places the sort field at the odd offset 303.
        // A longer text is cut to 300 characters.
        PutText(p + kVdLayout, e.listLayout, kListLayoutLen);
        b::PutLe16(p + kVdSortField, e.sortField);
        b::PutLe16(p + kVdSortDirection, e.sortDirection);
    });
}
std::optional<size_t> ViewDataCount(std::span<const uint8_t> in)
{
    return ArrayCount(in, kViewDataLen, kVdCount);
}
std::optional<std::vector<ViewData>> DecodeViewData(std::span<const uint8_t> in)
{
    return DecodeArray<ViewData>(in, kViewDataLen, kVdCount, [](const uint8_t *p) {
        ViewData e;
        e.viewId = b::GetLe16(p + kVdViewId);
        e.listLayout = GetText(p + kVdLayout, kListLayoutLen);
        e.sortField = b::GetLe16(p + kVdSortField);
        e.sortDirection = b::GetLe16(p + kVdSortDirection);
        return e;
    });
}

std::vector<uint8_t> Encode(const std::vector<AttributeData> &v)
{
    // The update flag is the loaded copy's business and is stored as 0; the
    // value's address is meaningless once stored.
    return EncodeArray(v, kAttributeDataLen, kAdCount, [](uint8_t *p, const AttributeData &e) {
        b::PutLe16(p + kAdAttrId, e.attrId);
        b::PutLe32(p + kAdUpdate, 0);
        b::PutLe16(p + kAdSize, e.valueSize);
        b::PutLe32(p + kAdAddress, 0);
    });
}
std::optional<size_t> AttributeDataCount(std::span<const uint8_t> in)
{
    return ArrayCount(in, kAttributeDataLen, kAdCount);
}
std::optional<std::vector<AttributeData>> DecodeAttributeData(std::span<const uint8_t> in)
{
    // The update flag and the address are not read, so both leave a decoded entry at its initial
    // values. An entry holds only the size of the attribute's value, not the value.
    return DecodeArray<AttributeData>(in, kAttributeDataLen, kAdCount, [](const uint8_t *p) {
        AttributeData e;
        e.attrId = b::GetLe16(p + kAdAttrId);
        e.valueSize = b::GetLe16(p + kAdSize);
        return e;
    });
}

// ---- saved searches -----------------------------------------------------------------------

std::optional<uint32_t> SavedSearchLength(std::span<const uint8_t> in)
{
    // Four bytes are enough to answer, so a caller can learn the full length from a partial read.
    // The number is returned as found and may exceed the input; SavedSearchComplete does the
    // checking.
    if (in.size() < 4)
        return std::nullopt;
    return b::GetLe32(in.data() + kSsLength);
}

// Tells whether a record is present up to its end, which a length alone cannot show. The input may
// be longer than the record, as when it lies in a larger slot.
bool SavedSearchComplete(std::span<const uint8_t> in)
{
    const auto n = SavedSearchLength(in);
    // All three tests must come before the marker is read. The minimum keeps n - 2 from wrapping
    // below zero, and the comparison with the input's size keeps the read inside it.
    if (!n || *n < kSavedSearchMinLen || *n > in.size())
        return false;
    // The marker is looked for at the end of the announced length, not of the input: a record of
    // 100 bytes in a 4096-byte slot has it at 98 and 99.
    return b::GetLe16(in.data() + *n - 2) == kSearchEndMarker;
}

} // namespace kqz::aucf

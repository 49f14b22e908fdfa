/*
 * The test driver's records between processes (see driver_wire.h).
 */
#include "driver_wire.h"

#include <cstring>

#include "kqz/bytes.h"

namespace kqz::win::driver::wire {
namespace {

using kqz::bytes::GetLe16;
using kqz::bytes::GetLe32;
using kqz::bytes::PutLe16;
using kqz::bytes::PutLe32;

constexpr uint16_t kRequestTag = 0x4457; // "WD"
constexpr uint16_t kAnswerTag = 0x4157;  // "WA"
constexpr uint16_t kLastOp = static_cast<uint16_t>(Op::Pos);

// Request fields.
constexpr size_t kRqTag = 0, kRqOp = 2, kRqSeq = 4, kRqHwnd = 8, kRqId = 12, kRqFlags = 16, kRqX = 20, kRqY = 24,
                 kRqWait = 28, kRqLen1 = 32, kRqLen2 = 36;
static_assert(kRqLen2 + 4 == kRequestHeader, "the request header is 40 bytes");
// Answer fields.
constexpr size_t kAnTag = 0, kAnOp = 2, kAnSeq = 4, kAnRc = 8, kAnHwnd = 12, kAnCount = 16, kAnLen = 20;
static_assert(kAnLen + 4 == kAnswerHeader, "the answer header is 24 bytes");
// Window record fields.
constexpr size_t kInHwnd = 0, kInParent = 4, kInId = 8, kInPid = 12, kInVisible = 16, kInEnabled = 20, kInChecked = 24,
                 kInClassLen = 28, kInTextLen = 32, kInfoHeader = 36;
// View record fields.
constexpr size_t kVwTop = 0, kVwShown = 4, kViewBytes = 8;
// Place record fields.
constexpr size_t kPsX = 0, kPsY = 4, kPsCx = 8, kPsCy = 12, kPsFlags = 16, kPosBytes = 20;
// Box record fields.
constexpr size_t kBxHwnd = 0, kBxPid = 4, kBxId = 8, kBxMsg = 12, kBxDialog = 16, kBxOpen = 20, kBxCapLen = 24,
                 kBxTextLen = 28, kBoxHeader = 32;

bool KnownOp(uint16_t op)
{
    return op >= 1 && op <= kLastOp;
}

// Copies text into a fixed field, cut where a whole character ends.
void CopyField(char *to, size_t size, const std::string &from)
{
    size_t n = std::min(from.size(), size - 1);
    while (n > 0 && n < from.size() && (static_cast<uint8_t>(from[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

std::string FieldText(const char *field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

} // namespace

std::vector<uint8_t> Encode(const Request &r)
{
    std::vector<uint8_t> b(kRequestHeader + r.text1.size() + r.text2.size());
    PutLe16(&b[kRqTag], kRequestTag);
    PutLe16(&b[kRqOp], static_cast<uint16_t>(r.op));
    PutLe32(&b[kRqSeq], r.seq);
    PutLe32(&b[kRqHwnd], r.hwnd);
    PutLe32(&b[kRqId], r.id);
    PutLe32(&b[kRqFlags], r.flags);
    PutLe32(&b[kRqX], static_cast<uint32_t>(r.x));
    PutLe32(&b[kRqY], static_cast<uint32_t>(r.y));
    PutLe32(&b[kRqWait], r.waitMs);
    PutLe32(&b[kRqLen1], static_cast<uint32_t>(r.text1.size()));
    PutLe32(&b[kRqLen2], static_cast<uint32_t>(r.text2.size()));
    std::memcpy(b.data() + kRequestHeader, r.text1.data(), r.text1.size());
    std::memcpy(b.data() + kRequestHeader + r.text1.size(), r.text2.data(), r.text2.size());
    return b;
}

std::optional<Request> DecodeRequest(const uint8_t *p, size_t n)
{
    if (!p || n < kRequestHeader || GetLe16(p + kRqTag) != kRequestTag || !KnownOp(GetLe16(p + kRqOp)))
        return std::nullopt;
    const uint32_t len1 = GetLe32(p + kRqLen1), len2 = GetLe32(p + kRqLen2);
    if (len1 > kTextMax || len2 > kTextMax || n != kRequestHeader + size_t{len1} + len2)
        return std::nullopt;
    Request r;
    r.op = static_cast<Op>(GetLe16(p + kRqOp));
    r.seq = GetLe32(p + kRqSeq);
    r.hwnd = GetLe32(p + kRqHwnd);
    r.id = GetLe32(p + kRqId);
    r.flags = GetLe32(p + kRqFlags);
    r.x = static_cast<int32_t>(GetLe32(p + kRqX));
    r.y = static_cast<int32_t>(GetLe32(p + kRqY));
    r.waitMs = GetLe32(p + kRqWait);
    r.text1.assign(reinterpret_cast<const char *>(p + kRequestHeader), len1);
    r.text2.assign(reinterpret_cast<const char *>(p + kRequestHeader + len1), len2);
    return r;
}

std::vector<uint8_t> Encode(const Answer &a)
{
    std::vector<uint8_t> b(kAnswerHeader + a.text.size());
    PutLe16(&b[kAnTag], kAnswerTag);
    PutLe16(&b[kAnOp], static_cast<uint16_t>(a.op));
    PutLe32(&b[kAnSeq], a.seq);
    PutLe32(&b[kAnRc], a.rc);
    PutLe32(&b[kAnHwnd], a.hwnd);
    PutLe32(&b[kAnCount], a.count);
    PutLe32(&b[kAnLen], static_cast<uint32_t>(a.text.size()));
    std::memcpy(b.data() + kAnswerHeader, a.text.data(), a.text.size());
    return b;
}

std::optional<Answer> DecodeAnswer(const uint8_t *p, size_t n)
{
    if (!p || n < kAnswerHeader || GetLe16(p + kAnTag) != kAnswerTag || !KnownOp(GetLe16(p + kAnOp)))
        return std::nullopt;
    const uint32_t len = GetLe32(p + kAnLen);
    if (len > kTextMax || n != kAnswerHeader + size_t{len})
        return std::nullopt;
    Answer a;
    a.op = static_cast<Op>(GetLe16(p + kAnOp));
    a.seq = GetLe32(p + kAnSeq);
    a.rc = GetLe32(p + kAnRc);
    a.hwnd = GetLe32(p + kAnHwnd);
    a.count = GetLe32(p + kAnCount);
    a.text.assign(reinterpret_cast<const char *>(p + kAnswerHeader), len);
    return a;
}

std::string EncodeInfo(const WDRVINFO &i)
{
    const std::string cls = FieldText(i.szClass, sizeof i.szClass), text = FieldText(i.szText, sizeof i.szText);
    std::string out(kInfoHeader, '\0');
    auto *b = reinterpret_cast<uint8_t *>(out.data());
    PutLe32(b + kInHwnd, i.hwnd);
    PutLe32(b + kInParent, i.hwndParent);
    PutLe32(b + kInId, i.id);
    PutLe32(b + kInPid, i.pid);
    PutLe32(b + kInVisible, i.fVisible);
    PutLe32(b + kInEnabled, i.fEnabled);
    PutLe32(b + kInChecked, i.fChecked);
    PutLe32(b + kInClassLen, static_cast<uint32_t>(cls.size()));
    PutLe32(b + kInTextLen, static_cast<uint32_t>(text.size()));
    return out + cls + text;
}

bool DecodeInfo(const std::string &s, WDRVINFO *i)
{
    if (s.size() < kInfoHeader)
        return false;
    const auto *b = reinterpret_cast<const uint8_t *>(s.data());
    const uint32_t clsLen = GetLe32(b + kInClassLen), textLen = GetLe32(b + kInTextLen);
    if (clsLen >= sizeof i->szClass || textLen >= sizeof i->szText || s.size() != kInfoHeader + clsLen + textLen)
        return false;
    *i = WDRVINFO{};
    i->hwnd = GetLe32(b + kInHwnd);
    i->hwndParent = GetLe32(b + kInParent);
    i->id = GetLe32(b + kInId);
    i->pid = GetLe32(b + kInPid);
    i->fVisible = GetLe32(b + kInVisible) != 0;
    i->fEnabled = GetLe32(b + kInEnabled) != 0;
    i->fChecked = GetLe32(b + kInChecked) != 0;
    CopyField(i->szClass, sizeof i->szClass, s.substr(kInfoHeader, clsLen));
    CopyField(i->szText, sizeof i->szText, s.substr(kInfoHeader + clsLen, textLen));
    return true;
}

std::string EncodeView(int32_t top, uint32_t shown)
{
    std::string out(kViewBytes, '\0');
    auto *b = reinterpret_cast<uint8_t *>(out.data());
    PutLe32(b + kVwTop, static_cast<uint32_t>(top));
    PutLe32(b + kVwShown, shown);
    return out;
}

bool DecodeView(const std::string &s, int32_t *top, uint32_t *shown)
{
    if (s.size() != kViewBytes)
        return false;
    const auto *b = reinterpret_cast<const uint8_t *>(s.data());
    *top = static_cast<int32_t>(GetLe32(b + kVwTop));
    *shown = GetLe32(b + kVwShown);
    return true;
}

std::string EncodePos(const SWP &swp)
{
    std::string out(kPosBytes, '\0');
    auto *b = reinterpret_cast<uint8_t *>(out.data());
    PutLe32(b + kPsX, static_cast<uint32_t>(swp.x));
    PutLe32(b + kPsY, static_cast<uint32_t>(swp.y));
    PutLe32(b + kPsCx, static_cast<uint32_t>(swp.cx));
    PutLe32(b + kPsCy, static_cast<uint32_t>(swp.cy));
    PutLe32(b + kPsFlags, swp.fl);
    return out;
}

bool DecodePos(const std::string &s, SWP *swp)
{
    if (s.size() != kPosBytes)
        return false;
    const auto *b = reinterpret_cast<const uint8_t *>(s.data());
    swp->x = static_cast<int32_t>(GetLe32(b + kPsX));
    swp->y = static_cast<int32_t>(GetLe32(b + kPsY));
    swp->cx = static_cast<int32_t>(GetLe32(b + kPsCx));
    swp->cy = static_cast<int32_t>(GetLe32(b + kPsCy));
    swp->fl = GetLe32(b + kPsFlags);
    return true;
}

void AppendBox(std::string &out, const WDRVBOX &b)
{
    const std::string cap = FieldText(b.szCaption, sizeof b.szCaption), text = FieldText(b.szText, sizeof b.szText);
    std::string rec(kBoxHeader, '\0');
    auto *p = reinterpret_cast<uint8_t *>(rec.data());
    PutLe32(p + kBxHwnd, b.hwnd);
    PutLe32(p + kBxPid, b.pid);
    PutLe32(p + kBxId, b.idWindow);
    PutLe32(p + kBxMsg, b.ulMessage);
    PutLe32(p + kBxDialog, b.fDialog);
    PutLe32(p + kBxOpen, b.fOpen);
    PutLe32(p + kBxCapLen, static_cast<uint32_t>(cap.size()));
    PutLe32(p + kBxTextLen, static_cast<uint32_t>(text.size()));
    out += rec + cap + text;
}

bool DecodeBoxes(const std::string &s, std::vector<WDRVBOX> *out)
{
    size_t at = 0;
    const auto *base = reinterpret_cast<const uint8_t *>(s.data());
    while (at < s.size()) {
        if (s.size() - at < kBoxHeader)
            return false;
        const uint8_t *p = base + at;
        WDRVBOX b{};
        const uint32_t capLen = GetLe32(p + kBxCapLen), textLen = GetLe32(p + kBxTextLen);
        if (capLen >= sizeof b.szCaption || textLen >= sizeof b.szText ||
            s.size() - at - kBoxHeader < size_t{capLen} + textLen)
            return false;
        b.hwnd = GetLe32(p + kBxHwnd);
        b.pid = GetLe32(p + kBxPid);
        b.idWindow = GetLe32(p + kBxId);
        b.ulMessage = GetLe32(p + kBxMsg);
        b.fDialog = GetLe32(p + kBxDialog) != 0;
        b.fOpen = GetLe32(p + kBxOpen) != 0;
        CopyField(b.szCaption, sizeof b.szCaption, s.substr(at + kBoxHeader, capLen));
        CopyField(b.szText, sizeof b.szText, s.substr(at + kBoxHeader + capLen, textLen));
        out->push_back(b);
        at += kBoxHeader + capLen + textLen;
    }
    return true;
}

} // namespace kqz::win::driver::wire

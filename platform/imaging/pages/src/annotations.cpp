/*
 * The layer's annotation format: the one writer and the one reader.
 *
 * Little-endian throughout. The header: the magic "KQZANNOT" (8 bytes), the
 * version (16 bits, 1), the header's size (16 bits, 16), the number of
 * records (32 bits). Each record: its size (32 bits: the fixed part of 36
 * bytes plus the text), the page (32 bits, from 1), the kind (16 bits: 1
 * note, 2 highlight, 3 line), 16 bits 0, x, y, cx, cy (signed 32 bits, page
 * pixels), the colour (32 bits, 0x00RRGGBB), the text's length (32 bits),
 * then the text (UTF-8, no zero byte).
 */
#include <cstring>

#include "kqz/bytes.h"
#include "kqz/pages.h"

namespace kqz::pages {

namespace {

constexpr std::string_view kMagic = "KQZANNOT";
constexpr uint16_t kVersion = 1;
constexpr uint16_t kHeaderSize = 16;
constexpr uint32_t kRecordFixed = 36;

static_assert(kMagic.size() + 2 + 2 + 4 == kHeaderSize, "the header's fields fill its size");
static_assert(4 + 4 + 2 + 2 + 4 * 4 + 4 + 4 == kRecordFixed, "a record's fixed fields fill its fixed size");

bool KindKnown(AnnotationKind k)
{
    return k == AnnotationKind::Note || k == AnnotationKind::Highlight || k == AnnotationKind::Line;
}

bool Within(int64_t v)
{
    return v >= 0 && v <= int64_t{kMaxSide};
}

} // namespace

bool AnnotationValid(const Annotation &a)
{
    if (a.page < 1 || a.page > kMaxPages || !KindKnown(a.kind) || a.colour > 0xFFFFFFu)
        return false;
    if (a.text.size() > kMaxAnnotationText || a.text.find('\0') != std::string::npos)
        return false;
    if (!Within(a.x) || !Within(a.y))
        return false;
    if (a.kind != AnnotationKind::Line && (a.cx < 0 || a.cy < 0))
        return false;
    return Within(int64_t{a.x} + a.cx) && Within(int64_t{a.y} + a.cy);
}

std::string EncodeAnnotations(const std::vector<Annotation> &annotations)
{
    if (annotations.size() > kMaxAnnotations)
        return {};
    for (const Annotation &a : annotations)
        if (!AnnotationValid(a))
            return {};
    bytes::Writer w(bytes::Order::Little);
    w.Raw(kMagic.data(), kMagic.size());
    w.U16(kVersion);
    w.U16(kHeaderSize);
    w.U32(static_cast<uint32_t>(annotations.size()));
    for (const Annotation &a : annotations) {
        const auto textLen = static_cast<uint32_t>(a.text.size());
        w.U32(kRecordFixed + textLen);
        w.U32(a.page);
        w.U16(static_cast<uint16_t>(a.kind));
        w.U16(0);
        w.U32(static_cast<uint32_t>(a.x));
        w.U32(static_cast<uint32_t>(a.y));
        w.U32(static_cast<uint32_t>(a.cx));
        w.U32(static_cast<uint32_t>(a.cy));
        w.U32(a.colour);
        w.U32(textLen);
        w.Raw(a.text.data(), a.text.size());
    }
    return std::move(w.Bytes());
}

AnnotationsRead DecodeAnnotations(std::string_view data)
{
    AnnotationsRead out;
    bytes::Reader r(data.data(), data.size(), bytes::Order::Little);
    std::string magic;
    uint16_t version = 0, headerSize = 0;
    uint32_t count = 0;
    if (!r.Fixed(magic, kMagic.size()) || !r.U16(version) || !r.U16(headerSize) || !r.U32(count) || magic != kMagic ||
        version != kVersion || headerSize != kHeaderSize || count > kMaxAnnotations)
        return out;
    out.result = AnnotationResult::Ok;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t size = 0, page = 0, colour = 0, textLen = 0, x = 0, y = 0, cx = 0, cy = 0;
        uint16_t kind = 0, zero = 0;
        const uint8_t *text = nullptr;
        const bool read = r.U32(size) && r.U32(page) && r.U16(kind) && r.U16(zero) && r.U32(x) && r.U32(y) &&
                          r.U32(cx) && r.U32(cy) && r.U32(colour) && r.U32(textLen) && textLen <= kMaxAnnotationText &&
                          size == kRecordFixed + textLen && r.Raw(text, textLen);
        Annotation a;
        if (read) {
            a.page = page;
            a.kind = static_cast<AnnotationKind>(kind);
            a.x = static_cast<int32_t>(x);
            a.y = static_cast<int32_t>(y);
            a.cx = static_cast<int32_t>(cx);
            a.cy = static_cast<int32_t>(cy);
            a.colour = colour;
            a.text.assign(reinterpret_cast<const char *>(text), textLen);
        }
        if (!read || zero != 0 || !AnnotationValid(a)) {
            out.result = AnnotationResult::BadRecord;
            out.badRecord = i;
            return out;
        }
        out.annotations.push_back(std::move(a));
    }
    if (r.Left() != 0) { // bytes the count does not account for
        out.result = AnnotationResult::BadRecord;
        out.badRecord = count;
    }
    return out;
}

} // namespace kqz::pages

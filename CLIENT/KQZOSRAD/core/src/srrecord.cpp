// The saved-search record: one encoder, one decoder. The decoder checks every
// length, count and terminator against the record's own size before it reads
// a field, because the records come back from the configuration server and
// any user of the library may have written a public one.
#include "kqzsrcore.h"
#include "srtext.h"

#include "kqz/bytes.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace kqz::sr {
namespace {

using bytes::GetLe16;
using bytes::GetLe32;
using bytes::PutLe16;
using bytes::PutLe32;

// No terminator is written here. The cut leaves at least the last byte of the field untouched, and
// that byte is the NUL only because the caller hands in a zero-filled head. An overlong text is
// shortened without an error.
void PutText(std::vector<uint8_t> &out, size_t at, std::string_view text, size_t field)
{
    const std::string cut = CutToBytes(text, field - 1);
    std::copy(cut.begin(), cut.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// The text of a NUL-terminated field; nullopt when the field holds no NUL.
std::optional<std::string> GetText(std::span<const uint8_t> rec, size_t at, size_t field)
{
    // The loop never leaves the field, so the caller has to have checked that at + field lies
    // within rec.
    for (size_t i = 0; i < field; ++i)
        if (rec[at + i] == 0)
            return std::string(reinterpret_cast<const char *>(rec.data() + at), i);
    return std::nullopt;
}

} // namespace

// One option of each of the three groups has to be set. Documents with kOptWip4 and kOptActive is
// complete; documents with kOptActive alone is not, since the middle group is empty.
bool OptionsComplete(uint16_t options)
{
    return (options & (kOptDocuments | kOptFolders)) != 0 &&
           (options & (kOptWip4 | kOptWip8 | kOptWip10 | kOptWip20)) != 0 &&
           (options & (kOptActive | kOptSuspended)) != 0;
}

std::vector<uint8_t> EncodeSavedSearch(const SavedSearch &search, Marker marker)
{
    // The zero fill supplies the terminators of the text fields and the value of every head byte
    // that is not set below.
    std::vector<uint8_t> out(kHeadSize, 0);
    PutLe32(&out[kOffReserved], search.reserved);
    PutText(out, kOffItemId, search.itemId, kItemIdSize);
    PutText(out, kOffName, search.name, kNameSize);
    PutText(out, kOffDescription, search.description, kDescriptionSize);
    PutLe32(&out[kOffVisibility], search.visibility);
    PutText(out, kOffUserId, search.userId, kUserIdSize);
    PutLe16(&out[kOffOptions], search.options);
    PutLe32(&out[kOffClauseCount], static_cast<uint32_t>(search.clauses.size()));
    for (const SearchClause &clause : search.clauses) {
        // An index and not a pointer, because each resize below may move the bytes.
        const size_t start = out.size();
        out.resize(start + kClauseHeadSize, 0);
        PutLe16(&out[start + kClauseOffView], clause.viewId);
        for (const SearchPhrase &phrase : clause.phrases) {
            // A value ends at its first NUL, as every reader of the record sees it.
            const std::string_view value(phrase.value.c_str());
            const size_t at = out.size();
            // The fixed size already counts the NUL behind the value, which the zero fill of the
            // resize provides. The value "1000" therefore takes kPhraseFixedSize + 4 bytes.
            const size_t length = kPhraseFixedSize + value.size();
            out.resize(at + length, 0);
            PutLe32(&out[at + kPhraseOffLength], static_cast<uint32_t>(length));
            PutLe32(&out[at + kPhraseOffField], phrase.field);
            PutLe32(&out[at + kPhraseOffAttr], phrase.attrId);
            PutLe16(&out[at + kPhraseOffOperator], phrase.op);
            PutLe16(&out[at + kPhraseOffConnector], phrase.connector);
            std::copy(value.begin(), value.end(), out.begin() + static_cast<std::ptrdiff_t>(at + kPhraseOffValue));
        }
        // The clause length spans its own head and all its phrases, so it can be filled in only
        // after the last phrase is appended.
        PutLe32(&out[start + kClauseOffLength], static_cast<uint32_t>(out.size() - start));
    }
    if (marker == Marker::Present) {
        out.resize(out.size() + kEndMarkerSize);
        PutLe16(&out[out.size() - kEndMarkerSize], kEndMarker);
    }
    // Written last, since the record's length includes the clauses and, where present, the end
    // marker.
    PutLe32(&out[kOffLength], static_cast<uint32_t>(out.size()));
    return out;
}

const char *DamageName(Damage d)
{
    switch (d) {
    case Damage::None: return "none";
    case Damage::Short: return "shorter than its head";
    case Damage::LengthField: return "length field differs from its size";
    case Damage::NoEndMarker: return "no end marker";
    case Damage::TextUnterminated: return "text field without terminator";
    case Damage::ClauseLength: return "clause length does not fit";
    case Damage::ClauseCount: return "clause count differs from its clauses";
    case Damage::PhraseLength: return "phrase length does not fit";
    case Damage::ValueUnterminated: return "value without its terminator";
    case Damage::Trailing: return "bytes after the last clause";
    }
    return "unknown";
}

// Each length is compared with the bytes that remain before anything behind it is read. The first
// mismatch ends the decoding, and the caller then gets the kind of damage and its offset with an
// empty search, never a half-filled one.
DecodeResult DecodeSavedSearch(std::span<const uint8_t> rec, Marker marker)
{
    DecodeResult r;
    auto fail = [&](Damage d, size_t at) {
        r.damage = d;
        r.offset = at;
        r.search = SavedSearch{};
        return r;
    };
    const size_t tail = marker == Marker::Present ? kEndMarkerSize : 0;
    // This check comes first: the fixed offsets of the head and the subtraction of kEndMarkerSize
    // below rely on it.
    if (rec.size() < kHeadSize + tail)
        return fail(Damage::Short, 0);
    if (GetLe32(&rec[kOffLength]) != rec.size())
        return fail(Damage::LengthField, kOffLength);
    if (marker == Marker::Present && GetLe16(&rec[rec.size() - kEndMarkerSize]) != kEndMarker)
        return fail(Damage::NoEndMarker, rec.size() - kEndMarkerSize);

    SavedSearch &s = r.search;
    s.reserved = GetLe32(&rec[kOffReserved]);
    struct Field {
        std::string *text;
        size_t at, size;
    } const fields[] = {{&s.itemId, kOffItemId, kItemIdSize},
                        {&s.name, kOffName, kNameSize},
                        {&s.description, kOffDescription, kDescriptionSize},
                        {&s.userId, kOffUserId, kUserIdSize}};
    for (const Field &f : fields) {
        auto text = GetText(rec, f.at, f.size);
        if (!text)
            return fail(Damage::TextUnterminated, f.at);
        *f.text = std::move(*text);
    }
    s.visibility = GetLe32(&rec[kOffVisibility]);
    s.options = GetLe16(&rec[kOffOptions]);
    const uint32_t count = GetLe32(&rec[kOffClauseCount]);

    // The marker is kept out of the clause area, so a clause whose length reaches into it is
    // refused.
    const size_t end = rec.size() - tail;
    size_t at = kHeadSize;
    while (at < end) {
        // The stored count is only compared and never used to reserve memory, so a huge count
        // costs nothing. With a count of 0, any byte behind the head is reported as trailing.
        if (s.clauses.size() == count)
            return fail(Damage::Trailing, at);
        if (end - at < kClauseHeadSize)
            return fail(Damage::ClauseLength, at);
        const uint32_t length = GetLe32(&rec[at + kClauseOffLength]);
        // The lower bound also keeps the loop moving: a length of 0 would leave at where it is for
        // ever. Comparing with end - at avoids a sum that might overflow.
        if (length < kClauseHeadSize || length > end - at)
            return fail(Damage::ClauseLength, at);
        SearchClause clause;
        clause.viewId = GetLe16(&rec[at + kClauseOffView]);
        const size_t clauseEnd = at + length;
        size_t p = at + kClauseHeadSize;
        while (p < clauseEnd) {
            if (clauseEnd - p < kPhraseFixedSize)
                return fail(Damage::PhraseLength, p);
            const uint32_t plen = GetLe32(&rec[p + kPhraseOffLength]);
            // A length of exactly kPhraseFixedSize is valid and means an empty value.
            if (plen < kPhraseFixedSize || plen > clauseEnd - p)
                return fail(Damage::PhraseLength, p);
            const size_t valueLen = plen - kPhraseFixedSize;
            const uint8_t *value = &rec[p + kPhraseOffValue];
            // The NUL has to stand exactly at the end. An earlier one is refused too, since the
            // encoder stops at the first NUL and could not write such a value back.
            if (value[valueLen] != 0 || std::find(value, value + valueLen, 0) != value + valueLen)
                return fail(Damage::ValueUnterminated, p);
            SearchPhrase phrase;
            phrase.field = GetLe32(&rec[p + kPhraseOffField]);
            // The id is 16 bits zero-extended; the high half is never read.
            phrase.attrId = static_cast<uint16_t>(GetLe32(&rec[p + kPhraseOffAttr]));
            phrase.op = GetLe16(&rec[p + kPhraseOffOperator]);
            phrase.connector = GetLe16(&rec[p + kPhraseOffConnector]);
            phrase.value.assign(reinterpret_cast<const char *>(value), valueLen);
            clause.phrases.push_back(std::move(phrase));
            p += plen;
        }
        s.clauses.push_back(std::move(clause));
        at = clauseEnd;
    }
    if (s.clauses.size() != count)
        return fail(Damage::ClauseCount, kOffClauseCount);
    return r;
}

// The records are views into buffer, which has to outlive them. On a bad length the records found
// so far are kept and whole turns false: a count of 3 over two records gives two spans. Only the
// length field is checked here; the rest is left to the decoder.
SplitResult SplitSearchRecords(std::span<const uint8_t> buffer, uint32_t count)
{
    SplitResult r;
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (buffer.size() - at < 4) {
            r.whole = false;
            break;
        }
        const uint32_t length = GetLe32(&buffer[at]);
        // A length below 4 could not even cover its own field, and 0 would return the same place
        // again.
        if (length < 4 || length > buffer.size() - at) {
            r.whole = false;
            break;
        }
        r.records.push_back(buffer.subspan(at, length));
        at += length;
    }
    return r;
}

std::string GenerateItemId()
{
    return GenerateItemId(static_cast<uint64_t>(std::time(nullptr)));
}

// Positions 0 and 8 are random letters, 1 to 7 and 9 random characters, and 10 to 15 the seconds
// in base 39. Ids made in the same second share those last six characters and differ only by the
// random ones.
std::string GenerateItemId(uint64_t seconds)
{
    static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static constexpr std::string_view kIdChars = "#$@ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::once_flag once;
    std::call_once(once, [] {
        // sodium_init returns 1 when the library is already set up, so only a negative result is a
        // failure. It has to run before randombytes_buf.
        if (sodium_init() < 0)
            std::abort(); // no random source: no key may be made up
    });
    uint32_t r[5];
    randombytes_buf(r, sizeof r);
    std::string id(kItemIdSize - 1, ' ');
    id[0] = kLetters[r[0] % kLetters.size()];
    // The quotient gives a second letter from the same random number: 27 yields B at position 0
    // (27 % 26) and B again at 8 (27 / 26).
    id[8] = kLetters[(r[0] / kLetters.size()) % kLetters.size()];
    static constexpr size_t kLow[] = {1, 2, 3, 4};
    static constexpr size_t kHigh[] = {5, 6, 7, 9};
    for (size_t k = 0; k < 4; ++k) {
        id[kLow[k]] = kIdChars[r[k + 1] % kIdChars.size()];
        id[kHigh[k]] = kIdChars[(r[k + 1] / kIdChars.size()) % kIdChars.size()];
    }
    // The lowest digit goes to position 15. 40 seconds give 1 and 1, so the id ends in "####$$".
    for (size_t i = 15; i >= 10; --i) {
        id[i] = kIdChars[seconds % kIdChars.size()];
        seconds /= kIdChars.size();
    }
    return id;
}

} // namespace kqz::sr

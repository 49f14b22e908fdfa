// Saved-search records and clause texts from outside. A record that is
// accepted encodes back to the same record, and the clause text written from
// its phrases, when it reads back at all, writes again as the same text; a
// refused record yields nothing. A clause text that parses writes a text that
// parses to the same phrases.
#include "srfixture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace kqz::sr;

const SearchTables &Library()
{
    static const SearchTables tables = test::Tables();
    return tables;
}

void Record(std::span<const uint8_t> record)
{
    const DecodeResult r = DecodeSavedSearch(record, Marker::Present);
    if (!r.ok()) {
        if (!r.search.clauses.empty())
            std::abort();
        return;
    }
    const DecodeResult again = DecodeSavedSearch(EncodeSavedSearch(r.search, Marker::Present), Marker::Present);
    if (!again.ok() || !(again.search == r.search))
        std::abort();
    const ClauseWords words = ClauseWords::Defaults();
    const test::AcceptAll checks;
    for (const SearchClause &clause : r.search.clauses) {
        const ClauseText text = WriteClauseText(words, clause, Library());
        const ViewEntry *view = Library().View(clause.viewId);
        if (!view)
            continue;
        const ParseResult parsed = BuildSearchPhrases(text.text, words, *view, Library(), checks);
        if (parsed.code != 0)
            continue;
        const ClauseText rewritten = WriteClauseText(words, {clause.viewId, parsed.phrases}, Library());
        if (rewritten.text != text.text)
            std::abort();
    }
    (void)VerifySearch(Library(), r.search);
}

void Clause(std::string_view text)
{
    const ClauseWords words = ClauseWords::Defaults();
    const test::FakeChecks checks;
    const ViewEntry &view = *Library().View(test::kInvoices);
    const ParseResult parsed = BuildSearchPhrases(text, words, view, Library(), checks);
    if (parsed.code != 0) {
        if (!parsed.phrases.empty())
            std::abort();
        return;
    }
    const SearchClause clause{test::kInvoices, parsed.phrases};
    const ClauseText written = WriteClauseText(words, clause, Library());
    const ParseResult again = BuildSearchPhrases(written.text, words, view, Library(), checks);
    if (written.code != 0 || again.code != 0 || again.phrases != parsed.phrases)
        std::abort();
    const test::AsTyped form;
    (void)BuildSearchCriteria(Library(), clause, {}, checks, form, Wildcards{});
}

// A record made from the input, then damaged at one place the input names:
// the decoder meets whole records with one fault far more often than raw
// bytes would reach it.
void DamagedRecord(std::span<const uint8_t> in)
{
    if (in.size() < 4)
        return;
    size_t at = 4;
    auto next = [&]() -> uint8_t { return at < in.size() ? in[at++] : 0; };
    SavedSearch s;
    s.name = "fuzz";
    s.visibility = (in[0] & 1) ? kPrivate : kPublic;
    const size_t clauses = next() % 4;
    for (size_t c = 0; c < clauses; ++c) {
        SearchClause clause;
        clause.viewId = (next() & 1) ? test::kInvoices : kAllViews;
        const size_t phrases = next() % 4;
        for (size_t p = 0; p < phrases; ++p) {
            SearchPhrase phrase;
            phrase.attrId = next() % 16;
            phrase.op = next() % 27;
            phrase.connector = (next() & 1) ? kConnAnd : kConnOr;
            for (size_t n = next() % 8; n > 0; --n)
                phrase.value += static_cast<char>(next() | 1);
            clause.phrases.push_back(std::move(phrase));
        }
        s.clauses.push_back(std::move(clause));
    }
    std::vector<uint8_t> bytes = EncodeSavedSearch(s, Marker::Present);
    const size_t where = (size_t{in[1]} << 8 | in[2]) % bytes.size();
    bytes[where] ^= in[3];
    Record(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the reader the rest goes through.
    const std::span<const uint8_t> rest(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: Record(rest); break;
    case 1: Clause(std::string_view(reinterpret_cast<const char *>(rest.data()), rest.size())); break;
    default: DamagedRecord(rest); break;
    }
    return 0;
}

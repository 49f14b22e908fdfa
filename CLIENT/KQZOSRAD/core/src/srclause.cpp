// The clause language: the parser that turns a clause page's text into
// phrases and the writer that turns phrases back into text. They are kept
// inverse: whatever the writer produces reads back as the same phrases.
#include "kqzsrcore.h"
#include "srtext.h"

#include <string>

namespace kqz::sr {
namespace {

constexpr std::string_view kNotIfSuffix = " is not a valid 'IF' string";
constexpr std::string_view kNotValidSuffix = " is not valid";
constexpr size_t npos = std::string_view::npos;

// Symbols the parser takes in place of the names of codes 1 to 5.
constexpr std::string_view kSymbols[] = {"", "=", ">", "<", ">=", "<="};

// The length test keeps a multibyte character from matching by its first byte alone.
bool IsWordStart(const ClauseWords &words, std::string_view text, size_t at)
{
    return CharLength(text, at) == 1 && words.wordStart.find(text[at]) != std::string::npos;
}

// BuildSearchPhrases uses this to tell whether another phrase is meant: blanks, line breaks or
// stray punctuation after a value hold no word start and end the clause.
bool HoldsWordStart(const ClauseWords &words, std::string_view text)
{
    for (size_t at = 0; at < text.size(); at += CharLength(text, at))
        if (IsWordStart(words, text, at))
            return true;
    return false;
}

// The closing delimiter of a name or a value that starts at from: the first
// single c, a pair of them being part of the text.
size_t FindCloser(std::string_view text, char c, size_t from)
{
    // Pairs are taken from the left. In a]]b] the pair at 1 is skipped and 4 is returned; in a run
    // of three the third one closes. Stepping by whole characters keeps a trail byte from being
    // taken for the delimiter.
    for (size_t at = from; at < text.size();) {
        const size_t len = CharLength(text, at);
        if (len == 1 && text[at] == c) {
            if (at + 1 < text.size() && text[at + 1] == c) {
                at += 2;
                continue;
            }
            return at;
        }
        at += len;
    }
    return npos;
}

std::string PrepareAttribute(std::string_view raw)
{
    // Any run of closing brackets is one: the first pair becomes one bracket
    // again and again, pairs found at character boundaries only.
    const std::string flat = DropLineBreaks(raw);
    std::string name;
    bool afterBracket = false;
    for (size_t at = 0; at < flat.size();) {
        const size_t len = CharLength(flat, at);
        const bool bracket = len == 1 && flat[at] == ']';
        if (!(bracket && afterBracket))
            name.append(flat, at, len);
        afterBracket = bracket;
        at += len;
    }
    return name;
}

// Runs of blanks shrink to one first, so at most one is left at either end and a single removal
// there is enough: "  NOT   > " becomes "NOT >", the form the operator names are compared in.
std::string PrepareOperator(std::string_view raw)
{
    std::string op = DropLineBreaks(raw);
    for (size_t at; (at = op.find("  ")) != std::string::npos;)
        op.erase(at, 1);
    if (!op.empty() && op.front() == ' ')
        op.erase(0, 1);
    if (!op.empty() && op.back() == ' ')
        op.pop_back();
    return op;
}

// Only attributes of the given view are found, by exact, case-sensitive name, and the first in the
// view's order wins. Zero means not found, so it cannot serve as an attribute id.
uint16_t GetAttributeId(std::string_view name, const ViewEntry &view, const SearchTables &tables)
{
    for (uint16_t id : view.attrIds) {
        const AttrDef *attr = tables.Attr(id);
        if (attr && attr->name == name)
            return id;
    }
    return 0;
}

std::string Insert(std::string_view text)
{
    return CutToBytes(text, kInsertMax);
}

// A value as it stands between its quotes: a lone double quote is doubled,
// so that every run of them is even and the text reads back unchanged.
std::string EscapeValue(std::string_view value)
{
    std::string out;
    for (size_t at = 0; at < value.size();) {
        // A run of one quote becomes two, two stay two and three become four. Parsed values still
        // hold their pairs, so doubling every quote here would make them grow with each write and
        // read.
        if (value[at] == '"') {
            size_t end = at;
            while (end < value.size() && value[end] == '"')
                ++end;
            out.append(end - at, '"');
            if ((end - at) % 2)
                out += '"';
            at = end;
            continue;
        }
        const size_t len = CharLength(value, at);
        out.append(value.substr(at, len));
        at += len;
    }
    return out;
}

} // namespace

// The position of a name is its operator code, and a negated name stands kOpNegation places after
// its plain one. Inserting or reordering entries would change the meaning of typed clauses and of
// stored codes when they are written.
ClauseWords ClauseWords::Defaults()
{
    ClauseWords w;
    w.wordStart = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789\"(";
    w.opNames = {"",
                 "=",
                 ">",
                 "<",
                 ">=",
                 "<=",
                 "IN",
                 "ENDSWITH",
                 "BEGINSWITH",
                 "LIKE",
                 "BETWEEN",
                 "AND",
                 "OR",
                 "NOT",
                 "<>",
                 "NOT >",
                 "NOT <",
                 "NOT >=",
                 "NOT <=",
                 "NOTIN",
                 "NOTENDSWITH",
                 "NOTBEGINSWITH",
                 "NOTLIKE",
                 "NOTBETWEEN",
                 "NOT AND",
                 "NOT OR",
                 "NOT NOT"};
    return w;
}

// Leaves out the gap between kOpNotEqual and kOpNotIn, where the negated order operators lie, and
// the codes of AND, OR and NOT.
bool Searchable(uint16_t op)
{
    return (op >= kOpEqual && op <= kOpBetween) || op == kOpNotEqual || (op >= kOpNotIn && op <= kOpNotBetween);
}

// Compares without regard to case and returns zero for an unknown operator. The symbols of codes 1
// to 5 are accepted even when the word table gives these operators other names.
uint16_t ConvertOperator(std::string_view text, const ClauseWords &words)
{
    const std::string op = Upper(text);
    if (op.empty())
        return 0;
    // Each pass tests a plain name together with its negation, so opNames must reach index
    // kOpBetween + kOpNegation.
    for (uint16_t i = 0; i <= kOpBetween; ++i) {
        uint16_t match = 0;
        const std::string &name = words.opNames[i];
        const std::string &negated = words.opNames[i + kOpNegation];
        if (!name.empty() && op == Upper(name))
            match = i;
        if (!negated.empty() && op == Upper(negated))
            match = static_cast<uint16_t>(i + kOpNegation);
        if (i < std::size(kSymbols) && !kSymbols[i].empty() && op == kSymbols[i])
            match = i;
        if (match)
            return match;
    }
    return 0;
}

// Skips to the first word-start character and compares the word from there, ignoring case. Only a
// blank, CR, LF or the end of the text ends the word, so the caller passes just the part before
// the bracket.
Audit VerifyIfString(std::string_view text, const ClauseWords &words)
{
    size_t start = npos;
    for (size_t at = 0; at < text.size(); at += CharLength(text, at))
        if (IsWordStart(words, text, at)) {
            start = at;
            break;
        }
    if (start == npos)
        return {kRcNoIfWord, Insert(std::string(text) + std::string(kNotIfSuffix))};
    size_t end = start;
    while (end < text.size() && text[end] != ' ' && text[end] != '\r' && text[end] != '\n')
        end += CharLength(text, end);
    if (Upper(text.substr(start, end - start)) != Upper(words.ifWord))
        return {kRcNoIfWord, Insert(text.substr(0, end))};
    return {};
}

// Works from one opening bracket to the next: name, operator, quoted value, then the connector
// that leads to the following phrase. The outcome is all phrases or none, since a failure clears
// those already built.
ParseResult BuildSearchPhrases(std::string_view text, const ClauseWords &words, const ViewEntry &view,
                               const SearchTables &tables, const ValueChecks &checks)
{
    ParseResult r;
    // The range from at to end tells the caller which text to mark; npos in either one gives
    // length zero, for errors that have no place in the text.
    auto fail = [&](uint16_t code, std::string_view insert, size_t at, size_t end) {
        r.code = code;
        r.text = Insert(insert);
        r.phrases.clear();
        r.at = at;
        r.length = end == npos || at == npos ? 0 : end - at;
        return r;
    };
    // With no word-start characters VerifyIfString could find no word and would blame the typed
    // text, so the word table is reported first.
    if (words.wordStart.empty())
        return fail(kRcBadWords, {}, npos, npos);
    const std::string andWord = Upper(words.andWord);
    const std::string orWord = Upper(words.orWord);
    const std::string ifWord = Upper(words.ifWord);

    size_t open = FindChar(text, '[');
    if (open == npos)
        return fail(kRcNoOpenBracket, text, npos, npos);
    // Covers the first phrase only; the IF of each later phrase is looked for behind its connector
    // further down.
    if (Audit a = VerifyIfString(text.substr(0, open), words); a.code)
        return fail(a.code, a.text, 0, open);

    for (;;) {
        const size_t nameFrom = open + 1;
        const size_t close = FindCloser(text, ']', nameFrom);
        if (close == npos)
            return fail(kRcNoCloseBracket, text.substr(nameFrom), open, text.size());
        const std::string name = PrepareAttribute(text.substr(nameFrom, close - nameFrom));

        // Whatever stands between the name's bracket and the first double quote is the operator,
        // so a missing opening quote makes the search run on into later text.
        const size_t quote = FindChar(text, '"', close + 1);
        if (quote == npos)
            return fail(kRcNoValueQuote, text.substr(close + 1), open, text.size());
        const std::string opText = PrepareOperator(text.substr(close + 1, quote - close - 1));

        const size_t valueEnd = FindCloser(text, '"', quote + 1);
        if (valueEnd == npos)
            return fail(kRcNoValueEnd, text.substr(quote + 1), open, text.size());
        // Doubled quotes stay doubled in the phrase's value. PlainValue makes them single when the
        // search expression is built.
        const std::string value = DropLineBreaks(text.substr(quote + 1, valueEnd - quote - 1));
        const size_t phraseEnd = valueEnd + 1;

        // What follows the value: nothing of a word ends the clause, else a
        // connector up to the next phrase's opening bracket.
        uint16_t connector = kConnNone;
        const std::string_view rest = text.substr(phraseEnd);
        size_t next = npos;
        if (HoldsWordStart(words, rest)) {
            next = FindChar(text, '[', phraseEnd);
            if (next == npos)
                return fail(kRcNoOpenBracket, rest, phraseEnd, text.size());
            const std::string_view part = text.substr(phraseEnd, next - phraseEnd);
            const std::string upper = Upper(part);
            // Positions found in the uppercase copy are used on part below, so Upper must keep the
            // length of the text.
            const size_t andAt = FindText(upper, andWord);
            const size_t orAt = FindText(upper, orWord);
            if (andAt == npos && orAt == npos)
                return fail(kRcNoConnector, part, phraseEnd, next);
            // When both words occur, the earlier one is the connector. IF is then searched from
            // that position on, so an IF standing before the connector does not count.
            const size_t at = andAt == npos ? orAt : orAt == npos ? andAt : std::min(andAt, orAt);
            connector = at == andAt ? kConnAnd : kConnOr;
            if (FindText(upper, ifWord, at) == npos)
                return fail(kRcNoIfWord, part.substr(at), phraseEnd + at, next);
        }

        // The phrase is judged only after its connector, so a bad connector is reported ahead of
        // an unknown attribute or operator in the same phrase.
        const uint16_t attrId = GetAttributeId(name, view, tables);
        if (attrId == 0)
            return fail(kRcAttrNotInView, name, open, phraseEnd);
        const uint16_t op = ConvertOperator(opText, words);
        if (op == 0)
            return fail(kRcBadOperator, opText + std::string(kNotValidSuffix), open, phraseEnd);
        // The AND, OR and NOT words and the negations of the order operators
        // have names a person can type, but no search expression form.
        if (!Searchable(op))
            return fail(kRcOperatorType, opText, open, phraseEnd);
        if (Audit a = SRAuditValue(tables, attrId, op, value, checks); a.code)
            return fail(a.code, a.text, open, phraseEnd);

        SearchPhrase phrase;
        phrase.attrId = attrId;
        phrase.op = op;
        phrase.connector = connector;
        phrase.value = value;
        r.phrases.push_back(std::move(phrase));
        if (next == npos)
            break;
        // The bracket found lies behind the current value, so every pass moves forward and the
        // loop ends.
        open = next;
    }
    return r;
}

// Gives, for example, IF [Name] = "x", a line break, AND and another line break, after which the
// next phrase's IF follows. Without a connector that second line is empty.
std::string CreatePhraseText(const ClauseWords &words, std::string_view attrName, uint16_t op, std::string_view value,
                             uint16_t connector)
{
    std::string name;
    const std::string flat = DropLineBreaks(attrName);
    for (size_t at = 0; at < flat.size();) {
        const size_t len = CharLength(flat, at);
        name.append(flat, at, len);
        // Doubling the bracket lets FindCloser pass over it: the name a]b is written a]]b, and
        // PrepareAttribute turns it back into a]b.
        if (len == 1 && flat[at] == ']')
            name += ']';
        at += len;
    }
    std::string text = words.ifWord;
    text += " [";
    text += name;
    text += "] ";
    // A code beyond kOpLast would index past the names, so it is written as no operator, which the
    // parser rejects as a bad one.
    text += op <= kOpLast ? words.opNames[op] : std::string();
    text += " \"";
    text += EscapeValue(DropLineBreaks(value));
    text += "\"\n";
    if (connector == kConnAnd)
        text += words.andWord;
    else if (connector == kConnOr)
        text += words.orWord;
    text += '\n';
    return text;
}

// A stale attribute does not stop the writing. The full text is still produced and the code only
// tells the caller that some attribute is gone or has left the view.
ClauseText WriteClauseText(const ClauseWords &words, const SearchClause &clause, const SearchTables &tables)
{
    ClauseText out;
    const ViewEntry *view = tables.View(clause.viewId);
    for (size_t i = 0; i < clause.phrases.size(); ++i) {
        const SearchPhrase &p = clause.phrases[i];
        const AttrDef *attr = tables.Attr(p.attrId);
        std::string name;
        if (attr) {
            name = attr->name;
            // When the view itself is not found there is nothing to test membership against, and a
            // known attribute is accepted.
            if (view && !view->Holds(p.attrId))
                out.code = kRcAttrStale;
        } else {
            // The id stands in for the lost name so that the phrase stays visible and can be
            // corrected.
            name = std::to_string(p.attrId);
            out.code = kRcAttrStale;
        }
        // Only a phrase with another after it joins on; a stored record's
        // last connector would leave the text without its next phrase.
        uint16_t connector = kConnNone;
        // Any stored connector other than OR counts as AND, the same reading BuildSearchCriteria
        // uses, so text and search agree.
        if (i + 1 < clause.phrases.size())
            connector = p.connector == kConnOr ? kConnOr : kConnAnd;
        out.text += CreatePhraseText(words, name, p.op, p.value, connector);
    }
    return out;
}

} // namespace kqz::sr

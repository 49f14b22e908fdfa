/*
 * Computes the query form's decisions from plain values, so that the window code acts on returned
 * results. In the text part, BuildCriteria skips empty terms, converts wildcards, pads
 * fixed-length values and quotes them, with EachChar keeping double-byte characters whole.
 * FormNumbers, SearchTickets and ResultsJoin carry state from one call to the next and take no
 * lock, so a caller that shares one between threads must serialize the calls. For a search, the
 * ticket is started and the join begun before a window or results can arrive; the caller then
 * carries out the Action that each join call returns.
 */
#include "qfcore.h"

#include "kqz/bytes.h"
#include "kqzdbcs.h"
#include "kqzfmsearch.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kqz::qf {
namespace {

using bytes::GetLe16;
using bytes::GetLe32;
using bytes::PutLe16;
using bytes::PutLe32;

// Calls fn(offset, length) for each character of the text, a double-byte
// character as one.
template <typename Fn>
void EachChar(const std::string &text, Fn fn)
{
    const char *start = text.c_str();
    const char *p = start;
    while (*p) {
        const char *next = NextChar(p);
        // If NextChar does not advance, one byte is taken, so the loop is sure to end.
        if (next <= p)
            next = p + 1;
        fn(static_cast<size_t>(p - start), static_cast<size_t>(next - p));
        p = next;
    }
}

bool IsWildcard(char c, const Wildcards &wc)
{
    return c != 0 && wc.all.find(c) != std::string::npos;
}

bool HasWildcard(const std::string &value, const Wildcards &wc)
{
    bool found = false;
    EachChar(value, [&](size_t at, size_t len) {
        // The second byte of a double-byte character may equal a wildcard, so only one-byte
        // characters count.
        if (len == 1 && IsWildcard(value[at], wc))
            found = true;
    });
    return found;
}

void AppendLiteral(std::string &out, std::string_view value)
{
    out += '"';
    for (char c : value) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

// Characters of a text, a double-byte character counted once.
size_t CharCount(const std::string &text)
{
    size_t n = 0;
    EachChar(text, [&](size_t, size_t) { ++n; });
    return n;
}

} // namespace

std::string ConvertWildcards(std::string_view value, const Wildcards &wc)
{
    // The copy supplies the terminating zero that EachChar stops at; a string_view need not have
    // one.
    std::string text(value);
    std::string out;
    out.reserve(text.size());
    EachChar(text, [&](size_t at, size_t len) {
        const char c = text[at];
        if (len == 1 && (c == '*' || (wc.multi && c == wc.multi)))
            out += '%';
        else if (len == 1 && (c == '?' || (wc.single && c == wc.single)))
            out += '_';
        else
            out.append(text, at, len);
    });
    return out;
}

// Example: attribute 5 (variable text) with Smi* and attribute 7 (fixed text, length 4) with AB
// give A5 LIKE "Smi%" AND A7=="AB  ".
Criteria BuildCriteria(std::span<const QueryTerm> terms, bool allClasses, const Wildcards &wc)
{
    Criteria c;
    bool first = true;
    for (const QueryTerm &t : terms) {
        if (!t.hasField)
            continue;
        // This abandons the whole build, even when earlier terms have already produced text.
        if (t.attrType == kTypeFixedText && t.value.find('*') != std::string::npos)
            return Criteria{kMsgStarInFixed, {}};
        if (t.value.empty())
            continue;
        const bool textType = t.attrType == kTypeVarText || t.attrType == kTypeFixedText;
        const bool pattern = textType && HasWildcard(t.value, wc);
        std::string value = pattern ? ConvertWildcards(t.value, wc) : t.value;
        // Padding is counted in characters after conversion, which replaces one character by one:
        // A? with length 4 becomes A_ and two blanks.
        if (t.attrType == kTypeFixedText) {
            const size_t n = CharCount(value);
            if (n < t.maxLen)
                value.append(t.maxLen - n, ' ');
        }
        c.text += first ? "A" : " AND A";
        first = false;
        c.text += std::to_string(t.attrId);
        c.text += pattern ? " LIKE " : "==";
        AppendLiteral(c.text, value);
    }
    // No term wrote anything. For a single class the text becomes a condition that holds whether
    // or not the first attribute has a value; without terms it stays empty with code 0.
    if (first) {
        if (allClasses)
            return Criteria{kMsgNoValuesAll, {}};
        if (!terms.empty()) {
            const std::string id = std::to_string(terms.front().attrId);
            c.text = "A" + id + "==NULL OR A" + id + "<>NULL";
        }
    }
    return c;
}

Filters FiltersOf(uint16_t options)
{
    Filters f;
    const uint16_t types = options & QF_OPT_TYPES;
    f.type = types == QF_OPT_TYPES ? FM_TYPEFILTER_ANY : types == QF_OPT_DOCUMENTS ? 1 : 2;
    // The partial selections add up, so active and completed together give 2 + 4 = 6.
    if ((options & QF_OPT_WIP) == QF_OPT_WIP) {
        f.wip = FM_WIPFILTER_ALL;
    } else {
        if (options & QF_OPT_WIP_ACTIVE)
            f.wip += 2;
        if (options & QF_OPT_WIP_NEVER)
            f.wip += 1;
        if (options & QF_OPT_WIP_REMOVED)
            f.wip += 8;
        if (options & QF_OPT_WIP_COMPLETED)
            f.wip += 4;
    }
    const uint16_t susp = options & QF_OPT_SUSPEND;
    f.suspend = susp == QF_OPT_SUSPEND           ? FM_SUSPEND_BOTH
                : (susp & QF_OPT_SUSP_ACTIVE)    ? FM_SUSPEND_ACTIVE
                : (susp & QF_OPT_SUSP_SUSPENDED) ? FM_SUSPEND_SUSPENDED
                                                 : 0;
    return f;
}

namespace {
constexpr size_t kOffOptions = 2;
constexpr size_t kOffTag = 6;
static_assert(kOffTag + sizeof(uint16_t) == kOptionsRecordSize);
} // namespace

std::array<uint8_t, kOptionsRecordSize> EncodeOptions(const OptionsRecord &r)
{
    std::array<uint8_t, kOptionsRecordSize> b{};
    PutLe32(b.data() + kOffOptions, r.options);
    PutLe16(b.data() + kOffTag, r.tag);
    return b;
}

OptionsRecord DecodeOptions(std::span<const uint8_t, kOptionsRecordSize> bytes)
{
    OptionsRecord r;
    r.options = GetLe32(bytes.data() + kOffOptions);
    r.tag = GetLe16(bytes.data() + kOffTag);
    return r;
}

bool OptionsComplete(uint16_t options)
{
    return (options & QF_OPT_TYPES) && (options & QF_OPT_WIP) && (options & QF_OPT_SUSPEND);
}

int16_t FormNumbers::Open(bool embedded)
{
    ++open_;
    if (embedded)
        return 1;
    // Numbering restarts at 1 once no stand-alone form is left.
    if (standAlone_ == 0)
        next_ = 1;
    ++standAlone_;
    // After 32767 the stored successor wraps to a negative number, and max turns that into 1.
    const int16_t number = std::max<int16_t>(next_, 1);
    next_ = static_cast<int16_t>(number + 1);
    return number;
}

void FormNumbers::Close(bool embedded, int16_t number)
{
    if (open_ > 0)
        --open_;
    if (embedded)
        return;
    if (standAlone_ > 0)
        --standAlone_;
    // With forms 1, 2 and 3 open, closing 3 frees that number for the next form, while closing 1
    // leaves 4 as the next.
    if (number + 1 == next_)
        --next_;
}

std::string Upper(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

const DOCCLASSENTRY *FindDocClass(std::string_view text, std::span<const DOCCLASSENTRY> table)
{
    // ConcatNameMne cuts its text to this length, so a longer input can still match it.
    const std::string want = Upper(text.substr(0, FRM_TEXT_SIZE - 1));
    for (const DOCCLASSENTRY &e : table) {
        char both[FRM_TEXT_SIZE];
        ConcatNameMne(both, e.szViewName, e.szMnemonic);
        if (Upper(e.szViewName) == want || Upper(e.szMnemonic) == want || Upper(both) == want)
            return &e;
    }
    return nullptr;
}

int NextIndicatorStep(int step)
{
    return step <= 1 ? kIndicatorSteps : step - 1;
}

uint32_t SearchTickets::Start()
{
    ++current_;
    // Running treats 0 as no search yet, so the wrap skips it.
    if (current_ == 0)
        current_ = 1;
    stopped_ = false;
    return current_;
}

ResultsJoin::Action ResultsJoin::WindowCreated(uint32_t code, HWND hwnd)
{
    Action a;
    switch (state_) {
    case State::ResultsReady:
        a.kind = Action::Kind::Open;
        a.window = Window{code, hwnd};
        a.results = std::move(results_);
        ready_ = false;
        state_ = State::Running;
        break;
    case State::Running:
        // A handle of 0 is kept too; the caller finds windowReady true and calls Failed to clear
        // it.
        ready_ = true;
        kept_ = Window{code, hwnd};
        break;
    case State::Failed:
        if (hwnd) {
            a.kind = Action::Kind::Close;
            a.window = Window{code, hwnd};
        }
        ready_ = false;
        state_ = State::Running;
        break;
    }
    return a;
}

ResultsJoin::Action ResultsJoin::ResultsArrived(Results results)
{
    Action a;
    if (ready_) {
        a.kind = Action::Kind::Open;
        a.window = kept_;
        a.results = std::move(results);
        ready_ = false;
        state_ = State::Running;
    } else {
        state_ = State::ResultsReady;
        results_ = std::move(results);
    }
    return a;
}

ResultsJoin::Action ResultsJoin::Failed()
{
    Action a;
    if (ready_) {
        if (kept_.hwnd) {
            a.kind = Action::Kind::Close;
            a.window = kept_;
        }
        ready_ = false;
        state_ = State::Running;
    } else {
        // With no window ready, the failure is remembered so that WindowCreated closes a late
        // window. Begin cancels this.
        state_ = State::Failed;
    }
    return a;
}

} // namespace kqz::qf

KQZ_BEGIN_C

void ConcatNameMne(char *pszDest, const char *pszName, const char *pszMnemonic)
{
    if (!pszDest)
        return;
    constexpr size_t kSize = FRM_TEXT_SIZE;
    const std::string_view name = pszName ? pszName : "";
    const std::string_view mne = pszMnemonic ? pszMnemonic : "";
    // The name is cut so that " (" and the terminator always fit.
    std::string out(name.substr(0, kSize - 3));
    out += " (";
    const size_t room = kSize - out.size();
    // With room 5, ABC gets its closing parenthesis, ABCD fits without one, and ABCDE is cut to
    // ABCD. The loop below cuts between characters, so no double-byte mnemonic character is split.
    if (room >= mne.size() + 2) {
        out += mne;
        out += ')';
    } else if (mne.size() < room) {
        out += mne;
    } else if (room > 1) {
        const std::string m(mne);
        size_t take = 0;
        const char *p = m.c_str();
        while (*p) {
            const char *next = NextChar(p);
            if (next <= p)
                next = p + 1;
            const size_t end = static_cast<size_t>(next - m.c_str());
            if (end > room - 1)
                break;
            take = end;
            p = next;
        }
        out.append(m, 0, take);
    }
    std::memcpy(pszDest, out.c_str(), out.size() + 1);
}

KQZ_END_C

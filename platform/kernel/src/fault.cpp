// The fault seam of the file calls (kqz/dos_fault.h).
#include "fault.h"

#include "drive.h"

#include "kqz/dos_fault.h"
#include "kqz/dos_file.h"
#include "kqz/proglog.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace kqz::fault {

// Makes chosen file calls answer with a preset error, by matching each call and its path against a
// list of textual rules. Rules enter through Add, either from the environment setting during
// static initialisation or from KqzSetFileFault, and Parse turns each text into a Rule. Consult
// walks the list in insertion order, answers with the first match and uses up that rule's count.
// The list is touched only under its mutex, and g_anyRule is stored under the same lock, so it
// tells without locking whether the list holds anything.
std::atomic<bool> g_anyRule{false};

namespace {

constexpr ProgramLog kLog(KQZ_FILE_FAULTS_ENV);
constexpr unsigned long kMaxCode = 65535;
constexpr unsigned long kMaxCount = 1000000;
constexpr char kRuleSeparator = ';';

struct CallName {
    std::string_view name;
    Call call;
};
// Names are compared exactly, case included, unlike the patterns. A call missing from this table
// can only be reached by a rule whose call is "*".
constexpr CallName kCalls[] = {
    {"DosOpen", Call::kOpen},
    {"DosRead", Call::kRead},
    {"DosWrite", Call::kWrite},
    {"DosResetBuffer", Call::kResetBuffer},
    {"DosSetFilePtr", Call::kSetFilePtr},
    {"DosSetFileSize", Call::kSetFileSize},
    {"DosQueryFileInfo", Call::kQueryFileInfo},
    {"DosSetFileInfo", Call::kSetFileInfo},
    {"DosDelete", Call::kDelete},
    {"DosMove", Call::kMove},
    {"DosCopy", Call::kCopy},
    {"DosCreateDir", Call::kCreateDir},
    {"DosDeleteDir", Call::kDeleteDir},
    {"DosFindFirst", Call::kFindFirst},
    {"DosFindNext", Call::kFindNext},
    {"DosQueryPathInfo", Call::kQueryPathInfo},
    {"DosSetPathInfo", Call::kSetPathInfo},
    {"DosSearchPath", Call::kSearchPath},
    {"DosReplaceModule", Call::kReplaceModule},
};

struct ErrnoName {
    std::string_view name;
    int err;
};
constexpr ErrnoName kErrnos[] = {{"ENOMEDIUM", ENOMEDIUM}, {"ENOSPC", ENOSPC}, {"EIO", EIO}};

// A parsed rule has exactly one of code and err nonzero, and left, when set, starts at 1 or more.
struct Rule {
    std::optional<Call> call; // every call when empty
    std::string pattern;
    APIRET code = NO_ERROR;            // a kernel code, or
    int err = 0;                       // a failure of the system, answered as the call answers it
    std::optional<unsigned long> left; // every time when empty
};

struct Rules {
    std::mutex mutex;
    std::vector<Rule> list;
};

// Built on first use, so the static initialiser that reads the setting can add rules without
// depending on initialisation order.
Rules &TheRules()
{
    static Rules rules;
    return rules;
}

char Fold(char c)
{
    // The cast matters: toupper is undefined for negative values, which bytes above 0x7F would
    // give where char is signed.
    return c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// '*' any run, '?' one character; case and separators folded.
bool Matches(std::string_view pattern, std::string_view path)
{
    size_t p = 0, s = 0, star = std::string_view::npos, resume = 0;
    while (s < path.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(path[s]))) {
            ++p;
            ++s;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // Lets '*' match nothing at first, remembering where to return if the rest of the
            // pattern fails.
            star = p++;
            resume = s;
        } else if (star != std::string_view::npos) {
            // Retries with the last '*' taking one more character. With "*AB" on "AAB", the second
            // A fails against B, so matching restarts at index 1 and succeeds.
            p = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    // The path is used up, so only trailing '*' can still match, each as an empty run.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool Number(std::string_view text, unsigned long low, unsigned long high, unsigned long &out)
{
    // Seven characters are enough for kMaxCount and keep the value far from overflow; leading
    // zeros count towards the limit.
    if (text.empty() || text.size() > 7)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out >= low && out <= high;
}

// Splits off the text up to the next ':'.
std::string_view Field(std::string_view &rest, bool &more)
{
    // Without a colon the whole text is the field, rest becomes empty and more is false. A
    // trailing colon leaves more true with an empty rest, so an empty count is refused rather than
    // ignored.
    const size_t colon = rest.find(':');
    std::string_view field = rest.substr(0, colon);
    more = colon != std::string_view::npos;
    rest.remove_prefix(more ? colon + 1 : rest.size());
    return field;
}

// The rule, or the reason it is refused.
std::optional<Rule> Parse(std::string_view text, std::string &why)
{
    // For "DosOpen:A:\*.TXT:110:2" this yields kOpen, the pattern "A:\*.TXT", code 110 and left 2.
    Rule rule;
    bool more = false;
    const std::string_view call = Field(text, more);
    if (!more) {
        why = "a rule is CALL:PATTERN:CODE[:COUNT]";
        return std::nullopt;
    }
    if (call != "*") {
        for (const CallName &c : kCalls)
            if (c.name == call)
                rule.call = c.call;
        if (!rule.call) {
            why = "no file call is named \"" + std::string(call) + "\"";
            return std::nullopt;
        }
    }
    // A drive letter keeps its colon ("A:\*").
    std::string pattern;
    // One letter before a colon is always taken as a drive, so in "*:A:5" the pattern becomes
    // "A:5" and the rule is refused for lacking a code.
    if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':') {
        pattern.assign(text.substr(0, 2));
        text.remove_prefix(2);
    }
    pattern += Field(text, more);
    if (pattern.empty() || !more) {
        why = pattern.empty() ? "the pattern is empty" : "the code is missing";
        return std::nullopt;
    }
    // The setting is already split at ';', but text from KqzSetFileFault arrives whole, so a
    // separator can still turn up here.
    for (char c : pattern)
        if (static_cast<unsigned char>(c) < 0x20 || c == kRuleSeparator) {
            why = "the pattern holds a control character or a ';'";
            return std::nullopt;
        }
    rule.pattern = std::move(pattern);
    const std::string_view code = Field(text, more);
    unsigned long number = 0;
    if (Number(code, 1, kMaxCode, number)) {
        rule.code = static_cast<APIRET>(number);
    } else {
        for (const ErrnoName &e : kErrnos)
            if (e.name == code)
                rule.err = e.err;
        if (rule.err == 0) {
            why = "the code \"" + std::string(code) + "\" is neither 1 to 65535 nor ENOMEDIUM, ENOSPC or EIO";
            return std::nullopt;
        }
    }
    if (more) {
        const std::string_view count = Field(text, more);
        // A colon after the count means a fifth field, which is refused even if the count itself
        // is good.
        if (more || !Number(count, 1, kMaxCount, number)) {
            why = more ? "a rule has at most four fields" : "the count is not 1 to 1000000";
            return std::nullopt;
        }
        rule.left = number;
    }
    return rule;
}

APIRET Add(std::string_view text)
{
    std::string why;
    std::optional<Rule> rule = Parse(text, why);
    if (!rule) {
        // The precision is needed because a string_view into the setting does not end at the
        // rule's end.
        kLog.Error("rule \"%.*s\" refused: %s", static_cast<int>(text.size()), text.data(), why.c_str());
        return ERROR_INVALID_PARAMETER;
    }
    Rules &rules = TheRules();
    std::lock_guard lock(rules.mutex);
    rules.list.push_back(std::move(*rule));
    g_anyRule.store(true);
    return NO_ERROR;
}

// The setting's rules, once, as the kernel layer is loaded.
const bool g_settingRead = [] {
    const char *setting = std::getenv(KQZ_FILE_FAULTS_ENV);
    std::string_view rest(setting ? setting : "");
    while (!rest.empty()) {
        // Empty pieces are skipped, so doubled or trailing separators do no harm. A refused rule
        // is logged by Add and the remaining ones are still read.
        const size_t end = rest.find(kRuleSeparator);
        const std::string_view text = rest.substr(0, end);
        if (!text.empty())
            Add(text);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return true;
}();

} // namespace

APIRET ResultOfErrno(Call call, int err)
{
    switch (call) {
    case Call::kRead: return drive::FromReadErrno(err);
    case Call::kWrite: return drive::FromWriteErrno(err);
    default: return drive::FromErrno(err);
    }
}

APIRET Consult(Call call, const std::string &path)
{
    Rules &rules = TheRules();
    std::lock_guard lock(rules.mutex);
    for (auto it = rules.list.begin(); it != rules.list.end(); ++it) {
        if ((it->call && *it->call != call) || !Matches(it->pattern, path))
            continue;
        // Translated here rather than in Parse, because a "*" rule can match calls that map the
        // same errno differently. It must also precede the erase, which invalidates the iterator.
        const APIRET rc = it->err ? ResultOfErrno(call, it->err) : it->code;
        // With a count of 2, the first match leaves 1 and the second answers and removes the rule.
        // A rule without a count stays until the list is cleared.
        if (it->left && --*it->left == 0) {
            rules.list.erase(it);
            g_anyRule.store(!rules.list.empty());
        }
        return rc;
    }
    return NO_ERROR;
}

} // namespace kqz::fault

APIRET KqzSetFileFault(const char *pszRule)
{
    // Null drops all rules, those from the setting included; an empty string is parsed as a rule
    // and refused.
    if (pszRule == nullptr) {
        kqz::fault::Rules &rules = kqz::fault::TheRules();
        std::lock_guard lock(rules.mutex);
        rules.list.clear();
        kqz::fault::g_anyRule.store(false);
        return NO_ERROR;
    }
    return kqz::fault::Add(pszRule);
}

// The advanced search's rules that are not windows: the saved-search record
// and its one codec, the clause language (one parser, one writer, inverse of
// each other), the value audits, the search expression the runner hands the
// library, and the class, view and attribute tables that the search forms
// read. Everything here takes input from outside (records from the
// configuration server, clause text typed by a person), so it is built
// without the window layer and fuzzed in the sanitizer tree.
#ifndef KQZ_SRCORE_H
#define KQZ_SRCORE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::sr {

// ---- codes ------------------------------------------------------------------

// Message numbers of the client message file; they are the results too.
enum : uint16_t {
    kRcOk = 0,
    kRcNotSearchable = 12, // a view the user may not search, or a group without a search string
    kRcBadWords = 6811,    // the word-start characters could not be loaded
    kRcNoMemory = 6599,
    kRcNoData = 6640,
    kRcNoClassList = 6784,
    kRcNoAttrList = 6641,
    kRcViewUnknown = 6782,
    kRcAttrNotInView = 6790,
    kRcNoPages = 6793,
    kRcValueCheck = 6798,  // a value check failed; its own text is the insert
    kRcNoConnector = 6799, // neither AND nor OR between two phrases
    kRcBadOperator = 6801,
    kRcOperatorType = 6802, // the operator does not fit the attribute, or cannot be searched with
    kRcBadList = 6803,
    kRcViewless = 6804, // an index class without views
    kRcNoOpenBracket = 6807,
    kRcNoCloseBracket = 6808,
    kRcNoValueQuote = 6809,
    kRcNoValueEnd = 6810,
    kRcNoIfWord = 6812,
    kRcAttrStale = 7336, // the writer met an attribute outside its view, or unreadable
};

// ---- the saved-search record ---------------------------------------------------

// Layout of the stored record (little-endian; lengths in bytes).
inline constexpr size_t kOffLength = 0;
inline constexpr size_t kOffReserved = 4;
inline constexpr size_t kOffItemId = 8;
inline constexpr size_t kItemIdSize = 17; // 16 characters and a NUL
inline constexpr size_t kOffName = 25;
inline constexpr size_t kNameSize = 41;
inline constexpr size_t kOffDescription = 66;
inline constexpr size_t kDescriptionSize = 301;
inline constexpr size_t kOffVisibility = 367;
inline constexpr size_t kOffUserId = 371;
inline constexpr size_t kUserIdSize = 9;
inline constexpr size_t kOffOptions = 380;
inline constexpr size_t kOffClauseCount = 382;
inline constexpr size_t kHeadSize = 386;

inline constexpr size_t kClauseOffLength = 0;
inline constexpr size_t kClauseOffView = 4;
inline constexpr size_t kClauseHeadSize = 6;

inline constexpr size_t kPhraseOffLength = 0;
inline constexpr size_t kPhraseOffField = 4;
inline constexpr size_t kPhraseOffAttr = 8;
inline constexpr size_t kPhraseOffOperator = 12;
inline constexpr size_t kPhraseOffConnector = 14;
inline constexpr size_t kPhraseOffValue = 16;
inline constexpr size_t kPhraseFixedSize = 17; // the head and the value's NUL

inline constexpr uint16_t kEndMarker = 54321;
inline constexpr size_t kEndMarkerSize = 2;

inline constexpr uint32_t kPublic = 5135;
inline constexpr uint32_t kPrivate = 5136;
inline constexpr uint16_t kAllViews = 0xFFFF;
inline constexpr uint16_t kAllClasses = 0xFFFF;
inline constexpr uint16_t kConnAnd = 5236;
inline constexpr uint16_t kConnOr = 5237;
inline constexpr uint16_t kConnNone = 0;

// Operator codes of a phrase; 14 to 23 are the negations of 1 to 10.
enum : uint16_t {
    kOpEqual = 1,
    kOpGreater = 2,
    kOpLess = 3,
    kOpGreaterEq = 4,
    kOpLessEq = 5,
    kOpIn = 6,
    kOpEndsWith = 7,
    kOpBeginsWith = 8,
    kOpLike = 9,
    kOpBetween = 10,
    kOpAndWord = 11,
    kOpOrWord = 12,
    kOpNotWord = 13,
    kOpNegation = 13, // added to a code to negate it
    kOpNotEqual = 14,
    kOpNotIn = 19,
    kOpNotEndsWith = 20,
    kOpNotBeginsWith = 21,
    kOpNotLike = 22,
    kOpNotBetween = 23,
    kOpLast = 26, // the last code with a name
};

// True for the codes the runner can write into a search expression.
bool Searchable(uint16_t op);

// Options word: one bit per check box of the options page.
enum : uint16_t {
    kOptDocuments = 0x01,
    kOptFolders = 0x02,
    kOptWip4 = 0x04,
    kOptWip8 = 0x08,
    kOptWip10 = 0x10,
    kOptWip20 = 0x20,
    kOptActive = 0x40,
    kOptSuspended = 0x80,
    kOptAll = 0xFF,
};
// Each of the three groups holds a bit.
bool OptionsComplete(uint16_t options);

struct SearchPhrase {
    uint32_t field = 0; // the form's entry field while open; 0 when stored
    uint16_t attrId = 0;
    uint16_t op = 0;
    uint16_t connector = kConnNone;
    std::string value; // as written between the quotes, doubled quotes kept
    bool operator==(const SearchPhrase &) const = default;
};

struct SearchClause {
    uint16_t viewId = kAllViews;
    std::vector<SearchPhrase> phrases;
    bool operator==(const SearchClause &) const = default;
};

struct SavedSearch {
    uint32_t reserved = 0;
    std::string itemId; // empty until saved
    std::string name;
    std::string description;
    uint32_t visibility = kPublic;
    std::string userId;
    uint16_t options = kOptAll;
    std::vector<SearchClause> clauses;
    bool operator==(const SavedSearch &) const = default;
};

enum class Marker : uint8_t { Absent, Present };

// The record's bytes; texts longer than their fields are cut on a character
// boundary so that the record always holds together.
std::vector<uint8_t> EncodeSavedSearch(const SavedSearch &search, Marker marker);

// Why a record was refused: the first fault found, for the log.
enum class Damage : uint8_t {
    None,
    Short,       // smaller than the head (with its marker)
    LengthField, // the length field is not the record's size
    NoEndMarker,
    TextUnterminated,
    ClauseLength,      // a clause that does not fit, or is shorter than its head
    ClauseCount,       // the count is not the number of clauses the record holds
    PhraseLength,      // a phrase that does not fit its clause, or is shorter than its head
    ValueUnterminated, // the value's last byte is not its only NUL
    Trailing,          // bytes after the last clause
};
const char *DamageName(Damage d);

struct DecodeResult {
    Damage damage = Damage::None;
    size_t offset = 0; // where the fault was found
    SavedSearch search;
    bool ok() const { return damage == Damage::None; }
};

// Reads a record, checking every length and count against the record's size
// before anything is read; never reads past the span.
DecodeResult DecodeSavedSearch(std::span<const uint8_t> record, Marker marker);

// The configuration store returns the records of a list laid end to end, each
// starting with its length: the records that fit, and whether the buffer did.
struct SplitResult {
    std::vector<std::span<const uint8_t>> records;
    bool whole = true;
};
SplitResult SplitSearchRecords(std::span<const uint8_t> buffer, uint32_t count);

// A fresh item id: 16 characters of the id alphabet, the first and ninth
// letters; the random characters come from the system's random source, the
// last six from the time in seconds, so two ids of the same second differ.
std::string GenerateItemId();
std::string GenerateItemId(uint64_t seconds);

// ---- tables of classes, views and attributes ----------------------------------------

// Attribute types and character classes as the audits tell them apart.
enum : uint16_t {
    kTypeChar = 1,
    kTypeVarChar = 2,
    kTypeSmallInt = 3,
    kTypeInteger = 4,
    kTypeDecimal = 6,
    kTypeDate = 7,
    kTypeTime = 8,
    kTypeTimeStamp = 9,
    kTypeOther = 16,
};
enum : uint32_t {
    kClassAlpha = 1,
    kClassAn = 2,
    kClassAnExt = 4,
    kClassDigits = 8,
    kClassOther = 16,
};

struct AttrDef {
    uint16_t id = 0;
    std::string name;
    uint16_t type = 0;
    uint32_t charClass = 0;
    int32_t min = 0;
    int32_t max = 0;
};

struct ViewEntry {
    uint16_t viewId = 0;
    std::string name;
    bool searchable = false;
    std::vector<uint16_t> attrIds; // in the order of the view definition
    bool Holds(uint16_t attrId) const;
};

struct ClassEntry {
    uint16_t classId = 0;
    std::string name;
    std::vector<ViewEntry> views;
};

class SearchTables {
public:
    // Entry 0 is the all-classes entry once AddAllClasses ran.
    std::vector<ClassEntry> classes;

    void SetAttr(AttrDef def);
    const AttrDef *Attr(uint16_t id) const;
    // The view of that id (kAllViews: the all-views view), or null.
    const ViewEntry *View(uint16_t viewId) const;
    // The all-classes entry with its one view over every attribute, ascending,
    // put in front of the classes.
    void AddAllClasses(std::string_view allClassesName, std::string_view allViewsName);
    uint16_t HighestAttrId() const;

private:
    std::vector<std::optional<AttrDef>> attrs_;
};

// What the tables are built from: the library's calls, bound by the caller
// (the client binds its session; tests bind a fixture).
class SearchCatalog {
public:
    virtual ~SearchCatalog() = default;
    struct Named {
        uint16_t id = 0;
        std::string name;
    };
    // Each returns the library's code; 0 with the answer filled.
    virtual uint32_t ListClasses(std::vector<Named> &out) = 0;
    virtual bool IsReservedClass(const std::string &name) = 0;
    virtual uint32_t ListViews(uint16_t classId, std::vector<Named> &out) = 0;
    virtual uint32_t ViewAttrs(uint16_t viewId, std::vector<uint16_t> &out) = 0;
    virtual uint32_t CanSearch(uint16_t viewId, bool &searchable) = 0;
    virtual uint32_t ListAttrs(std::vector<uint16_t> &out) = 0;
    virtual bool IsReservedAttr(uint16_t attrId) = 0;
    virtual uint32_t AttrInfo(uint16_t attrId, AttrDef &out) = 0;
};

struct TableBuild {
    uint32_t code = 0;  // 0, a code of the table above, or the library's code
    std::string failed; // the call that failed, for the log
};
// Builds classes, views and attributes (without the all-classes entry's names:
// the caller gives them), stopping at the first failure.
TableBuild BuildSearchTables(SearchCatalog &catalog, std::string_view allClassesName, std::string_view allViewsName,
                             SearchTables &out);

// 0, or the first failing group's code: 12 (a view the user may not search),
// 6782 (a view that is gone), 6790 (an attribute outside its view or gone).
uint16_t VerifySearch(const SearchTables &tables, const SavedSearch &search);

// ---- value audits -------------------------------------------------------------------

// The check a value item gets, by attribute type, character class and operator.
enum class Check : uint8_t {
    None,
    AuditAlpha,
    AuditAn,
    AuditAnExt,
    AuditDigits,
    AuditOther,
    AuditInteger,
    AuditReal,
    AuditDate,
    AuditTime,
    AuditTimeStamp,
    VerifyAllAlpha,
    VerifyAllAlphaNum,
    VerifyAllAlphaExt,
    VerifyAllNumbers,
    VerifyAllNumAndDecimals,
};
// The exact operators get the full audit (length or range and characters).
bool ExactOperator(uint16_t op);
Check ChooseCheck(uint16_t type, uint32_t charClass, uint16_t op);
// Numbers, dates and times lose their outer blanks before the check.
bool TrimsBlanks(uint16_t type);

// The checks themselves are the form manager's; the client binds them, tests
// and the fuzz target bind their own. A check answers 0 or its own code with
// a text for the person in err.
class ValueChecks {
public:
    virtual ~ValueChecks() = default;
    virtual uint16_t Run(Check check, const AttrDef &attr, const std::string &value, std::string &err) const = 0;
};

struct Audit {
    uint16_t code = 0; // 0, 6798, 6802, 6803 or 6790 for an unknown attribute
    std::string text;  // the insert, at most 128 characters
};
Audit SRAuditValue(const SearchTables &tables, uint16_t attrId, uint16_t op, std::string_view value,
                   const ValueChecks &checks);

// ---- the clause language ----------------------------------------------------------

// The words of the language, as the resource module holds them; the defaults
// serve where a resource is missing.
struct ClauseWords {
    std::string ifWord = "IF";
    std::string andWord = "AND";
    std::string orWord = "OR";
    std::string wordStart;                        // characters that can begin a word
    std::array<std::string, kOpLast + 1> opNames; // entry 0 empty
    static ClauseWords Defaults();
};

// Codes 1 to 23 for an operator text (its name, or for 1 to 5 its symbol), 0 for none.
uint16_t ConvertOperator(std::string_view text, const ClauseWords &words);

struct ParseResult {
    uint16_t code = 0;
    std::string text; // the error's insert
    std::vector<SearchPhrase> phrases;
    // The failing phrase in the clause text (its opening bracket on), so the
    // page can select it; npos when the fault is not in a phrase.
    size_t at = std::string::npos;
    size_t length = 0;
};
ParseResult BuildSearchPhrases(std::string_view text, const ClauseWords &words, const ViewEntry &view,
                               const SearchTables &tables, const ValueChecks &checks);

// 0 when the text before the first bracket starts with the IF word, else 6812 with its insert.
Audit VerifyIfString(std::string_view text, const ClauseWords &words);

// One phrase's text: IF [name] operator "value", a line end, the connector
// word and a line end. A name's closing brackets and a value's lone double
// quotes are written doubled so the text reads back as the same phrase.
std::string CreatePhraseText(const ClauseWords &words, std::string_view attrName, uint16_t op, std::string_view value,
                             uint16_t connector);

struct ClauseText {
    uint16_t code = 0; // 0, or 7336 when an attribute is outside the view or unknown
    std::string text;
};
// The clause text of a stored group; an unknown attribute is written as its id in decimal.
ClauseText WriteClauseText(const ClauseWords &words, const SearchClause &clause, const SearchTables &tables);

// ---- the search expression ------------------------------------------------------------

// Wildcards of the form manager: "*" and the national many-characters one
// become "%", "?" and the national one-character one "_".
struct Wildcards {
    char multi = '*';
    char single = '?';
};
std::string ConvertWildcards(std::string_view text, const Wildcards &wc);

// Turns one element of a value into the library's storage form for the type
// (the client binds ConvertToOim); nullopt when it cannot.
class StorageForm {
public:
    virtual ~StorageForm() = default;
    virtual std::optional<std::string> Convert(const std::string &text, uint16_t type) const = 0;
};

// The client's conversion (ConvertToOim), numbers, dates and times without
// the blanks it pads them with.
class OimStorageForm : public StorageForm {
public:
    std::optional<std::string> Convert(const std::string &text, uint16_t type) const override;
};

// The value text of a phrase with each doubled double quote read as one.
std::string PlainValue(std::string_view clauseValue);

// The value as an expression literal, every double quote doubled.
std::optional<std::string> ConvertValue(const AttrDef &attr, std::string_view value, uint16_t op,
                                        const StorageForm &form, const Wildcards &wc);

// The operator's or connector's expression text, empty for any other code.
std::string_view ExpressionOperator(uint16_t code);

struct Criterion {
    uint16_t code = 0; // 0, or the audit's code with its insert
    std::string text;
    std::string expression;
    uint32_t fSearch = 0; // 1 for a group on all views
    uint16_t viewId = 0;  // 0 for all views
};
// values: the text of each phrase to search with (the form's entry fields), or
// empty for the stored values.
Criterion BuildSearchCriteria(const SearchTables &tables, const SearchClause &clause,
                              std::span<const std::string> values, const ValueChecks &checks, const StorageForm &form,
                              const Wildcards &wc);

struct Filters {
    uint16_t type = 0;
    uint32_t wip = 0;
    uint16_t suspend = 0;
};
Filters FiltersOf(uint16_t options);

} // namespace kqz::sr

#endif

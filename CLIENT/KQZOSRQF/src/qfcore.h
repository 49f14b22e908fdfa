// The query form's rules that are not windows: the criteria text, the
// search options and their filters, form numbers, the class lookup, the
// join of search results with their library object window and the request
// numbers that tie a reply to its search.
#ifndef KQZ_QFCORE_H
#define KQZ_QFCORE_H

#include "kqzosrqf.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kqz::qf {

// Messages of the criteria build.
constexpr uint16_t kMsgStarInFixed = 6796; // "*" in a fixed-length field
constexpr uint16_t kMsgNoValuesAll = 6791; // an all-classes search without values

// Attribute types as the criteria tell them apart.
constexpr uint16_t kTypeVarText = 1;
constexpr uint16_t kTypeFixedText = 2;

// One attribute of the form's view with the value typed into its field,
// already in the library's form.
struct QueryTerm {
    uint16_t attrId = 0;
    uint16_t attrType = 0;
    uint16_t maxLen = 0;
    bool hasField = false;
    std::string value;
};

// The wildcards of the form: every character that makes a value a pattern,
// and the national multiple and single wildcards (0 when there is none).
struct Wildcards {
    std::string all = "*?";
    char multi = '*';
    char single = '?';
};

struct Criteria {
    uint16_t code = 0; // 0, kMsgStarInFixed or kMsgNoValuesAll
    std::string text;
};

// "*" and the national multiple wildcard become "%", "?" and the single one
// "_"; the second byte of a double-byte character is left alone.
std::string ConvertWildcards(std::string_view value, const Wildcards &wc);

// The criteria text of the terms in their order. A value is written as a
// double-quoted literal with every double quote doubled, so that no value
// changes the form of the expression.
Criteria BuildCriteria(std::span<const QueryTerm> terms, bool allClasses, const Wildcards &wc);

// ---- options ---------------------------------------------------------------

constexpr uint16_t kOptionsStandAlone = 0xFF;
constexpr uint16_t kOptionsEmbedded = 0xFE;
constexpr uint16_t kItemStandAlone = 3011; // configuration group 3000
constexpr uint16_t kItemEmbedded = 3005;
constexpr uint16_t kTagStandAlone = 17270;
constexpr uint16_t kTagEmbedded = 17271;

struct Filters {
    uint16_t type = 0;
    uint32_t wip = 0;
    uint16_t suspend = 0;
};
Filters FiltersOf(uint16_t options);

// The stored options value: 2 bytes not used, the options as a 32-bit
// number, a 16-bit tag; little-endian.
constexpr size_t kOptionsRecordSize = 8;
struct OptionsRecord {
    uint32_t options = 0;
    uint16_t tag = 0;
};
std::array<uint8_t, kOptionsRecordSize> EncodeOptions(const OptionsRecord &r);
OptionsRecord DecodeOptions(std::span<const uint8_t, kOptionsRecordSize> bytes);

// Set in the options dialog is enabled only while each group holds a bit.
bool OptionsComplete(uint16_t options);

// ---- form numbers ----------------------------------------------------------

// Counts the open forms and numbers the stand-alone ones; the newest
// number is given again when its form closes.
class FormNumbers {
public:
    int16_t Open(bool embedded);
    void Close(bool embedded, int16_t number);
    int open() const { return open_; }
    int standAlone() const { return standAlone_; }

private:
    int open_ = 0;
    int standAlone_ = 0;
    int16_t next_ = 1;
};

// ---- classes ---------------------------------------------------------------

// The entry whose view name, mnemonic or "name (mnemonic)" text equals the
// text, compared upper-cased; the first match wins.
const DOCCLASSENTRY *FindDocClass(std::string_view text, std::span<const DOCCLASSENTRY> table);

std::string Upper(std::string_view text);

// ---- the searching dialog's indicator ---------------------------------------

constexpr int kIndicatorSteps = 18;
constexpr int kIndicatorDegrees = 20;
constexpr int kIndicatorTimerMs = 250;
// The step after this one: 18 down to 1, then 18 again.
int NextIndicatorStep(int step);

// ---- replies and their searches ---------------------------------------------

// Each search gets a number; a reply whose number is not the running
// search's, or whose search the user stopped, is dropped.
class SearchTickets {
public:
    uint32_t Start();
    void Stop() { stopped_ = true; }
    bool Accept(uint32_t ticket) const { return ticket == current_ && !stopped_; }
    bool Running() const { return current_ != 0 && !stopped_; }
    void Finish() { stopped_ = true; }

private:
    uint32_t current_ = 0;
    bool stopped_ = true;
};

// The join of a search's results with the library object window created
// for them while the search runs: whichever comes second opens the other.
class ResultsJoin {
public:
    enum class State : uint8_t { Running = 0, ResultsReady = 1, Failed = 2 };

    struct Window {
        uint32_t code = 0;
        HWND hwnd = 0;
    };
    struct Results {
        std::string item; // 17 bytes
        uint16_t count = 0;
    };
    // What the form does next.
    struct Action {
        enum class Kind { None, Open, Close } kind = Kind::None;
        Window window;
        Results results;
    };

    // A search begins; a window kept from a search the user stopped serves it.
    void Begin() { state_ = State::Running; }
    Action WindowCreated(uint32_t code, HWND hwnd);
    Action ResultsArrived(Results results);
    // The search failed or found nothing.
    Action Failed();

    State state() const { return state_; }
    bool windowReady() const { return ready_; }

private:
    State state_ = State::Running;
    bool ready_ = false;
    Window kept_;
    Results results_;
};

} // namespace kqz::qf

#endif

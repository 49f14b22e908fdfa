/*
 * Picks settings out of a free-form text by searching it for fixed keys, so their order and the
 * text between them do not matter. ReadHelpOptions fills one HelpOptions: Has turns the presence
 * of a word into a flag, Number and Text overwrite a field only when their key is found, and
 * Percent scales the cp* values to the screen. A field read by Number or Text whose key is absent
 * keeps the value HelpOptions starts with. OptionsFileName takes a file name from its own input
 * string.
 */
#include "kqzhelpopts.h"

#include <algorithm>
#include <limits>

namespace kqz::inst {

namespace {

bool Has(std::string_view text, std::string_view key)
{
    return text.find(key) != std::string_view::npos;
}

// A decimal number after key: blanks, an optional sign, digits up to the first
// other character; kept within 32 bits rather than wrapped.
void Number(std::string_view text, std::string_view key, int32_t &out)
{
    size_t at = text.find(key);
    if (at == std::string_view::npos)
        return;
    size_t i = at + key.size();
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int64_t v = 0;
    // v sticks at 2147483648, one above the int32 maximum, so that -2147483648 can still be
    // reached and v * 10 never overflows 64 bits. With no digits after the key the result is 0.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        v = std::min<int64_t>(v * 10 + (text[i] - '0'), int64_t{std::numeric_limits<int32_t>::max()} + 1);
    v = negative ? -v : v;
    out = static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The text after key (which ends with its opening quote) up to the next quote or the
// end, cut to max characters.
void Text(std::string_view text, std::string_view key, size_t max, std::string &out)
{
    size_t at = text.find(key);
    if (at == std::string_view::npos)
        return;
    std::string_view rest = text.substr(at + key.size());
    // Without a closing quote find gives npos, and substr then keeps the whole rest.
    rest = rest.substr(0, rest.find('"'));
    out.assign(rest.substr(0, max));
}

int32_t Percent(int32_t value, int32_t of)
{
    // The product is formed in 64 bits, since two int32 values can overflow 32. 50 of 1920 gives
    // 960; fractions are cut towards zero.
    int64_t v = int64_t{value} * of / 100;
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

HelpOptions ReadHelpOptions(std::string_view t, int32_t screenW, int32_t screenH)
{
    HelpOptions o;
    o.screenW = screenW;
    o.screenH = screenH;
    o.sdi = Has(t, "SDI");
    o.pageTitles = !Has(t, "NoPageTitlesInWindowList");
    // cpx= switches the whole group on: without it the other three keys are not read. All four
    // values are percentages, cpX and cpW of the screen width, cpY and cpH of its height.
    if (Has(t, "cpx=")) {
        o.cpPos = true;
        Number(t, "cpx=", o.cpX);
        Number(t, "cpy=", o.cpY);
        Number(t, "cpw=", o.cpW);
        Number(t, "cph=", o.cpH);
        o.cpX = Percent(o.cpX, screenW);
        o.cpY = Percent(o.cpY, screenH);
        o.cpW = Percent(o.cpW, screenW);
        o.cpH = Percent(o.cpH, screenH);
    }
    o.cpSizeOnly = Has(t, "cpSizeOnly");
    o.cpMoveOnly = Has(t, "cpMoveOnly");
    o.cpNoResize = Has(t, "cpNoResize");
    o.cpNoMove = Has(t, "cpNoMove");
    o.cpFreeFromApp = Has(t, "cpFreeFromApp");
    // tocx= governs its group in the same way, but these numbers are stored as read, without
    // scaling.
    if (Has(t, "tocx=")) {
        o.tocPos = true;
        Number(t, "tocx=", o.tocX);
        Number(t, "tocy=", o.tocY);
        Number(t, "tocw=", o.tocW);
        Number(t, "toch=", o.tocH);
    }
    o.tocDesktop = Has(t, "tocDesktop");
    o.tocNoAuto = Has(t, "tocNoAuto");
    o.tocAutoHelp = Has(t, "tocAutoHelp");
    Number(t, "FirstPanel=", o.firstPanel);
    Number(t, "alttoc=", o.altToc);
    Number(t, "pbDisplayResLo=", o.pbLo);
    Number(t, "pbDisplayResHi=", o.pbHi);
    Text(t, "ZYRTutMenuText=\"", kTutMenuTextMax, o.tutMenuText);
    Number(t, "ZYRTutRes=", o.tutRes);
    Text(t, "NoteTextFile=\"", kNoteFileMax, o.noteFile);
    Text(t, "NoteMenuText=\"", kNoteMenuTextMax, o.noteMenuText);
    Number(t, "NoteRes=", o.noteRes);
    Text(t, "OwnerTitle=\"", kOwnerTitleMax, o.ownerTitle);
    o.exactOwnerTitle = Has(t, "ExactOwnerTitle");
    o.ownerSameProcess = Has(t, "OwnerInSameProcessOnly");
    o.moveWithOwner = Has(t, "MoveWithOwner");
    Number(t, "OwnerID=", o.ownerId);
    Text(t, "DLLName=\"", kModuleNameMax, o.moduleName);
    Number(t, "ExitButtonRes=", o.exitRes);
    Number(t, "ForwardButtonRes=", o.forwardRes);
    Number(t, "BackButtonRes=", o.backRes);
    Number(t, "PreviousButtonRes=", o.previousRes);
    o.openIndex = Has(t, "OpenIndex");
    o.highlightLinks = Has(t, "HighlightLinks");
    o.singleClickLinks = Has(t, "SingleClickLinks");
    o.debug = Has(t, "PrintfDebug");
    return o;
}

std::optional<std::string> OptionsFileName(std::string_view info)
{
    // The value starts right behind the equals sign and ends at the next quote or the end of info.
    constexpr std::string_view key = "OptionsFile=";
    size_t at = info.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = info.substr(at + key.size());
    rest = rest.substr(0, rest.find('"'));
    return std::string(rest.substr(0, kOptionsFileMax));
}

} // namespace kqz::inst

/*
 * The help windows' options: the text a help library gives its communication
 * object (helpcomm), read keyword by keyword. Every keyword is looked for as
 * a plain, case-sensitive substring anywhere in the text; its first
 * occurrence counts and nothing else of the text matters. Window-free, so
 * the reader is fuzzed on its own.
 */
#ifndef KQZHELPOPTS_H
#define KQZHELPOPTS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kqz::inst {

// What the options say. Cover page numbers are pixels of the screen the
// options were read for; contents numbers stay percentages.
struct HelpOptions {
    bool sdi = false;
    bool pageTitles = true; // task-list entries for the pages in SDI mode
    bool cpPos = false, cpSizeOnly = false, cpMoveOnly = false, cpNoResize = false, cpNoMove = false;
    bool cpFreeFromApp = false;
    int32_t cpX = 0, cpY = 0, cpW = 0, cpH = 0;
    bool tocPos = false, tocDesktop = false, tocNoAuto = false, tocAutoHelp = false;
    int32_t tocX = 0, tocY = 0, tocW = 0, tocH = 0;
    int32_t firstPanel = 0, altToc = 0;
    int32_t pbLo = 0, pbHi = 0;
    std::string tutMenuText; // at most kTutMenuTextMax characters
    int32_t tutRes = 0;
    std::string noteFile;     // at most kNoteFileMax
    std::string noteMenuText; // at most kNoteMenuTextMax
    int32_t noteRes = 0;
    std::string ownerTitle; // at most kOwnerTitleMax
    bool exactOwnerTitle = false, ownerSameProcess = false, moveWithOwner = false;
    int32_t ownerId = 0;
    std::string moduleName; // "DLLName=", at most kModuleNameMax; empty: the object's own
    int32_t exitRes = 0, forwardRes = 0, backRes = 0, previousRes = 0;
    bool openIndex = false, highlightLinks = false, singleClickLinks = false;
    bool debug = false;
    int32_t screenW = 0, screenH = 0;
};

inline constexpr size_t kTutMenuTextMax = 51;
inline constexpr size_t kNoteMenuTextMax = 49;
inline constexpr size_t kNoteFileMax = 29;
inline constexpr size_t kOwnerTitleMax = 51;
inline constexpr size_t kModuleNameMax = 15;
inline constexpr size_t kOptionsFileMax = 19;

// Reads the options of text for a screen of screenW by screenH pixels.
HelpOptions ReadHelpOptions(std::string_view text, int32_t screenW, int32_t screenH);

// The options file that an object's information names ("OptionsFile=" up to
// the next double quote or the end, cut to kOptionsFileMax), or nothing when
// the information is the options text itself. An empty name is a name.
std::optional<std::string> OptionsFileName(std::string_view info);

} // namespace kqz::inst

#endif

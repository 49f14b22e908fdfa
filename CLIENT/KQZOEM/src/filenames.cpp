/*
 * Export file names: 8.3 names made from an item's display name, unique in
 * the target folder, with an extension that tells the content, and the
 * list of files written for an item so that a failed item leaves nothing.
 *
 * Several export and mail requests of one process may name files at once:
 * the search for a free name and the exclusive create of its placeholder
 * are one step under the module's file-name mutex, and the placeholder
 * keeps the name from other requests (and, being created only if new,
 * from other processes) until its owner deletes it. An interchange file's
 * placeholder is the file itself; a part-files item's is its stem with
 * "B01" and no extension.
 */
#include "emint.h"
#include "names.h"

#include "kqzaumem.h"
#include "kqzautrace.h"
#include "kqzdbcs.h"
#include "kqzfmsettings.h"

#include "kqz/dos_file.h"
#include "kqz/win_dialog.h"

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

namespace {

using kqz::em::LogFailure;
using kqz::em::Traced;

constexpr size_t kPartStem = 5, kFileStem = 8, kNumberDigits = 2, kLastNumber = 99, kMostText = 259;
constexpr size_t kSuffixLength = 3; // part letter and two digits
constexpr USHORT kPartRadix = 36, kDecimalRadix = 10;
constexpr ULONG kSearchNotFound = ERROR_FILE_NOT_FOUND;
constexpr ULONG kDefaultStemString = 32211;
constexpr ULONG kSearchAttributes = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY | FILE_ARCHIVED;
constexpr char kDot = '.', kBackslash = '\\', kPad = '0';
constexpr const char *kAnyNumber = "??";
constexpr const char *kFirstBasePart = "B01";
constexpr const char *kInterchangeExt = "CIF";
constexpr const char *kFolderExt = "NTE";
constexpr const char *kOtherExt = "KQZ";

// The built-in extensions by content class.
struct ClassExtension {
    ULONG cls;
    const char *ext;
};
constexpr ClassExtension kExtensions[] = {
    {0, "KQZ"},   {6, "KQZ"},   {7, "KQZ"},   {8, "KQZ"},   {1, "MDI"},   {15, "MDI"},  {2, "TIF"},   {11, "TIF"},
    {12, "TIF"},  {13, "TIF"},  {14, "TIF"},  {31, "TIF"},  {50, "TIF"},  {51, "TIF"},  {4, "IMG"},   {5, "IMG"},
    {30, "IMG"},  {40, "ASC"},  {44, "ASC"},  {41, "EBC"},  {42, "DAT"},  {43, "TXT"},  {45, "OCR"},  {70, "BMP"},
    {71, "BMP"},  {72, "BMP"},  {73, "BMP"},  {90, "EXE"},  {91, "CMD"},  {94, "CMD"},  {92, "DLL"},  {93, "OUT"},
    {120, "WKS"}, {121, "WG1"}, {122, "XLS"}, {124, "QPW"}, {150, "WP"},  {151, "DOC"}, {152, "PRS"}, {153, "DES"},
    {155, "MMA"}, {156, "VW"},  {157, "WA"},  {158, "TW"},  {159, "WS"},  {160, "DW"},  {161, "OW"},  {162, "XY"},
    {163, "RTF"}, {164, "AWP"}, {165, "QAW"}, {166, "MS2"}, {167, "RF"},  {168, "WAN"}, {169, "PTX"}, {170, "ENB"},
    {171, "FWK"}, {172, "WPL"}, {173, "MAS"}, {174, "FFT"}, {175, "SAM"}, {176, "ILF"}, {177, "LEG"}, {178, "UPX"},
    {179, "MIF"}, {180, "MWW"}, {181, "MCW"}, {182, "WNO"}, {183, "PWP"}, {200, "PCX"}, {201, "RFT"}, {202, "TGA"},
    {203, "WAV"}, {204, "MID"}, {205, "AVI"}, {300, "PS"},  {301, "BOO"}, {302, "EPS"}, {303, "AFP"}, {400, "NTE"},
    {401, "HST"},
};

const char *BuiltInExtension(ULONG cls)
{
    for (const ClassExtension &e : kExtensions)
        if (e.cls == cls)
            return e.ext;
    return kOtherExt;
}

char PartLetter(USHORT kind)
{
    switch (kind) {
    case EM_PART_BASE: return 'B';
    case EM_PART_NOTE: return 'N';
    case EM_PART_ANNOTATION: return 'A';
    default: return '\0';
    }
}

std::string Whole(std::string_view text, size_t most)
{
    return kqz::em::WholeChars(text, most);
}

// The position of the extension's dot in the last component of a path, or npos.
size_t ExtensionDot(const std::string &path)
{
    const char *start = path.c_str();
    const char *dot = mc_strrchr(start, static_cast<uint16_t>(kDot));
    if (!dot)
        return std::string::npos;
    const char *slash = mc_strrchr(start, static_cast<uint16_t>(kBackslash));
    return slash && slash > dot ? std::string::npos : static_cast<size_t>(dot - start);
}

void Put(char *out, const std::string &text)
{
    const std::string cut = Whole(text, EM_FILENAME_SIZE - 1);
    std::memcpy(out, cut.c_str(), cut.size() + 1);
}

bool CharIsValid(unsigned char c)
{
    constexpr std::string_view kRefused = "\"&*+,-./:;<=>?[\\]|";
    return c > ' ' && kRefused.find(static_cast<char>(c)) == std::string_view::npos;
}

// The text without the characters a file-name stem may not hold; a
// multi-byte character is judged by its first byte and kept or dropped whole.
std::string StripUnwantedChars(std::string_view text)
{
    const std::string s = Whole(text, kMostText);
    std::string out;
    for (const char *p = s.c_str(); *p;) {
        const char *next = NextChar(p);
        if (CharIsValid(static_cast<unsigned char>(*p)))
            out.append(p, next);
        p = next;
    }
    return out;
}

// The stem cut back until it and the two digits fit its length.
std::string CutForNumber(const std::string &stem, size_t length)
{
    std::string cut = stem;
    while (!cut.empty() && cut.size() + kNumberDigits > length) {
        const char *start = cut.c_str();
        cut.resize(static_cast<size_t>(PrevChar(start, start + cut.size()) - start));
    }
    return cut;
}

const std::string &DefaultStem()
{
    static const std::string stem = [] {
        char text[EM_FILENAME_SIZE] = {};
        if (WinLoadString(0, DAQueryResourceModule(), kDefaultStemString, sizeof text, text) <= 0)
            LogFailure(nullptr, __LINE__, kqz::em::kMsgCallFailed, kDefaultStemString, "WinLoadString");
        return std::string(text);
    }();
    return stem;
}

// The module's file-name mutex: a private one of the process, which every
// export and mail thread takes from its first search to its placeholder.
std::mutex g_names;

// Whether a name matching the pattern is in the folder: 0 found, 2 none,
// else the search's error.
ULONG Search(HWND owner, const std::string &dir, const std::string &pattern)
{
    std::string spec = dir;
    if (spec.empty() || spec.back() != kBackslash)
        spec += kBackslash;
    spec += pattern;
    HDIR hdir = HDIR_CREATE;
    FILEFINDBUF3 found{};
    ULONG count = 1;
    const ULONG r =
        EU_DosFindFirst(owner, 1, spec.c_str(), &hdir, kSearchAttributes, &found, sizeof found, &count, FIL_STANDARD);
    if (r == NO_ERROR) {
        DosFindClose(hdir);
        return NO_ERROR;
    }
    return r == ERROR_NO_MORE_FILES || r == ERROR_FILE_NOT_FOUND ? kSearchNotFound : r;
}

} // namespace

KQZ_BEGIN_C

ULONG EM_GetContentClassHandlers(SIMSESSION *hSession, CONTENTCLASSHANDLER **ppRecords, ULONG *pulCount)
{
    Traced trace("EM_GetContentClassHandlers");
    CONTENTCLASSHANDLER *records = nullptr;
    ULONG count = 0;
    const LONG r = kqz::em::Ports().handlers(hSession, &records, &count);
    if (r != 0)
        LogFailure(nullptr, __LINE__, kqz::em::kMsgCallFailed, static_cast<ULONG>(r), "Qx3GetContentClassHandlers");
    const bool got = r == 0 && records && count > 0;
    if (ppRecords)
        *ppRecords = got ? records : nullptr;
    if (pulCount)
        *pulCount = got ? count : 0;
    if (!got && records)
        kqz::em::Ports().freeBlock(hSession, records);
    return static_cast<ULONG>(r);
}

void EM_GetFileNameExtension(USHORT usItemType, ULONG fInterchange, ULONG ulContentClass,
                             const CONTENTCLASSHANDLER *pRecords, ULONG ulCount, char *pszExt)
{
    Traced trace("EM_GetFileNameExtension");
    if (!pszExt)
        return;
    std::string ext(1, kDot);
    if (fInterchange) {
        ext += kInterchangeExt;
    } else if (usItemType == EM_ITEM_FOLDER) {
        ext += kFolderExt;
    } else {
        // The first record of the class decides; an empty extension there
        // leaves the built-in one.
        for (ULONG i = 0; pRecords && i < ulCount; ++i) {
            if (pRecords[i].ulContentClassID != ulContentClass)
                continue;
            const std::string_view set(pRecords[i].szExtension,
                                       strnlen(pRecords[i].szExtension, sizeof pRecords[i].szExtension));
            ext += Whole(set, EM_EXTENSION_SIZE - 2);
            break;
        }
        if (ext.size() == 1)
            ext += BuiltInExtension(ulContentClass);
    }
    std::memcpy(pszExt, ext.c_str(), ext.size() + 1);
}

void EM_ChangeFileNameExtension(const char *pszName, const char *pszExt, char *pszOut)
{
    Traced trace("EM_ChangeFileNameExtension");
    if (!pszOut)
        return;
    std::string name = pszName ? pszName : "";
    if (const size_t dot = ExtensionDot(name); dot != std::string::npos)
        name.resize(dot);
    name += Whole(pszExt ? pszExt : "", EM_EXTENSION_SIZE - 1);
    Put(pszOut, name);
}

void EM_ChangeFileNameSuffix(const char *pszName, USHORT usPartKind, ULONG ulPart, char *pszOut)
{
    Traced trace("EM_ChangeFileNameSuffix");
    if (!pszOut)
        return;
    std::string name = pszName ? pszName : "";
    const size_t dot = ExtensionDot(name);
    // A name without an extension, or with fewer than three characters
    // before it, has no suffix to replace.
    if (dot != std::string::npos && dot >= kSuffixLength) {
        const size_t at = dot - kSuffixLength;
        if (const char letter = PartLetter(usPartKind))
            name[at] = letter;
        if (ulPart == 0)
            name.replace(at + 1, kNumberDigits, kAnyNumber);
        else
            EM_ULongToCharArray(ulPart, kPartRadix, kNumberDigits, name.data() + at + 1);
    }
    Put(pszOut, name);
}

ULONG EM_ULongToCharArray(ULONG ulValue, USHORT usRadix, USHORT usWidth, char *pchOut)
{
    Traced trace("EM_ULongToCharArray");
    constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (!pchOut || usRadix < 2 || usRadix > kDigits.size())
        return 0;
    std::string text;
    for (ULONG v = ulValue;; v /= usRadix) {
        text.insert(text.begin(), kDigits[v % usRadix]);
        if (v < usRadix)
            break;
    }
    if (text.size() > usWidth)
        return 0;
    text.insert(0, usWidth - text.size(), kPad);
    std::memcpy(pchOut, text.data(), text.size());
    return 1;
}

ULONG EM_SearchForFile(HWND hwndOwner, const char *pszDir, const char *pszFileName, ULONG fPartFiles)
{
    Traced trace("EM_SearchForFile");
    const std::string dir = pszDir ? pszDir : "";
    const std::string name = pszFileName ? pszFileName : "";
    if (!fPartFiles)
        return Search(hwndOwner, dir, name);
    // Any base, note or annotation file of the stem, with any extension or
    // none (a placeholder has none), takes the stem.
    const size_t dot = ExtensionDot(name);
    const size_t end = dot == std::string::npos ? name.size() : dot;
    const std::string stem = name.substr(0, end >= kSuffixLength ? end - kSuffixLength : 0);
    ULONG r = kSearchNotFound;
    for (const USHORT kind : {EM_PART_BASE, EM_PART_NOTE, EM_PART_ANNOTATION}) {
        r = Search(hwndOwner, dir, stem + PartLetter(kind) + kAnyNumber + "*");
        if (r != kSearchNotFound)
            break;
    }
    return r;
}

ULONG EM_GenerateUniqueFileName(HWND hwndOwner, ULONG fUseName, const char *pszItemName, ULONG fPartFiles,
                                const char *pszTargetDir, const char *pszExtension, char *pszFullPath)
{
    Traced trace("EM_GenerateUniqueFileName");
    constexpr size_t kDriveRoot = 3;
    std::string target = pszTargetDir ? pszTargetDir : "";
    if (!target.empty() && target.back() != kBackslash)
        target += kBackslash;
    const std::string dir = target.size() == kDriveRoot ? target : target.substr(0, target.size() - 1);
    std::string name = fUseName && pszItemName ? StripUnwantedChars(pszItemName) : std::string();
    if (name.empty())
        name = StripUnwantedChars(DefaultStem());
    const bool parts = fPartFiles != 0;
    const size_t length = parts ? kPartStem : kFileStem;
    std::string stem = Whole(name, length);
    if (parts)
        stem.append(length - stem.size(), kPad);
    const std::string suffix = parts ? kFirstBasePart : "";
    const std::string ext = pszExtension ? pszExtension : "";

    std::string found;
    bool reserved = false;
    // No target folder names no file: a name relative to wherever the
    // process stands would not be the person's choice.
    if (!target.empty()) {
        std::lock_guard hold(g_names);
        std::string candidate = stem + suffix + ext;
        ULONG r = EM_SearchForFile(hwndOwner, dir.c_str(), candidate.c_str(), fPartFiles);
        if (r == NO_ERROR) {
            const std::string cut = CutForNumber(stem, length);
            for (size_t n = 1; n <= kLastNumber && r == NO_ERROR; ++n) {
                char digits[kNumberDigits] = {};
                EM_ULongToCharArray(static_cast<ULONG>(n), kDecimalRadix, kNumberDigits, digits);
                candidate = cut + std::string(digits, kNumberDigits) + suffix + ext;
                r = EM_SearchForFile(hwndOwner, dir.c_str(), candidate.c_str(), fPartFiles);
            }
        }
        if (r == kSearchNotFound && target.size() + candidate.size() < EM_FILENAME_SIZE) {
            found = target + candidate;
            const std::string placeholder = parts ? found.substr(0, found.size() - ext.size()) : found;
            HFILE hf = 0;
            ULONG action = 0;
            const ULONG o = EU_DosOpen(hwndOwner, placeholder.c_str(), &hf, &action, 0, FILE_NORMAL,
                                       OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS,
                                       OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr);
            if (o == NO_ERROR) {
                DosClose(hf);
                reserved = true;
            } else {
                LogFailure(nullptr, __LINE__, kqz::em::kMsgKernelFailed, o, "DosOpen");
            }
        }
    }
    if (!reserved) {
        LogFailure(nullptr, __LINE__, EM_RC_NO_FILENAME, EM_RC_NO_FILENAME, nullptr);
        if (pszFullPath)
            pszFullPath[0] = '\0';
        return EM_RC_NO_FILENAME;
    }
    if (pszFullPath)
        std::memcpy(pszFullPath, found.c_str(), found.size() + 1);
    return 0;
}

ULONG EM_AddFileToList(EM_FILENODE **ppList, const char *pszFileName)
{
    Traced trace("EM_AddFileToList");
    auto *node = static_cast<EM_FILENODE *>(kqz::em::ListBlock(sizeof(EM_FILENODE)));
    if (!node || !ppList) {
        kqz::em::FreeListBlock(node);
        LogFailure(nullptr, __LINE__, kqz::em::kMsgNoMemory, EM_RC_NO_MEMORY, nullptr);
        return EM_RC_NO_MEMORY;
    }
    std::memset(node, 0, sizeof *node);
    Put(node->szFileName, pszFileName ? pszFileName : "");
    EM_FILENODE **at = ppList;
    while (*at)
        at = &(*at)->pNext;
    *at = node;
    return 0;
}

ULONG EM_FreeFileList(EM_FILENODE *pList)
{
    Traced trace("EM_FreeFileList");
    while (pList) {
        EM_FILENODE *next = pList->pNext;
        kqz::em::FreeListBlock(pList);
        pList = next;
    }
    return 0;
}

ULONG EM_DeleteFilesInList(HWND hwndOwner, EM_FILENODE *pList)
{
    Traced trace("EM_DeleteFilesInList");
    for (const EM_FILENODE *n = pList; n; n = n->pNext)
        if (const ULONG r = EU_DosDelete(hwndOwner, n->szFileName); r != NO_ERROR)
            LogFailure(nullptr, __LINE__, kqz::em::kMsgKernelFailed, r, "DosDelete");
    return 0;
}

KQZ_END_C

// The import manager's window-free rules (see imcore.h).
#include "imcore.h"

#include "kqzaucfrec.h"

#include <algorithm>

namespace kqz::im {

std::string DetermineFileNameMask(std::string_view text)
{
    const size_t slash = text.rfind('\\');
    const std::string_view last = slash == std::string_view::npos ? text : text.substr(slash + 1);
    if (slash != std::string_view::npos && last.find('.') != std::string_view::npos)
        return std::string(last);
    return "*.*";
}

bool MaskMatches(std::string_view mask, std::string_view name)
{
    if (mask == "*.*" || mask == "*")
        return true;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Greedy matching with one back-track point for the last '*'.
    size_t m = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || lower(mask[m]) == lower(name[n]))) {
            ++m;
            ++n;
        } else if (m < mask.size() && mask[m] == '*') {
            star = m++;
            mark = n;
        } else if (star != std::string_view::npos) {
            m = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

PathText ClassifyPathText(std::string_view text)
{
    if (!text.empty() && text[0] == ' ')
        return PathText::Refresh;
    if (text.size() > kPathMax)
        return PathText::TooLong;
    if (text.size() < 3 || text[1] != ':' || text[2] != '\\')
        return PathText::Typing;
    return PathText::Path;
}

bool NamedInSelected(std::string_view name, const std::vector<std::string> &selected)
{
    return std::any_of(selected.begin(), selected.end(),
                       [&](const std::string &entry) { return entry.find(name) != std::string::npos; });
}

std::optional<Choices> ChoicesFromRecord(const std::vector<uint8_t> &record)
{
    const auto d = aucf::DecodeImportDialogData(std::span<const uint8_t>(record.data(), record.size()));
    if (!d || d->saved == 0)
        return std::nullopt;
    Choices c;
    c.interchange = d->cifFormat != 0;
    c.contentClass = static_cast<uint32_t>(d->contentClass);
    c.addToBasket = d->addToBasket != 0;
    c.basketId = d->workBasketId;
    c.path = d->directory;
    return c;
}

std::vector<uint8_t> RecordFromChoices(Choices c)
{
    aucf::ImportDialogData d;
    d.saved = 1;
    d.cifFormat = c.interchange ? 1 : 0;
    d.contentClass = static_cast<int32_t>(c.contentClass);
    d.addToBasket = c.addToBasket ? 1 : 0;
    d.workBasketId = c.basketId;
    if (!c.path.empty() && c.path[0] >= 'a' && c.path[0] <= 'z')
        c.path[0] = static_cast<char>(c.path[0] - 'a' + 'A');
    if (c.path.size() < aucf::kImportDirectoryLen)
        d.directory = c.path;
    const auto bytes = aucf::Encode(d);
    return {bytes.begin(), bytes.end()};
}

Opening OpeningFor(const std::string &savedPath, const std::function<bool(const std::string &dir)> &exists,
                   char firstDrive)
{
    std::string path = savedPath;
    const size_t slash = path.rfind('\\');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    if (ClassifyPathText(path) != PathText::Path || !exists(dir)) {
        path = "C:\\";
        if (!exists(path))
            path = std::string(1, firstDrive) + ":\\";
    }
    Opening o;
    o.mask = DetermineFileNameMask(path);
    o.directory = path.substr(0, path.rfind('\\') + 1);
    return o;
}

uint32_t ImportFile(const FileCalls &calls, const std::string &path, bool interchange, bool toBasket)
{
    std::vector<Made> made;
    uint32_t r = 0;
    if (interchange) {
        r = calls.importInterchange(path, &made);
        if (r != 0) {
            // The reader leaves what it made before the failure: none of it
            // stays, the contents of its folders before the folders.
            for (auto it = made.rbegin(); it != made.rend(); ++it)
                calls.deleteItem(it->itemId);
            return r;
        }
    } else {
        std::string id;
        r = calls.storePlain(path, &id);
        if (r != 0)
            return r; // the store leaves no item behind
        made.push_back(Made{id, {}});
    }
    size_t deleted = made.size(); // none
    if (toBasket) {
        for (size_t i = 0; i < made.size() && r == 0; ++i) {
            if (!made[i].folderId.empty())
                continue;
            r = calls.addToBasket(made[i].itemId);
            if (r != 0) {
                calls.deleteItem(made[i].itemId);
                deleted = i;
            }
        }
    }
    if (r != 0 || calls.stopped()) {
        for (size_t i = 0; i < made.size(); ++i)
            if (made[i].folderId.empty() && i != deleted)
                calls.deleteItem(made[i].itemId);
    }
    return r;
}

} // namespace kqz::im

// The configuration module's process-wide state, shared by its parts: the
// user's loaded records, the class and view tables, the library-held
// settings' caches, and the configuration sessions that say who is asking.
#ifndef KQZAUCF_STORE_H
#define KQZAUCF_STORE_H

#include "kqzaucf.h"
#include "kqzaucfrec.h"
#include "kqzcnftk.h"
#include "kqzlm.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kqz::aucf {

inline constexpr size_t kUserIdMax = 26;
inline constexpr size_t kServerMax = 26;
// Positions of the settings items' attribute maps.
inline constexpr size_t kIndexMapSize = 21;
inline constexpr size_t kViewMapSize = 7;

// The configuration manager's codes the store tests.
inline constexpr uint32_t kCnfNoList = LM_RC_NO_LIST;
inline constexpr uint32_t kCnfNoElement = LM_RC_NO_ELEMENT;
inline constexpr uint32_t kCnfNotAuthorised = LM_RC_NOT_AUTHORISED;
inline constexpr uint32_t kCnfBadTicket = LM_RC_BAD_TICKET;

// Messages of the error log.
inline constexpr uint32_t kMsgStartFailed = 6581;
inline constexpr uint32_t kMsgCallFailed = 6506;
inline constexpr uint32_t kMsgNoClasses = 6784;
inline constexpr uint32_t kMsgNoDefinition = 6641;
inline constexpr uint32_t kMsgLoadFailed = 6540;

struct CnfClassEntry {
    uint16_t id = 0;
    std::string name;
};

struct LoadedAttribute {
    AttributeData entry;
    std::vector<uint8_t> value;
    bool updated = false;
};

// The loaded settings of group 3000 and what changed since they were loaded.
struct Loaded {
    MainRec main = DefaultMainRec();
    std::vector<ClassData> classes;
    std::vector<ViewData> views;
    std::vector<LoadedAttribute> attributes;
    std::vector<uint8_t> viewWin, scanWin;
    bool mainChanged = false, classesChanged = false, viewsChanged = false, attributesChanged = false,
         viewWinChanged = false, scanWinChanged = false;
};

// The settings items of a reserved class as one search returned them.
struct SettingsItems {
    bool searched = false;
    // Per item: its attribute ids and values (nullopt: present without value).
    struct Item {
        std::vector<std::pair<uint16_t, std::optional<std::string>>> attrs;
    };
    std::vector<Item> items;
};

struct State {
    State() = default;
    // The ticket is wiped when the process ends too.
    ~State();
    State(const State &) = delete;
    State &operator=(const State &) = delete;
    // Serialises the load and every read and write of the loaded settings.
    std::recursive_mutex mutex;
    std::string userId, server;
    std::string settingsName, publicGroup, privateGroup;
    SIMSESSION *session = nullptr;
    HWND owner = 0;
    int32_t screenCx = 0, screenCy = 0;
    std::vector<CnfClassEntry> classes, views;
    uint16_t indexClassId = 0, viewClassId = 0;
    std::array<uint16_t, kIndexMapSize> indexMap{};
    std::array<uint16_t, kViewMapSize> viewMap{};
    size_t indexMapCount = 0, viewMapCount = 0; // positions recorded, plus one
    std::optional<Loaded> loaded;
    bool terminated = false;
    bool ringStarted = false;
    SettingsItems indexItems, viewItems;
    struct Basket {
        std::string id;
        std::vector<uint8_t> info; // the definition as the library gave it
    };
    std::vector<Basket> baskets;
    // The user's configuration ticket: in memory only, wiped when replaced
    // and at termination.
    CNFTICKET ticket{};
    bool haveTicket = false;
};

State &TheState();

// Fetches the session user's ticket again (after a 9141), replacing and
// wiping the old one.
void RefreshTicket(State &s);
void WipeTicket(State &s);

// A configuration session that presents the user's ticket. Run repeats a
// request once with a fresh ticket when the server answers 9141.
class ConfigSession {
public:
    explicit ConfigSession(State &s);
    ~ConfigSession();
    ConfigSession(const ConfigSession &) = delete;
    ConfigSession &operator=(const ConfigSession &) = delete;

    // 0, or the logon's code.
    uint32_t Open();
    uint32_t Run(const std::function<uint32_t(LSTSESSION *)> &request);

private:
    uint32_t Present();
    State &state_;
    LSTSESSION *session_ = nullptr;
    bool refreshed_ = false;
};

// A fresh sign-on id of 8 capitals from the system's random source.
std::string RandomSignOnId();

// Library-held settings (groups 3300, 3500, 3600); the common checks are done.
uint16_t GetLibrarySetting(State &s, SIMSESSION *h, uint16_t group, uint16_t item, const void *key, void *buffer,
                           int32_t length, RCSTRUCT *rc);
// Whether the item is a library-held setting; its size (0: the caller's length).
bool LibrarySettingKnown(uint16_t group, uint16_t item);

} // namespace kqz::aucf

#endif

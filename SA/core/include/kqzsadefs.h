/*
 * What the library-definitions windows read from the library that needs no
 * window: the texts of an index class's or view's definition item, the
 * search answer that finds that item, the names of a class in every
 * language, and the collections of the object servers.
 *
 * Every reader takes a reply as it came (a block and the count the
 * interface gave with it) and reads no byte past count entries; a reply
 * whose count does not fit its data is refused with kStatusNoData. The
 * window procedures and the task thread only feed these.
 */
#ifndef KQZ_SA_DEFS_CORE_H
#define KQZ_SA_DEFS_CORE_H

#include "kqzapi.h"
#include "kqzfmadmin.h"
#include "kqzfmlookup.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kqz::sa {

// Statuses of the index-class operations.
inline constexpr uint16_t kStatusOk = 0, kStatusNoResultRecord = 2003, kStatusApiFailed = 2004, kStatusNoData = 2005,
                          kStatusNoMemory = 2006;

// The two system classes that hold the definition items.
inline constexpr const char *kIndexDefClass = "KQZ$INDX";
inline constexpr const char *kViewDefClass = "KQZ$VIEW";
// Values of a definition item: the id in decimal, then the texts.
inline constexpr size_t kIndexDefValues = 21, kViewDefValues = 7;
inline constexpr size_t kIndexDefTexts = kIndexDefValues - 1, kViewDefTexts = kViewDefValues - 1;
// Widths of the texts 1 to 20 of an index class and 1 to 6 of a view,
// the terminating zero included: a text read back that does not fit is
// not one the program wrote, and is taken as empty.
inline constexpr std::array<size_t, kIndexDefTexts> kIndexDefWidths = {7, 7, 7,  7, 7,  7, 13, 13, 81, 13,
                                                                       7, 7, 33, 9, 33, 9, 33, 9,  33, 9};
inline constexpr std::array<size_t, kViewDefTexts> kViewDefWidths = {7, 9, 33, 9, 33, 9};

// The reserved prefixes of the library's own attributes and classes.
bool HasReservedPrefix(const char *name, size_t width);
// Which definition class a listed class name is: 0 KQZ$INDX, 1 KQZ$VIEW, -1 neither.
int DefClassOfName(const char *name, size_t width);

// One definition class as the index-classes window keeps it: the i-th value
// of an item goes to the attribute of the i-th entry.
struct DefClass {
    uint16_t classId = 0;
    std::vector<CLASSATTRSTRUCT> attrs;
};
struct DefClassPair {
    DefClass index, view;
};

// The texts of a definition item read back, each checked against its width.
// values[i] is the text of value i + 1 (nullopt: no value).
std::vector<std::string> DefTextsOf(std::span<const std::optional<std::string>> values, std::span<const size_t> widths);
// The values an item is created with: the id in decimal, then the texts.
std::vector<std::string> DefValuesOf(uint16_t id, std::span<const std::string> texts);

// The item id of a definition item's search answer (17-byte ids): the
// search must have found exactly one.
uint16_t DefItemOfSearch(const void *block, ULONG count, std::string *itemId);

// One language of a class's or view's names.
struct LangEntry {
    bool changed = false;
    std::string code;       // three letters
    std::string language;   // the language's name
    std::string nameRead;   // the class's name in it, as read
    std::string nameEdited; // as the person typed it
};
// The library's languages and, when names is given, the class's names in
// them: as many names as languages, each matched by its code.
uint16_t DecodeClassNames(const NATLANGSINFOSTRUCT *langs, ULONG langCount, const NAMELANGUAGESTRUCT *names,
                          ULONG nameCount, bool withNames, std::vector<LangEntry> *out);

// One object server and its collections.
struct CollectionEntry {
    int16_t code = 0;
    std::string name;
};
struct ObjServEntry {
    std::string name;
    int16_t code = 0;
    std::vector<CollectionEntry> collections;
};
uint16_t DecodeObjServers(const OBJSERVINFOSTRUCT *servers, ULONG count, std::vector<ObjServEntry> *out);
uint16_t DecodeCollections(const COLLINFOSTRUCT *colls, ULONG count, std::vector<CollectionEntry> *out);

// One attribute with the classes that use it.
struct AttrXref {
    std::string name;
    uint16_t id = 0;
    bool reserved = false; // a library attribute: no classes looked up
    std::vector<uint16_t> classes;
};
uint16_t DecodeAttrNames(const NAMESTRUCT *attrs, ULONG count, std::vector<AttrXref> *out);
uint16_t DecodeXref(const USHORT *classes, ULONG count, AttrXref *out);

// Change flags of an index class's or view's record.
inline constexpr uint32_t kChangeNames = 0x1, kChangeDefinition = 0x2, kChangeDefTextFirst = 0x4,
                          kChangeViewText1 = 0x800000, kChangeViewText2 = 0x400000, kChangeViewText3 = 0x1000000,
                          kChangeAttrList = 0x10000000;
// The change bit of definition text i (1 to 20) and of view text i (1 to 6).
uint32_t DefTextBit(size_t i);
uint32_t ViewTextBit(size_t i);

// What a change of an index class calls, in order.
struct ClassModifyPlan {
    bool modifyClass = false;      // the definition, with fClassOperations below
    USHORT classOperations = 0;    // 1 when the attribute list changed, else 2
    bool namesAfterModify = false; // the language loop after the definition
    bool viewItemAfterModify = false;
    bool names = false;             // the language loop for a name change
    std::vector<size_t> indexTexts; // definition texts rewritten (1 to 20)
    std::vector<size_t> viewTexts;  // view texts rewritten (1 to 6)
    bool Empty() const { return !modifyClass && !names && indexTexts.empty() && viewTexts.empty(); }
};
ClassModifyPlan PlanClassModify(uint32_t flags, bool view);

// The store site a class names its object server by: the server's name
// past its network qualifier (the part after the last "."), at most 8
// characters; and whether a listed server is the one a store site names.
std::string StoreSiteOf(const std::string &server);
bool ServerIsSite(const std::string &server, const std::string &site);

// The code a failed index add is shown as: the database's reason where the
// library server gave one, else the extended code, else the call's code.
ULONG IndexAddFailure(const RCSTRUCT &rc);

// The name a class or view record shows: the name in the user's language,
// or "*" and the name the library keeps when it has none there.
std::string RecordNameOf(const std::vector<LangEntry> &langs, const std::string &userLanguage,
                         const std::string &libraryName);

} // namespace kqz::sa

#endif

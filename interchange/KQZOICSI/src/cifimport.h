// The import's work, apart from the library it talks to: the definitions
// step and the units step run over a Library, which the entries back with
// the client interface of a session and the tests with a stand-in, so that
// the decisions taken from a file and from the library's answers can be
// driven case by case.
//
// Every Library call that fails leaves the failed call's whole record in the
// RCSTRUCT it was given and answers Step::Failed; Step::ReleaseFailed means
// the call worked but its result block could not be given back.
#ifndef KQZ_CIFIMPORT_H
#define KQZ_CIFIMPORT_H

#include "kqzcif.h"
#include "kqzcifexit.h"
#include "kqzcifimp.h"
#include "kqzfmitem.h"
#include "kqzfmlookup.h"
#include "kqzfmobj.h"

#include <span>
#include <string>
#include <vector>

namespace kqz::cifimp {

enum class Step { Ok, Failed, ReleaseFailed };

// One entry of the library's attribute or class list.
struct Named {
    USHORT id = 0;
    std::string name;
};

// An open new part: the access handle and the block its creation handed back.
struct PartHandle {
    void *access = nullptr;
    void *block = nullptr;
};

class Library {
public:
    virtual ~Library() = default;
    virtual Step ListAttrs(std::vector<Named> &out, RCSTRUCT &rc) = 0;
    virtual Step AttrType(USHORT attr, USHORT &type, RCSTRUCT &rc) = 0;
    virtual Step CreateAttr(ATTRINFOSTRUCT &info, USHORT &attr, RCSTRUCT &rc) = 0;
    virtual Step ListClasses(std::vector<Named> &out, RCSTRUCT &rc) = 0;
    // The attributes of a class's definition.
    virtual Step ClassAttrs(USHORT cls, std::vector<USHORT> &attrs, RCSTRUCT &rc) = 0;
    virtual Step CreateClass(CLASSINFOSTRUCT &info, USHORT &cls, RCSTRUCT &rc) = 0;
    // The answer is in rc: usParam and ulParam1.
    virtual Step ClassStatus(USHORT cls, RCSTRUCT &rc) = 0;
    virtual void Pause(ULONG milliseconds) = 0;
    // id is filled whenever the item was created, also with ReleaseFailed.
    virtual Step CreateItem(USHORT type, USHORT cls, std::span<const ATTRLISTSTRUCT> values, ULONG access,
                            std::string &id, RCSTRUCT &rc) = 0;
    virtual Step AddFolderItem(const std::string &folder, const std::string &item, RCSTRUCT &rc) = 0;
    virtual Step CreatePart(OBJ &obj, ULONG contentClass, ULONG affiliatedType, PartHandle &part, RCSTRUCT &rc) = 0;
    virtual Step WritePart(PartHandle &part, const void *bytes, ULONG length, RCSTRUCT &rc) = 0;
    // Closes with commit; Failed: the close failed, ReleaseFailed: its block.
    virtual Step ClosePart(PartHandle &part, RCSTRUCT &rc) = 0;
    // The item table, as a block the caller frees with ZarUdiFree.
    virtual CIFITEMMAPSTRUCT *AllocItemTable(size_t entries) = 0;
};

// The site's exits; a null entry leaves its decisions to the import.
struct Exits {
    QX3IMPORTATTREXIT *attr = nullptr;
    QX3IMPORTCLASSEXIT *cls = nullptr;
    QX3IMPORTSETUPATTREXIT *setup = nullptr;
};

// The library's fixed classes and what the import files items under.
constexpr USHORT kDefaultClass = 6;
constexpr USHORT kClassSettingsClass = 4;
constexpr USHORT kClassSearchSettingsClass = 5;

// How long a new class is waited for: pauses growing from the first to the
// last, given up after the bound.
constexpr ULONG kFirstPauseMs = 50;
constexpr ULONG kLastPauseMs = 1000;
constexpr ULONG kClassWaitBoundMs = 5 * 60 * 1000;

// Content bytes move through a buffer of at most this size.
constexpr ULONG kPartPiece = 8388608;

enum class Mode { Header, Units };

// fCreate: create missing definitions (Header only).
LONG Run(Library &lib, const Exits &exits, SIMSESSION *hSession, const char *pszPath, Mode mode, bool fCreate,
         RCSTRUCT *pRC);
// The whole import: with fDefinitions, the definitions step first, which
// stops the import when it fails or created any definition.
LONG RunImport(Library &lib, const Exits &exits, SIMSESSION *hSession, const char *pszPath, bool fDefinitions,
               RCSTRUCT *pRC);

} // namespace kqz::cifimp

#endif

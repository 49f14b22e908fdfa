// kqzwindriver: drives the windows of the root's programs for scripts, through the
// window layer's test driver. A driven program runs with KQZWINDRIVER=1. Commands come
// one a line on standard input; every answer is one line on standard output (lists: a
// count line, then one line each). Window handles are numbers (0x... for hex).
//   find [parent H] [class C] [id N] [title T...|prefix T...] [visible] [wait MS]
//                              "found H" or "not found"; title and prefix take the
//                              rest of the line, so they come last
//   control H ID               "found H" or "not found"
//   type H KEYS...             the rest of the line as keys ({Enter}, {Shift+Tab} ...): "typed RC"
//   click H [X Y|line N] [double] [right]   "clicked RC"
//   menu H ID                  "chose RC"
//   query H                    "window H id N class C visible V enabled E checked K pid P text T"
//   lines H                    "lines N", then "line TEXT" each
//   boxes                      "boxes N", then "box H id N message M dialog D open O caption C|text T"
//   answer H ID                "answered RC"
//   grab H FILE                "grabbed RC"
//   quit                       ends, as the end of the input does
// RC is 0 or the driver's code (kqz/win_driver.h).
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "kqz/win.h"

namespace {

ULONG Number(const std::string &s)
{
    return static_cast<ULONG>(std::strtoul(s.c_str(), nullptr, 0));
}

void Say(const std::string &line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// The rest of a line after the words read so far, without the blank before it.
std::string Rest(std::istringstream &in)
{
    std::string rest;
    std::getline(in, rest);
    if (!rest.empty() && rest[0] == ' ')
        rest.erase(0, 1);
    return rest;
}

void Find(std::istringstream &in)
{
    HWND parent = 0;
    std::string cls, title;
    bool haveTitle = false;
    ULONG id = WDRV_ANY_ID, flags = 0, wait = 0;
    std::string word;
    while (in >> word) {
        if (word == "parent" && in >> word)
            parent = Number(word);
        else if (word == "class" && in >> word)
            cls = word;
        else if (word == "id" && in >> word)
            id = Number(word);
        else if (word == "visible")
            flags |= WDRV_VISIBLE_ONLY;
        else if (word == "wait" && in >> word)
            wait = Number(word);
        else if (word == "title" || word == "prefix") {
            if (word == "prefix")
                flags |= WDRV_TITLE_PREFIX;
            title = Rest(in);
            haveTitle = true;
        }
    }
    HWND h = 0;
    if (WinDrvFindWindow(parent, cls.c_str(), id, haveTitle ? title.c_str() : nullptr, flags, wait, &h) == NO_ERROR)
        Say("found " + std::to_string(h));
    else
        Say("not found");
}

} // namespace

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd, a, b;
        if (!(in >> cmd))
            continue;
        if (cmd == "quit")
            break;
        if (cmd == "find") {
            Find(in);
        } else if (cmd == "control" && in >> a >> b) {
            HWND h = 0;
            Say(WinDrvControl(Number(a), Number(b), &h) == NO_ERROR ? "found " + std::to_string(h) : "not found");
        } else if (cmd == "type" && in >> a) {
            Say("typed " + std::to_string(WinDrvType(Number(a), Rest(in).c_str())));
        } else if (cmd == "click" && in >> a) {
            LONG x = WDRV_CENTRE, y = WDRV_CENTRE;
            ULONG flags = 0;
            std::vector<std::string> words;
            for (std::string w; in >> w;)
                words.push_back(w);
            size_t i = 0;
            if (words.size() >= 2 && words[0] == "line") {
                // a line of a list box or container, by its number from 0
                y = static_cast<LONG>(std::strtol(words[1].c_str(), nullptr, 0));
                flags |= WDRV_CLICK_LINE;
                i = 2;
            } else if (words.size() >= 2 && words[0] != "double" && words[0] != "right") {
                x = static_cast<LONG>(std::strtol(words[0].c_str(), nullptr, 0));
                y = static_cast<LONG>(std::strtol(words[1].c_str(), nullptr, 0));
                i = 2;
            }
            for (; i < words.size(); ++i)
                flags |= words[i] == "double" ? WDRV_CLICK_DOUBLE : words[i] == "right" ? WDRV_CLICK_RIGHT : 0;
            Say("clicked " + std::to_string(WinDrvClick(Number(a), x, y, flags)));
        } else if (cmd == "menu" && in >> a >> b) {
            Say("chose " + std::to_string(WinDrvChooseMenu(Number(a), Number(b))));
        } else if (cmd == "query" && in >> a) {
            WDRVINFO i{};
            if (APIRET rc = WinDrvQueryWindow(Number(a), &i)) {
                Say("failed " + std::to_string(rc));
                continue;
            }
            Say("window " + std::to_string(i.hwnd) + " id " + std::to_string(i.id) + " class " + i.szClass +
                " visible " + std::to_string(i.fVisible) + " enabled " + std::to_string(i.fEnabled) + " checked " +
                std::to_string(i.fChecked) + " pid " + std::to_string(i.pid) + " text " + i.szText);
        } else if (cmd == "lines" && in >> a) {
            std::vector<char> buf(256 * 1024);
            ULONG n = 0;
            if (APIRET rc = WinDrvQueryLines(Number(a), buf.data(), static_cast<ULONG>(buf.size()), &n)) {
                Say("failed " + std::to_string(rc));
                continue;
            }
            Say("lines " + std::to_string(n));
            std::istringstream lines(buf.data());
            for (std::string l; std::getline(lines, l);)
                Say("line " + l);
        } else if (cmd == "boxes") {
            std::vector<WDRVBOX> boxes(64);
            ULONG n = 0;
            WinDrvQueryBoxes(boxes.data(), static_cast<ULONG>(boxes.size()), &n);
            Say("boxes " + std::to_string(n));
            for (ULONG k = 0; k < n; ++k) {
                const WDRVBOX &x = boxes[k];
                Say("box " + std::to_string(x.hwnd) + " id " + std::to_string(x.idWindow) + " message " +
                    std::to_string(x.ulMessage) + " dialog " + std::to_string(x.fDialog) + " open " +
                    std::to_string(x.fOpen) + " caption " + x.szCaption + "|text " + x.szText);
            }
        } else if (cmd == "answer" && in >> a >> b) {
            Say("answered " + std::to_string(WinDrvAnswerBox(Number(a), Number(b))));
        } else if (cmd == "grab" && in >> a) {
            Say("grabbed " + std::to_string(WinDrvGrab(Number(a), Rest(in).c_str())));
        } else {
            Say("unknown " + cmd);
        }
    }
    return 0;
}

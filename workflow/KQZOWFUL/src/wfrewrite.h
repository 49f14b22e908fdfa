/*
 * The attribute references of an advanced search, "A(" name ")", replaced
 * by "A" and the attribute's number; all other text is kept. Outside input:
 * the result must fit the area it is held in, and a reference must be
 * closed, before anything reaches the library.
 */
#ifndef KQZOWFUL_WFREWRITE_H
#define KQZOWFUL_WFREWRITE_H

#include <cstdint>
#include <string>
#include <string_view>

namespace kqz::wf {

inline constexpr uint32_t kRewriteUnclosed = 906; // also the code of a name no class bears
inline constexpr uint32_t kRewriteTooLong = 914;

// resolve(name, &number): 0, or the code that ends the rewrite (the name
// then in *failed). The rewritten text, with its NUL, must fit area bytes.
template <class Resolve>
uint32_t RewriteReferences(std::string_view criteria, size_t area, Resolve resolve, std::string *out,
                           std::string *failed)
{
    out->clear();
    size_t at = 0;
    for (;;) {
        const size_t open = criteria.find("A(", at);
        if (open == std::string_view::npos) {
            out->append(criteria.substr(at));
            break;
        }
        const size_t close = criteria.find(')', open + 2);
        if (close == std::string_view::npos)
            return kRewriteUnclosed;
        const std::string name(criteria.substr(open + 2, close - open - 2));
        uint32_t number = 0;
        if (uint32_t rc = resolve(name, &number)) {
            *failed = name;
            return rc;
        }
        out->append(criteria.substr(at, open - at)).append("A").append(std::to_string(number));
        at = close + 1;
        if (out->size() >= area)
            return kRewriteTooLong;
    }
    return out->size() >= area ? kRewriteTooLong : 0;
}

} // namespace kqz::wf

#endif

/*
 * The pages of a working set of DorvWS.
 *
 * The working-set module's page entries are not in this tree yet: until they
 * are, a display over a working set shows no pages (its indicator reads
 * "0 of 0") rather than guessing at another module's calls.
 */
#include "source.h"

namespace kqz::display {

namespace {

class EmptySource final : public PageSource {
public:
    size_t Count() const override { return 0; }
    PageInfo Info(size_t) const override { return {}; }
    std::vector<Annotation> Annotations(uint32_t) const override { return {}; }
    Decoded Decode(uint32_t) const override { return {{}, QStringLiteral("There is no such page.")}; }
};

} // namespace

std::unique_ptr<PageSource> WorkingSetSource(uint32_t)
{
    return std::make_unique<EmptySource>();
}

} // namespace kqz::display

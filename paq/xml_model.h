#pragma once

#include "paq/core/context_maps.h"

#include <cstdint>

namespace dova {

// One tag of the XML model's ring.
struct XmlTag {
    struct Attribute {
        std::uint32_t attrNameHash = 0, valueHash = 0, valueLength = 0;
    };
    std::uint32_t nameHash = 0, nameLength = 0, level = 0;
    std::uint8_t closing = 0, selfClosing = 0;
    std::uint32_t contentHash = 0, contentLength = 0, contentFlags = 0;
    Attribute attributes[4];
    std::uint32_t attrCount = 0;
};

// Follows XML and HTML: tags, attributes, values, element content, CDATA and
// comments, with a ring of the last 32 tags and the indentation; flags dates,
// times, temperatures, links and plain text in element content.
class XmlModel {
public:
    static constexpr int kContexts = 4;
    static constexpr int kInputs = kContexts * 5;
    enum State : std::uint32_t { Outside, TagName, InTag, AttrName, AttrValue, Content, CData, Comment };
    // Content flags.
    static constexpr std::uint32_t kText = 1, kDigit = 2, kDate = 4, kTime = 8, kLink = 0x10, kHref = 0x20,
                                   kTemperature = 0x80, kIsbn = 0x100;

    XmlModel(CoderState& state, std::uint64_t sizeBytes);
    void mix(Mixer& m);

    // Views for tests.
    std::uint32_t state() const { return state_; }
    const XmlTag& tag(int back) const { return tags_[(tagIndex_ - static_cast<std::uint32_t>(back)) & 31]; }

private:
    void update();
    void contentFlags(XmlTag& t);
    std::uint8_t back(std::uint32_t n) const { return coder_.history.back(n); }

    CoderState& coder_;
    RunHistoryContextMap map_;
    XmlTag tags_[32];
    std::uint32_t tagIndex_ = 0;
    std::uint32_t state_ = Outside, prevState_ = Outside;
    std::uint32_t spaceRun_ = 0, indent_ = 0, tabRun_ = 0;
    std::uint32_t indentStep_ = 2, lineEnd_ = 2;
};

}  // namespace dova

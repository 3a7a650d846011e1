/*
 * Feeds the mixer contexts for XML and HTML by running a state machine over the byte stream. At
 * each byte boundary the machine takes the newest byte, updates the current entry of a 32-entry
 * tag ring and picks four contexts: one that depends on the state and three shared by every state.
 * The ring entry carries name hashes, nesting level and content flags from byte to byte, and the
 * index moves on when, for instance, a closing tag, a comment or an element's text ends. The
 * update has to run before the map is mixed, because the bits of the next byte use the contexts it
 * sets.
 */
#include "paq/xml_model.h"

#include "paq/core/coder_tables.h"

namespace dova {

namespace {

// A byte below '0' wraps to a huge unsigned value, so one comparison tests both ends of the range.
bool isDigit(std::uint32_t b) { return b - '0' < 10; }
// Looser than isDigit: 0x30 to 0x3F also lets ':' to '?' through.
bool isHigh3(std::uint32_t b) { return (b & 0xF0) == 0x30; }
bool isSeparator(std::uint32_t b) { return b == '-' || b == '/'; }
bool isWhite(std::uint32_t b) { return b == '\t' || b == '\n' || b == '\r' || b == ' '; }
bool isLetter(std::uint32_t b) { return (b | 0x20) - 'a' < 26; }
std::uint32_t byteOf(std::uint32_t word, int k) { return (word >> (8 * k)) & 0xFF; }

}  // namespace

XmlModel::XmlModel(CoderState& state, std::uint64_t sizeBytes) : coder_(state), map_(state, sizeBytes, kContexts, 64) {}

void XmlModel::mix(Mixer& m)
{
    if (coder_.bitPosition == 0) update();
    map_.mix(m);
}

void XmlModel::contentFlags(XmlTag& t)
{
    const std::uint32_t c4 = coder_.c4, c8 = coder_.c8;
    // b[k]: the byte k places back (1 = the last).
    std::uint32_t b[10];
    for (int k = 1; k <= 4; ++k) b[k] = byteOf(c4, k - 1);
    for (int k = 5; k <= 8; ++k) b[k] = byteOf(c8, k - 5);
    b[9] = back(9);
    // In "24/12/1999" b[4] to b[1] hold 1999, b[5] and b[8] the slashes, b[7] and b[6] the 12, and
    // b[9] the 4.
    const bool lastFourDigits = isDigit(b[4]) && isDigit(b[3]) && isDigit(b[2]) && isDigit(b[1]);
    // dd/mm/yyyy and d/m/yyyy
    if (lastFourDigits && ((isSeparator(b[8]) && isHigh3(b[7]) && isHigh3(b[6]) && isSeparator(b[5]) && isDigit(b[9])) ||
                           (isHigh3(b[8]) && isSeparator(b[7]) && isHigh3(b[6]) && isSeparator(b[5]))))
        t.contentFlags |= kDate;
    // yyyy-mm-dd and yyyy-m-dd
    if (isHigh3(b[4]) && isSeparator(b[3]) && isHigh3(b[2]) && isHigh3(b[1]) && isDigit(b[8]) && isDigit(b[7]) && isDigit(b[9]) &&
        ((isHigh3(b[6]) && isSeparator(b[5])) || (isSeparator(b[6]) && isHigh3(b[5]))))
        t.contentFlags |= kDate;
    // "12:45" matches once its last digit arrives, provided the byte before the 1 is no digit.
    if (isHigh3(b[4]) && b[3] == ':' && isHigh3(b[2]) && isHigh3(b[1]) && isDigit(b[5]) &&
        (!isDigit(b[6]) || (isHigh3(b[8]) && isHigh3(b[7]) && b[6] == ':' && !isDigit(b[9]))))
        t.contentFlags |= kTime;
    // The length already counts the newest byte, so from 8 on all eight bytes tested for ASCII
    // belong to this element's content.
    if (t.contentLength > 7 && ((c4 | c8) & 0x80808080) == 0) t.contentFlags |= kText;
    // 0xC2 0xB0 is the UTF-8 degree sign; a digit must stand before it, directly or with one space
    // between.
    if (b[3] == 0xC2 && b[2] == 0xB0 && (b[1] == 'C' || b[1] == 'F') && (isDigit(b[4]) || (b[4] == ' ' && isDigit(b[5]))))
        t.contentFlags |= kTemperature;
    if (isDigit(b[1])) t.contentFlags |= kDigit;
    if (c4 == 0x4953424E && b[5] == ' ') t.contentFlags |= kIsbn;
}

void XmlModel::update()
{
    const std::uint32_t ch = coder_.c1, c4 = coder_.c4, c8 = coder_.c8;
    // Clearing bit 5 folds letter case, so <Div> and <div> get the same name hash.
    const std::uint32_t m = ch & 0xDF;
    const std::uint32_t before = byteOf(c4, 1);
    XmlTag& t = tags_[tagIndex_ & 31];
    const std::uint32_t s = state_;
    prevState_ = s;
    // Every new tag starts one level below an open predecessor, and this takes that step back. In
    // <a><b></b></a> the levels run 1, 2, then 3 lowered to 2 for </b>, then 2 lowered to 1 for
    // </a>.
    const auto lowerLevel = [](XmlTag& tag) { tag.level = tag.level >= 2 ? tag.level - 1 : 0; };
    const auto advance = [this] { ++tagIndex_; };

    // Indentation: a closed run of spaces or tabs at a line start sets it.
    const bool blank = ch == '\t' || ch == ' ';
    if (!blank || (spaceRun_ != 0 && ch != before)) {
        // Inside content the run counts only if nothing but a line end came before it. After "\n"
        // and four spaces the content length is 5 and 1 + 4 reaches it; with an old indentation of
        // 2 the step becomes 2 and the indentation 4. At least two spaces or three tabs are
        // needed.
        if ((s == Outside || (s == Content && lineEnd_ + spaceRun_ >= t.contentLength)) && spaceRun_ > tabRun_ + 1 && spaceRun_ != indent_) {
            indentStep_ = indent_ > spaceRun_ ? indent_ - spaceRun_ : spaceRun_ - indent_;
            indent_ = spaceRun_;
        }
        spaceRun_ = 0;
    } else {
        ++spaceRun_;
        tabRun_ = ch == '\t';
    }
    if (ch == '\n') lineEnd_ = before == '\r' ? 2 : 1;

    XmlTag::Attribute& attr = t.attributes[t.attrCount & 3];
    switch (s) {
    case Outside: {
        const XmlTag& previous = tags_[(tagIndex_ - 1) & 31];
        if (ch == '<') {
            state_ = TagName;
            t = XmlTag{};
            t.level = previous.level + ((previous.closing || previous.selfClosing) ? 0 : 1);
            if (t.level > 1) contentFlags(t);
        }
        // Compares the indentation expected at this depth with the blanks seen so far: previous
        // level 1, step 2 and four blanks give 0.
        map_.set(1, hashValues(prevState_, state_, (previous.level + 1) * indentStep_ - spaceRun_));
        break;
    }
    case TagName: {
        const std::uint32_t v = t.nameLength;
        if (isWhite(ch) && v != 0) {
            state_ = InTag;
        } else if (ch == ':' || isLetter(ch) || ch == '_' || (v != 0 && (ch == '-' || ch == '.' || isDigit(ch)))) {
            ++t.nameLength;
            t.nameHash = m + t.nameHash * 8416u;
        } else if (ch == '>') {
            if (t.closing) {
                state_ = Outside;
                advance();
            } else {
                state_ = Content;
            }
        } else if (ch < '!' || (ch != '!' && ch != '-' && ch != '/' && ch != '[')) {
            state_ = Outside;
            advance();
        } else if (v == 0 && ch == '/') {
            t.closing = 1;
            lowerLevel(t);
        } else if (v == 0 && c4 == 0x3C212D2D) {
            state_ = Comment;
            lowerLevel(t);
        }
        // A letter straight after "<!", as in a DOCTYPE, drops the entry without moving the index,
        // so the next tag reuses the slot. In "<![CDATA[" the '[' stands between, and the section
        // is recognised when its second '[' arrives after five name letters.
        if (t.nameLength == 1 && byteOf(c4, 2) == '<' && byteOf(c4, 1) == '!') {
            t = XmlTag{};
            state_ = Outside;
        } else if (t.nameLength == 5 && c8 == 0x215B4344 && c4 == 0x4154415B) {
            state_ = CData;
            lowerLevel(t);
        }
        // The parent: the first open tag before t, a closing tag and the
        // entry before it with the same name skipped as a pair.
        static const XmlTag kNone{};
        const XmlTag* parent = &kNone;
        std::uint32_t i = tagIndex_ - 1;
        // The bound ends the search after one trip round the ring; with no open tag found, the
        // parent stays the empty kNone.
        for (int steps = 0; steps < 31; ++steps) {
            const XmlTag& e = tags_[i & 31];
            if (e.closing && e.nameHash == tags_[(i - 1) & 31].nameHash) {
                i -= 2;
                ++steps;
            } else if (e.closing || e.selfClosing) {
                i -= 1;
            } else {
                parent = &e;
                break;
            }
        }
        map_.set(1, hashValues(prevState_, state_, t.nameHash, t.level, parent->nameHash, t.level != parent->level));
        break;
    }
    case InTag:
        if (ch == '/') {
            t.selfClosing = 1;
        } else if (ch == '>') {
            if (t.selfClosing) {
                state_ = Outside;
                advance();
            } else {
                state_ = Content;
            }
        } else if (ch >= '!' || !isWhite(ch)) {
            state_ = AttrName;
            // Assigned rather than accumulated, because the slot may still hold an older name: a
            // fifth attribute reuses slot 0.
            attr.attrNameHash = m;
        }
        map_.set(1, hashValues(prevState_, state_, t.nameHash, ch, t.attrCount));
        break;
    case AttrName:
        if (before == '=' && ch >= 0x20 && ch <= 0x2F) {
            if (ch == '"' || ch == '\'') {
                state_ = AttrValue;
                // With the opening quote as the newest byte, c8 ends in "hr" and c4 holds "ef="
                // and the quote.
                const bool href = (byteOf(c8, 1) & 0xDF) == 'H' && (byteOf(c8, 0) & 0xDF) == 'R' && (byteOf(c4, 3) & 0xDF) == 'E' &&
                                  (byteOf(c4, 2) & 0xDF) == 'F';
                if (href) t.contentFlags |= kHref;
            } else if (ch != '=') {
                attr.attrNameHash = m + attr.attrNameHash * 8416u;
            }
        } else if (ch != '"' && ch != '\'' && ch != '=') {
            attr.attrNameHash = m + attr.attrNameHash * 8416u;
        }
        map_.set(1, hashValues(prevState_, state_, attr.attrNameHash, t.attrCount, t.nameHash, t.contentFlags));
        break;
    case AttrValue:
        if (ch == '"' || ch == '\'') {
            ++t.attrCount;
            state_ = InTag;
        } else {
            attr.valueHash = m + attr.valueHash * 8416u;
            ++attr.valueLength;
            if ((c8 & 0xDFDFDFDF) == 0x48545450 && ((c4 >> 8) == 0x3A2F2F || c4 == 0x733A2F2F)) t.contentFlags |= kLink;
        }
        map_.set(1, hashValues(prevState_, state_, attr.attrNameHash, t.contentFlags));
        break;
    case Content:
        if (ch == '<') {
            state_ = TagName;
            advance();
            XmlTag& next = tags_[tagIndex_ & 31];
            // The text's owner is still open, so the new tag starts as its child; a '/' right
            // after the '<' lowers the level again.
            const std::uint32_t level = t.level + 1;
            next = XmlTag{};
            next.level = level;
        } else {
            ++t.contentLength;
            t.contentHash = t.contentHash * 15952u + m;
            contentFlags(t);
        }
        map_.set(1, hashValues(prevState_, state_, t.nameHash, c4 & 0xC0FF));
        break;
    case CData:
        if ((c4 & 0xFFFFFF) == 0x5D5D3E) {
            state_ = Outside;
            advance();
        }
        map_.set(1, hashValues(s, state_));
        break;
    default:
        if ((c4 & 0xFFFFFF) == 0x2D2D3E) {
            state_ = Outside;
            advance();
        }
        map_.set(1, hashValues(s, state_));
        break;
    }

    // t still refers to the entry this byte began in. If the index moved on above, q is that same
    // entry; otherwise it is the one before.
    const XmlTag& q = tags_[(tagIndex_ - 1) & 31];
    map_.set(1, hashValues(65, state_, t.level, t.closing + 2 * prevState_, t.nameHash));
    map_.set(1, hashValues(66, q.nameHash, q.closing + 2 * state_, q.contentFlags, t.contentFlags));
    map_.set(1, hashValues(67, t.closing + 2 * state_, t.nameHash, t.contentFlags, c4 & 0xE0FF));
}

}  // namespace dova

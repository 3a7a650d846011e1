/*
 * At each byte boundary the last byte updates word, gap, letter-run, character-class and line
 * state, and hashes of that state become contexts in one shared map that is mixed on every bit.
 * WordContextModel::mix chooses between two such states: strings inside PDF text objects go to one
 * and the rest to the other, so the operators between strings do not break up their words. For the
 * chosen state processByte runs first, then wordContexts, then lineContexts, since the later steps
 * read what the earlier ones updated. Both states also share one table of following characters,
 * filled under the key left by the byte before.
 */
#include "paq/word_context_model.h"

#include "paq/core/coder_tables.h"

#include <algorithm>

namespace dova {

namespace {

// The multiplier is odd, so multiplying modulo 2^64 loses nothing: two different sums never give
// the same product.
constexpr std::uint64_t kP1 = 0x9E3779B97F4A7C15ull;

bool isDigitByte(std::uint8_t b) { return b >= '0' && b <= '9'; }
bool isUpper(std::uint8_t b) { return b >= 'A' && b <= 'Z'; }

}  // namespace

NextCharTable::NextCharTable(CoderState& state)
{
    slots_.create(std::uint64_t{kSlots} << kBucketBits, &state.tracker);
}

// The top 18 bits of key choose the bucket and the 16 bits just below them form the check, so the
// two do not overlap. A miss yields a slot that holds the check and a value of 0. Use the
// reference before the next call, which may shift the slots of the same bucket.
std::uint32_t& NextCharTable::find(std::uint64_t key)
{
    std::uint32_t* bucket = &slots_[(key >> (64 - kBucketBits)) * kSlots];
    std::uint32_t check = static_cast<std::uint32_t>((key >> 30) & 0xFFFF);
    // A slot of 0 means empty, so a check of 0 is stored as 1; otherwise a fresh entry would look
    // like a free slot.
    if (check == 0) check = 1;
    int hit = -1;
    for (int i = 0; i < kSlots; ++i)
        if ((bucket[i] & 0xFFFF) == check) {
            hit = i;
            break;
        }
    if (hit >= 0) {
        const std::uint32_t slot = bucket[hit];
        // The slots ahead of the hit step back by one, which keeps the bucket in order of last
        // use.
        for (int i = hit; i > 0; --i) bucket[i] = bucket[i - 1];
        bucket[0] = slot;
        return bucket[0];
    }
    // Move the slots back into the first empty one; when full the last goes.
    int empty = kSlots - 1;
    for (int i = 0; i < kSlots; ++i)
        if (bucket[i] == 0) {
            empty = i;
            break;
        }
    for (int i = empty; i > 0; --i) bucket[i] = bucket[i - 1];
    bucket[0] = check;
    return bucket[0];
}

WordInfo::WordInfo(CoderState& state, RunHistoryContextMap& map, NextCharTable& nextChars)
    : state_(state), map_(map), nextChars_(nextChars)
{
    // Both tables are indexed by the 16-bit wordSlot_, so 65536 entries cover every index.
    wordEndPos_.create(65536, &state.tracker);
    wordCheckTable_.create(65536, &state.tracker);
}

// The fields of earlier bytes shift first, because the word rules look up to two bytes back. c_,
// pc_ and ppc_ hold lower-cased bytes while recentBytes_ keeps the case. A true extended makes the
// byte a letter even outside a to z.
void WordInfo::processByte(bool extended)
{
    const std::uint8_t r = state_.c1;
    ppc_ = pc_;
    prevPrevIsLetter_ = prevIsLetter_;
    prevIsLetter_ = isLetter_;
    pc_ = c_;
    recentBytes_ = recentBytes_ << 8 | r;
    c_ = r;

    bool letter = extended;
    if (isUpper(r)) {
        sinceUpper_ = 0;
        c_ = static_cast<std::uint8_t>(r + 32);
    }
    if (c_ >= 'a' && c_ <= 'z') letter = true;
    isLetter_ = letter;
    // A point right after a digit belongs to the word, so 3.14 is hashed as one word.
    const bool wordByte = isDigitByte(c_) || (isDigitByte(pc_) && c_ == '.') || letter;

    prevLineBreak_ = lineBreak_;
    if (lineWidth != 0)
        lineBreak_ = static_cast<std::uint32_t>(state_.blockPosition) % lineWidth == 0;
    else
        lineBreak_ = isText ? (c_ == '\n' || c_ == 0) : c_ == 0;

    // A capital has just set this to 0, so the count is 1 on the capital itself.
    sinceUpper_ = std::min<std::uint32_t>(sinceUpper_ + 1, 63);
    shape_ <<= 8;
    sinceWordChar_ = std::min<std::uint32_t>(sinceWordChar_ + 1, 16);

    if (isText) {
        // tableKey_ still belongs to the byte before, so c_ is stored as its follower. The newest
        // follower is the low byte of the value: 0x6162 followed by 'c' becomes 0x6263. The check
        // in the low half must be kept, or find would lose the entry.
        std::uint32_t& slot = nextChars_.find(tableKey_);
        const std::uint32_t value = ((slot >> 16) << 8 | c_) & 0xFFFF;
        slot = (slot & 0xFFFF) | value << 16;
    }

    if (wordByte) {
        if (wordLength_ == 0) {
            // After a letter, '+' makes sinceWordChar_ 1, the line feed 2 and this byte 3. The '+'
            // had moved the word to words_[1], so shifting down brings its hash back to be
            // extended.
            if (pc_ == '\n' && sinceWordChar_ == 3 && ppc_ == '+') {
                // A word broken by '+' and a line feed goes on.
                wordLength_ = prevWordLength_;
                for (int i = 0; i < 4; ++i) words_[i] = words_[i + 1];
                words_[4] = 0;
            } else {
                // This is the number of gap bytes plus one, capped at 16: a single space gives 2.
                gapBeforeWord_ = sinceWordChar_;
                prevGapHash_ = gapHash_;
                // An apostrophe counts as an opening quote when no letter stands before it, which
                // leaves out the one in don't.
                if (pc_ == '"' || (pc_ == '\'' && !prevPrevIsLetter_)) opener_ = pc_;
            }
            gapHash_ = 0;
            shape_ = 0;
        }
        sinceWordChar_ = 0;
        words_[0] = (words_[0] + c_ + 1) * kP1;
        tableKey_ = words_[0];
        wordSlot_ = static_cast<std::uint16_t>(words_[0] >> 48);
        wordCheck_ = static_cast<std::uint16_t>(words_[0] >> 32);
        // Holds the last five word bytes. Gaps do not clear it, so after "in it" it holds i, n, i,
        // t.
        wordTail_ = ((wordTail_ << 8) & 0xFFFFFFFFFFull) | c_;
        wordLength_ = static_cast<std::uint8_t>(std::min(wordLength_ + 1, 45));
        if (letter) {
            // The shift above freed the low byte for the kind of this letter. An h after t
            // replaces the byte of the t: the word "the" goes from 0x62 to 0x74 to 0x7465.
            if (c_ == 'e') shape_ |= 0x65;
            else if (c_ == 'a' || c_ == 'i' || c_ == 'o' || c_ == 'u') shape_ |= 0x61;
            else if (c_ == 'y') shape_ |= 0x79;
            else if (c_ == 'h' && pc_ == 't') shape_ = ((shape_ >> 8) & 0xFFFF00) | 0x74;
            else if (c_ >= 'b' && c_ <= 'z') shape_ |= 0x62;
            else shape_ |= 0x80;
        } else {
            shape_ |= c_ == '.' ? 0x2E : c_ == '0' ? 0x30 : 0x31;
        }
    } else {
        // A line break is hashed as a space, so wrapped text has the same gap as text on one line.
        gapHash_ = (gapHash_ + (lineBreak_ ? 32 : r) + 1) * kP1;
        tableKey_ = gapHash_;
        // A break after a letter and '+' leaves the history alone, so the next word byte can take
        // the word back from words_[1].
        if (!(lineBreak_ && pc_ == '+' && prevPrevIsLetter_)) {
            if (c_ == '?' || pc_ == '!' || pc_ == '.') {
                for (int i = 1; i < 5; ++i) words_[i] = 0;
                prevGapHash_ = 0;
            } else if (c_ != pc_ && ((c_ != ' ' && !lineBreak_) || (pc_ != ' ' && !prevLineBreak_))) {
                // Changes between spaces and breaks do not get here, so a run of spaces shifts
                // once. In "a, b" the comma moves a to words_[1] and the space moves it on to
                // words_[2], leaving 0 in words_[1].
                for (int i = 4; i > 0; --i) words_[i] = words_[i - 1];
                prevWordLength_ = wordLength_;
            }
        }
        if (wordLength_ != 0) {
            // The word's end must be stored before its slot, check and hash are cleared. A later
            // word or prefix with the same hash finds this position in wordContexts.
            wordEndPos_[wordSlot_] = state_.history.pos;
            wordCheckTable_[wordSlot_] = wordCheck_;
            wordSlot_ = 0;
            wordCheck_ = 0;
            if (c_ == ':' || c_ == '=') keyWord_ = words_[0];
            if (firstWordOfLine_ == 0) firstWordOfLine_ = words_[0];
            words_[0] = 0;
            wordLength_ = 0;
            shape_ = 0;
        }
        // A quote clears opener_ here, but a word that starts right after it can set opener_ to
        // that quote again.
        switch (r) {
        case '!': case '.': case '?': shape_ |= 0x21; break;
        case ',': case ':': case ';': shape_ |= 0x2C; break;
        case '(': case '<': case '[': case '{': shape_ |= 0x28; opener_ = r; break;
        case ')': case '>': case ']': case '}': shape_ |= 0x29; opener_ = 0; break;
        case '"': case '\'': shape_ |= r; opener_ = 0; break;
        default: shape_ |= r; break;
        }
    }

    // UTF-8 lead bytes are classed by sequence length, and digits, small letters and capitals
    // share one class per kind. classHistory_ keeps the classes of the last eight bytes.
    std::uint8_t cls;
    if (r >= 0xF0 && r <= 0xF7) cls = 1;
    else if (r >= 0xE0 && r <= 0xEF) cls = 2;
    else if (r >= 0xC0 && r <= 0xDF) cls = 3;
    else if (r >= 0x80 && r <= 0xBF) cls = 4;
    else if (r == 0xFF) cls = 5;
    else if (r >= 0xF8) cls = 0xF0;
    else if (isDigitByte(r)) cls = '0';
    else if (r >= 'a' && r <= 'z') cls = 'a';
    else if (isUpper(r)) cls = 'A';
    else if (r < 0x20) cls = lineBreak_ ? r : 6;
    else cls = r;
    classHistory_ = classHistory_ << 8 | cls;

    if (isLetter_) {
        letterTail_ = letterTail_ << 8 | c_;
        texts_[0] = (texts_[0] + c_ + 1) * kP1;
        letterRun_ = static_cast<std::uint8_t>(std::min(letterRun_ + 1, 45));
        return;
    }
    letterTail_ = 0;
    letterRun_ = 0;
    // A space or break right after a letter or quote ends the run and shifts the chain. A quote
    // returns early and keeps texts_[0], so don't hashes like dont; a space and a line break side
    // by side also leave the chain alone. Other bytes, such as a comma, a digit or a second space,
    // clear it.
    if ((c_ != ' ' && !lineBreak_) || (!prevIsLetter_ && pc_ != '\'' && pc_ != '"')) {
        if (c_ == '\'' || c_ == '"' || (lineBreak_ && pc_ == ' ') || (c_ == ' ' && prevLineBreak_)) return;
        for (int i = 1; i < 5; ++i) texts_[i] = 0;
    } else {
        for (int i = 4; i > 0; --i) texts_[i] = texts_[i - 1];
    }
    texts_[0] = 0;
}

// Makes 46 set or skip calls for text and 32 otherwise; the leading number in a hash keeps
// contexts of equal fields apart. Call it once per byte, because it shifts nibbles_ and
// classBits_.
void WordInfo::wordContexts(std::uint8_t s)
{
    const std::uint32_t pos = state_.history.pos;
    // When the check differs, the slot belongs to another word and seen is 0, as for a word not
    // met before.
    const std::uint32_t seen = wordCheckTable_[wordSlot_] == wordCheck_ ? wordEndPos_[wordSlot_] : 0;
    const int d = seen != 0 ? std::min(20, Log2Table::log2Of(pos - seen + 120) >> 4) : 0;
    const bool twoCaps = isUpper(recentBytes_ & 0xFF) && isUpper((recentBytes_ >> 8) & 0xFF);
    const std::uint32_t h = (seen != 0 ? 2 : 0) | (twoCaps ? 1 : 0);
    const std::uint32_t L = std::min<std::uint32_t>(wordLength_, 6);
    const std::uint32_t u = recentBytes_ & 0xFF;
    const std::uint64_t* w = words_;
    const std::uint64_t* t = texts_;
    const bool text = isText != 0;

    setContext(hashValues(1, wordTail_));
    if (text) setContext(hashValues(2, t[0], t[1], t[2], t[3], t[4]));
    if (text) setContext(hashValues(3, t[0], t[1], t[2]));
    setContext(hashValues(4, gapHash_, keyWord_));
    setContext(hashValues(5, w[0], c_, keyWord_));
    setContext(hashValues(6, w[0], d));
    setContext(hashValues(7, w[1], gapHash_, d));
    setContext(hashValues(8, pos >> 10, w[0]));
    setContext(hashValues(9, L * 4 | h, shape_));
    const std::uint32_t run = letterRun_;
    const std::uint64_t tails[4] = {c_, letterTail_ & 0xFFFF, letterTail_ & 0xFFFFFF, letterTail_};
    // A tail needs a letter run long enough to fill it: a run of 3 sets the first three and skips
    // the fourth.
    for (std::uint32_t i = 0; i < 4; ++i) {
        if (run >= i + 1)
            setContext(hashValues(10 + i, std::min<std::uint32_t>(run, 4 + i) << 2 | h, tails[i]));
        else
            map_.skip(3);
    }
    setContext(hashValues(14, w[0], s));
    setContext(hashValues(15, w[0], gapHash_));
    setContext(hashValues(16, c_, w[0], prevGapHash_));
    setContext(hashValues(17, c_, gapHash_, w[1]));
    setContext(hashValues(18, w[0], w[1]));
    setContext(hashValues(19, w[0], w[1], w[2]));
    setContext(hashValues(20, gapHash_, w[1], prevGapHash_, w[2]));
    setContext(hashValues(21, w[0], w[1], prevGapHash_, w[2]));
    setContext(hashValues(22, w[0], w[1], prevGapHash_));
    if (text) {
        setContext(hashValues(23, w[0], u, w[2]));
        setContext(hashValues(24, w[0], u, w[3]));
        setContext(hashValues(25, w[0], u, w[4]));
        setContext(hashValues(26, w[0], u, w[1], w[4]));
        setContext(hashValues(27, w[0], u, w[1], w[3]));
        setContext(hashValues(28, w[0], u, w[2], w[3]));
    }
    const std::uint64_t lowClass = classHistory_ & 0xFF;
    setContext(hashValues(29, opener_, L * 4 | h, lowClass, s));
    setContext(hashValues(30, opener_, c_, d != 0, s));
    setContext(hashValues(31, opener_, w[0]));
    setContext(hashValues(32, classHistory_));
    setContext(hashValues(33, classHistory_, c_));
    setContext(hashValues(34, classHistory_, recentBytes_ & 0xFFFF));
    nibbles_ = nibbles_ << 4 | (u == ' ' ? 0 : u >> 4);
    setContext(hashValues(35, nibbles_ & 0xFFF));
    setContext(hashValues(36, nibbles_));
    std::uint32_t k;
    // The subtraction is unsigned, so a byte below 'a' wraps to a huge number and one comparison
    // tests both ends. The order of tests matters: what reaches k = 6 is digits and the control
    // bytes from 16 to 31.
    if (u == 0) k = 0;
    else if (u < 128 && ((u | 0x20) - 'a') < 26) k = 1;
    else if (u < 128 && ((u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E))) k = 2;
    else if (u == ' ' || (u >= 9 && u <= 13)) k = 3;
    else if (u == 0xFF) k = 4;
    else if (u < 16) k = 5;
    else if (u < 64) k = 6;
    else k = 7;
    classBits_ = classBits_ << 3 | k;
    setContext(hashValues(37, classBits_));
    setContext(hashValues(38, classBits_, u));
    setContext(hashValues(39, classBits_, recentBytes_ & 0xFFFF00));
    setContext(hashValues(40, classBits_ & 0x1FF, nibbles_ & 0xFFF0));
    if (!text) return;
    // After "Ab cd" sinceUpper_ is 5 and both word lengths and the gap count are 2. Then 5 < 6
    // sets bit 0, while 5 < 2 and 2 > 3 fail, so b is 1.
    const std::uint32_t b = (sinceUpper_ < sinceWordChar_ + prevWordLength_ ? 2 : 0) | (prevWordLength_ > 3 ? 4 : 0) |
                            (sinceUpper_ < prevWordLength_ + wordLength_ + gapBeforeWord_ ? 1 : 0);
    setContext(hashValues(41, w[0], u, Log2Table::log2Of(gapBeforeWord_), classBits_ & 0x1FF, b));
    // The next processByte uses the same tableKey_ to store the byte that follows.
    const std::uint32_t K = nextChars_.find(tableKey_) >> 16;
    const std::uint32_t Lc = L << 10 | (seen != 0 ? 0x200 : 0) | (twoCaps ? 0x100 : 0);
    map_.set(1, hashValues(42, K | Lc));
    map_.set(1, hashValues(43, Lc | (K & 0xFF), c_));
    map_.set(1, hashValues(44, Lc | (K & 0xFF), recentBytes_ & 0xFFFF));
    map_.set(1, hashValues(45, K & 0xFF, classHistory_ & 0xFFFFFFFF, classHistory_ >> 32));
    map_.set(1, hashValues(46, K, classHistory_ & 0xFFFFFFFF));
}

// Every path makes 21 set or skip calls, the number that skipLineContexts skips.
void WordInfo::lineContexts()
{
    const std::uint32_t k = (lineWidth == 0 ? 1 : 0) | (isText ? 2 : 0);
    const std::uint64_t B = 1024 * (1 + k);
    const std::uint32_t pos = state_.history.pos;
    std::uint32_t* L = lineStart_;
    // Column 0 is the place right after the break. The old hash is saved before the break byte is
    // added, so that byte begins the hash of the new line.
    if (lineBreak_) {
        L[3] = L[2];
        L[2] = L[1];
        L[1] = L[0];
        prevLineHash_ = lineHash_;
        L[0] = pos;
        firstClassOfLine_ = -1;
        firstWordOfLine_ = 0;
        lineHash_ = 0;
    }
    const std::uint8_t r = state_.c1;
    lineHash_ = (lineHash_ + r + 1) * kP1;
    const std::uint32_t col = pos - L[0];
    if (col == 1) firstClassOfLine_ = static_cast<std::int32_t>(classHistory_ & 0xFF);
    const RingBuffer& hist = state_.history;
    // above lies over the byte to be predicted, leftAbove over the byte just read.
    const std::uint32_t above = hist[L[1] + col], leftAbove = hist[L[1] + col - 1];
    const std::uint32_t above2 = hist[L[2] + col], above3 = hist[L[3] + col];
    const bool atStart = col == 0 && L[1] != 0;
    const bool continues = r == leftAbove && col != 0 && L[1] != 0;
    const std::uint32_t W = (continues ? 256 : 0) | above << 9;
    const std::uint32_t prevLen = L[0] - L[1];
    const std::uint64_t lowClass = classHistory_ & 0xFF;

    setContext(hashValues(B + 1, lineHash_));
    // aboveRun_ counts how far this line has copied the one above. With "abcd" above and "abx"
    // here it goes 0, 1, 2 and then -1, where it stays until a new line starts.
    if (atStart) {
        aboveRun_ = 0;
        setContext(hashValues(B + 2, above, aboveRun_));
    } else if (aboveRun_ >= 0 && continues) {
        aboveRun_ = std::min(aboveRun_ + 1, 16);
        setContext(hashValues(B + 2, above, aboveRun_));
    } else {
        aboveRun_ = -1;
        map_.skip(3);
    }
    // Past the end of the line above, the byte at L[1] + col would come from the current line, so
    // these contexts are skipped.
    if (col < prevLen) {
        setContext(hashValues(B + 3, W | r));
        setContext(hashValues(B + 4, W | r, col));
    } else {
        map_.skipMany(3, 2);
    }
    setContext(hashValues(B + 5, prevLen, col, W | lowClass));
    setContext(hashValues(B + 6, prevLen, col, W | r));
    if (above == above2 && prevLen == L[1] - L[2])
        setContext(hashValues(B + 7, classHistory_ & 0xFFFF, above));
    else
        map_.skip(3);
    if (col < prevLen && col < L[1] - L[2] && col < L[2] - L[3])
        setContext(hashValues(B + 8, classHistory_ & 0xFFFF, above, above2, above3));
    else
        map_.skip(3);
    if (L[0] == L[1] || prevLen == 1) {
        map_.skipMany(3, 2);
    } else {
        setContext(hashValues(B + 9, prevLineHash_, (isText ? lowClass : r) | std::uint64_t{col} << 8));
        setContext(hashValues(B + 10, prevLineHash_, lineHash_));
    }
    setContext(hashValues(B + 11, (r == ' ' ? 1u : 0u) | col << 1));
    setContext(hashValues(B + 12, col << 8 | r));
    setContext(hashValues(B + 13, col, classBits_ & 0x1FF));
    setContext(hashValues(B + 14, col, prevLen));
    // After a break firstClassOfLine_ is -1 until column 1, and the cast then fills the whole
    // value with ones.
    setContext(hashValues(B + 15, col << 8 | static_cast<std::uint32_t>(firstClassOfLine_),
                          (sinceUpper_ < col ? 1u : 0u) << 8 | static_cast<std::uint32_t>(lowClass)));
    // The line's start position is part of the hash, so these two contexts gather statistics for
    // the current line alone.
    setContext(hashValues(B + 16, L[0]));
    setContext(hashValues(B + 17, L[0], c_));
    setContext(hashValues(B + 18, static_cast<std::int64_t>(firstClassOfLine_)));
    setContext(hashValues(B + 19, static_cast<std::int64_t>(firstClassOfLine_), c_));
    setContext(hashValues(B + 20, firstWordOfLine_));
    setContext(hashValues(B + 21, firstWordOfLine_, c_));
}

WordContextModel::WordContextModel(CoderState& state, std::uint64_t sizeBytes)
    : state_(state), map_(state, sizeBytes, kContexts, 64), nextChars_(state), plainInfo_(state, map_, nextChars_),
      pdfInfo_(state, map_, nextChars_)
{
}

void WordContextModel::mix(Mixer& m)
{
    const CoderState& s = state_;
    if (s.bitPosition == 0) {
        // The four bytes are a line feed, BT and a line feed, the operator that begins a PDF text
        // object. ET ends it and clears the bracket bits too.
        if (s.c4 == 0x0A42540A) pdfTextState_ = 1;
        else if (s.c4 == 0x0A45540A) pdfTextState_ = 0;
        bool opening = false;
        // Bit 0 marks a text object, bit 1 an open array and bit 2 an open string. A bracket after
        // a backslash is text and changes nothing.
        if (pdfTextState_ != 0 && ((s.c4 >> 8) & 0xFF) != '\\') {
            switch (s.c1) {
            case '[': pdfTextState_ |= 2; break;
            case ']': pdfTextState_ &= ~2; break;
            case '(': pdfTextState_ |= 4; opening = true; break;
            case ')': pdfTextState_ &= ~4; break;
            default: break;
            }
        }
        const bool text = isTextBlock(s.blockType);
        if (pdfTextState_ & 4) {
            pdfInfo_.isText = text;
            // The opening parenthesis is not fed in, so the state goes on from the last string and
            // a word split over two strings stays whole.
            if (!opening) pdfInfo_.processByte(false);
            pdfInfo_.wordContexts(pdfTextState_);
            pdfInfo_.skipLineContexts();
        } else {
            plainInfo_.isText = text;
            // isText must be set before this call, which branches on it. In text, bytes from 0x80
            // up count as letters, so accented UTF-8 words hold together.
            plainInfo_.processByte(text && s.c1 >= 0x80);
            plainInfo_.wordContexts(pdfTextState_);
            plainInfo_.lineContexts();
        }
    }
    map_.mix(m);
    // With all 67 contexts active n is 31, and the selector reaches at most 15 * 8 + 7 = 127, just
    // inside its range of 128.
    const int n = std::max(0, static_cast<int>(map_.activeCount()) - 36);
    m.setContext((n >> 1) * 8 + s.bitPosition, 128);
    state_.wordConfidence = static_cast<std::uint8_t>(n);
}

}  // namespace dova

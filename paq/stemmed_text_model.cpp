/*
 * Follows text as words, segments, sentences, lines, quotes, brackets and numbers, and predicts
 * from hashes of that structure. On the first bit of a byte, update() brings the parse state up to
 * date, ending words, segments and numbers as it meets their delimiters, and contexts() hashes the
 * result into the map. On each bit, mix() then feeds the map to the mixer and selects weight sets.
 * Finished words are kept in parallel lists, one for each language and one for none, and cur_ and
 * prev_ point into the list of the language detected last. Two bytes of parse state and a
 * confidence value are left in CoderState for the SSE stage.
 */
#include "paq/stemmed_text_model.h"

#include "paq/core/coder_tables.h"

#include <algorithm>

namespace dova {

namespace {

// Index of the highest set bit; 0 for 0.
std::uint32_t ilog2(std::uint32_t x)
{
    std::uint32_t r = 0;
    while (x >>= 1) ++r;
    return r;
}

// Codes stay below 32 because classCodes_ packs them in 5 bits. Codes up to 4 are the ones whose
// runs update() merges.
std::uint32_t byteClass(std::uint8_t r)
{
    if (r >= 0x80) return 31;
    if (r == 0) return 0;
    if (r >= '0' && r <= '9') return 1;
    if (r >= 'A' && r <= 'Z') return 2;
    if (r >= 'a' && r <= 'z') return 3;
    if (r == '\n' || r == '\r') return 4;
    if (r < 32) return 5;
    switch (r) {
    case ' ': return 6;
    case '!': return 7;
    case '"': return 8;
    case '%': return 9;
    case '\'': return 10;
    case '(': return 11;
    case ')': return 12;
    case ',': return 13;
    case '-': return 14;
    case '.': return 15;
    case '/': return 16;
    case '#': case '$': case '&': case '*': case '+': return 17;
    case ':': return 18;
    case ';': return 19;
    case '<': return 20;
    case '>': return 21;
    case '?': return 22;
    case '=': case '@': return 23;
    case '[': return 24;
    case ']': return 25;
    case '_': return 26;
    case '\\': case '^': case '`': return 27;
    case '{': return 28;
    case '}': return 29;
    default: return 30;  // '|', '~', 127
    }
}

// bits must be from 1 to 64, since a shift by 64 is undefined.
std::uint64_t topBits(std::uint64_t hash, int bits) { return hash >> (64 - bits); }

}  // namespace

// The arrays are created first because the four pointers set here point into them.
StemmedTextModel::StemmedTextModel(CoderState& state, std::uint64_t sizeBytes) : state_(state), map_(state, sizeBytes, kContexts, 64)
{
    for (WordHistory& h : histories_) h.entries.create(8, &state.tracker);
    segments_.create(4, &state.tracker);
    sentences_.create(4, &state.tracker);
    wordPositions_.create(65536, &state.tracker);
    cur_ = &histories_[0].at(0);
    prev_ = &histories_[0].at(7);
    segment_ = &segments_[0];
    sentence_ = &sentences_[0];
}

// Whatever is neither English nor French gets the German stemmer, None included, so callers test
// for None or pass a real language.
const Stemmer& StemmedTextModel::stemmer(int language) const
{
    return language == English ? static_cast<const Stemmer&>(english_) : language == French ? static_cast<const Stemmer&>(french_) : german_;
}

// Falls back to German in the same way as stemmer().
const LanguageRules& StemmedTextModel::rules(int language) const
{
    return language == English ? static_cast<const LanguageRules&>(englishRules_)
           : language == French ? static_cast<const LanguageRules&>(frenchRules_)
                                : germanRules_;
}

void StemmedTextModel::mix(Mixer& m)
{
    // update() has to come first: contexts() reads the words, counters and context kind it leaves
    // behind.
    if (state_.bitPosition == 0) {
        update();
        contexts();
    }
    map_.mix(m);
    selectWeights(m);
}

// Reverses the last endWord(). plusBack is the distance back to the '+', counted with the newest
// byte as 1: 3 after a bare line feed, 4 after a carriage return and line feed.
void StemmedTextModel::joinWord(std::uint32_t plusBack)
{
    // The word broken by '+' and a line feed goes on: the previous word
    // becomes current again, refilled from the bytes before the '+'.
    wordLength_ = prevWordLength_;
    // endWord() advanced the lists together, so they step back together.
    for (WordHistory& h : histories_) --h.count;
    WordHistory& list = histories_[listLanguage_];
    cur_ = &list.at(list.count);
    prev_ = &list.at(list.count - 1);
    cur_->clear();
    // The buffer keeps only the first 64 letters, so only the oldest 64 of
    // the word's bytes are read: the same result at a bounded cost, however
    // long the letter run before the '+' was.
    const std::uint32_t n = std::min<std::uint32_t>(wordLength_, 64);
    // Copies from the first letter on: for a word of 4 letters and plusBack 3 the distances are 7,
    // 6, 5 and 4. The caller then appends the new letter and rehashes.
    for (std::uint32_t i = 0; i < n; ++i) cur_->append(state_.history.back(plusBack + wordLength_ - i));
    prevWordLength_ = static_cast<std::uint32_t>(prev_->length());
    // The word is open again, and endWord() will count it a second time.
    --segment_->wordCount;
    --sentence_->wordCount;
}

// Stores the finished word in the lists, votes on the language and moves cur_ to a fresh entry.
// The caller makes sure that the word is not empty.
void StemmedTextModel::endWord()
{
    WordHistory& plain = histories_[None];
    if (language_ != None) plain.at(plain.count) = *cur_;
    for (int lang = German; lang >= English; --lang) {
        const int i = lang - 1;
        // languageScore_ is the number of ones in languageHits_, a window of the last 64 words, so
        // the bit about to be shifted out is taken off first.
        if (languageHits_[i] >> 63) --languageScore_[i];
        languageHits_[i] <<= 1;
        WordHistory& h = histories_[lang];
        WordBuffer& entry = h.at(h.count);
        if (language_ != lang) entry = *cur_;
        if (stemmer(lang).stem(entry)) {
            ++languageScore_[i];
            languageHits_[i] |= 1;
        }
    }
    // Ties go to the later language unless the earlier one was the previous
    // word's, which then has to be beaten by one.
    language_ = None;
    // Fewer than 4 hits in the window leave the language at None. With German and French both at
    // 6, French is chosen, unless the last word was filed as German: then French needs 7.
    std::uint32_t t = 4;
    if (languageScore_[German - 1] >= t) {
        language_ = German;
        t = languageScore_[German - 1] + (listLanguage_ == German ? 1 : 0);
    }
    if (languageScore_[French - 1] >= t) {
        language_ = French;
        t = languageScore_[French - 1] + (listLanguage_ == French ? 1 : 0);
    }
    if (languageScore_[English - 1] >= t) language_ = English;

    // Advancing the lists together keeps them aligned, so after a language change the same index
    // still finds the same word.
    for (WordHistory& h : histories_) ++h.count;
    listLanguage_ = language_;
    WordHistory& list = histories_[listLanguage_];
    prev_ = &list.at(list.count - 1);
    cur_ = &list.at(list.count);
    cur_->clear();
    // Lets contexts() measure how far back this word last ended; words whose hashes share the low
    // 16 bits share a slot.
    wordPositions_[prev_->hash & 0xFFFF] = state_.history.pos;
    // Must precede the increment, as a count of 0 is what marks the first word.
    if (segment_->wordCount == 0) segment_->firstWord = *prev_;
    ++segment_->wordCount;
    ++sentence_->wordCount;
    prevWordLength_ = wordLength_;
    wordLength_ = 0;
    // An open quote counts words from 1 and is given up at the 31st, so a stray quote mark does
    // not last.
    if (quoteState_ != 0 && ++quoteState_ > 31) quoteState_ = 0;
    ++sentence_->sinceVerb;
    if (prev_->flags & 1) {
        sentence_->sinceVerb = 0;
        sentence_->lastVerb = *prev_;
    }
}

// The added codes fill the low bits that update() has just shifted free, 2 for vowelBits_ and
// charTypes_ and 4 for specialCodes_. The last four segments stay in a ring, which is how
// contexts() reaches the previous one.
void StemmedTextModel::endSegment()
{
    sincePunct_ = 0;
    vowelBits_ += 3;
    charTypes_ += 2;
    specialCodes_ += 15;
    ++segmentCounter_;
    segment_ = &segments_[segmentCounter_ & 3];
    *segment_ = Segment{};
}

// The closing segment is counted in the old sentence before the pointer moves on. Ending a
// sentence also ends its segment.
void StemmedTextModel::endSentence()
{
    ++sentence_->segmentCount;
    ++sentenceCounter_;
    sentence_ = &sentences_[sentenceCounter_ & 3];
    *sentence_ = Sentence{};
    byteCodes_ += 3;
    endSegment();
}

// Handles a byte outside words, with ch in lower case and c the byte before it. Each case adds at
// most one code to a packed history, since a second one could carry into the code of the previous
// byte.
void StemmedTextModel::otherByte(std::uint8_t ch, std::uint8_t c)
{
    const std::uint32_t c4 = state_.c4;
    const auto whiteSpace = [&] {
        spaceBits_ |= 1;
        charTypes_ += 3;
        byteCodes_ += 5;
        // A space straight after the '.' of an abbreviation gets its own kind, as the sentence
        // goes on.
        if (ch == ' ' && prevContextKind_ == 3) {
            contextKind_ = 6;
            kindContext_ = hashValues(6, prev_->hash);
        }
    };
    // The step is added modulo 2^32, so a closing bracket takes off exactly what its opener added.
    // Different steps per bracket type make nesting_ tell the types apart.
    const auto bracket = [&](std::uint32_t code, std::int32_t step) {
        specialCodes_ += code;
        nesting_ += static_cast<std::uint32_t>(step);
        sinceNesting_ = 0;
    };
    switch (ch) {
    case ' ': case '\t': case '\r': whiteSpace(); break;
    case '\n': {
        const std::uint32_t oldColumn = lineColumn_;
        // Both columns go on counting with each byte, so their difference stays the length of the
        // previous line, line feed included.
        prevLineColumn_ = lineColumn_;
        lineColumn_ = 0;
        commas_ = 0;
        // lineColumn_ already includes this line feed, so 1, or 2 after a carriage return, means
        // an empty line.
        if (!(oldColumn == 1 || (oldColumn == 2 && c == '\r'))) {
            if ((sinceLetter_ == 2 && c == '+') || (sinceLetter_ == 3 && c == '\r' && ((c4 >> 16) & 0xFF) == '+')) {
                contextKind_ = 2;
                // Uses id 1, as update() does for a word in progress, so the broken word is looked
                // up as one that goes on.
                kindContext_ = hashValues(1, prev_->hash);
            }
        }
        whiteSpace();
        break;
    }
    case '.':
        // sinceUpper_ equals the word's length if its first letter was the last capital: in "Dr."
        // both are 2 at the dot. Without a detected language the dot ends the sentence.
        if (language_ != None && sinceUpper_ == prevWordLength_ && rules(language_).isAbbreviation(*prev_)) {
            contextKind_ = 3;
            kindContext_ = hashValues(3, prev_->hash);
        } else {
            endSentence();
        }
        break;
    case '!': case '?': endSentence(); break;
    case ',': case ':': case ';':
        if (ch == ',') {
            ++commas_;
            contextKind_ = 4;
            // The last flag tells whether the word before the comma holds a capital: in "Ann,"
            // sinceUpper_ is 3, below 1 + 3.
            kindContext_ = hashValues(4, ilog2(quoteState_ + 1), ilog2(lineColumn_), sinceUpper_ < sinceLetter_ + prevWordLength_);
        } else if (ch == ':') {
            topicWord_ = *prev_;
        }
        ++sentence_->segmentCount;
        byteCodes_ += 4;
        endSegment();
        break;
    case '"':
        specialCodes_ += 11;
        if (quoteState_ == 0) {
            quoteState_ = 1;
        } else {
            quoteState_ = 0;
            contextKind_ = 5;
            kindContext_ = hashValues(5, c | 0x100u);
        }
        break;
    case '%': case '*': case '+': case '/': case '=': specialCodes_ += 13; break;
    case '&': case '@': case '\\': case '^': case '_': case '|': specialCodes_ += 14; break;
    case '(': bracket(1, 31); byteCodes_ += 6; break;
    case ')': bracket(6, -31); break;
    case '<': bracket(4, 23); break;
    case '>': bracket(9, -23); break;
    case '[': bracket(2, 11); break;
    case ']': bracket(7, -11); break;
    case '{': bracket(3, 17); break;
    case '}': bracket(8, -17); break;
    default: break;
    }
}

// Extends the number and decides whether another digit is likely, which is marked as context kind
// 7. digits_ stops at 19, so the powers of ten below stay within 64 bits.
void StemmedTextModel::digit(std::uint8_t ch)
{
    number_ = number_ * 10 + (ch & 0xF);
    digits_ = static_cast<std::uint8_t>(std::min(digits_ + 1, 19));
    numberHash_ = (numberHash_ + ch + 1) * kHashMultipliers[0];
    bool expected = false;
    // Applies from the first digit if the last two numbers differed by at most 1, and later only
    // while the digits keep matching.
    if (digits_ < prevDigits_ && (prevContextKind_ == 7 || ((numberDeltas_ & 3) == 0 && digits_ == 1))) {
        // The number so far is the start of the next number of the sequence.
        const std::uint64_t e = prevNumber_ + (numberTrend_ & 3) - 2;
        std::uint64_t p = 1;
        for (int i = digits_; i < prevDigits_; ++i) p *= 10;
        expected = e / p == number_;
    }
    // A group after a thousands comma has three digits, so after "1,2" and "1,23" another one is
    // expected, after "1,234" not.
    if (!expected && digits_ < 3 && state_.history.back(digits_ + 1u) == ',') {
        const std::uint8_t b = state_.history.back(digits_ + 2u);
        expected = b >= '0' && b <= '9';
    }
    if (expected) contextKind_ = 7;
    sinceDigit_ = 0;
    byteCodes_ += 7;
}

// Files the finished number as the previous one and records its step, so that digit() can guess
// the next of a sequence.
void StemmedTextModel::endNumber()
{
    numberTrend_ = numberTrend_ << 2 | (number_ > prevNumber_ ? 3 : number_ == prevNumber_ ? 2 : 1);
    std::uint32_t delta = static_cast<std::uint32_t>(number_) - static_cast<std::uint32_t>(prevNumber_);
    // Turns a negative difference into its size: 5 after 8 gives 3, whose ilog2 is 1.
    if (delta >> 31) delta = 0u - delta;
    numberDeltas_ = numberDeltas_ << 2 | std::min<std::uint32_t>(ilog2(delta), 3);
    prevNumber_ = number_;
    prevNumberHash_ = numberHash_;
    prevDigits_ = digits_;
    number_ = numberHash_ = 0;
    digits_ = 0;
}

// Takes in the newest byte. Counters and packed histories advance first, leaving zeros at the low
// end, and the branches below then add the code of this byte.
void StemmedTextModel::update()
{
    const std::uint8_t r = state_.c1;
    const std::uint8_t ch = (r >= 'A' && r <= 'Z') ? static_cast<std::uint8_t>(r + 32) : r;
    const std::uint32_t c4 = state_.c4;
    const std::uint8_t c = static_cast<std::uint8_t>(c4 >> 8);

    sinceUpper_ = std::min<std::uint32_t>(sinceUpper_ + 1, 255);
    sinceLetter_ = std::min<std::uint32_t>(sinceLetter_ + 1, 31);
    sinceDigit_ = std::min<std::uint32_t>(sinceDigit_ + 1, 255);
    sincePunct_ = std::min<std::uint32_t>(sincePunct_ + 1, 63);
    ++lineColumn_;
    ++prevLineColumn_;
    ++sinceNesting_;
    spaceBits_ <<= 1;
    upperBits_ <<= 1;
    vowelBits_ <<= 2;
    charTypes_ <<= 2;
    specialCodes_ <<= 4;
    byteCodes_ <<= 3;
    // Saved before the reset below, because digit() and the space case depend on the kind of the
    // previous byte.
    prevContextKind_ = contextKind_;

    const std::uint32_t cls = byteClass(r);
    // Runs of class 0 to 4 shrink to one code, so "abc12" leaves just 3 and 1, while repeated
    // punctuation is kept.
    if (cls > 4 || cls != (classCodes_ & 0x1F)) classCodes_ = classCodes_ << 5 | cls;

    lastPosition_[r] = state_.history.pos;
    if (r != ch) {
        sinceUpper_ = 0;
        upperBits_ |= 1;
    }
    contextKind_ = 0;
    // Non-zero once the column is past half the previous line's length: after a line of 80 bytes,
    // from column 41 on.
    const std::uint32_t lb = prevLineColumn_ < 3 * lineColumn_ ? ilog2(lineColumn_) + 1 : 0;
    kindContext_ = hashValues(0, prev_->hash, ch, lb, charTypes_ & 0xFC);

    if ((ch >= 'a' && ch <= 'z') || ch == '\'' || ch == '-' || ch >= 0x80) {
        // At the start of a word, first checks whether it continues one broken by '+' at the line
        // end; otherwise the gap to the last letter is noted, 2 for a single space.
        if (wordLength_ == 0) {
            if (c == '\n' && sinceLetter_ == 3 && ((c4 >> 16) & 0xFF) == '+')
                joinWord(3);
            else if (c == '\n' && sinceLetter_ == 4 && ((c4 >> 16) & 0xFF) == '\r' && (c4 >> 24) == '+')
                joinWord(4);
            else {
                gapBeforeWord_ = sinceLetter_;
                wordStartChar_ = ch;
            }
        }
        sinceLetter_ = 0;
        ++wordLength_;
        // 2 for a vowel and 1 for another word byte; without a language there is no vowel test and
        // the code is 1.
        const std::uint32_t v = 1 + ((language_ != None && stemmer(language_).isVowel(ch)) ? 1 : 0);
        vowelBits_ += v;
        charTypes_ += 1;
        byteCodes_ += vowelBits_ & 3;
        if (ch == '\'') {
            specialCodes_ += 12;
            // An apostrophe at the start of a word opens a quote after a space, and closes an open
            // one right after segment punctuation, when sincePunct_ is 1.
            if (wordLength_ == 1) {
                if (quoteState_ == 0) {
                    if (c == ' ') quoteState_ = 1;
                } else if (sincePunct_ == 1) {
                    quoteState_ = 0;
                    contextKind_ = 5;
                    kindContext_ = hashValues(5, c);
                }
            }
        }
        cur_->append(ch);
        // Rehashed after each letter, so the contexts can look up the prefix typed so far.
        cur_->rehash();
        contextKind_ = 1;
        kindContext_ = hashValues(1, cur_->hash);
    } else {
        // The word has to end before the byte is handled, as otherByte() reads prev_ and
        // prevWordLength_. The test keeps a second separator from filing an empty word.
        if (!cur_->empty()) endWord();
        otherByte(ch, c);
        if (ch >= '0' && ch <= '9')
            digit(ch);
        else if (number_ != 0)
            endNumber();
    }

    if (lineColumn_ == 1) lineStartChar_ = (language_ == None && ch > 0x60) ? 0x60 : ch;
    // Forgets brackets left open for more than 512 bytes.
    if (sinceNesting_ > 512) nesting_ = 0;
    const std::uint32_t comma = lastPosition_[','];
    // One bit per mark, set if its last occurrence is older than the last comma.
    punctOrder_ = (lastPosition_[';'] < comma ? 16u : 0u) | (lastPosition_[':'] < comma ? 8u : 0u) | (lastPosition_['?'] < comma ? 4u : 0u) |
                  (lastPosition_['!'] < comma ? 2u : 0u) | (lastPosition_['.'] < comma ? 1u : 0u);
    state_.textContext1 = wordStartChar_;
    // The types of the last four bytes, 2 bits each; SseStage::text() splits them into the newer
    // two and the older two.
    state_.textContext2 = static_cast<std::uint8_t>(charTypes_);
}

// Sets 28 contexts, kindContext_ and the numbered 27, in the same order for each byte.
void StemmedTextModel::contexts()
{
    const std::uint8_t r = state_.c1;
    const std::uint8_t ch = (r >= 'A' && r <= 'Z') ? static_cast<std::uint8_t>(r + 32) : r;
    WordHistory& list = histories_[listLanguage_];
    const WordBuffer& w2 = list.at(list.count - 2);
    const WordBuffer& w3 = list.at(list.count - 3);
    const WordBuffer& cur = *cur_;
    const WordBuffer& prev = *prev_;
    // The word in progress after a word byte, otherwise the last finished one.
    const std::uint64_t d = contextKind_ == 1 ? cur.hash : prev.hash;
    const std::uint32_t m = std::min<std::uint32_t>(lineColumn_, 255);
    const std::uint32_t ll = prevLineColumn_ - lineColumn_;
    const std::uint32_t s = specialCodes_ & 0xF;
    // Kinds are 64 apart and the numbers below stay under 64, so no id is shared between two
    // kinds.
    const std::uint64_t base = static_cast<std::uint64_t>(static_cast<std::int64_t>(contextKind_) * 64);
    const auto set = [&](int i, auto... values) { map_.set(3, hashValues(base + static_cast<std::uint64_t>(i), values...)); };
    const std::uint32_t wl = wordLength_, pwl = prevWordLength_, gap = gapBeforeWord_;
    const std::uint32_t su = sinceUpper_, sl = sinceLetter_, sd = sinceDigit_, sp = sincePunct_;

    map_.set(3, kindContext_);
    set(1, cur.hash, prev.hash, (sd < wl + gap ? 2u : 0u) | (su < wl ? 1u : 0u));
    const std::uint32_t t = (sl != 0 && pwl < 3) ? 4 : 0;
    const std::uint32_t a2 = t | (sl < 4 ? 0u : 2u) | (su < sl + pwl ? 1u : 0u);
    set(2, cur.hash, w2.hash, std::min<std::uint32_t>(ilog2(static_cast<std::uint32_t>(number_)), 10), a2);
    // Two flags below seven bits of the space history.
    const std::uint32_t a3 = (su < pwl + sl ? 2u : 0u) | (sd < wl + gap ? 1u : 0u) | ((spaceBits_ << 2) & 0x1FF);
    set(3, cur.hash, charTypes_ & 0x3FF, w3.stemHash, a3);
    set(4, cur.hash, prev.stemHash);
    set(5, cur.hash, prev.stemHash, w2.stemHash);
    set(6, d, w2.hash, w3.hash);
    set(7, cur.hash, r, sentence_->sinceVerb < sentence_->wordCount ? sentence_->lastVerb.hash : 0);
    set(8, prev.stemHash, charTypes_ & 0xFC, ch, gap);
    set(9, sl != 0 ? prev.hash : cur.hash, r, segment_->firstWord.stemHash, std::min<std::uint32_t>(ilog2(segment_->wordCount + 1), 3));
    set(10, cur.hash, r, segments_[(segmentCounter_ - 1) & 3].firstWord.stemHash);
    set(11, std::max<std::uint32_t>(ch, 31), charTypes_ & 0xFFC, (sp < sl ? 1u : 0u) | (spaceBits_ & 0xFE),
        (wl < 2 ? 0u : wordStartChar_ + 256u) << 8 | (upperBits_ & 0xFF));
    set(12, m, std::min<std::uint32_t>(ilog2(su + 1), 7), ilog2(sp + 1));
    // Packs separate bit fields. In s, 1 to 5 covers the opening brackets, 6 to 10 the closing
    // ones, and 11 and 12 the quote marks.
    const std::uint32_t a13 = (m < ll ? 1u : 0u) << 24 | (sd < m ? 1u : 0u) << 23 | (su < m ? 1u : 0u) << 22 | (s == 11 || s == 12 ? 1u : 0u) << 21 |
                              (s >= 6 && s <= 10 ? 1u : 0u) << 20 | (s >= 1 && s <= 5 ? 1u : 0u) << 19 |
                              ((((commas_ > 4 ? 1u : 0u) << 8 | lineStartChar_) << 2 | std::min<std::uint32_t>(sl, 3)) << 8) | (m & 0xF8) |
                              (ll > 63 ? 1u : 0u) << 2 | (charTypes_ & 3);
    set(13, a13);
    set(14, (2 * m) / 3, std::min<std::uint32_t>(sp, 13) + (sp > 32 ? 1u : 0u) + ((sp > 16 ? 1u : 0u) | punctOrder_ << 4), ilog2(su + 1), ilog2(ll),
        (s < 11 ? 4u : 0u) | (s < 6 ? 2u : 0u) | ((charTypes_ & 3) == 0 ? 1u : 0u));
    set(15, m >> 1, spaceBits_ & 0xF);
    // Together with the limit of 3 below, lengths up to 3 give 1, 4 gives 2, 5 to 7 give 3, and 8
    // or more give 0.
    const std::uint32_t k = wl < 8 ? (wl < 3 ? 1 : wl - 2) : 0;
    const std::uint32_t a16 = ((sp < wl + pwl + gap + 2 ? 1u : 0u) << 4 | (sd < wl + gap ? 1u : 0u) << 3 | (su < wl ? 1u : 0u) << 2 |
                               (sp < wl + gap ? 1u : 0u) << 1 | (specialCodes_ != 0 ? 1u : 0u))
                                  << 1 |
                              (r == static_cast<std::uint8_t>(state_.c4 >> 8) ? 1u : 0u);
    set(16, byteCodes_ & 0x3F, std::min<std::uint32_t>(k, 3), wl < 5 ? wordStartChar_ : 0, d, a16);
    set(17, d, r, prevNumberHash_);
    set(18, d, r, Log2Table::log2Of(state_.history.pos - wordPositions_[d & 0xFFFF]) >> 1);
    set(19, d, r, topicWord_.hash);
    set(20, digits_, r, topicWord_.hash);
    set(21, sl != 0 ? r : 256u, charTypes_ & 0xFFC, nesting_ & 0x7FF);
    // Seven independent flags, among them the start of a sentence in bit 3, the start of a segment
    // in bit 4 and a verb as the last word in bit 6.
    const std::uint32_t a22 = (su < pwl + gap + wl ? 1u : 0u) | (su < pwl + sl ? 1u : 0u) << 1 | (sp >= pwl + gap + sl ? 1u : 0u) << 2 |
                              (sentence_->segmentCount == 0 && sentence_->wordCount <= 1 ? 1u : 0u) << 3 |
                              (segment_->wordCount == 0 ? 1u : 0u) << 4 | (pwl > 3 ? 1u : 0u) << 5 |
                              (sentence_->sinceVerb == 0 && !sentence_->lastVerb.empty() ? 1u : 0u) << 6;
    set(22, d, r, byteCodes_ & 0x1FF, a22);
    set(23, r, prev.stemHash, wl < 6 ? wordStartChar_ : 0,
        (sp >= pwl + sl + gap ? 1u : 0u) | (sp < wl + gap ? 2u : 0u));
    set(24, d, r, list.at(list.count - (wl == 0 ? 2 : 1)).letters[list.at(list.count - (wl == 0 ? 2 : 1)).start], wl < 7 ? wordStartChar_ : 0);
    set(25, m, spaceBits_ & 7, nesting_ & 0x7FF);
    set(26, cur.hash, (su < wl ? 2u : 0u) | (su < m ? 1u : 0u), std::min<std::uint32_t>(wl, 5));
    // The embedding of a word stays 0: word embeddings are never loaded.
    set(27, language_, d, 0, (su < wl ? 1u : 0u) | (segment_->wordCount == 0 ? 2u : 0u));
}

// Runs on each bit, since the sets depend on the bits known so far. The setContext() calls keep a
// fixed order.
void StemmedTextModel::selectWeights(Mixer& m)
{
    // 20 active contexts at bit position 3 select set 7 * 8 + 3 = 59. A count of 28, the number
    // set in contexts(), gives 15, the highest n that 128 sets can hold.
    const int n = std::max(0, static_cast<int>(map_.activeCount()) - 13);
    m.setContext(n * 8 + state_.bitPosition, 128);
    // SseStage::text() reads this for the same bit, after the mixer.
    state_.textConfidence = static_cast<std::uint8_t>(n);

    const std::uint32_t c0 = state_.c0, b = state_.charClass;
    const std::uint32_t wl = wordLength_, pwl = prevWordLength_, gap = gapBeforeWord_;
    const std::uint32_t su = sinceUpper_, sl = sinceLetter_, sd = sinceDigit_, sp = sincePunct_;
    const std::uint32_t q4 = (su < wl ? 8u : 0u) | (sp < wl + gap ? 4u : 0u) | (su < pwl + sl ? 2u : 0u) | (sd < wl + gap ? 1u : 0u);
    const std::uint32_t q5 = (sp < sl + gap + pwl ? 16u : 0u) | (sp < wl + gap ? 8u : 0u) | (sp < sl ? 4u : 0u) | (su < sl + pwl ? 2u : 0u) |
                             (su < wl ? 1u : 0u);
    // The ranges do not meet: open brackets give a value below 256, a word of one to three letters
    // 256 plus its first character, and the rest plain 256.
    const std::uint32_t nest = nesting_ != 0 ? (nesting_ & 0xFF) : (wl >= 1 && wl <= 3) ? wordStartChar_ + 256u : 256u;
    const std::uint32_t vowel = language_ != None ? 1 + (stemmer(language_).isVowel(state_.c1) ? 1 : 0) : 0;
    const WordBuffer& prev = *prev_;

    // The number of hash bits kept has to match the size given: 11 bits for 2048 sets, 12 for 4096
    // and 13 for 8192.
    m.setContext(static_cast<int>(topBits(hashValues(vowel, charTypes_ & 0xFF, c0), 11)), 2048);
    m.setContext(static_cast<int>(topBits(hashValues(ilog2(wl + 1), c0, q4), 11)), 2048);
    m.setContext(static_cast<int>(topBits(hashValues(charTypes_ & 0x3FF, b, su < wl, su < pwl + sl), 12)), 4096);
    m.setContext(static_cast<int>(topBits(hashValues(spaceBits_ & 0x1FF, b, q5), 12)), 4096);
    m.setContext(static_cast<int>(topBits(hashValues(wl < 4 ? wordStartChar_ : 0, std::min<std::uint32_t>(wl, 6), c0), 11)), 2048);
    m.setContext(static_cast<int>(topBits(hashValues(prev.letters[prev.start], prev.letters[prev.end], std::min<std::uint32_t>(wl, 4), sp < sl), 11)), 2048);
    m.setContext(static_cast<int>(topBits(hashValues(std::min<std::uint32_t>(wl, 4), b, su < wl, nest), 12)), 4096);
    m.setContext(static_cast<int>(topBits(hashValues(b, classCodes_ & 0x1F, (classCodes_ >> 5) & 0x1F), 13)), 8192);
    // The previous word's embedding (its low byte) is always 0 here.
    m.setContext(static_cast<int>(topBits(hashValues(b, 0, language_, contextKind_), 11)), 2048);
}

}  // namespace dova

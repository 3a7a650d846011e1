/*
 * Folds each finished byte into running counters and hashes combinations of them into the contexts
 * used for the next byte's bits. mix() is the entry point: at bit position 0 it runs update(),
 * which sets all the contexts, and then the map gives its predictions on every bit. The counters
 * carry over from byte to byte, so encoder and decoder must make the same calls over the same
 * bytes to stay in step.
 */
#include "paq/nesting_model.h"

#include "paq/core/coder_tables.h"

namespace dova {

namespace {

// Counts the shifts until x is empty, so 0 and 1 both give 0, and 301 gives 8.
int floorLog2(std::uint32_t x)
{
    int r = 0;
    while (x >>= 1) ++r;
    return r;
}

}  // namespace

NestingModel::NestingModel(CoderState& state, std::uint64_t sizeBytes) : state_(state), map_(state, sizeBytes, kContexts, 64) {}

void NestingModel::update()
{
    Counters& k = k_;
    const int ch = state_.c1;
    // Case is folded for the class and the word hash only; the switch and the last three contexts
    // use the raw byte.
    const int c = (ch >= 'A' && ch <= 'Z') ? ch + 32 : ch;
    const bool doubled = ch == static_cast<int>((state_.c4 >> 8) & 0xFF);
    // Each class takes three bits, so the low three are the previous byte's until this byte's
    // class is pushed below.
    const int previousClass = k.classHistory & 7;

    // Word hash: kept inside a word, restarted otherwise; bytes >= 128 join it.
    const bool inWord = previousClass == 1 || previousClass == 2;
    // The test looks at the previous byte, so a word's hash survives the byte that ends it: after
    // "cat " it still stands for "cat", and the next byte clears it.
    if (!inWord) k.wordHash = 0;
    if (ch >= 128) k.wordHash = inWord ? k.wordHash * 352u + static_cast<std::uint32_t>(ch) : static_cast<std::uint32_t>(ch);

    int cls;
    if (c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u') {
        cls = 1;
        // The shift leaves the five vowels distinct: a, e, i, o, u add 2, 3, 4, 5, 7.
        k.wordHash = k.wordHash * 7976u + static_cast<std::uint32_t>(c >> 2) - 22u;
    } else if (c >= 'a' && c <= 'z') {
        cls = 2;
        k.wordHash = k.wordHash * 8672u + static_cast<std::uint32_t>(c) - 97u;
    } else if (c == '\n' || c == ' ' || c == ',' || c == '.') {
        cls = 3;
    } else if (c >= '0' && c <= '9') {
        cls = 4;
    } else if (c == '\'') {
        cls = 6;
    } else {
        cls = (ch & 0x20) ? 7 : 0;
    }
    // Only the low bits ever matter; shifting as unsigned keeps it defined.
    k.classHistory = static_cast<std::int32_t>(static_cast<std::uint32_t>(k.classHistory) * 8u + static_cast<std::uint32_t>(cls));
    // Runs of one class collapse here: "the" pushes 2, 2, 1 into classHistory but only 2, 1 into
    // classChanges when the class before was not 2.
    if (cls != k.lastClass) {
        k.lastClass = cls;
        k.classChanges = static_cast<std::int32_t>(static_cast<std::uint32_t>(k.classChanges) * 8u + static_cast<std::uint32_t>(cls));
    }

    bool listed = true;
    // Each bracket type has its own step, so nest tells which are open and a matched pair cancels:
    // "([" gives 42 and "])" brings it back. Unmatched closers make it negative.
    switch (ch) {
    case '\n': k.lineSum = 0; k.punct = 0; break;
    case '!': case '.': case '?': k.punct = 0; break;
    case ' ': k.lineSum = 0; break;
    case '"': k.punct += 64; break;
    case '#': k.punct += 8; break;
    case '$': k.punct += 69; break;
    case '%': k.punct += 118; break;
    case '&': k.lineSum += 18; break;
    case '\'':
        k.punct += 66;
        // The toggle gives the direction: in ''x'' the first pair adds 1 and the second takes it
        // away again.
        if (doubled) k.quoteBalance += 2 * k.quoteToggle - 1;
        else k.quoteToggle ^= 1;
        break;
    case '(': k.nest += 31; break;
    case ')': k.nest -= 31; break;
    case '*': k.punct += 53; break;
    case '-': k.punct += 3; break;
    case '/': k.punct += 17; break;
    case ':': k.punct = 20; break;
    case ';': k.lineSum /= 3; break;
    case '<': k.nest += 23; k.lineSum += 34; break;
    case '=':
        k.punct += 87;
        if (doubled) k.equalsBalance += 2 * k.equalsToggle - 1;
        else k.equalsToggle ^= 1;
        break;
    case '>': k.nest -= 23; k.lineSum /= 5; break;
    case '@': k.punct += 114; break;
    case '[': k.nest += 11; break;
    case ']': k.nest -= 11; break;
    case '\\': k.punct += 41; break;
    case '{': k.nest += 17; break;
    case '}': k.nest -= 17; break;
    case '|': k.punct += 223; break;
    default: listed = false; break;
    }
    // The last four bytes are compared with "&lt;" and "&gt;"; the depth stays within 0 to 7.
    if (state_.c4 == 0x266C743B) k.entityDepth = k.entityDepth < 7 ? k.entityDepth + 1 : 7;
    else if (state_.c4 == 0x2667743B && k.entityDepth != 0) k.entityDepth -= 1;

    // Long runs without punctuation forget the bracket and punctuation state,
    // which also keeps the sums bounded.
    if (listed) {
        k.count = 0;
    } else if (++k.count > 300) {
        // Reached on the 301st unlisted byte in a row. The quote and equals balances and the class
        // histories are kept.
        k.entityDepth = k.lineSum = k.count = k.punct = k.nest = 0;
    }

    // Going through unsigned makes negative counters wrap in a defined way before masking: a nest
    // of -31 masked with 0x3FF is 993.
    const auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
    const std::uint64_t word = (cls == 1 || cls == 2) ? 0 : static_cast<std::uint64_t>(c + 256);
    // The leading number differs in each call, keeping contexts apart when their other values
    // agree. The number of set calls must match kContexts.
    map_.set(1, hashValues(1, word, u(k.nest) & 0x3FF, u(k.equalsBalance) & 7, u(k.quoteBalance) & 7, k.entityDepth));
    map_.set(1, hashValues(2, static_cast<std::int64_t>(k.nest), k.wordHash, floorLog2(u(k.count) + 1)));
    map_.set(1, hashValues(3, (373u * u(k.nest) + 77u * u(k.punct) + 3u * u(k.classHistory) + u(k.lineSum)) & 0xFFFF));
    map_.set(1, hashValues(4, (31u * u(k.classHistory) + 281u * u(k.lineSum) + 27u * u(k.punct)) & 0xFFFF));
    map_.set(1, hashValues(5, (271u * u(k.nest) + 13u * u(k.classHistory) + u(k.lineSum) + u(k.count)) & 0xFFFF));
    map_.set(1, hashValues(6, (17u * u(k.punct) + 7u * u(k.nest)) & 0xFFFF));
    map_.set(1, hashValues(7, (13u * u(k.classHistory) + u(k.nest)) & 0xFFFF));
    // The division is signed; dividing as unsigned would give other contexts once the history's
    // top bit is set, and so other coded bytes.
    map_.set(1, hashValues(8, (static_cast<std::uint32_t>(k.classHistory / 3) + u(k.punct)) & 0xFFFF));
    map_.set(1, hashValues(9, (7u * u(k.classChanges) + u(k.lineSum)) & 0xFFFF));
    map_.set(1, hashValues(10, u(k.classHistory) & 0xFFFF, ch));
    map_.set(1, hashValues(11, (3u * u(k.punct)) & 0xFFFF, ch));
    map_.set(1, hashValues(12, u(k.nest) & 0xFFFF, ch));
}

void NestingModel::mix(Mixer& m)
{
    if (state_.bitPosition == 0) update();
    map_.mix(m);
}

}  // namespace dova

// Mutated POD, TGA and model files, fed to every splitter: nothing may crash,
// and every split that is accepted must rebuild the input exactly. The loop
// is deterministic and small enough to run with every test build, the
// sanitizer build included.
#include "splitters/bin_splitter.h"
#include "splitters/pod_splitter.h"
#include "splitters/tga_splitter.h"

#include "testdata/game_files.h"

#include <gtest/gtest.h>

#include <cstring>

namespace dova {

using namespace testsupport;

namespace {

// Small deterministic generator (xorshift64*).
class Random {
public:
    // The + 1 gives seed 0 the state 1. A zero state would stay zero through all the shifts in
    // next(), and the generator would return nothing but zeros.
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    // The multiplied value is returned but not stored, so the state itself moves by the three
    // xor-shifts alone. Changing any constant changes every input the tests draw.
    std::uint64_t next()
    {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Dull;
    }
    // Returns a value in 0..n-1 by remainder. For n == 0 it returns 0 without drawing, so 0 is not
    // a valid index then and callers that index a buffer check for emptiness first.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }

private:
    std::uint64_t state_;
};

// Builds ten valid files: two PODs, six TGAs and two models. The first test checks its baseline
// counts against these numbers, so a new seed means new expectations there.
std::vector<Bytes> seedFiles()
{
    std::vector<Bytes> seeds;
    {
        PodSpec pod;
        pod.comment = "fuzz";
        PodMemberSpec a{"A.TGA", patternBytes(40, 1), std::nullopt, std::nullopt, std::nullopt, 3};
        PodMemberSpec e{"EMPTY", {}, std::nullopt, std::nullopt, 7u, 0};
        PodMemberSpec b{"B.BIN", sampleBinModel(), std::nullopt, std::nullopt, std::nullopt, 0};
        PodMemberSpec c{"C", patternBytes(9, 2), std::nullopt, std::nullopt, std::nullopt, 5};
        pod.members = {a, e, b, c};
        // A permutation of the four member indices that differs from the listing order. It has to
        // be extended together with pod.members.
        pod.storageOrder = {3, 1, 0, 2};
        pod.tail = patternBytes(6, 3);
        seeds.push_back(buildPod(pod));
        seeds.push_back(buildPod(PodSpec{}));
    }
    for (std::uint8_t type : {1, 2, 3, 9, 10, 11}) {
        TgaSpec t;
        t.imageType = type;
        // Types 2 and 10 leave remainder 2 and get 24 bits; 1, 3, 9 and 11 get 8.
        t.depth = type % 8 == 2 ? 24 : 8;
        t.width = 9;
        t.height = 5;
        // 45 is width 9 times height 5. The depth is rounded up to whole bytes, so 24 bits give 3
        // bytes per pixel and 8 bits give 1.
        t.pixels = tgaTestPixels(45, (t.depth + 7u) / 8u, type);
        if (type % 8 == 1) {
            t.colorMapType = 1;
            t.colorMapLength = 4;
            t.colorMapEntryBits = 16;
        }
        // Lengths 1, 2, 0, 0, 1, 2 for types 1, 2, 3, 9, 10, 11, so images with and without an id
        // are both present.
        t.imageId = patternBytes(type % 3, type);
        if (type == 10) {
            t.tail = tgaFooter();
        }
        seeds.push_back(buildTga(t));
    }
    seeds.push_back(sampleBinModel());
    seeds.push_back(BinModelBuilder().vertices({{1, 2, 3}, {-4, 5, -6}}).faces(5, {0, 1, 0}).end().bytes());
    return seeds;
}

// Applies one to four random edits in place. The buffer may be empty on entry or become empty
// between steps, which is why the cases that index it test for that first.
void mutate(Bytes& b, Random& rng)
{
    // 84 and 124 are the POD head sizes for no member and for one, following the 84 + 40 * n used
    // in the last test. The others sit mostly at the edges of 8-bit and 32-bit ranges.
    static const std::uint32_t interesting[] = {0,          1,           2,           0x7F,        0x80,
                                                0xFF,       0x100,       0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu,
                                                0xFFFFFFFEu, 0x10000000u, 84,         124,         1u << 20};
    const int steps = 1 + static_cast<int>(rng.below(4));
    for (int s = 0; s < steps; ++s) {
        switch (rng.below(7)) {
        case 0: // flip a bit
            if (!b.empty()) {
                b[rng.below(b.size())] ^= static_cast<std::uint8_t>(1u << rng.below(8));
            }
            break;
        case 1: // set a byte
            if (!b.empty()) {
                b[rng.below(b.size())] = static_cast<std::uint8_t>(rng.next());
            }
            break;
        case 2: // an interesting u32, usually inside the first 256 bytes where the headers are
            if (b.size() >= 4) {
                // There are size - 3 positions where four bytes fit: ten bytes allow starts 0 to
                // 6. Three draws in four cap the range at 256; the fourth leaves it open.
                const std::size_t limit = rng.below(4) ? std::min<std::size_t>(b.size() - 3, 256) : b.size() - 3;
                const std::size_t at = rng.below(limit);
                const std::uint32_t v = interesting[rng.below(std::size(interesting))];
                for (int i = 0; i < 4; ++i) {
                    b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
                }
            }
            break;
        case 3: // truncate
            // The new length lies in 0..size, so this may empty the buffer or leave it unchanged,
            // but cannot grow it.
            b.resize(rng.below(b.size() + 1));
            break;
        case 4: { // insert bytes
            const Bytes more = patternBytes(1 + rng.below(40), static_cast<std::uint32_t>(rng.next()));
            // The + 1 allows the position after the last byte, which also makes insertion into an
            // empty buffer valid.
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(rng.below(b.size() + 1)), more.begin(), more.end());
            break;
        }
        case 5: // delete bytes
            if (!b.empty()) {
                const std::size_t at = rng.below(b.size());
                // The count stays within the bytes left after the start. With 10 bytes and start
                // 8, two remain and n is 1 or 2.
                const std::size_t n = 1 + rng.below(std::min<std::size_t>(b.size() - at, 16));
                b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
            }
            break;
        default: // append bytes
            b.push_back(static_cast<std::uint8_t>(rng.next()));
            break;
        }
    }
}

// Accepted splits per format. The splitters run independently of one another, so one input can
// raise several of these.
struct Counts {
    int pods = 0;
    int tgas = 0;
    int bins = 0;
};

// Every splitter on one input; every accepted split must rebuild it.
void splitEverything(const Bytes& input, Random& rng, Counts& counts)
{
    PodParts pod;
    if (splitPod(input, pod)) {
        ++counts.pods;
        ASSERT_EQ(rebuildPod(pod), input);
        PodDirectory dir;
        // The member count is read back from the first four head bytes, and the record check must
        // agree with what splitPod has just accepted.
        ASSERT_TRUE(checkPodRecord(pod.head.data(), pod.head.size(),
                                   ByteReader(pod.head.data(), 4).readU32(), pod.size, pod.gaps.size(), dir));
        // A spoiled copy of the parts must not crash the rebuild.
        if (!pod.gaps.empty() && rng.below(2)) {
            pod.gaps.pop_back();
        } else if (!pod.members.empty()) {
            pod.members[rng.below(pod.members.size())].push_back(1);
        } else {
            ++pod.size;
        }
        EXPECT_TRUE(rebuildPod(pod).empty());
    }
    for (int i = 0; i < 3; ++i) {
        // Two indices fall in 0..7, near real member counts; the third may be any 64-bit value, to
        // try offset arithmetic at its extremes.
        const std::uint64_t index = i == 2 ? rng.next() : rng.below(8);
        const std::string name = podEntryName(input, index);
        ASSERT_LE(name.size(), 32u);
    }
    if (input.size() >= 4) {
        PodDirectory dir;
        const std::uint32_t count = ByteReader(input.data(), 4).readU32();
        const std::uint64_t headSize = podHeadSize(count);
        // Here the raw input serves as the head, even if splitPod refused it. The size test comes
        // first so that the head passed on lies within the input. The claimed total may exceed the
        // input by up to 63 bytes.
        if (headSize <= input.size() && checkPodRecord(input.data(), headSize, count, input.size() + rng.below(64),
                                                       rng.below(input.size() + 1), dir)) {
            // 64 spare bytes keep the buffer larger than the largest total claimed above, which is
            // the input size plus 63.
            Bytes buffer(input.size() + 64);
            (void)placePodGaps(buffer.data(), buffer.size(), dir.headSize, dir.placed, input.data(), input.size());
        }
    }

    TgaParts tga;
    if (splitTga(input, tga)) {
        ++counts.tgas;
        ASSERT_EQ(joinTga(tga), input);
        ASSERT_TRUE(checkTgaPartSizes(tga.header.size(), tga.pixels.size(), tga.tail.size(), input.size()));
        if (!tga.header.empty()) {
            // The | 1 makes the mask nonzero, so the chosen header byte really changes. The join
            // may then give any result; it just has to return.
            tga.header[rng.below(tga.header.size())] ^= static_cast<std::uint8_t>(rng.next() | 1);
        }
        (void)joinTga(tga);
    }
    (void)parseTgaHeader(input.data(), input.size());

    BinParts bin;
    if (splitBinModel(input, bin)) {
        ++counts.bins;
        ASSERT_EQ(joinBinModel(bin), input);
        ASSERT_TRUE(checkBinPartSizes(bin.ops.size(), bin.verts.size(), bin.normals.size(), bin.uvs.size(),
                                      bin.faces.size(), bin.other.size(), input.size()));
        Bytes* parts[] = {&bin.ops, &bin.verts, &bin.normals, &bin.uvs, &bin.faces, &bin.other};
        Bytes& part = *parts[rng.below(6)];
        // The chosen part may be empty, which mutate() accepts. The altered parts no longer need
        // to fit each other, so the join result is not checked.
        mutate(part, rng);
        (void)joinBinModel(bin);
    }
}

TEST(SplitterFuzz, MutatedFilesNeverCrashAndAcceptedSplitsRebuild)
{
    const std::vector<Bytes> seeds = seedFiles();
    Random rng(20261217);
    Counts counts;
    for (const Bytes& seed : seeds) {
        splitEverything(seed, rng, counts);
    }
    // The untouched seeds set the baseline, so the limits at the end count accepted mutants alone.
    const int seedPods = counts.pods, seedTgas = counts.tgas, seedBins = counts.bins;
    EXPECT_EQ(seedPods, 2);
    EXPECT_EQ(seedTgas, 6);
    EXPECT_GE(seedBins, 2); // runs of zero bytes are models too: an end record and a tail
    for (int round = 0; round < 30000; ++round) {
        Bytes input = seeds[rng.below(seeds.size())];
        mutate(input, rng);
        splitEverything(input, rng, counts);
        // A failed ASSERT in splitEverything returns from that function only. Without this check
        // the loop would run on, and the round needed to find the input again would not be
        // reported.
        if (HasFatalFailure()) {
            ADD_FAILURE() << "round " << round;
            return;
        }
    }
    RecordProperty("acceptedPods", counts.pods);
    RecordProperty("acceptedTgas", counts.tgas);
    RecordProperty("acceptedBins", counts.bins);
    // The mutants must still reach the accepting paths now and then.
    EXPECT_GT(counts.pods, seedPods + 100);
    EXPECT_GT(counts.tgas, seedTgas + 100);
    EXPECT_GT(counts.bins, seedBins + 100);
}

TEST(SplitterFuzz, RandomPartsNeverCrashTheJoins)
{
    Random rng(7);
    for (int round = 0; round < 3000; ++round) {
        BinParts parts;
        Bytes* all[] = {&parts.ops, &parts.verts, &parts.normals, &parts.uvs, &parts.faces, &parts.other};
        for (Bytes* p : all) {
            *p = patternBytes(rng.below(64), static_cast<std::uint32_t>(rng.next()));
        }
        for (std::uint8_t& op : parts.ops) {
            op %= 70; // mostly opcodes of the table
        }
        const Bytes joined = joinBinModel(parts);
        // An empty result means the join refused the parts. Any other result must split and join
        // back to the same bytes; the new parts themselves are not compared with the random ones.
        if (!joined.empty()) {
            BinParts again;
            ASSERT_TRUE(splitBinModel(joined, again));
            EXPECT_EQ(joinBinModel(again), joined);
        }

        TgaParts tga;
        // At least 18 bytes, so the fixed indices up to 15 written below exist.
        tga.header = patternBytes(18 + rng.below(8), static_cast<std::uint32_t>(rng.next()));
        tga.header[1] = static_cast<std::uint8_t>(rng.below(3));
        tga.header[2] = static_cast<std::uint8_t>(rng.below(12));
        tga.header[13] = tga.header[15] = 0; // keep the images small
        tga.pixels = patternBytes(rng.below(1024), static_cast<std::uint32_t>(rng.next()));
        tga.runLength = rng.below(2) != 0;
        (void)joinTga(tga);

        PodParts pod;
        pod.head = patternBytes(84 + 40 * rng.below(4), static_cast<std::uint32_t>(rng.next()));
        // Stores the member count that matches the head length: 164 bytes give (164 - 84) / 40 =
        // 2. The next line clears the upper bytes of that count.
        pod.head[0] = static_cast<std::uint8_t>((pod.head.size() - 84) / 40);
        pod.head[1] = pod.head[2] = pod.head[3] = 0;
        // Drawn apart from the count in the head, so the two often disagree and the rebuild has to
        // cope with it.
        pod.members.resize(rng.below(5));
        pod.gaps = patternBytes(rng.below(200), 3);
        pod.size = pod.head.size() + rng.below(400);
        (void)rebuildPod(pod);
    }
}

} // namespace

} // namespace dova

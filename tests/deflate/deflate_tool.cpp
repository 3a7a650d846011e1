// deflate_tool: split, join and inspect raw deflate streams.
//   deflate_tool split IN PLAIN RECIPE   exit 0 when the split succeeds
//   deflate_tool join PLAIN RECIPE OUT   exit 0 when the rebuild succeeds
//   deflate_tool stats IN                split result, recipe size, parameters, corrections
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "deflate/bit_reader.h"
#include "deflate/block_reader.h"
#include "deflate/deflate.h"

namespace dova {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Fails only when the file can't be opened. An empty file gives true with an empty vector, so it
// goes on to the split or join like other input.
bool readFile(const char* path, Bytes& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

// Replaces an existing file. A failed open needs no check of its own: the write then does nothing
// and the stream state returned at the end is false.
bool writeFile(const char* path, const Bytes& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(f);
}

// Indexed by counter number, so the order here has to follow the counters in DeflateSplitTask. Too
// many names stop the build, but too few leave null pointers at the end, which stats() would hand
// to printf.
const char* const kCounterNames[kCorrectionCounterCount] = {
    "block stored", "block dynamic", "block fixed", "end as predicted", "end missed", "padding zero", "padding nonzero",
    "hclen right", "hclen wrong", "clcl <=-3", "clcl -2", "clcl -1", "clcl 0", "clcl +1", "clcl +2", "clcl >=+3",
    "hlit right", "hlit wrong", "hdist right", "hdist wrong", "item single ok", "item single wrong", "item repeat ok",
    "item repeat wrong", "item zeros ok", "item zeros wrong", "item long zeros ok", "item long zeros wrong",
    "wrong->single", "wrong->repeat", "wrong->zeros", "wrong->long zeros", "repeat <=-1", "repeat 0", "repeat >=+1",
    "len <=-4", "len -3", "len -2", "len -1", "len 0", "len +1", "len +2", "len +3", "len >=+4",
    "literal ok", "literal->match", "match ok", "match->literal", "mlen <=-6", "mlen -5", "mlen -4", "mlen -3", "mlen -2",
    "mlen -1", "mlen 0", "mlen +1", "mlen +2", "mlen +3", "mlen +4", "mlen +5", "mlen >=+6", "258 regular",
    "258 irregular", "rank after len 0", "rank after len 1", "rank after len 2", "rank after len 3+", "rank 0", "rank 1",
    "rank 2", "rank 3+"};

// Works in two independent passes: a full split and join through the library calls, then a
// separate parse of the same bytes to show what the predictor made of them. The exit status
// follows the split alone, so a rebuild reported as DIFFERENT still returns 0.
int stats(const Bytes& in) {
    Bytes plain, recipe, rebuilt;
    bool split = splitDeflate(in, plain, recipe, kWholeStreamMetaBlock);
    bool same = split && joinDeflate(rebuilt, recipe, plain) && rebuilt == in;
    std::printf("deflate bytes   %zu\n", in.size());
    std::printf("split           %s\n", split ? "yes" : "no");
    if (split) {
        std::printf("plain bytes     %zu\n", plain.size());
        // The empty check keeps the percentage from dividing by zero.
        std::printf("recipe bytes    %zu (%.4f%% of the stream)\n", recipe.size(), in.empty() ? 0.0 : 100.0 * static_cast<double>(recipe.size()) / static_cast<double>(in.size()));
        std::printf("rebuilt         %s\n", same ? "identical" : "DIFFERENT");
    }
    // The parameters and corrections of the stream as one meta block.
    MemStream src = MemStream::fromVector(in);
    BitReader bits(src);
    MemStream out;
    OutputCacheStream cache(out);
    DeflateBlockReader reader(bits, cache);
    DeflateSplitTask task;
    // readBlock sets this flag at the last block, which ends the loop.
    bool final = false;
    while (!final) {
        DeflateTokenBlock block;
        // An unreadable block ends the report before prediction, as the token list would be
        // incomplete. The count printed is of the blocks read in full before it.
        if (!reader.readBlock(block, final)) {
            std::printf("blocks          unreadable after %zu\n", task.blocks.size());
            return split ? 0 : 1;
        }
        task.blocks.push_back(std::move(block));
    }
    // Prediction works on the blocks and the plain bytes together, so both are filled in before
    // predict().
    task.plain = cache.cache();
    bool predicted = task.predict();
    const DeflateParams& p = task.params;
    std::printf("blocks          %zu\n", task.blocks.size());
    std::printf("params          level %u memLevel %u windowBits %u levelTable %u fullWindow %u fromStart %u chainLog2 %u strategy %u huffman %u\n",
                p.compLevel, p.memLevel, p.windowBits, p.usesLevelTable, p.fullWindowMatches, p.matchesFromStart, p.chainDepthLog2,
                p.strategy, p.huffmanStrategy);
    std::printf("predicted       %s\n", predicted ? "yes" : "no");
    // Counters at zero are left out. The rest are printed even when the prediction failed.
    for (int i = 0; i < kCorrectionCounterCount; ++i)
        if (task.counters[static_cast<std::size_t>(i)] != 0) std::printf("  %2d %-22s %u\n", i, kCounterNames[i], task.counters[static_cast<std::size_t>(i)]);
    return split ? 0 : 1;
}

}  // namespace

} // namespace dova

// Exit status is 0 for success, 1 when reading, processing or writing fails, and 2 for a wrong
// command line.
int main(int argc, char** argv) {
    using namespace dova;
    // Guards argv[1] and argv[2]. A known command with the wrong number of arguments matches no
    // branch below and ends at the second usage message.
    if (argc < 3) {
        std::fprintf(stderr, "usage: deflate_tool split IN PLAIN RECIPE | join PLAIN RECIPE OUT | stats IN\n");
        return 2;
    }
    std::string command = argv[1];
    if (command == "split" && argc == 5) {
        Bytes in, plain, recipe;
        if (!readFile(argv[2], in)) return 1;
        // Neither output file is touched unless the split succeeds.
        if (!splitDeflate(in, plain, recipe, kWholeStreamMetaBlock)) return 1;
        // The recipe is written only after the plain file, so a failure on the first leaves the
        // second unwritten.
        return writeFile(argv[3], plain) && writeFile(argv[4], recipe) ? 0 : 1;
    }
    if (command == "join" && argc == 5) {
        Bytes plain, recipe, out;
        if (!readFile(argv[2], plain) || !readFile(argv[3], recipe)) return 1;
        if (!joinDeflate(out, recipe, plain)) return 1;
        return writeFile(argv[4], out) ? 0 : 1;
    }
    if (command == "stats" && argc == 3) {
        Bytes in;
        if (!readFile(argv[2], in)) return 1;
        return stats(in);
    }
    std::fprintf(stderr, "usage: deflate_tool split IN PLAIN RECIPE | join PLAIN RECIPE OUT | stats IN\n");
    return 2;
}

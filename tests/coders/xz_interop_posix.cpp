/*
 * Checks LZMA2 payloads against the xz program in both directions. Data passes through files in a
 * temporary directory, and the leading property byte of our payloads is added or removed on the
 * way, because raw xz streams do not carry it. Both tests are skipped when xz cannot be run.
 */
#include "coders/backend.h"
#include "coders/lzma2_backend.h"
#include "lzma2_test_data.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace dova {

// Normal payloads are plain LZMA2: xz, an independent coder, reads ours and
// we read its. Runs only where xz is installed.

namespace {

using coderstest::lzma2DictionaryOf;
using coderstest::lzma2PropertyFor;
using coderstest::randomBytes;
using coderstest::textBytes;

bool haveXz()
{
    return std::system("xz --version >/dev/null 2>&1") == 0;
}

// The stream closes on return, so the data is in the file before xz is started on it.
void writeFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

Bytes readFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The raw format has no header to describe the filter, so options must name the LZMA2 settings for
// decoding as well as encoding. The result is the shell's status, 0 on success.
int runXz(const std::string& options, const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::string command = "xz --format=raw " + options + " -c '" + from.string() + "' > '" + to.string() + "'";
    return std::system(command.c_str());
}

// Text compresses and noise does not, which gives the coder reason to use both compressed and
// stored LZMA2 chunks.
Bytes mixedInput(std::size_t textSize, std::size_t randomSize, std::uint32_t seed)
{
    Bytes input = textBytes(textSize, seed);
    Bytes noise = randomBytes(randomSize, seed + 1);
    input.insert(input.end(), noise.begin(), noise.end());
    return input;
}

TEST(XzInterop, StreamMadeByXzDecodes)
{
    if (!haveXz()) {
        GTEST_SKIP() << "xz is not installed";
    }
    testsupport::TempDir dir;
    // Takes 1 MiB and 6 MiB, one of each shape the property byte can express: a power of two and
    // three times a power of two.
    for (std::uint64_t dictionary : {std::uint64_t{1} << 20, std::uint64_t{3} << 21}) {
        const Bytes input = mixedInput(3 * 1048576, 300000, 51);
        writeFile(dir / "in", input.data(), input.size());
        ASSERT_EQ(runXz("--lzma2=preset=6,dict=" + std::to_string(dictionary), dir / "in", dir / "out"), 0);
        Bytes payload{lzma2PropertyFor(dictionary)};
        Bytes stream = readFile(dir / "out");
        payload.insert(payload.end(), stream.begin(), stream.end());
        DecodeBuffer out;
        ASSERT_TRUE(backendFor(CoderId::Normal)->decode(payload.data(), payload.size(), input.size(), out)) << dictionary;
        EXPECT_EQ(0, std::memcmp(out.data.get(), input.data(), input.size())) << dictionary;
    }
}

TEST(XzInterop, OurPayloadDecodesWithXz)
{
    if (!haveXz()) {
        GTEST_SKIP() << "xz is not installed";
    }
    testsupport::TempDir dir;
    struct Case {
        std::size_t text;
        std::size_t noise;
        std::uint64_t blockSize;
    };
    // The cases are an empty input, a small one, one at the normal block size, and 3,845,728 bytes
    // at 1 MiB per block, enough for four blocks.
    for (const Case& c : {Case{0, 0, kLzma2BlockSize}, Case{4095, 0, kLzma2BlockSize},
                          Case{2 * 1048576, 500000, kLzma2BlockSize}, Case{3 * 1048576, 700000, 1048576}}) {
        const Bytes input = mixedInput(c.text, c.noise, 61);
        const Bytes payload = lzma2Encode(input, 8, kLzma2DictionarySize, c.blockSize);
        ASSERT_FALSE(payload.empty());
        // Skips the property byte, whose dictionary size goes to xz as an option below. Even an
        // empty input has a payload, so the subtraction cannot wrap.
        writeFile(dir / "payload", payload.data() + 1, payload.size() - 1);
        std::string options = "-d --lzma2=dict=" + std::to_string(lzma2DictionaryOf(payload[0]));
        ASSERT_EQ(runXz(options, dir / "payload", dir / "raw"), 0) << input.size();
        EXPECT_TRUE(readFile(dir / "raw") == input) << input.size();
    }
}

} // namespace

} // namespace dova

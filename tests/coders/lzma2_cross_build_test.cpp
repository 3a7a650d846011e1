/*
 * Pins the encoder's exact output, which a round trip alone would not notice changing. Generated
 * inputs are encoded and the payloads are compared with constants, as SHA-256 digests for the
 * large input and as full hex text for a short one. The short payload is also decoded, so reading
 * and writing are checked separately. The constants hold only while the input generators keep
 * producing the same bytes for the same seeds.
 */
#include "coders/backend.h"
#include "coders/lzma2_backend.h"
#include "lzma2_test_data.h"
#include "util/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace dova {

// The Linux and the Windows build must write identical payloads, so that an
// archive does not depend on where it was packed. Both builds run these tests
// against the same constants.

namespace {

using coderstest::randomBytes;
using coderstest::textBytes;

std::string hex(const std::uint8_t* data, std::size_t size)
{
    std::string out;
    char digits[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", data[i]);
        out += digits;
    }
    return out;
}

// Joins 1060921 random bytes and 2097929 bytes of text, 3158850 in all, so that data that hardly
// compresses and data that does are both covered. The change falls 12345 bytes after the first
// MiB, not on a multiple of the block size.
Bytes fixedInput()
{
    Bytes input = randomBytes(1048576 + 12345, 31);
    Bytes text = textBytes(2 * 1048576 + 777, 32);
    input.insert(input.end(), text.begin(), text.end());
    return input;
}

TEST(Lzma2CrossBuild, PayloadDigestsAreFixed)
{
    const Bytes input = fixedInput();
    // Three 1 MiB blocks coded in parallel.
    Bytes blocks = lzma2Encode(input, 8, kLzma2DictionarySize, 1048576);
    // Stops at an empty payload, so that a failed encode is not reported as a mere digest
    // difference.
    ASSERT_FALSE(blocks.empty());
    Digest digest = sha256(blocks);
    EXPECT_EQ(hex(digest.data(), digest.size()), "98dc37f5255d8a0ebe840ba2ab868a227d0ae9f6d7f2fb47a9290b7ccbaf43a5");
    // One block through the backend.
    Bytes whole;
    backendFor(CoderId::Normal)->encode(whole, input, {}, 2);
    ASSERT_FALSE(whole.empty());
    digest = sha256(whole);
    EXPECT_EQ(hex(digest.data(), digest.size()), "86f76b0974793e6daf95c0f5b8a0f917c1d47b062f762bfa9c0fe107225d39fd");
}

// lzma2Encode(textBytes(1200, 41), 1, 256 MiB) as the Linux build wrote it.
const char* const kCommittedPayload =
    "00e004af01835d0033984aeeeb1530724ede23639b1b8d2c77d53a6d906cb24f893ba5e954e57e9176a8c161fade2963"
    "db06bb731b0b7f222b3f7c4ae6d7092d3fc5786aa5c8bcf78c84eb25a1df989e1d67228c285efeaf06031ed16f956137"
    "4372899363c8cbfa782ad4dd4accef7faee88a3dbb356348918318c0a1f96714a664115129a8c35e733fbc0791e188d2"
    "e5d5a625446c70edb59ee590d1d9233e564446791a16a350bf479cdac9bb90b694cc258a07082ec20e9ccbe8d965c058"
    "3710fc2c5b26fdd52b11b0bd1cd341cfa2a15799bdae1158ee842e1c42d0fe8766a540da06aa269a970d22e059e51916"
    "588f2cfeae9b52c54204a0539dc95a6aed840b4ced36d8f2044d907b5c85ced9113207b3f0fe56241cf509fa8c2819b3"
    "c9a57cfe16f7408cc87e7634518b803de42537f45ed303b6f18c492db29424ac3a81c3ced79391c701c047e5838eb88f"
    "94110f32db76214dbe337d3b1327d6757edd1445ba72db09b94916e5c3a0acdef564275cefe3ab16edf546c47031e3c1"
    "34dc9c68c244c8d9386d0000";

// The two halves fail for different reasons. If decoding fails, payloads written earlier can no
// longer be read; if just the last comparison fails, they can, but the encoder now writes other
// bytes.
TEST(Lzma2CrossBuild, CommittedPayloadDecodesAndIsReproduced)
{
    const Bytes input = textBytes(1200, 41);
    const std::string text = kCommittedPayload;
    Bytes payload;
    // Two hex digits make one byte, and the bound i + 1 ensures that both digits exist.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        payload.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    DecodeBuffer out;
    ASSERT_TRUE(backendFor(CoderId::Normal)->decode(payload.data(), payload.size(), input.size(), out));
    EXPECT_EQ(0, std::memcmp(out.data.get(), input.data(), input.size()));
    Bytes again = lzma2Encode(input, 1, kLzma2DictionarySize);
    EXPECT_EQ(hex(again.data(), again.size()), text);
}

} // namespace

} // namespace dova

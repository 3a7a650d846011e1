#include "util/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dova {

namespace {

std::string hex(const Digest& digest)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t byte : digest) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

Digest ofText(const std::string& text)
{
    return sha256(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Bytes (i * 7 + 3) mod 256, so every length has distinct content.
Bytes pattern(std::size_t length)
{
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return bytes;
}

TEST(Sha256, PublishedVectors)
{
    EXPECT_EQ(hex(ofText("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex(ofText("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex(ofText("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(hex(ofText(std::string(1000000, 'a'))),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Expected digests from sha256sum over the same pattern bytes. 55 bytes of
// tail take one final block, 56 and 63 two; 64 is one whole block plus a
// padding block; 1000 mixes whole blocks and a tail.
TEST(Sha256, PaddingBoundariesMatchSha256sum)
{
    struct Case {
        std::size_t length;
        const char* expected;
    };
    const Case cases[] = {
        {55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
        {56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
        {63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
        {64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
        {1000, "1e9bc38cbf860b9ec31918b065f9b52476c549a782e0e7990bed8ce3868d2371"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(sha256(pattern(c.length))), c.expected) << "length " << c.length;
    }
}

TEST(Sha256, PointerAndVectorFormsAgree)
{
    Bytes bytes = pattern(200);
    EXPECT_EQ(sha256(bytes), sha256(bytes.data(), bytes.size()));
    EXPECT_EQ(sha256(Bytes{}), sha256(nullptr, 0));
}

// Pieces that end inside a block, exactly on block edges and past a pending
// partial block must give the digest of the whole.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole)
{
    Bytes bytes = pattern(1000);
    const std::vector<std::vector<std::size_t>> splits = {
        {}, {0, 1000}, {1, 999}, {63, 1, 936}, {64, 64, 872}, {10, 20, 30, 940}, {55, 0, 65, 880}, {999, 1},
    };
    for (const auto& pieces : splits) {
        Sha256 hasher;
        std::size_t offset = 0;
        for (std::size_t length : pieces) {
            hasher.update(bytes.data() + offset, length);
            offset += length;
        }
        hasher.update(bytes.data() + offset, bytes.size() - offset);
        EXPECT_EQ(hasher.finish(), sha256(bytes)) << "first piece " << (pieces.empty() ? 0 : pieces[0]);
    }
    Sha256 empty;
    EXPECT_EQ(hex(empty.finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

} // namespace

} // namespace dova

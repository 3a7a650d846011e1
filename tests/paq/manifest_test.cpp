#include "paq/paq_request.h"
#include "testdata/deflate_test_data.h"
#include "tests/paq/parallel_cases.h"
#include "tests/paq/paq_test_data.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace dova {
namespace {

struct Pinned {
    const char* digest;
    std::uint64_t size;
};

// SHA-256 and size of the coded bytes of every manifest case; the Linux and
// the Windows build both match them.
const std::map<std::string, Pinned> kManifest = {
#include "tests/paq/paq_manifest.inc"
};

TEST(PaqManifest, CodedOutputsArePinned)
{
    const bool write = std::getenv("DOVA_PAQ_WRITE_MANIFEST") != nullptr;
    std::vector<PaqCase> cases;
    for (PaqCase& c : paqManifestCases()) {
        // Sanitizer and wine runs take the level-1 cases only.
        if (!deflate_test::quickMode() || write || c.level == 1)
            cases.push_back(std::move(c));
    }
    std::vector<PaqRequestResult> results(cases.size());
    forEachInParallel(cases.size(), [&](std::size_t i) {
        results[i] = codeRequest(true, cases[i].level, cases[i].segments, cases[i].data);
    });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const PaqCase& c = cases[i];
        const PaqRequestResult& r = results[i];
        ASSERT_EQ(r.end, PaqRunEnd::Done) << c.name << ": " << r.reason;
        std::string digest = hexDigest(r.bytes);
        if (write) {
            std::printf("    {\"%s\", {\"%s\", %zu}},\n", c.name.c_str(), digest.c_str(), r.bytes.size());
            continue;
        }
        auto it = kManifest.find(c.name);
        ASSERT_NE(it, kManifest.end()) << c.name << " is not in the manifest";
        EXPECT_EQ(digest, it->second.digest) << c.name;
        // A change that makes a case grow by more than 1% fails on its own.
        EXPECT_LE(r.bytes.size(), it->second.size + it->second.size / 100) << c.name;
    }
}

}  // namespace
}  // namespace dova

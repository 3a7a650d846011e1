#pragma once

#include <string>
#include <vector>

#include "testdata/deflate_test_data.h"

namespace dova {

// Every zlib-made stream the deflate tests split, with its split result
// computed once per test process.
namespace deflate_test {

struct StreamCase {
    std::string name;
    Bytes input;
    Bytes stream;
    bool large = false;
    bool defaultStrategy = false;
};

struct SplitResult {
    bool split = false;
    bool joined = false;
    bool identical = false;
    Bytes recipe;
};

const std::vector<StreamCase>& streamCases();
const SplitResult& splitResult(std::size_t index);

}  // namespace deflate_test

} // namespace dova

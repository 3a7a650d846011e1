#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace dova {

namespace testsupport {

// The main of a fuzz entry built without libFuzzer: "--write-corpus DIR"
// writes the seeds made in code as DIR/seed0, seed1, ... for a libFuzzer run;
// otherwise it replays them with "--rounds N" mutations each (defaultRounds
// when not given) and returns what the replay returns.
template <typename SeedCorpus, typename Replay>
int fuzzReplayMain(int argc, char** argv, SeedCorpus seedCorpus, Replay replay, int defaultRounds)
{
    if (argc == 3 && std::string(argv[1]) == "--write-corpus") {
        int i = 0;
        for (const auto& seed : seedCorpus()) {
            std::ofstream f(std::string(argv[2]) + "/seed" + std::to_string(i++), std::ios::binary);
            f.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
        }
        return 0;
    }
    const int rounds = argc == 3 && std::string(argv[1]) == "--rounds" ? std::atoi(argv[2]) : defaultRounds;
    return replay(rounds);
}

} // namespace testsupport

} // namespace dova

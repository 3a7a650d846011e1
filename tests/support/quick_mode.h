#pragma once

// True in builds and runs where the tests run many times slower (sanitizers,
// wine, or DOVA_TEST_QUICK set): heavy tests then take smaller inputs.
bool sanitizerBuild();
bool testQuickMode();

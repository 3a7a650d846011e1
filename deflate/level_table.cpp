/*
 * Keeps the match search limits in a table indexed by compression level; levels outside 1..9 get
 * row 0, whose limits equal those of level 9.
 */
#include "deflate/level_table.h"

namespace dova {

namespace {

const LevelRow kRows[10] = {
    {32, 258, 258, 4096, false}, // stands in for levels outside 1..9
    {4, 4, 8, 4, true},          {4, 5, 16, 8, true},         {4, 6, 32, 32, true},
    {4, 4, 16, 16, false},       {8, 16, 32, 32, false},      {8, 16, 128, 128, false},
    {8, 32, 128, 256, false},    {32, 128, 258, 1024, false}, {32, 258, 258, 4096, false},
};

} // namespace

const LevelRow& levelRow(int compLevel)
{
    return (compLevel >= 1 && compLevel <= 9) ? kRows[compLevel] : kRows[0];
}

} // namespace dova

#include <cstdio>

int main()
{
    std::fputs("Usage: varidiri [--normal | --best] [--estimate] [--progress] [--out <folder>] <files, folders or archive.rkarc>\n", stdout);
    return 1;
}

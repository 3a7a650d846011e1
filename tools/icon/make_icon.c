/* Writes the program's icon (16, 32 and 48 pixel images, 32-bit colour) to
   the .ico file named on the command line. Built and run on the build host,
   so the icon is made from this code rather than kept as a binary file. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void put16(FILE* f, unsigned v) { fputc(v & 255, f); fputc((v >> 8) & 255, f); }
static void put32(FILE* f, unsigned v) { put16(f, v & 0xFFFF); put16(f, v >> 16); }

/* Colour of pixel (x, y) of an n x n image, y counted from the top:
   a rounded blue tile with a light box (the archive) and a dark band (its lid). */
static unsigned pixel(int x, int y, int n)
{
    double u = (x + 0.5) / n, v = (y + 0.5) / n;
    double r = 0.18, cx = u < r ? r : (u > 1 - r ? 1 - r : u), cy = v < r ? r : (v > 1 - r ? 1 - r : v);
    double dx = u - cx, dy = v - cy;
    if (u < 0.03 || v < 0.03 || u > 0.97 || v > 0.97 || dx * dx + dy * dy > (r - 0.03) * (r - 0.03)) {
        return 0; /* transparent */
    }
    unsigned tile = 0xFF2E5C9Au;          /* blue */
    if (u > 0.22 && u < 0.78 && v > 0.28 && v < 0.80) {
        if (v < 0.42) {
            return 0xFF1D3557u;           /* lid */
        }
        if (u > 0.44 && u < 0.56 && v < 0.56) {
            return 0xFF1D3557u;           /* clasp */
        }
        return 0xFFF1F4F9u;               /* box */
    }
    return tile;
}

int main(int argc, char** argv)
{
    static const int sizes[3] = {16, 32, 48};
    unsigned offset = 6 + 16 * 3;
    unsigned bytes[3];
    FILE* f;
    int i, x, y;
    if (argc != 2 || !(f = fopen(argv[1], "wb"))) {
        return 1;
    }
    put16(f, 0); put16(f, 1); put16(f, 3);
    for (i = 0; i < 3; ++i) {
        int n = sizes[i];
        unsigned maskRow = ((n + 31) / 32) * 4;
        bytes[i] = 40 + n * n * 4 + maskRow * n;
        fputc(n, f); fputc(n, f); fputc(0, f); fputc(0, f);
        put16(f, 1); put16(f, 32); put32(f, bytes[i]); put32(f, offset);
        offset += bytes[i];
    }
    for (i = 0; i < 3; ++i) {
        int n = sizes[i];
        unsigned maskRow = ((n + 31) / 32) * 4;
        put32(f, 40); put32(f, n); put32(f, 2 * n); put16(f, 1); put16(f, 32);
        put32(f, 0); put32(f, n * n * 4 + maskRow * n); put32(f, 0); put32(f, 0); put32(f, 0); put32(f, 0);
        for (y = n - 1; y >= 0; --y) { /* bottom-up rows */
            for (x = 0; x < n; ++x) {
                put32(f, pixel(x, y, n));
            }
        }
        for (y = n - 1; y >= 0; --y) { /* AND mask: 1 where transparent */
            unsigned char row[8];
            memset(row, 0, sizeof row);
            for (x = 0; x < n; ++x) {
                if ((pixel(x, y, n) >> 24) == 0) {
                    row[x / 8] |= (unsigned char)(0x80 >> (x % 8));
                }
            }
            fwrite(row, 1, maskRow, f);
        }
    }
    return fclose(f) == 0 ? 0 : 1;
}

/*
 * Takes a picture of a window from the screen and stores it as a PNG file, using zlib for the
 * compression and the checksums. takeShot brings the window to the screen's corner, copies it into
 * a 32-bit bitmap, passes the pixels to writePng and moves the window back. writePng puts the file
 * together in memory, chunk by chunk, and writes it in one go.
 */
#include "harness_win32.h"

#include <zlib.h>

#include <fstream>
#include <thread>

namespace dova::uiharness {

namespace {

void appendBigEndian(std::string& out, std::uint32_t v)
{
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

// The length counts the data alone, while the checksum covers type and data. IEND, for example,
// has length 0 and a checksum over its four letters. The type must have four characters.
void appendChunk(std::string& out, const char* type, const std::string& data)
{
    appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    appendBigEndian(out, static_cast<std::uint32_t>(
                             crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// An RGB PNG of top-down BGRA pixels.
void writePng(const std::filesystem::path& file, int width, int height, const std::uint8_t* bgra)
{
    std::string raw;
    raw.reserve(static_cast<std::size_t>(height) * (1 + 3 * width));
    for (int y = 0; y < height; ++y) {
        // Each row starts with its filter type, 0 for none, so a row of 2 pixels takes 1 + 6 = 7
        // bytes.
        raw += '\0';
        const std::uint8_t* row = bgra + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            raw += static_cast<char>(row[4 * x + 2]);
            raw += static_cast<char>(row[4 * x + 1]);
            raw += static_cast<char>(row[4 * x]);
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 9);
    // compressBound gave an upper limit and compress2 the real size; the rest must not get into
    // the chunk.
    packed.resize(packedSize);
    std::string header;
    appendBigEndian(header, static_cast<std::uint32_t>(width));
    appendBigEndian(header, static_cast<std::uint32_t>(height));
    // The length is given because the zero bytes would otherwise end the string.
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB
    std::string png = "\x89PNG\r\n\x1a\n";
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", "");
    std::ofstream(file, std::ios::binary) << png;
}

} // namespace

void takeShot(HWND window, const std::filesystem::path& file)
{
    // Off screen there is nothing to copy, and PrintWindow gives a blank
    // image under wine: the window comes onto the screen (not activated),
    // repaints, and the screen is copied.
    RECT before{};
    GetWindowRect(window, &before);
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    RECT r{};
    GetWindowRect(window, &r);
    int width = r.right - r.left;
    int height = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the rows run from the top down, as writePng expects.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    // GDI may still hold the copy back, so it is flushed before the pixels are read directly.
    GdiFlush();
    writePng(file, width, height, static_cast<const std::uint8_t*>(bits));
    // bits belongs to the bitmap, so it is released after writing, and deselected before it is
    // deleted.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    SetWindowPos(window, nullptr, before.left, before.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
}

} // namespace dova::uiharness

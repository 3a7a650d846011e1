#pragma once

#include <string>

namespace dova {

// How an archive was packed and how long its unpack takes on an average PC,
// from the first 36 bytes; empty when they are not an archive header.
std::wstring archiveSummary(const std::wstring& archivePath);
// The same from header bytes already read (fewer than 36: empty).
std::wstring summaryOfHeader(const unsigned char* bytes, std::size_t length);

} // namespace dova

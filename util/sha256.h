#pragma once

#include "util/bytes.h"

Digest sha256(const std::uint8_t* data, std::size_t length);
Digest sha256(const Bytes& data);

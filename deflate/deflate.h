#pragma once

// Entries of the deflate reconstruction library.
#include "deflate/rebuild_driver.h"
#include "deflate/split_driver.h"

/*
 * Reports and throws a failure, carrying a null message as empty text.
 */
#include "paq/core/fatal_error.h"

#include <cstdio>

namespace dova {

void fatalError(const char* message)
{
    if (message) std::printf("\n%s", message);
    std::printf("\n");
    throw IntentionalException(message ? message : "");
}

}  // namespace dova

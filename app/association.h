#pragma once

#include "app/registry.h"

#include <string>

namespace dova {

struct AssociationStatus {
    bool linked = false;       // .rkarc names our ProgID and its open command can be read
    bool pointsHere = false;   // linked, and the command starts this program
    bool halfFinished = false; // not linked, but our ProgID key is there
};

// "Software\Classes" + "\" + sub.
std::wstring classesKeyPath(const std::wstring& sub);
// The quoted program path, a space and "%1" in quotes.
std::wstring openCommandLine(const std::wstring& programPath);
// The program path as written into the registry: without the long-path
// prefix, in its long form when it exists.
std::wstring associationExePath(const std::wstring& programPath);

AssociationStatus associationStatus(Registry& registry, const std::wstring& programPath);
// True when every write succeeded; a failed link is rolled back.
bool linkAssociation(Registry& registry, const std::wstring& programPath);
// Puts back what the extension named before and removes the ProgID.
bool unlinkAssociation(Registry& registry);

} // namespace dova

/*
 * Links the archive extension to this program in the registry, tells whether that link stands, and
 * takes it away again. The extension's default value names a ProgID key, which holds the icon, the
 * open command and, under PreviousDefault, what the extension named before. Linking stores that
 * earlier name and unlinking reads it back, so the two must agree on where it lives.
 */
#include "app/association.h"

#include "app/lower_case.h"
#include "app/platform_paths.h"

#include <optional>

namespace dova {

namespace {

const wchar_t* const kProgId = L"VARIDiri.Archive";

bool sameText(const std::wstring& a, const std::wstring& b)
{
    return toLowerCopy(a) == toLowerCopy(b);
}

std::wstring extensionKey()
{
    return classesKeyPath(L".rkarc");
}

std::wstring progIdKey()
{
    return classesKeyPath(kProgId);
}

} // namespace

std::wstring classesKeyPath(const std::wstring& sub)
{
    return L"Software\\Classes\\" + sub;
}

std::wstring openCommandLine(const std::wstring& programPath)
{
    return L"\"" + programPath + L"\" \"%1\"";
}

std::wstring associationExePath(const std::wstring& programPath)
{
    std::wstring path = programPath;
    // \\?\UNC\server\share becomes \\server\share, and \\?\C:\x becomes C:\x. The UNC form must be
    // tested first, since the shorter prefix matches it too.
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        path = L"\\\\" + path.substr(8);
    } else if (path.rfind(L"\\\\?\\", 0) == 0 && path.size() > 3) {
        path = path.substr(4);
    }
    std::wstring longForm;
    if (longPathName(path, longForm)) {
        return longForm;
    }
    return path;
}

AssociationStatus associationStatus(Registry& registry, const std::wstring& programPath)
{
    AssociationStatus status;
    std::wstring exe = associationExePath(programPath);
    std::optional<std::wstring> extension = registry.readString(extensionKey(), L"");
    if (extension && sameText(*extension, kProgId)) {
        std::optional<std::wstring> command = registry.readString(progIdKey() + L"\\shell\\open\\command", L"");
        if (command) {
            status.linked = true;
            status.pointsHere = sameText(*command, openCommandLine(exe));
            return status;
        }
    }
    // Reached also when the extension is ours but the open command cannot be read.
    status.halfFinished = registry.keyExists(progIdKey());
    return status;
}

bool linkAssociation(Registry& registry, const std::wstring& programPath)
{
    std::wstring exe = associationExePath(programPath);
    bool progIdExisted = registry.keyExists(progIdKey());
    std::optional<std::wstring> previous = registry.readString(extensionKey(), L"");
    bool hadDefault = previous.has_value();
    bool wasOurs = hadDefault && sameText(*previous, kProgId);

    // The extension is written last, so it is not pointed at the ProgID until icon and command are
    // in place. After a failed write, ok skips the rest.
    bool ok = registry.writeString(progIdKey(), L"", L"RKFL Dova archive");
    // On a second link the extension already names our ProgID; storing that would lose the real
    // earlier name.
    if (ok && hadDefault && !wasOurs && !previous->empty()) {
        ok = registry.writeString(progIdKey(), L"PreviousDefault", *previous);
    }
    ok = ok && registry.writeString(progIdKey() + L"\\DefaultIcon", L"", L"\"" + exe + L"\",0");
    ok = ok && registry.writeString(progIdKey() + L"\\shell\\open\\command", L"", openCommandLine(exe));
    ok = ok && registry.writeString(extensionKey(), L"", kProgId);
    if (!ok) {
        if (!progIdExisted) {
            registry.deleteTree(progIdKey());
        }
        if (hadDefault && !wasOurs) {
            registry.writeString(extensionKey(), L"", *previous);
        }
    }
    notifyAssociationChanged();
    return ok;
}

bool unlinkAssociation(Registry& registry)
{
    // Read first, because deleteTree below removes it with the key.
    std::optional<std::wstring> remembered = registry.readString(progIdKey(), L"PreviousDefault");
    bool hasRemembered = remembered && !remembered->empty();
    std::optional<std::wstring> current = registry.readString(extensionKey(), L"");
    bool ours = current && sameText(*current, kProgId);
    bool result = true;
    // If another program has taken the extension since, its choice stays.
    if (ours) {
        if (hasRemembered) {
            result = registry.writeString(extensionKey(), L"", *remembered);
        } else {
            result = registry.deleteValue(extensionKey(), L"");
            registry.deleteKeyIfEmpty(extensionKey());
        }
    }
    if (registry.keyExists(progIdKey())) {
        // deleteTree stands on the left so that it runs even when the step above failed.
        result = registry.deleteTree(progIdKey()) && result;
    }
    notifyAssociationChanged();
    return result;
}

} // namespace dova

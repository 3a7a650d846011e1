#include "engine/input_walk.h"

#include "util/file_system.h"
#include "util/paths.h"
#include "util/utf.h"

namespace dova {

namespace {

// One folder being walked: its listing and how far the walk got in it.
struct Level {
    std::wstring folder;
    std::string prefix;
    std::vector<FolderItem> items;
    std::size_t next = 0;
    bool hasContent = false;
};

// Lists folder into a new level; logs and clears ok when it cannot.
bool openLevel(const std::wstring& folder, const std::string& prefix, std::vector<Level>& stack, Log& log, bool& ok)
{
    Level level;
    level.folder = folder;
    level.prefix = prefix;
    if (!fileSystem().listFolder(toLongPath(folder), level.items)) {
        log.line(L"Cannot read folder " + displayPath(folder));
        ok = false;
        return false;
    }
    stack.push_back(std::move(level));
    return true;
}

} // namespace

bool walkFolder(const std::wstring& folder, const std::string& prefix, std::vector<InputEntry>& entries, Log& log,
                bool& ok)
{
    // Depth-first with an explicit stack rather than one call per level, so
    // a deep tree cannot exhaust the thread's stack; the order of entries and
    // lines is that of walking each subfolder where it is listed.
    std::vector<Level> stack;
    if (!openLevel(folder, prefix, stack, log, ok)) {
        return false;
    }
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.items.size()) {
            if (!level.hasContent) {
                entries.push_back({level.prefix, level.folder, InputKind::Folder});
            }
            stack.pop_back();
            continue;
        }
        const FolderItem& item = level.items[level.next++];
        if (item.name == L"." || item.name == L"..") {
            continue;
        }
        std::string name;
        if (!item.nameIsUnicode || !wideToUtf8(item.name, name)) {
            log.line(L"File name cannot be stored (invalid Unicode): " + item.name);
            ok = false;
            continue;
        }
        level.hasContent = true;
        std::wstring path = joinPath(level.folder, item.name);
        std::string storedName = level.prefix + "/" + name;
        switch (item.kind) {
        case ItemKind::LinkToFolder:
            log.line(L"Skipping link folder " + joinPath(displayPath(level.folder), item.name));
            break;
        case ItemKind::Folder:
            // May push a level, which moves level; nothing below touches it.
            openLevel(path, storedName, stack, log, ok);
            break;
        case ItemKind::Other:
            // A FIFO, socket or device would block or never end if read.
            log.line(L"Cannot read " + displayPath(path));
            ok = false;
            break;
        case ItemKind::File:
            entries.push_back({std::move(storedName), std::move(path), InputKind::File});
            break;
        }
    }
    return true;
}

} // namespace dova

// Deleting a folder with everything in it (a player's folder from the screens).
#pragma once

// True when the folder and everything in it are gone. The path (a game path,
// below 1024 characters) is walked depth first; read-only files and folders are
// made writable before removal; a symbolic link is removed as an entry and never
// followed. The first failure, or nesting deeper than 64 folders, stops the walk
// with false. An empty path, a missing folder or a link to a folder gives false.
bool DeleteFolderTree(const char* folder);

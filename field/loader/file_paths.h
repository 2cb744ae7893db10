// Paths as the field tools handle them: what a path names on disk,
// its full form, a name in a folder, and the folders that Windows' loader
// searches. Every buffer is MAX_PATH; a path that does not fit is given back
// as it stands, or empty for a folder.
#pragma once

#include <string>
#include <vector>

bool IsFile(const std::string& path);
bool IsFolder(const std::string& path);

// The full path of a relative one, taken from the current folder now; the path
// as it stands when that fails.
std::string FullPath(const std::string& path);

// The last part of a path, after its last slash or backslash; the whole path
// when it has none.
std::string FileNameOf(const std::string& path);
// The path before its last slash or backslash; empty when it has none.
std::string FolderOf(const std::string& path);

// folder\name; a folder that ends in a slash gets no second one.
std::string JoinPath(const std::string& folder, const std::string& name);

// The file name LoadLibraryA looks for: the name with ".dll" added when its
// last part has no extension.
std::string LibraryFileName(const std::string& name);

// GetSystemDirectory, GetWindowsDirectory, GetCurrentDirectory; empty when none fits.
std::string SystemFolder();
std::string WindowsFolder();
std::string CurrentFolder();

// The folders of the PATH variable, in order, without quotes around one and
// without empty entries; none when PATH is longer than 8191 characters.
std::vector<std::string> PathFolders();

// This program's own file, full; empty when its path does not fit MAX_PATH.
std::string ThisProgramPath();

// The folder of this program, with no trailing backslash.
std::string ProgramFolder();

// A folder given to an option, made full: false, with the message
// "OPTION: FOLDER is not a folder" or "... the path FOLDER is too long", when
// it cannot be taken.
bool TakeFolderOption(const char* option, const char* folder, std::string& full);

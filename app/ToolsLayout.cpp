// The tools window's layout file: one fact a line, "place R T", "collapsed 0|1" and
// "section 0|1 LABEL", after a comment that says what wrote it.
#include "app/ToolsLayout.h"

#include "app/OutputFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace
{
// Relative to the configuration folder; its own slash makes MakeFoldersOf create "harness" as
// well.
constexpr const char* k_fileInFolder = "harness/tools-window";

bool Absolute(const char* path)
{
    return path != nullptr && path[0] == '/';
}

// Every folder above the file, from the top; an existing one is fine.
bool MakeFoldersOf(const std::string& path, std::string* error)
{
    // The search starts at 1 to pass over the leading slash of an absolute path. For
    // "/home/u/.config/harness/tools-window" it makes /home, /home/u, /home/u/.config and
    // /home/u/.config/harness; the part after the last slash is the file and is left to the write.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        {
            *error = folder + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}
} // namespace

std::string ToolsLayoutPath(const char* xdgConfigHome, const char* home)
{
    // A relative or empty value counts as unset, so the choice falls through to HOME, and then to
    // an empty path, which the reader and the writer both refuse.
    if (Absolute(xdgConfigHome))
        return std::string(xdgConfigHome) + "/" + k_fileInFolder;
    if (Absolute(home))
        return std::string(home) + "/.config/" + k_fileInFolder;
    return {};
}

std::string ToolsLayoutPath()
{
    return ToolsLayoutPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

bool ReadToolsLayout(const std::string& path, ToolsLayout* layout)
{
    std::ifstream in(path);
    if (path.empty() || !in)
        return false;
    // Filled apart from *layout, so a failed read leaves the caller's layout untouched; facts the
    // file lacks keep the defaults.
    ToolsLayout read;
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream words(line);
        std::string key;
        words >> key;
        int a = 0, b = 0;
        // A line with a missing number, such as "place 12", matches no branch and is skipped, as
        // is the "#" line.
        if (key == "place" && words >> a >> b)
        {
            read.fromRight = a;
            read.fromTop = b;
        }
        else if (key == "collapsed" && words >> a)
            read.collapsed = a != 0;
        else if (key == "section" && words >> a)
        {
            std::string label;
            // The rest of the line is the label, inner spaces included: "section 1 My rows" opens
            // "My rows". A repeated label takes its last line's value.
            std::getline(words >> std::ws, label);
            if (!label.empty())
                read.sections[label] = a != 0;
        }
    }
    // Reaching the end also sets failbit, so only badbit tells a real read error.
    if (in.bad())
        return false;
    *layout = read;
    return true;
}

bool WriteToolsLayout(const std::string& path, const ToolsLayout& layout, std::string* error)
{
    if (path.empty())
    {
        *error = "no configuration folder (neither XDG_CONFIG_HOME nor HOME is an absolute path)";
        return false;
    }
    if (!MakeFoldersOf(path, error))
        return false;
    std::ostringstream text;
    text << "# The tools window of harness as it was last left; harness writes this file.\n"
         << "place " << layout.fromRight << " " << layout.fromTop << "\n"
         << "collapsed " << (layout.collapsed ? 1 : 0) << "\n";
    for (const auto& [label, open] : layout.sections)
        text << "section " << (open ? 1 : 0) << " " << label << "\n";
    const std::string bytes = text.str();
    return WriteWholeFile(path, bytes.data(), bytes.size(), error);
}

// Where the person left the tools window, kept from one start to the next in a small text file
// under the user's configuration folder (the XDG one), never in the working folder: its place
// beside the strip, whether it is collapsed and which of its sections are open.
#pragma once

#include <map>
#include <string>

struct ToolsLayout
{
    // The window's top right corner, in pixels left of the world's right edge (the strip's left)
    // and below the window's top: it keeps its place beside the strip whatever the window's size.
    int fromRight = 0;
    int fromTop = 0;
    bool collapsed = false;
    // Each section header the person opened or closed, by the label it is kept under, and
    // whether it is open; a header that is not here opens as it does at first.
    std::map<std::string, bool> sections;

    bool operator==(const ToolsLayout& other) const
    {
        return fromRight == other.fromRight && fromTop == other.fromTop && collapsed == other.collapsed &&
               sections == other.sections;
    }
    bool operator!=(const ToolsLayout& other) const { return !(*this == other); }
};

// "$XDG_CONFIG_HOME/harness/tools-window", or "$HOME/.config/harness/tools-window" where
// XDG_CONFIG_HOME is unset or no absolute path (as the XDG rule has it); empty where neither
// gives an absolute path, so that nothing is kept rather than in the working folder.
std::string ToolsLayoutPath(const char* xdgConfigHome, const char* home);
// The same from the process's environment.
std::string ToolsLayoutPath();

// Reads the file into `layout`; false, leaving `layout` as it was, when there is none or it
// cannot be read. Lines it does not understand are passed over.
bool ReadToolsLayout(const std::string& path, ToolsLayout* layout);
// Writes the file whole (under a partial name renamed into place), making its folders; false
// with the reason.
bool WriteToolsLayout(const std::string& path, const ToolsLayout& layout, std::string* error);

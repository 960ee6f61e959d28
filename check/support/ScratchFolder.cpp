/*
 * Creates a uniquely named folder and ties its removal to the object's lifetime. Enter and Leave
 * change the working folder of the whole process, not just the caller's thread.
 */
#include "check/support/ScratchFolder.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace check
{
ScratchFolder::ScratchFolder(const std::string& prefix)
{
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()))
        m_path = name.data();
}

ScratchFolder::~ScratchFolder()
{
    Leave();
    if (Made())
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}

bool ScratchFolder::Enter()
{
    char cwd[4096];
    if (!Made() || !getcwd(cwd, sizeof(cwd)) || chdir(m_path.c_str()) != 0)
        return false;
    m_home = cwd;
    return true;
}

bool ScratchFolder::Leave()
{
    if (m_home.empty())
        return false;
    const bool back = chdir(m_home.c_str()) == 0;
    m_home.clear();
    return back;
}
} // namespace check

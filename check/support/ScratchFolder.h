// A fresh folder of one test's own under /tmp, removed with everything in it when the test is
// done. Entered, it is the process's working folder until it is left or goes.
#pragma once

#include <string>

namespace check
{
class ScratchFolder
{
  public:
    // Makes /tmp/<prefix>-XXXXXX; Made() says whether it could.
    explicit ScratchFolder(const std::string& prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool Made() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }
    std::string Path(const std::string& name) const { return m_path + "/" + name; }

    // Makes it the working folder, remembering the one before; false when either fails.
    bool Enter();
    // Back to the working folder before Enter; false when that fails (or it was not entered).
    bool Leave();

  private:
    std::string m_path;
    std::string m_home;
};
} // namespace check

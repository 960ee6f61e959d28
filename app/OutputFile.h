// The files the application writes (pictures, videos, sessions): what may stand under their
// names, and the one safe way to write them, under a partial name renamed into place when whole.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

// Whether a file may be written at `path`: nothing stands there, a regular file does, or a
// symbolic link to one (written through). Anything else (a directory, a FIFO, a device, a
// socket, a link to one of them or to nothing) is never replaced: false, with the reason.
bool CheckOutputTarget(const std::string& path, std::string* error);
// CheckOutputTarget, and that the folder the file goes in is there.
bool CheckOutputPath(const std::string& path, std::string* error);
// The file a writer given `path` ends up writing, as one name for every spelling of it: the
// regular file a link leads to, else the name in its folder with the folder's links, dots and
// doubled slashes resolved (a folder that is not there leaves `path` as it is).
std::string WrittenFile(const std::string& path);

// Makes `folder` (under the working directory when relative) where it is missing, for the
// files the application names itself; false with the reason when it cannot be made or
// something other than a folder (or a link to one) stands under its name.
bool MakeOutputFolder(const std::string& folder, std::string* error);

// A file for a writer that adds to it as it goes, so that what is written survives the
// process: opened under its own name (through a link) for writing at its end, emptied when
// `empty`; its descriptor, or -1 with the reason.
int OpenOutputFile(const std::string& path, bool empty, std::string* error);

// A file written under `<target>.partial` beside its target (the file a link points at) and
// renamed onto it when complete, so that no half-written file ever stands under the name.
// The partial file is always a new file of the writer's own: a regular file standing under
// its name (left by an earlier run, or a hard link to some other file) is removed, never
// written through. Until it is renamed, it is removed when the process ends on SIGINT or
// SIGTERM.
class PartialFile
{
  public:
    PartialFile() = default;
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    // An unfinished file is removed.
    ~PartialFile() { Abandon(); }

    // Checks the target and creates the partial file anew, open for writing; false with the
    // reason.
    bool Create(const std::string& path, std::string* error);
    bool Open() const { return m_open; }
    const std::string& PartialPath() const { return m_partial; }
    // The descriptor Create opened; the caller may take it over (fdopen) or close it.
    int TakeDescriptor();
    // A child process that writes the partial file by its name: on a signal it is killed, and
    // waited for, before the file goes, so that it cannot make the file again.
    void SetWriter(pid_t writer);
    // Renames the partial file onto its target; false with the reason, the partial file gone.
    bool Commit(std::string* error);
    // Removes the partial file, if there is one.
    void Abandon();

  private:
    std::string m_target;
    std::string m_partial;
    int m_descriptor = -1;
    bool m_open = false;
    int m_slot = -1; // in the table the signal handler reads, or -1
};

// Writes `bytes` bytes to `path` by way of a PartialFile; false with the reason.
bool WriteWholeFile(const std::string& path, const void* bytes, size_t size, std::string* error);

// Makes SIGINT and SIGTERM remove every partial file being written, then end the process as
// the signal would have. A signal ignored when this is called stays ignored.
void RemovePartialFilesOnSignals();

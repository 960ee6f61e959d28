// Process entry: the command line, the shell with its first test (or the session to replay),
// then the window, the callbacks, the panel and the timer. A session is read, and checked, and
// the files the command line names are checked, before any window.
#include "app/Callbacks.h"
#include "app/FrameCapture.h"
#include "app/Options.h"
#include "app/OutputFile.h"
#include "app/session/HeadlessCheck.h"
#include "app/Shell.h"
#include "app/ToolsLayout.h"
#include "framework/DebugDraw.h"

#include <GL/freeglut.h>
#include <utility>

int main(int argc, char** argv)
{
    Options options;
    const int status = ReadCommandLine(&argc, argv, &options);
    if (status >= 0)
        return status;
    RemovePartialFilesOnSignals();
    if (!CheckCommandLineOutputs(options))
        return 1;
    // The main loop never returns: the process ends in the shell's Exit or in freeglut, while
    // the shell still stands.
    Shell shell(options);
    shell.CreateFirstTest();
    if (!options.replayPath.empty())
    {
        Journal session;
        if (!shell.Session().LoadSession(options.replayPath, &session))
            return 2;
        if (options.check || options.dumpFrame >= 0)
            return RunSessionHeadless(shell.Session().Player(), std::move(session), options.check,
                                      options.dumpFrame);
        shell.Session().StartReplay(std::move(session));
    }
    else if (!options.recordPath.empty() && !shell.Session().RecordTo(options.recordPath))
    {
        return 1;
    }
    shell.OpenMainWindow(&argc, argv);
    RegisterCallbacks(shell);
    FinishOutputsAtExit();
    shell.Panel().SetPanelScale(options.uiScale);
    shell.Panel().KeepToolsLayoutIn(ToolsLayoutPath());
    DebugDraw::SetTextScale(options.uiScale);
    shell.Panel().CreatePanel();
    shell.StartCommandLineCaptures();
    StartFrameTimer();
    glutMainLoop();
    return 0;
}

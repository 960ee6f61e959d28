// Process entry: the command line, the first test (or the session to replay), then the window,
// the callbacks, the panel and the timer. A session is read, and checked, and the files the
// command line names are checked, before any window.
#include "app/Capture.h"
#include "app/Events.h"
#include "app/Options.h"
#include "app/OutputFile.h"
#include "app/Panel.h"
#include "app/Session.h"
#include "app/Shell.h"
#include "framework/DebugDraw.h"

#include <GL/freeglut.h>

int main(int argc, char** argv)
{
    const int status = ReadCommandLine(argc, argv);
    if (status >= 0)
        return status;
    const Options& options = TheOptions();
    RemovePartialFilesOnSignals();
    if (!CheckCommandLineOutputs())
        return 1;
    CreateFirstTest();
    if (!options.replayPath.empty())
    {
        Session session;
        if (!LoadSession(options.replayPath, &session))
            return 2;
        if (options.check || options.dumpFrame >= 0)
            return RunSessionHeadless(session, options.check, options.dumpFrame);
        StartReplay(session);
    }
    else if (!options.recordPath.empty() && !RecordTo(options.recordPath))
    {
        return 1;
    }
    OpenMainWindow(&argc, argv);
    RegisterCallbacks();
    SetPanelScale(options.uiScale);
    DebugDraw::SetTextScale(options.uiScale);
    CreatePanel();
    StartCommandLineCaptures();
    glutTimerFunc(k_timerPeriodMs, Timer, 0);
    glutMainLoop();
    return 0;
}

// Process entry: the command line, the first test, then the window, the callbacks, the panel and the timer.
#include "app/Capture.h"
#include "app/Events.h"
#include "app/Options.h"
#include "app/Panel.h"
#include "app/Shell.h"

#include <GL/freeglut.h>

int main(int argc, char** argv)
{
    const int status = ReadCommandLine(argc, argv);
    if (status >= 0)
        return status;
    CreateFirstTest();
    OpenMainWindow(&argc, argv);
    RegisterCallbacks();
    SetPanelScale(TheOptions().uiScale);
    CreatePanel();
    StartCommandLineCaptures();
    glutTimerFunc(k_timerPeriodMs, Timer, 0);
    glutMainLoop();
    return 0;
}

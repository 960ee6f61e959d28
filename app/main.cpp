// Process entry: the first test, then the window, the callbacks, the panel and the timer.
#include "app/Events.h"
#include "app/Panel.h"
#include "app/Shell.h"

#include <GL/freeglut.h>

int main(int argc, char** argv)
{
    CreateFirstTest();
    OpenMainWindow(&argc, argv);
    RegisterCallbacks();
    CreatePanel();
    glutTimerFunc(k_timerPeriodMs, Timer, 0);
    glutMainLoop();
    return 0;
}

// The least a freeglut program can do to show a frame: open a double-buffered window of the
// application's size, clear it to grey and swap. The floor of the start-up line.
#include <GL/freeglut.h>

namespace
{
void ShowGrey()
{
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glutSwapBuffers();
}
} // namespace

int main(int argc, char** argv)
{
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
    glutInitWindowSize(1280, 720);
    glutCreateWindow("first frame floor");
    glutDisplayFunc(ShowGrey);
    glutMainLoop();
    return 0;
}

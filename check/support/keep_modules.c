/* Preloaded into sanitizer and valgrind runs: keeps every dlopen'ed module mapped until exit,
   so leak reports from inside the GL driver still name their module and can be matched. */
int dlclose(void* handle)
{
    (void)handle;
    return 0;
}

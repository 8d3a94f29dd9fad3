// The system's font configuration library keeps its caches until the process ends, and the
// X platform's session bus connection keeps a buffer it never frees: the leak checker of
// sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

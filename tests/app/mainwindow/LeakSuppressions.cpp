// The system's font configuration library keeps its caches until the process ends (the Qt
// offscreen platform never releases it); the leak checker of sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

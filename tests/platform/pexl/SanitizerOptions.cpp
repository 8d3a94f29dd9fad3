// Sanitizer builds of the programs that load libpexl.so: the leak checker of this compiler
// misreads the dynamic thread-local blocks that the dissector library's error handling leaves
// (it stops with "Tracer caught signal 11" at exit), so it does not follow them; the rest of
// the checking is unchanged and the ASAN_OPTIONS of a run still apply on top.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}

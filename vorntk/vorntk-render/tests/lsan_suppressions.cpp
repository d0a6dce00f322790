// fontconfig keeps its font patterns in process-wide caches that are never freed; the leak
// checker would report them at exit of every test that lays out text.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// OpenCV runs its parallel loops on TBB, which is not built for
// ThreadSanitizer: its own synchronisation is invisible and shows up as races
// inside the library. Read by ThreadSanitizer builds only.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libtbb.so.12\n"
           "race:libtbb.so.12\n";
}

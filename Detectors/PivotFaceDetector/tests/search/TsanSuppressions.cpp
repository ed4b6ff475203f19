// Read by ThreadSanitizer builds only, so these tests pass run by hand too
// (the test command adds tests/sanitizers/tsan.supp, which explains each line).
// GDAL, which OpenCV's image codecs load, takes two of its own mutexes in both
// orders on one thread while OpenCV decodes a photo:
//   WARNING: ThreadSanitizer: lock-order-inversion (potential deadlock)
//     #1 CPLAcquireMutex (libgdal.so.32+0x3bec85)
//     #1 CPLCreateOrAcquireMutexEx (libgdal.so.32+0x3bee82)
// Never a whole library by `race:`, which would hide our races that pass
// through it.
extern "C" const char* __tsan_default_suppressions() {
    return "deadlock:libgdal.so.32\n";
}

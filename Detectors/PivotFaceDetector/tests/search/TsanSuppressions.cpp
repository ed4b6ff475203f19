// OpenCV runs its parallel loops (dnn layers among them) on TBB, which is not
// built for ThreadSanitizer: the hand-over of buffers to TBB's threads is
// invisible to it and shows up as races inside those libraries. Read by
// ThreadSanitizer builds only. GDAL, loaded with OpenCV's image codecs, takes
// its own locks in both orders while it initialises. The loader hands the
// dynamic TLS of a thread that ran code of a closed library to the thread that
// frees it, which ThreadSanitizer cannot see.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libtbb.so.12\n"
           "race:libtbb.so.12\n"
           "race:libopencv_dnn.so.406\n"
           "race:libopencv_core.so.406\n"
           "deadlock:libgdal.so.32\n"
           "race:_dl_deallocate_tls\n";
}

// OpenCV runs its parallel loops (dnn layers among them) on TBB, which is not
// built for ThreadSanitizer: the hand-over of buffers to TBB's threads is
// invisible to it and shows up as races inside those libraries. Read by
// ThreadSanitizer builds only.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libtbb.so.12\n"
           "race:libtbb.so.12\n"
           "race:libopencv_dnn.so.406\n"
           "race:libopencv_core.so.406\n";
}

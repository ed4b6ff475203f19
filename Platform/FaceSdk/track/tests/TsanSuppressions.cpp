// Read by ThreadSanitizer builds only, so these tests pass run by hand too
// (the test command adds tests/sanitizers/tsan.supp, which explains each line).
// The track engine's tests run over a fake face engine, so OpenCV's parallel
// loops go to TBB, which is not built for ThreadSanitizer:
//   WARNING: ThreadSanitizer: data race
//     #0 operator delete[](void*) / #1 <null> (libtbb.so.12+0x180b4)
//     #0 memcmp / #2 <null> (libtbb.so.12+0x237db)
// Only calls made from TBB's own code are ignored; never a whole library by
// `race:`, which would hide our races that pass through it.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libtbb.so.12\n";
}

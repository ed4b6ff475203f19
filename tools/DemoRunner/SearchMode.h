// The demo runner's face-search mode: "DemoRunner search ...".
#pragma once

// Runs the face-search mode with the arguments after "search" (argv[0] is
// "search"). Exit codes as the runner's: 0 done, 1 failure, 2 bad options.
int RunSearchMode(int argc, char** argv);

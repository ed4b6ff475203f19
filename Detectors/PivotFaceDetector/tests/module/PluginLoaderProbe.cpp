/*
 * Exports one C entry point that returns a static probe pointing at GetPlugin.
 */
#include "PluginLoaderProbe.h"

extern "C" __attribute__((visibility("default"))) const PluginLoaderProbe* GetPluginLoaderProbe() {
    static const PluginLoaderProbe probe{&GetPlugin};
    return &probe;
}

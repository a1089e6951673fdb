// A loadable library that lacks the plug-in export, for the host's error path.
extern "C" __attribute__((visibility("default"))) int qor_not_a_plugin() { return 42; }

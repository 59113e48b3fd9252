// Linked into every test, fuzz and bench program (vx_system_leaks). GLib, GStreamer, D-Bus and
// the system plug-ins they load keep what they allocate once (types, caches, font and device
// tables, bus connections) to the process's end. Only their allocations are let pass: the leak
// check stays on for ours, whatever ASAN_OPTIONS a run brings.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgstreamer-1.0.so\n"
         "leak:/gstreamer-1.0/\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libfontconfig.so\n"
         "leak:libexpat.so\n"
         "leak:libdbus-1.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libOpenNI2.so\n"
         "leak:/OpenNI2/Drivers/\n"
         "leak:ld-linux-x86-64.so\n";
}

// Included once by each program that loads GStreamer in-process.
#pragma once

// GLib, GStreamer and the system plug-ins it loads keep what they allocate once (types, caches,
// font and device tables) to the process's end. Only their allocations are let pass: the leak
// check stays on for ours, whatever ASAN_OPTIONS a run brings.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgstreamer-1.0.so\n"
         "leak:/gstreamer-1.0/\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libfontconfig.so\n"
         "leak:libexpat.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libOpenNI2.so\n"
         "leak:/OpenNI2/Drivers/\n"
         "leak:ld-linux-x86-64.so\n";
}
